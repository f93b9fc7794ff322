#!/usr/bin/env bash
# Starts the built program on a private X display and saves a picture of its window.
# Usage: scripts/screenshot.sh [build-dir] [output.png] [seconds-to-wait]
set -euo pipefail
build=${1:-build}
out=${2:-docs/screenshot.png}
wait=${3:-3}
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x640x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $app $xvfb 2>/dev/null || true' EXIT
sleep 0.5
DISPLAY=$display "$build/vesk" &
app=$!
sleep "$wait"
# The window sits at 202,66 with no frame on a bare X server.
DISPLAY=$display import -window root -crop 614x474+202+66 +repage "$out"
echo "$out"
