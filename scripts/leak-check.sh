#!/usr/bin/env bash
# Heap figures of the running window over many queries: runs tools' vesk-query-soak under
# heaptrack with 100 and with 1000 presses of OK (each waiting for its answer page, against
# the sample service on 127.0.0.1) and prints, for each, the peak heap and what was still
# allocated at exit, then what the 900 more queries added. GTK, fontconfig and WebKit keep
# about 6 MB of caches until exit whatever the count; a leak per query shows in the difference.
# Only prints figures; it fails only when a run fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --dev
cmake -S . -B build -DBUILD_TESTING=ON >/dev/null
cmake --build build -j"$(nproc)" --target vesk-query-soak
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

run=()
[[ -z "${DISPLAY:-}" ]] && run=(xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp")
for count in 100 1000; do
  "${run[@]}" heaptrack -o "$out/soak$count" build/vesk-query-soak --queries "$count" \
    >"$out/soak$count.log" 2>&1 || { cat "$out/soak$count.log"; exit 1; }
  summary=$(heaptrack_print -f "$out/soak$count.zst" -n 0 2>/dev/null)
  peak=$(sed -n 's/^peak heap memory consumption: //p' <<<"$summary")
  leaked=$(sed -n 's/^total memory leaked: //p' <<<"$summary")
  echo "queries=$count peak_heap=$peak left_at_exit=$leaked"
done
added=$(heaptrack_print -f "$out/soak1000.zst" -d "$out/soak100.zst" -n 0 2>/dev/null |
  sed -n 's/^total memory leaked: //p')
echo "left_at_exit(1000 queries) - left_at_exit(100 queries) = $added"
