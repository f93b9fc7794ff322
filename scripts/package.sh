#!/usr/bin/env bash
# Builds the Debian package of vesk in build-package/ (installing what it needs) and prints
# the path of the .deb. VESK_WERROR=ON in the environment makes every compiler warning an
# error (as in CI).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --package

# The compiler and linker flags of a Debian build, hardening included. Build type None lets
# them alone decide optimisation and debug info; CPack strips the program.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
# What it is doing goes to stderr: stdout is the .deb's path alone, for the scripts that call it.
echo "package.sh: configuring build-package (Debian's build flags)" >&2
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=None -DBUILD_TESTING=OFF -DVESK_RENDER_ICON=ON \
  -DVESK_WERROR="${VESK_WERROR:-OFF}" \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
echo "package.sh: building the program and its module in build-package (about a minute)" >&2
cmake --build build-package -j"$(nproc)" >/dev/null

echo "package.sh: making the .deb with CPack" >&2

cpack_log=$(cd build-package && cpack -G DEB 2>&1)
deb=$(sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' <<<"$cpack_log")
if [[ ! -f "$deb" ]]; then
  echo "$cpack_log" >&2
  echo "package.sh: CPack made no package" >&2
  exit 1
fi
echo "$deb"
