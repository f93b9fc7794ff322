#!/usr/bin/env bash
# Takes the README's pictures of the remembered parcels on a private X display, against the
# sample service: the pane's list of a week's parcels (names, a folded row of those delivered
# long ago) and a page with its progress, each at 1× and 2× text, the number field's list and
# the watch's notification (shown by dunst on a session bus of the run's own).
# Usage: scripts/parcel-pictures.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
scripts/install-deps.sh --dev

run=$(mktemp -d)
xvfb='' service='' app=''
trap 'kill $app $service $xvfb 2>/dev/null || true; rm -rf "$run"' EXIT
# -noreset: the text resolution set by xrdb stays when its client leaves.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$run/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [[ -s $run/display ]] && break; sleep 0.1; done
export DISPLAY=:$(head -1 "$run/display")
[[ $DISPLAY != : ]] || { echo "parcel-pictures: Xvfb named no display" >&2; exit 1; }
"$build/vesk-sample-service" >"$run/address" &
service=$!
for _ in $(seq 50); do [[ -s $run/address ]] && break; sleep 0.1; done
base=$(head -1 "$run/address")
mkdir -p "$run/config/vesk" "$run/data"
export XDG_CONFIG_HOME=$run/config XDG_DATA_HOME=$run/data
settings() {
  printf '[Query]\nInterface=current\n[Current]\nAddress=%s\nRecognitionAddress=%s\n' "$base" "$base"
  printf 'Customer=VESKDEMO2026\nKey=Vd7kQ2xNp4Lr8sTz\nPhone=%s\n' "${2:-5621}"
  printf '[Parcels]\nWatch=%s\nWatchMinutes=30\n' "$1"
}
settings false >"$run/config/vesk/settings.ini"
picture() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$2"
  echo "$2"
}

# Five parcels asked about, 公司 left at 自动识别.
"$build/vesk" & app=$!
window=$(xdotool search --sync --onlyvisible --name Trakora | head -1)
xdotool windowfocus --sync "$window"
xdotool key Tab
for number in 773248605012 YT7459236018824 1187460293514 SF1402857369145 YT2026122500017; do
  xdotool key ctrl+a BackSpace Escape
  xdotool type "$number"
  xdotool key Escape alt+o
  sleep 1.5
done
kill $app; wait $app 2>/dev/null || true
# As if asked earlier: the list's ages, and the moving parcel due for the watch.
sqlite3 "$run/data/vesk/parcels.sqlite3" "
  UPDATE parcel SET last_checked = last_checked - 7200 WHERE number = 'YT2026122500017';
  UPDATE parcel SET last_checked = last_checked - 3 * 3600 WHERE number = '773248605012';
  UPDATE parcel SET last_checked = last_checked - 26 * 3600 WHERE number = '1187460293514';
  UPDATE parcel SET last_checked = last_checked - 40 * 60 WHERE number = 'YT7459236018824';"

# The next start: the number field, reached with Down, offers them.
"$build/vesk" & app=$!
window=$(xdotool search --sync --onlyvisible --name Trakora | head -1)
sleep 2
xdotool windowfocus --sync "$window"
xdotool key Tab Down
sleep 1.5
picture "$window" docs/parcels-number-list.png
kill $app; wait $app 2>/dev/null || true

# A week of parcels: more asked from the terminal, three named, the delivered ones of last
# week folded away. Then the list and a page with its progress, at 1× and 2× text.
for number in 4315628709534 JDV004185296370 DPK6038417529 JT5093817264053 EB730591846CN; do
  "$build/vesk" --print "$number" >/dev/null 2>&1 || true
done
sqlite3 "$run/data/vesk/parcels.sqlite3" "
  UPDATE parcel SET name = '妈妈的鞋' WHERE number = 'SF1402857369145';
  UPDATE parcel SET name = '办公室的打印纸' WHERE number = 'YT7459236018824';
  UPDATE parcel SET name = '给小王的书' WHERE number = 'DPK6038417529';
  UPDATE parcel SET changed = last_checked WHERE changed > last_checked;
  UPDATE parcel SET last_checked = last_checked - 9 * 86400, changed = changed - 9 * 86400
    WHERE number IN ('773248605012', '4315628709534', 'JDV004185296370');
  UPDATE parcel SET last_checked = last_checked - 2 * 86400, changed = changed - 2 * 86400
    WHERE number = 'SF1402857369145';
  UPDATE parcel SET last_checked = last_checked - 50 * 60, changed = changed - 50 * 60
    WHERE number IN ('DPK6038417529', 'JT5093817264053', 'EB730591846CN');"
settings false 0476 >"$run/config/vesk/settings.ini"
for scale in 1 2; do
  suffix=$([[ $scale == 2 ]] && echo -2x || true)
  echo "Xft.dpi: $((96 * scale))" | xrdb -merge
  "$build/vesk" & app=$!
  window=$(xdotool search --sync --onlyvisible --name Trakora | head -1)
  xdotool mousemove 0 0
  sleep 2
  picture "$window" "docs/parcels-list$suffix.png"
  # 中通's parcel out for delivery (the settings' phone is this parcel's).
  xdotool windowfocus --sync "$window"
  xdotool key Tab ctrl+a BackSpace
  xdotool type 78631405927361
  xdotool key Escape alt+o
  sleep 2
  picture "$window" "docs/parcel-progress$suffix.png"
  kill $app; wait $app 2>/dev/null || true
  sqlite3 "$run/data/vesk/parcels.sqlite3" "DELETE FROM parcel WHERE number = '78631405927361'"
done
echo "Xft.dpi: 96" | xrdb -merge
settings false >"$run/config/vesk/settings.ini"

# The watch on: its first round finds the moving parcel moved on, and the desktop says so.
settings true >"$run/config/vesk/settings.ini"
dbus-run-session -- bash -c "
  dunst -geometry 360x5-10+10 >/dev/null 2>&1 &
  sleep 1
  '$build/vesk' & vesk=\$!
  sleep 28
  import -window root -crop 1100x500+180+40 +repage docs/parcels-notification.png
  kill \$vesk" 2>/dev/null
echo docs/parcels-notification.png
