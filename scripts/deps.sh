# Sourced by the scripts: installs the Debian packages they need and
# configures their build folders. Packages are installed with apt-get as
# root, otherwise with sudo where that works without a password; failing
# both, the script names the packages to install and stops.
KOLM_SCRIPTS="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
KOLM_APT_UPDATED=no

# The packages of scripts/packages.txt that `purpose` needs: "build" for
# building and running, "test" for that and the tests and checks.
kolm_packages() {
  awk -v purpose="$1" '!/^#/ && NF >= 2 && ($2 == "build" || $2 == purpose) { print $1 }' \
    "$KOLM_SCRIPTS/packages.txt"
}

# apt-get as root, or through sudo; nothing (status 1) when neither works.
kolm_apt() {
  if [ "$(id -u)" -eq 0 ]; then
    env DEBIAN_FRONTEND=noninteractive apt-get "$@"
  elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
    sudo -n env DEBIAN_FRONTEND=noninteractive apt-get "$@"
  else
    return 1
  fi
}

# Reads the package index once per run (a fresh machine has none yet).
kolm_apt_update() {
  [ "$KOLM_APT_UPDATED" = yes ] && return 0
  kolm_apt update -qq || return 1
  KOLM_APT_UPDATED=yes
}

# Installs those of the named packages that are not installed.
install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing ${missing[*]}"
  if ! kolm_apt_update || ! kolm_apt install -y -qq "${missing[@]}" >/dev/null; then
    echo "Missing Debian packages: ${missing[*]}" >&2
    echo "Install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
}

# Makes sure the packages `purpose` needs ("build" or "test") are installed.
ensure_packages() {
  # shellcheck disable=SC2046  # one package a word
  install_missing $(kolm_packages "${1:-build}")
}

# The clang that the package index offers (the version its package "clang"
# stands for), installed with its runtime libraries (libFuzzer and the
# sanitizers: libclang-rt-N-dev, in older releases part of
# libclang-common-N-dev). Sets KOLM_CLANGXX to its clang++ and
# KOLM_LIBFUZZER to yes when a fuzz target links with it. Returns 1, with a
# notice, where the index offers no clang.
ensure_clang() {
  KOLM_CLANGXX=""
  KOLM_LIBFUZZER=no
  local version="" runtime="" candidate attempt
  for attempt in first after-update; do
    version=$(apt-cache depends clang 2>/dev/null | sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p' | head -n 1)
    [ -n "$version" ] && break
    [ $attempt = first ] && { kolm_apt_update || break; }
  done
  if [ -z "$version" ]; then
    echo "The package index offers no clang: the clang build and the fuzz targets are skipped"
    return 1
  fi
  for candidate in "libclang-rt-$version-dev" "libclang-common-$version-dev"; do
    if apt-cache show --no-all-versions "$candidate" >/dev/null 2>&1; then
      runtime=$candidate
      break
    fi
  done
  install_missing "clang-$version" $runtime
  KOLM_CLANGXX=$(command -v "clang++-$version")
  local probe
  probe=$(mktemp -d)
  printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
    'extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }' >"$probe/probe.cpp"
  if "$KOLM_CLANGXX" -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null; then
    KOLM_LIBFUZZER=yes
  else
    echo "clang++-$version cannot link libFuzzer (no ${runtime:-runtime package} in the index)"
  fi
  rm -rf "$probe"
}

# Configures the build folder $1 (as scripts/test.sh does, so one build
# folder serves every script) and builds the targets that follow.
build_targets() {
  local dir=$1
  shift
  cmake -S "$KOLM_SCRIPTS/.." -B "$dir" -G Ninja >/dev/null
  ninja -C "$dir" "$@" >/dev/null
}
