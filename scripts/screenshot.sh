#!/usr/bin/env bash
# Starts the built program on a private X display and saves a picture of its window.
# Usage: scripts/screenshot.sh [build-dir] [output.png] [seconds-to-wait] [dpi] [number]
#   dpi     the desktop's text resolution (Xft.dpi), 96 by default; the window grows with it
#   number  when given, the sample service answers and this tracking number is queried
#           (e.g. 773248605012); without it the window shows its first start (no settings)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=${2:-docs/screenshot.png}
wait=${3:-3}
dpi=${4:-96}
number=${5:-}
scripts/install-deps.sh --dev

config=$(mktemp -d)
app='' service=''
# -displayfd: the server takes a display number that no other server holds and writes it once
# it accepts clients. -noreset: it keeps the resources set below when their setter disconnects.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$config/display" \
  >/dev/null 2>&1 &
xvfb=$!
trap 'kill $app $service $xvfb 2>/dev/null || true; rm -rf "$config"' EXIT
for _ in $(seq 100); do
  [[ -s $config/display ]] && break
  kill -0 "$xvfb" 2>/dev/null || { echo "screenshot: Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
[[ -s $config/display ]] || { echo "screenshot: Xvfb named no display" >&2; exit 1; }
export DISPLAY=:$(head -1 "$config/display")
echo "Xft.dpi: $dpi" | xrdb -merge

if [[ -n $number ]]; then
  "$build/vesk-sample-service" >"$config/address" &
  service=$!
  for _ in $(seq 50); do [[ -s $config/address ]] && break; sleep 0.1; done
  mkdir -p "$config/vesk"
  printf '[Query]\nQueryBaseAddress=%s\nQueryKey=\n' "$(head -1 "$config/address")" \
    >"$config/vesk/settings.ini"
fi
XDG_CONFIG_HOME=$config XDG_DATA_HOME=$config/data "$build/vesk" &
app=$!
window=$(xdotool search --sync --onlyvisible --name "Trakora" | head -1)
if [[ -n $number ]]; then
  xdotool windowfocus --sync "$window"
  xdotool key Tab
  xdotool type "$number"
  xdotool key alt+o
fi
sleep "$wait"
# A bare X server draws no frame: the window's own geometry is the picture.
eval "$(xdotool getwindowgeometry --shell "$window")"
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out"
echo "$out"
