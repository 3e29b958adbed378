#!/usr/bin/env bash
# The window under Wine, driven by clicks: run by scripts/test-windows.sh
# inside Xvfb, from a folder holding stelvane-link.exe, the stand-in bridge
# library as SiUSBXp.dll, WindowProbe.exe and C4610100.vx.
# Usage: window_test.sh WINE TITLE
# On the stand-in library: a press on the progress bar drags the window, an
# ESC update by clicks ends in success, and "Save log..." saves the session.
# Then on the built-in simulator: its removal and return of the box turn the
# USB lamp grey and green again.
# Leaves window.png (the window after the update) in the folder.
set -uo pipefail
WINE=$1
TITLE=$2

fail() {
  echo "FAIL [window]: $*" >&2
  import -window root failed.png 2>/dev/null
  exit 1
}
probe() { "$WINE" WindowProbe.exe "$TITLE" "$@" 2>/dev/null </dev/null | tr -d '\r'; }
# until SECONDS COMMAND...: retries COMMAND every half second.
until_ok() {
  local tries=$(($1 * 2))
  shift
  for ((i = 0; i < tries; ++i)); do
    "$@" && return 0
    sleep 0.5
  done
  return 1
}

window=
# The window once it is shown, at its place on the screen.
find_window() { window=$(xdotool search --onlyvisible --name "^$TITLE\$" 2>/dev/null | head -1); [ -n "$window" ]; }
place() { eval "$(xdotool getwindowgeometry --shell "$window")"; }
# close_window LOG: the close button ends the program.
close_window() {
  click 574 15
  for ((i = 0; i < 20; ++i)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.5; done
  kill -0 "$pid" 2>/dev/null && fail "the close button did not end the program"
  wait "$pid" || fail "stelvane-link.exe ended with status $?: $(tr -d '\r' <"$1" | tail -5)"
}

# What the program answers before any window: its help, its version (with the
# licence), and a refusal of what it does not know.
"$WINE" stelvane-link.exe --version </dev/null >args.out 2>&1 || fail "--version ended with $?"
grep -q '^stelvane-link [0-9]' args.out && grep -q 'MIT License' args.out ||
  fail "--version said: $(tr -d '\r' <args.out)"
"$WINE" stelvane-link.exe --help </dev/null >args.out 2>&1 || fail "--help ended with $?"
grep -q '^Usage: stelvane-link \[--simulate' args.out || fail "--help said: $(tr -d '\r' <args.out)"
status=0
"$WINE" stelvane-link.exe --bogus </dev/null >args.out 2>&1 || status=$?
[ "$status" = 2 ] && grep -q "unknown argument '--bogus'" args.out ||
  fail "--bogus ended with $status: $(tr -d '\r' <args.out)"
status=0
"$WINE" stelvane-link.exe --simulate=esc,escs=0x </dev/null >args.out 2>&1 || status=$?
[ "$status" = 2 ] && grep -q "escs" args.out ||
  fail "a malformed simulator text ended with $status: $(tr -d '\r' <args.out)"
echo "window: --version, --help, an unknown argument and a malformed simulator text answered"

"$WINE" stelvane-link.exe </dev/null >link.log 2>&1 &
pid=$!
until_ok 60 find_window || fail "no window titled \"$TITLE\""
place
[ "${WIDTH}x${HEIGHT}" = 600x332 ] || fail "the window is ${WIDTH}x${HEIGHT}, not 600x332"
client_size() { probe | grep -qx 'client 600x332'; }
until_ok 10 client_size || fail "the client area is not 600x332: $(probe)"

# The lamps' first state, at once: the stand-in's box was found at start-up and
# no mode is chosen yet, so the USB lamp alone is green, one picture per pair.
lamp_ids="1011 1014 1059 1060 1012 1013"
first_lamps=$(probe $lamp_ids | awk 'NR > 1 {printf "%s %s ", $1, $2}')
[ "$first_lamps" = "1011 hidden 1014 shown 1059 shown 1060 hidden 1012 shown 1013 hidden " ] ||
  fail "the lamps do not show the start-up state: $first_lamps"

# A click at a point of the window's client area, wherever the window is now.
click() { place; xdotool mousemove $((X + $1)) $((Y + $2)) click 1; }
lamps() { probe 1050 1012 1013 1014; }
esc_found() { lamps | tr '\n' ' ' | grep -q '1050 shown enabled C4610100 1012 hidden enabled  1013 shown enabled  1014 shown enabled'; }

# The ESC radio button. A click that comes while the window is still being
# shown can be lost, so it is repeated until the button shows it.
esc_checked() { probe 1093 | grep -q '^1093 shown enabled checked'; }
choose_esc() {
  for ((try = 0; try < 5; ++try)); do
    click 29 137
    until_ok 3 esc_checked && return 0
  done
  fail "clicks on the ESC radio button did not check it"
}
choose_esc
until_ok 20 esc_found || fail "the ESC was not found: $(lamps | tr '\n' ' ')"

# A press on the progress bar moves the window as one on the background does:
# the bar keeps no click. The window follows the mouse from wherever the move
# began, so on a busy machine it may miss the first steps: any move down and
# to the right counts, none does not.
place
from_x=$X from_y=$Y
xdotool mousemove $((X + 292)) $((Y + 246)) mousedown 1
sleep 0.5
for ((step = 1; step <= 8; ++step)); do
  xdotool mousemove $((from_x + 292 + step * 10)) $((from_y + 246 + step * 8))
  sleep 0.15
done
xdotool mouseup 1
moved() { place; [ $((X - from_x)) -gt 0 ] && [ $((X - from_x)) -le 80 ] && [ $((Y - from_y)) -gt 0 ] && [ $((Y - from_y)) -le 64 ]; }
until_ok 5 moved || fail "a drag from the progress bar by 80,64 moved the window by $((X - from_x)),$((Y - from_y))"

click 48 246  # SELECT: the open-file dialog, in the program's folder
open_dialog() { xdotool search --name '^Open$' >/dev/null 2>&1; }
until_ok 15 open_dialog || fail "no open-file dialog after SELECT"
sleep 1
xdotool type --delay 20 "C4610100.vx"
xdotool key Return

done_text() { probe 1051 | grep -qx '1051 shown enabled Update Successfull!'; }
until_ok 60 done_text || fail "the bar does not say \"Update Successfull!\": $(probe 1051 | tail -1)"
[ "$(cat Firmware.cfg 2>/dev/null)" = C4610100 ] || fail "Firmware.cfg not beside stelvane-link.exe"
sleep 0.5
import -window root -crop "600x332+$X+$Y" +repage window.png || fail "no screenshot"

# "Save log..." beside About in the system menu (Alt+Space, then up to the
# last item): the name typed into the save dialog gets ".log", and the file
# holds the session so far, each line with its time.
click 300 60  # the background, so that the window has the keyboard
xdotool key alt+space
sleep 0.5
xdotool key Up Return
save_dialog() { xdotool search --name '^Save log$' >/dev/null 2>&1; }
until_ok 15 save_dialog || fail "no save dialog after \"Save log...\" in the system menu"
sleep 1
xdotool type --delay 20 "session"
xdotool key Return
saved() { [ -s session.log ]; }
until_ok 10 saved || fail "\"Save log...\" wrote no session.log"
for line in " program: stelvane-link " "SiUSBXp.dll, version 9.8.7.6" " ESC update: " \
  " update ended: succeeded"; do
  tr -d '\r' <session.log | grep -qF -- "$line" || fail "the saved log lacks \"$line\": $(tr -d '\r' <session.log)"
done
! tr -d '\r' <session.log | grep -qvE '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z ' ||
  fail "a saved line without its time: $(tr -d '\r' <session.log)"

close_window link.log
echo "window: opened at 600x332, dragged by its bar, found the ESC C4610100, updated it by clicks, saved its log, closed"

# On the built-in simulator the box goes away after its third write (the
# first writes follow the choice of the ESC) and comes back half a second
# later: the USB lamp must show both. The probe watches before the program
# starts, so that nothing happens unseen.
"$WINE" WindowProbe.exe "$TITLE" --sequence 60 "1014 shown,1011 hidden" "1011 shown,1014 hidden" \
  "1014 shown,1011 hidden" </dev/null >replug.log 2>&1 &
probe_pid=$!
watching() { grep -q '^watching' replug.log; }
until_ok 30 watching || fail "the probe did not start: $(tr -d '\r' <replug.log)"
"$WINE" stelvane-link.exe --simulate=esc,latency=0,fault=replug@3 </dev/null >link-sim.log 2>&1 &
pid=$!
until_ok 60 find_window || fail "no window on the simulator"
place
choose_esc
wait "$probe_pid" || fail "the USB lamp did not go grey and green again: $(tr -d '\r' <replug.log | tail -4 | tr '\n' ' ')"
close_window link-sim.log
echo "window: on the simulator, the USB lamp went grey at the box's removal and green at its return"

# The version text's tooltip names what the bootloader's identification learnt.
"$WINE" stelvane-link.exe --simulate=esc,latency=0 </dev/null >link-box.log 2>&1 &
pid=$!
until_ok 60 find_window || fail "no window on the simulator"
box_checked() { probe 1092 | grep -q '^1092 shown enabled checked'; }
for ((try = 0; try < 5; ++try)); do
  click 29 112
  until_ok 3 box_checked && break
done
box_ready() { probe 1060 | grep -q '^1060 shown'; }
until_ok 20 box_ready || fail "the box's bootloader was not found: $(probe 1060 1050 | tr '\n' ' ')"
# The tip shows once the mouse has rested on the field for a moment.
place
xdotool mousemove $((X + 150)) $((Y + 206)) sleep 0.2 mousemove $((X + 160)) $((Y + 208))
tooltip() {
  "$WINE" WindowProbe.exe "$TITLE" --tooltip 2>/dev/null </dev/null | tr -d '\r' | grep -q '^tooltip Box bootloader: V1.2'
}
until_ok 10 tooltip || fail "no tooltip naming the bootloader: $("$WINE" WindowProbe.exe "$TITLE" --tooltip 2>&1 | tr -d '\r')"
close_window link-box.log
echo "window: the version text's tooltip names the box's bootloader"

# A box that is there but cannot be opened gets its remedy said at start-up.
STELVANE_STANDIN_REFUSE_OPEN=1 "$WINE" stelvane-link.exe </dev/null >link-refused.log 2>&1 &
pid=$!
until_ok 60 find_window || fail "no window with a box that cannot be opened"
note() { xdotool search --name '^Tarvo$' >/dev/null 2>&1; }
until_ok 20 note || fail "no note about the box that could not be opened"
xdotool key --window "$(xdotool search --name '^Tarvo$' | head -1)" Return
sleep 0.5
note && xdotool key Return
close_window link-refused.log
echo "window: a box that cannot be opened is named at start-up"
