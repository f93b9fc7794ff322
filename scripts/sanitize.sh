#!/usr/bin/env bash
# Builds vesk with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan and runs the
# whole test suite there. Any memory error, undefined behaviour or leak fails the run. The
# leaks that GTK's and WebKit's own libraries keep until exit are suppressed by name in
# tests/lsan.supp; leak detection itself stays on for every test. VESK_WERROR=ON in the
# environment makes every compiler warning an error (as in CI).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/install-deps.sh --fuzz
cmake -S . -B build-asan -DBUILD_TESTING=ON -DVESK_SANITIZE=ON -DVESK_WERROR="${VESK_WERROR:-OFF}" \
  >/dev/null
cmake --build build-asan -j"$(nproc)"

sanitizers=detect_leaks=1:detect_stack_use_after_return=1:strict_init_order=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# The sanitizers slow every test down; the time limits of the tests themselves stay as
# they are, only CTest's own per-test timeout is raised.
ctest_args=(--test-dir build-asan --output-on-failure -j"$(nproc)" --timeout 600)
run=()
[[ -z "${DISPLAY:-}" ]] && run=(xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp")

# The tests without a window. Their leaks are allocated by our code or by libraries built
# with it, so the quick frame-pointer stacks name them.
ASAN_OPTIONS=$sanitizers ctest "${ctest_args[@]}" -LE window
# The window tests. Debian's GTK and GLib have no frame pointers, so only full stacks on every
# allocation let a suppression match just the allocations made inside the library it names.
# (Full stacks would make TLS handshakes, with their many allocations, too slow for the
# connect limits of the tests above.)
ASAN_OPTIONS=$sanitizers:fast_unwind_on_malloc=0 "${run[@]}" ctest "${ctest_args[@]}" -L window -E '^StartupWindowTest\.'
# The start-up tests load the result view's module on a thread, as the program does. At exit,
# GCC 12's LeakSanitizer then crashes in its own tracer while it reads that thread's dynamic
# TLS ("Tracer caught signal 11"), and without reading TLS it takes GLib's per-thread data
# for leaks. So these run with every check but the leak check; the same window and view code
# is leak-checked above, where the view is linked in.
ASAN_OPTIONS=$sanitizers:detect_leaks=0 "${run[@]}" ctest "${ctest_args[@]}" -R '^StartupWindowTest\.'
