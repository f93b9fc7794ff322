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
status=0
if [[ -z "${DISPLAY:-}" ]]; then
  xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" ctest "${ctest_args[@]}" || status=$?
else
  ctest "${ctest_args[@]}" || status=$?
fi
# ctest names the tests that skipped themselves but not why; each one says why in its output.
awk '
  /^[0-9]+\/[0-9]+ Testing: / { name = substr($0, index($0, "Testing: ") + 9) }
  /: Skipped$/ { skipping = 1; reason = ""; next }
  skipping && /^\[  SKIPPED \]/ {
    if (!shown++) print "Skipped, and why:"
    print "  " name ": " (reason == "" ? "(no reason given)" : reason)
    skipping = 0
    next
  }
  skipping { reason = reason (reason == "" ? "" : " ") $0 }
' build/Testing/Temporary/LastTest.log
exit "$status"
