#!/usr/bin/env bash
# Builds vesk and runs every test (installing what they need). Window tests need a
# display: without one, a private Xvfb server is started for the run. VESK_WERROR=ON in the
# environment makes every compiler warning an error (as in CI).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DBUILD_TESTING=ON -DVESK_WERROR="${VESK_WERROR:-OFF}" >/dev/null
cmake --build build -j"$(nproc)"
ctest_args=(--test-dir build --output-on-failure -j"$(nproc)")
if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" ctest "${ctest_args[@]}"
fi
exec ctest "${ctest_args[@]}"
