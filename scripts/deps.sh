# Sourced by the build scripts: makes sure the Debian packages that building
# and testing need are installed. As root it installs them with apt-get,
# otherwise with sudo where that works without a password; failing both, it
# names the packages to install and stops.
KOLM_PACKAGES=(cmake ninja-build g++ pkg-config libncurses-dev libarchive-dev
  libgtest-dev libgmock-dev tmux locales clang libclang-rt-14-dev)
KOLM_PACKAGES+=(mtools)  # makes the FAT images the image-drive tests read

ensure_packages() {
  local missing=()
  local p
  for p in "${KOLM_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
      sudo=(sudo -n)
    else
      echo "Missing Debian packages: ${missing[*]}" >&2
      echo "Install them with: sudo apt-get install ${missing[*]}" >&2
      exit 1
    fi
  fi
  echo "Installing ${missing[*]}"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

# Configures the build folder $1 (as scripts/test.sh does, so one build
# folder serves every script) and builds the targets that follow.
build_targets() {
  local dir=$1
  shift
  cmake -S "$(dirname "${BASH_SOURCE[0]}")/.." -B "$dir" -G Ninja >/dev/null
  ninja -C "$dir" "$@" >/dev/null
}
