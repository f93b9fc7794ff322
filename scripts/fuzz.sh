#!/usr/bin/env bash
# Runs one libFuzzer target for a bounded time:  scripts/fuzz.sh NAME SECONDS
# NAME is a target tests/fuzz/NAME_fuzz.cpp; its corpus tests/fuzz/corpus/NAME/ seeds the run
# (and tests/fuzz/NAME.dict, if there, is its dictionary). New inputs go to
# build-fuzz/runs/NAME/corpus, a crashing or hanging input to build-fuzz/runs/NAME/ as
# crash-*, timeout-*, oom-* or leak-*: fix the fault, then copy that file into the corpus, where
# the test suite replays it. Extra libFuzzer flags may follow SECONDS. VESK_WERROR=ON in the
# environment makes every compiler warning an error (as in CI).
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ $# -lt 2 ]]; then
  echo "usage: scripts/fuzz.sh NAME SECONDS [libFuzzer flags...]" >&2
  exit 2
fi
name=$1
seconds=$2
shift 2
if [[ ! -f tests/fuzz/${name}_fuzz.cpp ]]; then
  echo "scripts/fuzz.sh: no fuzz target tests/fuzz/${name}_fuzz.cpp" >&2
  exit 2
fi

scripts/install-deps.sh --fuzz
cmake -S . -B build-fuzz -DVESK_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DBUILD_TESTING=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_WERROR="${VESK_WERROR:-OFF}" >/dev/null
cmake --build build-fuzz --target "${name}_fuzz" -j"$(nproc)"

run=build-fuzz/runs/$name
mkdir -p "$run/corpus"
flags=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
       -artifact_prefix="$run/")
[[ -f tests/fuzz/$name.dict ]] && flags+=(-dict="tests/fuzz/$name.dict")
echo "Fuzzing $name for $seconds s"
if ! build-fuzz/"${name}_fuzz" "${flags[@]}" "$@" "$run/corpus" "tests/fuzz/corpus/$name"; then
  echo "scripts/fuzz.sh: $name found a fault; the input is in $run/" >&2
  ls -l "$run"/crash-* "$run"/timeout-* "$run"/oom-* "$run"/leak-* 2>/dev/null >&2 || true
  exit 1
fi
