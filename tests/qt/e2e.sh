#!/usr/bin/env bash
# The desktop window end to end on a real X server: the window on the
# built-in simulator, driven with the mouse and keyboard through xdotool and
# checked on the screen and through the observer's log.
#
#   tests/qt/e2e.sh OBSERVED_APP SAMPLES_DIR OUT_DIR
#
# Starts its own Xvfb (xvfb-run). Exit 77 when a tool it needs is missing:
# the run is then skipped, not passed. OUT_DIR receives the screenshots
# (desktop-window.png shows the window after the ESC update) and the logs.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
res=$(cd "$here/../../res" && pwd)

if [ -z "${E2E_INSIDE_XVFB:-}" ]; then
  for tool in xvfb-run xauth xdotool import convert; do
    if ! command -v "$tool" >/dev/null; then
      echo "e2e: SKIPPED: $tool is not installed"
      exit 77
    fi
  done
  E2E_INSIDE_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

app=$(realpath "$1")
samples=$(realpath "$2")
mkdir -p "$3"
out=$(realpath "$3")
log=$out/observed.log
applog=$out/app.log
export XDG_RUNTIME_DIR=$out/runtime
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
rm -f "$log"

QT_QPA_PLATFORM=xcb QT_ENABLE_HIGHDPI_SCALING=0 QT_SCALE_FACTOR=1 STELVANE_OBSERVE=$log \
  "$app" --simulate >"$applog" 2>&1 &
pid=$!
cleanup() { kill "$pid" 2>/dev/null || true; }
trap cleanup EXIT

fail() {
  echo "e2e: FAILED: $*"
  echo "--- last states seen:"
  tail -n 5 "$log" 2>/dev/null || true
  echo "--- program output:"
  cat "$applog"
  import -window root "$out/failure.png" 2>/dev/null || true
  exit 1
}

# Waits until a state line after line $2 of the log matches $1.
mark() { [ -f "$log" ] && wc -l <"$log" || echo 0; }
wait_seen() {
  local pattern=$1 from=$2 seconds=$3
  for _ in $(seq $((seconds * 10))); do
    if [ -f "$log" ] && tail -n +"$((from + 1))" "$log" | grep -qE -- "$pattern"; then return 0; fi
    kill -0 "$pid" 2>/dev/null || fail "the program ended while waiting for: $pattern"
    sleep 0.1
  done
  fail "not seen within ${seconds} s: $pattern"
}

wid=$(timeout 15 xdotool search --sync --onlyvisible --name '^Tarvo Stelvane Link V2\.1$' | head -n1) ||
  fail "window not found"
eval "$(xdotool getwindowgeometry --shell "$wid")"
[ "$WIDTH" = 600 ] && [ "$HEIGHT" = 332 ] || fail "window is ${WIDTH}x${HEIGHT}, not 600x332"
wx=$X
wy=$Y
echo "e2e: window $wid at $wx,$wy, ${WIDTH}x${HEIGHT}"

click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; }
shot() { import -window root "$out/root.png"; }
screen_px() { convert "$out/root.png" -format "%[pixel:p{$(($1 + wx)),$(($2 + wy))}]" info:; }
picture_px() { convert "$res/$1.png" -format "%[pixel:p{$2,$3}]" info:; }

# Answers the open-file dialog as a user would: types the path and presses
# Enter (again if the name completion took the first one).
answer_file_dialog() {
  local dialog
  dialog=$(timeout 15 xdotool search --sync --onlyvisible --name '^Open$' | head -n1) ||
    fail "no file dialog"
  xdotool windowfocus --sync "$dialog"
  sleep 0.3
  xdotool type --delay 10 "$1"
  for _ in 1 2 3; do
    sleep 0.5
    xdotool search --onlyvisible --name '^Open$' >/dev/null 2>&1 || return 0
    xdotool windowfocus --sync "$dialog" 2>/dev/null || return 0
    xdotool key Return
  done
  sleep 0.5
  xdotool search --onlyvisible --name '^Open$' >/dev/null 2>&1 && fail "file dialog did not take $1"
  return 0
}

# --- ESC: choose the mode, wait for the identification and the lamps.
from=$(mark)
click 29 137
wait_seen 'version=C4610100 usb=on box=off esc=on' "$from" 20
sleep 0.3
shot
# The lamps on the screen are the green pictures; the shape cuts the
# window's first column (the X server's black root shows there).
[ "$(screen_px 260 298)" = "$(picture_px 195 8 8)" ] || fail "ESC lamp not green: $(screen_px 260 298)"
[ "$(screen_px 473 298)" = "$(picture_px 197 8 8)" ] || fail "USB lamp not green: $(screen_px 473 298)"
[ "$(screen_px 22 298)" = "$(picture_px 192 8 8)" ] || fail "box lamp not grey: $(screen_px 22 298)"
[ "$(screen_px 0 150)" = "srgb(0,0,0)" ] || fail "first column not cut away: $(screen_px 0 150)"
[ "$(screen_px 1 150)" = "$(picture_px 191 1 150)" ] || fail "second column not the picture: $(screen_px 1 150)"
echo "e2e: ESC identified as C4610100, lamps green"

# --- ESC update through SELECT and the file dialog.
from=$(mark)
click 48 246
answer_file_dialog "$samples/C4610100.vx"
wait_seen 'bar=100 text=Update Successfull!' "$from" 120
sleep 0.3
shot
# The full bar's bottom row, left of the centred text.
[ "$(screen_px $((92 + 20)) $((234 + 22)))" = "srgb(244,184,11)" ] ||
  fail "bar's bottom row: $(screen_px $((92 + 20)) $((234 + 22)))"
convert "$out/root.png" -crop "600x332+${wx}+${wy}" +repage "$out/desktop-window.png"
echo "e2e: ESC update ended with \"Update Successfull!\""

# --- Box update: PROGRAM BOX mode, the bootloader found, the hex file.
from=$(mark)
click 29 112
wait_seen 'usb=on box=on esc=off' "$from" 20
from=$(mark)
click 48 246
answer_file_dialog "$samples/box-0x81-v1.3.hex"
wait_seen 'text=Successfully Loaded Image' "$from" 120
echo "e2e: box update ended with \"Successfully Loaded Image\""

# --- "Save log..." beside About: the session's log, both updates in it.
savedlog=$out/saved-session.log
rm -f "$savedlog"
xdotool mousemove --window "$wid" 300 150 click 3
sleep 0.5
xdotool key Down Down Return
dialog=$(timeout 15 xdotool search --sync --onlyvisible --name '^Save log$' | head -n1) ||
  fail "no save dialog after \"Save log...\""
xdotool windowfocus --sync "$dialog"
sleep 0.3
xdotool key ctrl+a
xdotool type --delay 10 "$savedlog"
for _ in 1 2 3; do
  sleep 0.5
  xdotool search --onlyvisible --name '^Save log$' >/dev/null 2>&1 || break
  xdotool windowfocus --sync "$dialog" 2>/dev/null || break
  xdotool key Return
done
for _ in $(seq 30); do [ -s "$savedlog" ] && break; sleep 0.1; done
[ -s "$savedlog" ] || fail "the log was not saved to $savedlog"
for line in "program: stelvane-link " "identified: ESC version C4610100" "file chosen: $samples/C4610100.vx" \
    "ESC update: bootloader entered" "file chosen: $samples/box-0x81-v1.3.hex" "box update: flash key codes cleared"; do
  grep -qF -- "$line" "$savedlog" || fail "the saved log lacks: $line"
done
[ "$(grep -c 'update ended: succeeded' "$savedlog")" -eq 2 ] || fail "the saved log does not show both updates"
echo "e2e: \"Save log...\" saved the session's log"

# --- Escape closes the window and ends the program.
xdotool windowfocus --sync "$wid"
xdotool key Escape
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "Escape did not close the window"
wait "$pid" || fail "the program ended with status $?"
trap - EXIT
echo "e2e: passed (ESC update, box update, Save log, Escape closes)"
