#!/usr/bin/env bash
# Checks that every layer folder includes only what the README's table of
# layers allows (the rows between <!-- layers --> and <!-- /layers -->):
# its own headers and those of the folders its row names. An include of a
# project header is any quoted include; every one of them must start with
# the folder it comes from. Prints each offending line and fails when there
# is one. Usage: scripts/check_layers.sh [ROOT]
set -euo pipefail
root=${1:-$(dirname "$0")/..}
cd "$root"

declare -A allowed=()
while IFS= read -r row; do
  # | `services` | `dos`, `toolkit`, `core` |
  folder=$(sed -E 's/^\| *`([a-z]+)`.*/\1/' <<<"$row")
  deps=$(sed -E 's/^\| *`[a-z]+` *\|(.*)\|[[:space:]]*$/\1/' <<<"$row" | tr -d '`,' | tr -s ' ')
  [ "$deps" = " – " ] && deps=""
  allowed[$folder]="$folder $deps"
done < <(sed -n '/<!-- layers -->/,/<!-- \/layers -->/p' README.md | grep -E '^\| *`')

if [ ${#allowed[@]} -eq 0 ]; then
  echo "check_layers: no table of layers found in README.md" >&2
  exit 1
fi

bad=0
for folder in "${!allowed[@]}"; do
  [ -d "$folder" ] || { echo "check_layers: the table names $folder/, which does not exist" >&2; bad=1; continue; }
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    included=$(sed -E 's/.*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/' <<<"${rest#*:}")
    top=${included%%/*}
    ok=0
    if [ "$top" != "$included" ]; then
      for dep in ${allowed[$folder]}; do
        [ "$top" = "$dep" ] && ok=1
      done
    fi
    if [ $ok -eq 0 ]; then
      echo "$file:$line: $folder/ may not include \"$included\" (allowed: ${allowed[$folder]})" >&2
      bad=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$folder" --include='*.h' --include='*.cpp' || true)
done

# Folders that hold code but have no row would escape the check.
for dir in */; do
  dir=${dir%/}
  case $dir in tests | tools | fuzz | bench | scripts | docs | build* | debian) continue ;; esac
  if compgen -G "$dir/*.cpp" >/dev/null || compgen -G "$dir/*.h" >/dev/null; then
    [ -n "${allowed[$dir]+x}" ] || { echo "check_layers: $dir/ holds code but has no row in the table" >&2; bad=1; }
  fi
done

[ $bad -eq 0 ] && echo "layers: every include follows the table"
exit $bad
