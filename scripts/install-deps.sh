#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing vesk need,
# and only those that are missing. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang-format
  libgtkmm-3.0-dev libwebkit2gtk-4.1-dev libboost1.81-dev libboost-json1.81-dev libssl-dev
  googletest libgtest-dev
  libsqlite3-dev  # the parcel store
  libegl-dev  # the window's process keeps the EGL driver out (src/view/result_view.cpp)
  libsecret-1-dev gnome-keyring  # the keys in the desktop's keyring; the tests run gnome-keyring
  libsecret-tools  # the keyring tests read what vesk saved with secret-tool, as a user would
  xvfb xauth fonts-noto-cjk
  dbus-daemon at-spi2-core libatspi2.0-dev  # window tests read the window as a screen reader does
)
if [[ "${1:-}" == "--dev" ]]; then
  # Screenshots, benchmarks and packaging checks.
  packages+=(imagemagick x11-apps libcurl4-openssl-dev)
  packages+=(libx11-dev libxdamage-dev libxtst-dev)  # vesk-bench watches windows through X
  packages+=(xdotool x11-xserver-utils)  # scripts/screenshot.sh types a query and sets Xft.dpi
  packages+=(heaptrack)  # scripts/leak-check.sh
  packages+=(dunst sqlite3)  # scripts/parcel-pictures.sh: a notification service to picture
fi
if [[ " $* " == *" --fuzz "* ]]; then
  packages+=(clang libclang-rt-14-dev)  # libFuzzer and the sanitizers for scripts/fuzz.sh
  # scripts/sanitize.sh: the loader's symbols, by which tests/lsan.supp names the allocations
  # that libraries make in their load-time constructors (without them those frames have no name)
  packages+=(libc6-dbg)
fi
if [[ " $* " == *" --package "* ]]; then
  # Building the .deb (dpkg-shlibdeps, file), checking it and looking at the installed program.
  packages+=(dpkg-dev file desktop-file-utils appstream strace imagemagick x11-utils xdotool)
  packages+=(librsvg2-bin)  # renders the 48x48 icon from its SVG
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  if ! command -v sudo >/dev/null; then
    echo "Missing Debian packages: ${missing[*]}" >&2
    echo "Installing them needs root, and there is no sudo here. Run this as root, then try again:" >&2
    echo "  apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
