#!/usr/bin/env bash
# Checks vesk as a desktop package, from the sources to a removed package:
#   1. the desktop entry and the AppStream data validate;
#   2. the .deb builds (scripts/package.sh);
#   3. `cmake --install` with DESTDIR installs exactly the expected files there and writes
#      nothing outside DESTDIR and the build tree;
#   4. the .deb holds the same files and computed dependencies;
#   5. the .deb installs with dpkg, /usr/bin/vesk opens its window under Xvfb and reads the
#      courier list shipped beside it;
#   6. dpkg -r removes every file the package installed and leaves everything else.
# Steps 5 and 6 install and remove the package on this machine (as root, or through sudo),
# so the check refuses to run where vesk is installed already, or where a file of the
# package would overwrite one that is there. vesk is never left installed.
# Prints what it checked; exits non-zero when anything failed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

app_id=io.github.vesk.vesk
title="Trakora 1.0 by wenlow"
prefix=/usr
# Every file and link the install puts under the prefix, and nothing else.
expected=(
  bin/vesk
  lib/vesk/com.txt
  lib/vesk/vesk
  lib/vesk/modules/vesk-result-view.so
  "share/applications/$app_id.desktop"
  "share/dbus-1/services/$app_id.service"
  share/doc/vesk/copyright
  "share/icons/hicolor/48x48/apps/$app_id.png"
  "share/icons/hicolor/scalable/apps/$app_id.svg"
  "share/metainfo/$app_id.metainfo.xml"
)

failures=0
step() { printf '\n== %s\n' "$*"; }
pass() { printf '  ok    %s\n' "$*"; }
fail() {
  printf '  FAIL  %s\n' "$*"
  failures=$((failures + 1))
}
check() { # check DESCRIPTION COMMAND...: passes when COMMAND succeeds
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}
die() {
  printf '  FAIL  %s\n\npackage check: stopped\n' "$*"
  exit 1
}
indent() { sed 's/^/        /'; }
same_list() { # same_list FILE-A FILE-B: the two sorted lists are equal; shows the difference
  diff <(sort "$1") <(sort "$2") >"$tmp/diff" && return 0
  indent <"$tmp/diff"
  return 1
}

sudo=()
[[ $(id -u) -ne 0 ]] && sudo=(sudo)
tmp=$(mktemp -d)
installed_by_us=0
vesk_status() { dpkg-query -W -f='${db:Status-Abbrev}' vesk 2>/dev/null || true; }
cleanup() {
  if [[ $installed_by_us -eq 1 && -n $(vesk_status) && $(vesk_status) != "un " ]]; then
    echo "Removing the vesk package this check installed"
    "${sudo[@]}" dpkg --purge vesk >/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

scripts/install-deps.sh --package

step "Desktop entry and AppStream data"
if out=$(desktop-file-validate "data/$app_id.desktop" 2>&1) && ! grep -qE ': (error|warning):' <<<"$out"; then
  pass "desktop-file-validate data/$app_id.desktop: no errors, no warnings"
else
  fail "desktop-file-validate data/$app_id.desktop"
fi
[[ -n $out ]] && indent <<<"$out"
if out=$(appstreamcli validate --no-net --pedantic --explain "data/$app_id.metainfo.xml" 2>&1); then
  pass "appstreamcli validate --no-net --pedantic data/$app_id.metainfo.xml"
else
  fail "appstreamcli validate --no-net --pedantic data/$app_id.metainfo.xml"
fi
indent <<<"$out"

step "Package build"
echo "  building the .deb with scripts/package.sh (about a minute)"
deb=$(scripts/package.sh | tail -n 1) || die "scripts/package.sh failed"
pass "built $deb"

step "cmake --install with DESTDIR"
stage=$tmp/stage
mkdir "$stage"
# Every call that names a file is traced, so a write anywhere else shows up.
if ! DESTDIR=$stage strace -f -qq -e trace=%file -o "$tmp/install.trace" \
  cmake --install build-package --prefix "$prefix" >"$tmp/install.log" 2>&1; then
  indent <"$tmp/install.log"
  die "cmake --install failed"
fi
pass "DESTDIR=\$stage cmake --install build-package --prefix $prefix"
awk -v stage="$stage/" -v build="$root/build-package/" '
  / = -1 [A-Z]+/ { next }  # a failed call changed nothing
  {
    call = $2
    sub(/\(.*/, "", call)
    if (call !~ /^(open|openat|openat2|creat|mkdir|mkdirat|rmdir|unlink|unlinkat|rename|renameat|renameat2|link|linkat|symlink|symlinkat|chmod|fchmodat|chown|lchown|fchownat|truncate|utime|utimes|utimensat|futimesat|mknod|mknodat|setxattr|lsetxattr|removexattr|lremovexattr)$/) next
    if (call ~ /^open/ && $0 !~ /O_WRONLY|O_RDWR|O_CREAT|O_TRUNC/) next
    n = 0
    rest = $0
    while (match(rest, /"([^"\\]|\\.)*"/)) {
      arg[++n] = substr(rest, RSTART + 1, RLENGTH - 2)
      rest = substr(rest, RSTART + RLENGTH)
    }
    if (n == 0) next  # only a descriptor, of a file opened (and checked) before
    first = (call ~ /^(link|linkat|symlink|symlinkat)$/) ? n : 1  # a link target is not written
    for (i = first; i <= n; i++) {
      p = arg[i]
      if (index(p, stage) == 1 || index(p, build) == 1 || p == "/dev/null") continue
      print call ": " p
    }
  }' "$tmp/install.trace" >"$tmp/outside"
if [[ -s $tmp/outside ]]; then
  fail "the install wrote outside DESTDIR and the build tree:"
  indent <"$tmp/outside"
else
  pass "no file written outside DESTDIR and the build tree ($(wc -l <"$tmp/install.trace") traced calls)"
fi
printf '%s\n' "${expected[@]/#/$stage$prefix/}" >"$tmp/expected-staged"
(cd "$stage" && find . ! -type d | sed "s|^\.|$stage|") >"$tmp/staged"
check "DESTDIR holds exactly the ${#expected[@]} expected files" same_list "$tmp/expected-staged" "$tmp/staged"
printf '%s\n' "${expected[@]/#/$prefix/}" >"$tmp/expected-paths"
check "install_manifest.txt lists exactly those files" same_list "$tmp/expected-paths" build-package/install_manifest.txt
link=$(readlink "$stage$prefix/bin/vesk" || true)
check "bin/vesk is a relative link ($link) to lib/vesk/vesk" \
  test "$link" = ../lib/vesk/vesk -a "$(realpath "$stage$prefix/bin/vesk")" = "$stage$prefix/lib/vesk/vesk"
check "lib/vesk/vesk is an executable" test -x "$stage$prefix/lib/vesk/vesk" -a ! -L "$stage$prefix/lib/vesk/vesk"
check "lib/vesk/com.txt is data/com.txt" cmp -s data/com.txt "$stage$prefix/lib/vesk/com.txt"
png_info=$(file -b "$stage$prefix/share/icons/hicolor/48x48/apps/$app_id.png")
check "the PNG icon is 48 x 48 ($png_info)" grep -q '^PNG image data, 48 x 48,' <<<"$png_info"
if out=$(appstreamcli validate-tree --no-net --pedantic --explain "$stage$prefix" 2>&1); then
  pass "appstreamcli validate-tree --no-net --pedantic: metainfo, desktop entry and icon agree"
else
  fail "appstreamcli validate-tree --no-net --pedantic \$stage$prefix"
fi
indent <<<"$out"

step "The .deb"
for field in Package Version Architecture Section Maintainer Depends Recommends; do
  printf '        %s: %s\n' "$field" "$(dpkg-deb -f "$deb" "$field")"
done
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libgtk-3-0 libgtkmm-3.0-1v5 libwebkit2gtk-4.1-0; do
  check "Depends names $lib (computed by dpkg-shlibdeps)" grep -qE "(^|, )$lib( |,|$)" <<<"$depends"
done
check "Recommends fonts-noto-cjk" grep -qw fonts-noto-cjk <<<"$(dpkg-deb -f "$deb" Recommends)"
check "Recommends ca-certificates (https)" grep -qw ca-certificates <<<"$(dpkg-deb -f "$deb" Recommends)"
check "Section utils" test "$(dpkg-deb -f "$deb" Section)" = utils
# Paths as dpkg shows them; tar marks directories with a trailing slash.
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|' | grep -vx / >"$tmp/deb-tar"
sed 's|/$||' "$tmp/deb-tar" >"$tmp/deb-paths"
grep -v '/$' "$tmp/deb-tar" >"$tmp/deb-files"
check "the .deb holds exactly the ${#expected[@]} expected files" same_list "$tmp/expected-paths" "$tmp/deb-files"

step "Installing the package with dpkg -i"
status=$(vesk_status)
if [[ -n $status && $status != "un " ]]; then
  die "a vesk package is on this machine already (dpkg status '$status'); remove it before this check"
fi
declare -A existed
while read -r path; do
  if [[ -e $path || -L $path ]]; then
    existed[$path]=1
    [[ -d $path && ! -L $path ]] || die "$path exists already; installing the package would replace it"
  fi
done <"$tmp/deb-paths"
pass "vesk is not installed and none of the package's files exist yet"
installed_by_us=1
if ! "${sudo[@]}" dpkg -i "$deb" >"$tmp/dpkg.log" 2>&1; then
  indent <"$tmp/dpkg.log"
  echo "        dpkg -i could not configure vesk; installing its missing dependencies with apt-get"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q -f --no-install-recommends |
    indent || die "apt-get could not install the dependencies"
fi
[[ $(vesk_status) == "ii " ]] || die "vesk is not installed after dpkg -i"
pass "dpkg -i $(basename "$deb")"
dpkg -L vesk | grep -vx '/\.' >"$tmp/dpkg-list"
check "dpkg -L vesk lists the same paths as the .deb ($(wc -l <"$tmp/dpkg-list"))" same_list "$tmp/deb-paths" "$tmp/dpkg-list"
real=$(readlink -f /usr/bin/vesk)
check "/usr/bin/vesk leads to $real" test "$real" = /usr/lib/vesk/vesk
check "com.txt sits beside the real program, as shipped" cmp -s data/com.txt "$(dirname "$real")/com.txt"
check "Exec=vesk of the desktop entry finds /usr/bin/vesk" test "$(command -v vesk)" = /usr/bin/vesk

step "Starting /usr/bin/vesk under Xvfb"
rm -rf build-package/package-check
# Runs on the Xvfb display: starts the installed program from / with its file calls traced,
# waits for its window and saves what the window shows. Writes its findings to $1.
look_at_window() {
  local out=$1 title=$2 tracer pid="" id="" w
  # X calls get a time limit: import, for one, waits for a mouse click when its window is gone.
  x() { timeout 10 "$@"; }
  # Windows of the program that are on screen, as "id height", GTK's small helpers left out.
  shown_windows() {
    x xwininfo -root -tree | awk -v t="\"$title\": (\"" 'index($0, t) && $NF ~ /^\+/ {
      split($(NF-1), g, /[x+]/); if (g[1] > 20 && g[2] > 20) print $1, g[2] }' |
      while read -r w h; do
        x xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable' && echo "$w $h"
      done
  }
  cd /
  # The shell writes its own pid and becomes the program, so that pid is the program's.
  # shellcheck disable=SC2016
  strace -qq -e trace=%file -o "$out/run.trace" \
    sh -c 'echo $$ >"$1"; exec /usr/bin/vesk' _ "$out/pid" >"$out/run.log" 2>&1 &
  tracer=$!
  for _ in $(seq 50); do
    pid=$(cat "$out/pid" 2>/dev/null || true)
    [[ -n $pid ]] && break
    sleep 0.1
  done
  [[ -n $pid ]] || pid=$tracer
  for _ in $(seq 150); do
    id=$(shown_windows | awk '$2 > 100 {print $1; exit}')
    [[ -n $id ]] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  if [[ -n $id ]]; then
    sleep 2  # let the web view draw
    x xwininfo -id "$id" | grep -E 'Width|Height|Absolute' | tr -s ' ' >"$out/geometry"
    x xprop -id "$id" WM_CLASS WM_NAME >"$out/props"
    x xprop -id "$id" _NET_WM_ICON | head -c 200 | head -n 1 >"$out/icon"
    x import -window "$id" "$out/window.png"
    # Open the courier list with a click on the combo box arrow (the box sits at 79,45 in
    # the window, 124 x 21) and note the height of the list that shows up.
    local left top
    left=$(awk '/Absolute upper-left X/ {print $NF}' "$out/geometry")
    top=$(awk '/Absolute upper-left Y/ {print $NF}' "$out/geometry")
    x xdotool mousemove --sync $((left + 79 + 124 - 8)) $((top + 45 + 10)) click 1
    sleep 1
    shown_windows | awk -v main="$id" '$1 != main {print $2}' | sort -n | tail -n 1 >"$out/list-height"
    x import -window root "$out/screen.png"
  fi
  if kill -0 "$pid" 2>/dev/null; then
    echo running >"$out/alive"
    kill "$pid"
  fi
  wait "$tracer" 2>/dev/null || true
  echo "$id" >"$out/window-id"
}
timeout 120 xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  bash -c "$(declare -f look_at_window)"'; look_at_window "$@"' _ "$tmp" "$title" ||
  fail "xvfb-run could not run the program"
id=$(cat "$tmp/window-id" 2>/dev/null || true)
if [[ -z $id ]]; then
  fail "no window titled \"$title\" appeared within 30 seconds; the program said:"
  indent <"$tmp/run.log"
else
  pass "window $id titled \"$title\" appeared"
  indent <"$tmp/geometry"
  indent <"$tmp/props"
  wm_class=$(sed -n 's/^StartupWMClass=//p' "/usr/share/applications/$app_id.desktop")
  check "its WM_CLASS matches StartupWMClass=$wm_class of the desktop entry" \
    grep -qE "^WM_CLASS\(STRING\) = (\"$wm_class\",|.*, \"$wm_class\"$)" "$tmp/props"
  check "it shows the installed icon (_NET_WM_ICON is set)" grep -q '^_NET_WM_ICON(CARDINAL) = ' "$tmp/icon"
  check "it is still running after its window was drawn" test -f "$tmp/alive"
  colours=$(identify -format '%k' "$tmp/window.png" 2>/dev/null || echo 0)
  check "the window is not blank ($colours colours)" test "$colours" -ge 16
  rows=$(wc -l <data/com.txt)
  shown=$((rows < 8 ? rows : 8))
  list_height=$(cat "$tmp/list-height" 2>/dev/null || true)
  check "the opened courier list is tall enough for $shown of the $rows shipped entries (${list_height:-no list} px)" \
    test "${list_height:-0}" -ge $((shown * 15))
  mkdir -p build-package/package-check
  cp "$tmp/window.png" "$tmp/screen.png" build-package/package-check/ 2>/dev/null || true
  echo "        pictures: build-package/package-check/window.png and screen.png"
fi
check "the program read $(dirname "$real")/com.txt" \
  grep -qE "^(open|openat)\(.*\"$(dirname "$real")/com.txt\", O_RDONLY.*\) = [0-9]+$" "$tmp/run.trace"

step "Removing the package with dpkg -r"
"${sudo[@]}" dpkg -r vesk >"$tmp/dpkg.log" 2>&1 || {
  indent <"$tmp/dpkg.log"
  die "dpkg -r vesk failed"
}
status=$(vesk_status)
if [[ -z $status || $status == "un " ]]; then
  pass "dpkg -r vesk: dpkg no longer knows vesk as installed (status '${status:-none}')"
  installed_by_us=0
else
  fail "dpkg -r vesk left status '$status'" # and the clean-up purges it
fi
left=() lost=() gone=0 kept=0
while read -r path; do
  if [[ -n ${existed[$path]:-} ]]; then
    if [[ -d $path ]]; then kept=$((kept + 1)); else lost+=("$path"); fi
  elif [[ -e $path || -L $path ]]; then
    left+=("$path")
  else
    gone=$((gone + 1))
  fi
done <"$tmp/dpkg-list"
if [[ ${#left[@]} -eq 0 ]]; then
  pass "all $gone paths the package brought are gone"
else
  fail "left behind: ${left[*]}"
fi
if [[ ${#lost[@]} -eq 0 ]]; then
  pass "the $kept directories that were there before stay"
else
  fail "directories that were there before are gone: ${lost[*]}"
fi

echo
if [[ $failures -ne 0 ]]; then
  echo "package check: $failures check(s) FAILED"
  exit 1
fi
echo "package check: all checks passed"
