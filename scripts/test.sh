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
# The tests' temporary files go to a folder of this run, which they must leave as they found it.
run_tmp=$(mktemp -d)
trap 'rm -rf "$run_tmp"' EXIT
status=0
if [[ -z "${DISPLAY:-}" ]]; then
  TMPDIR=$run_tmp xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" ctest "${ctest_args[@]}" ||
    status=$?
else
  TMPDIR=$run_tmp ctest "${ctest_args[@]}" || status=$?
fi
if [[ -n $(ls -A "$run_tmp") ]]; then
  echo "The tests left these in the temporary folder:" >&2
  ls -A "$run_tmp" | sed 's/^/  /' >&2
  [[ $status -ne 0 ]] || status=1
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
