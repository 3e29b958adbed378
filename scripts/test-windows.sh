#!/usr/bin/env bash
# The Windows part of the test command, under Wine:
#   1. cross-builds both programs (64- and 32-bit) and, 64-bit, the test suite
#      (scripts/build-windows.sh --tests), and meanwhile makes the Wine prefix;
#   2. runs every test program of the suite under Wine: the core suite two at
#      a time, then the Windows programs one at a time; a failing program
#      shows its failing tests and the end of its output;
#   3. runs stelvane.exe end to end (detect, both updates, a missing library,
#      one only in the current folder, and a library lacking an entry) through
#      the stand-in bridge library, loaded by ordinal as SiUSBXp.dll; and its
#      doctor with that library, none, one lacking an entry, and the 32-bit
#      stand-in (of the wrong bitness);
#   4. opens stelvane-link.exe under Xvfb on the same stand-in, drags it by its
#      bar, finds the ESC, updates it by clicks, saves the session's log through
#      the system menu and leaves a screenshot in
#      build-win64/window-test.png; then on the simulator, whose box goes away
#      and comes back;
#   5. checks the 32-bit programs (built, not run: this machine runs no 32-bit
#      programs).
# When mingw-w64 or Wine cannot be installed it says so and reports SKIPPED;
# it never reports a test it could not run as passed.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD

WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver
TITLE="Tarvo Stelvane Link V2.1"

skip() {
  echo "test-windows: SKIPPED: $* No Windows test ran." >&2
  exit 0
}

if ! scripts/ensure-packages.sh g++-mingw-w64-x86-64 g++-mingw-w64-i686 googletest wine64 xvfb \
  xdotool imagemagick; then
  skip "mingw-w64 and Wine could not be installed here (see above)."
fi
[ -x "$WINE" ] || skip "the Wine loader $WINE is missing."

failed=()
source scripts/test-helpers.sh

work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all
cleanup() {
  "$WINESERVER" -k >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

# Runs a Windows program; its output without the console's carriage returns.
wine_run() { "$WINE" "$@" 2>&1 </dev/null | tr -d '\r'; return "${PIPESTATUS[0]}"; }

# The prefix is made once, before anything runs in parallel: two programs that
# both find no prefix both start making it, and one of them may then run in a
# half-made prefix. It is made while the programs are built, which takes
# longer and needs nothing of it.
make_prefix() {
  local out
  if ! out=$("$WINE" wineboot --init 2>&1 </dev/null) || ! "$WINESERVER" -w; then
    echo "test-windows: the Wine prefix $WINEPREFIX could not be made:" >&2
    tail -20 <<<"$out" >&2
    return 1
  fi
  [ -d "$WINEPREFIX/drive_c/windows/system32" ] || { echo "test-windows: the Wine prefix has no system folder" >&2; return 1; }
}

make_prefix >"$work/prefix.log" 2>&1 &
prefix_pid=$!

if ! JOBS=2 scripts/build-windows.sh --tests; then
  echo "test-windows: the Windows build FAILED" >&2
  exit 1
fi

# ---------------------------------------------------------------- the suite --
core_tests() {
  local logs=$work/suite t log out name rc why bad=0 skipped=()
  mkdir -p "$logs"
  local run='cd "$(dirname "$1")" && timeout 300 "$2" "./$(basename "$1")" </dev/null 2>&1 |
    tr -d "\r" >"$3/$(basename "$1").log"; echo "${PIPESTATUS[0]}" >"$3/$(basename "$1").rc"'
  # The core suite two at a time, as CTest runs it on Linux: much of each run
  # is Wine starting the program.
  printf '%s\n' build-win64/tests/*_test.exe | xargs -P 2 -I{} bash -c "$run" _ {} "$WINE" "$logs"
  # The Windows programs make windows and a console; one at a time, so that
  # no two of them start Wine's desktop at once.
  printf '%s\n' build-win64/tests/windows/*_test.exe | xargs -P 1 -I{} bash -c "$run" _ {} "$WINE" "$logs"
  # Wine's server stops by itself a few seconds after its last program; a
  # program that starts just then loses it and dies before running a test,
  # saying "wine client error: ... Connection reset by peer". That is Wine, not
  # the program: such a program, and only such, is run once more, alone.
  for t in build-win64/tests/*_test.exe build-win64/tests/windows/*_test.exe; do
    log=$logs/$(basename "$t").log
    # A program that Wine could not start at all may also end with no output
    # whatever: a test program always prints its banner before its first test.
    if [ "$(cat "$logs/$(basename "$t").rc" 2>/dev/null)" != 0 ] &&
       { grep -q '^wine client error' "$log" || [ ! -s "$log" ]; } &&
       ! grep -q '^\[==========\] Running' "$log"; then
      echo "test-windows: $(basename "$t") lost Wine's server before it ran a test; running it again"
      bash -c "$run" _ "$t" "$WINE" "$logs"
    fi
  done
  for t in build-win64/tests/*_test.exe build-win64/tests/windows/*_test.exe; do
    log=$logs/$(basename "$t").log
    out=$(cat "$log" 2>/dev/null)
    rc=$(cat "$logs/$(basename "$t").rc" 2>/dev/null)
    if [ "$rc" != 0 ]; then
      case $rc in
        124) why="ran longer than 300 s and was stopped" ;;
        '') why="left no exit status" ;;
        *) why="ended with status $rc" ;;
      esac
      echo "--- $(basename "$t") failed under Wine: it $why. The failing tests:" >&2
      grep -E '^\[  FAILED  \]' <<<"$out" | sort -u >&2 || echo "(none named)" >&2
      echo "--- the end of its output:" >&2
      tail -40 <<<"$out" >&2
      bad=1
      continue
    fi
    if ! grep -q '^\[  PASSED  \]' <<<"$out"; then
      echo "--- $(basename "$t"): ended with status 0 but printed no result line; the end of its output:" >&2
      tail -40 <<<"$out" >&2
      bad=1
    fi
    while read -r name; do skipped+=("$name"); done < <(sed -n 's/^\[  SKIPPED \] \([A-Za-z0-9_.\/]*\)$/\1/p' <<<"$out" | sort -u)
  done
  [ ${#skipped[@]} -eq 0 ] || echo "test-windows: skipped under Wine: ${skipped[*]}"
  return $bad
}

# ------------------------------------------------------------ command line --
fail_cli() {
  echo "FAIL [cli $1]: $2" >&2
  echo "--- output:" >&2
  cat "$work/cli/out" >&2
  return 1
}

# cli NAME STATUS WORLD ARGS...: stelvane.exe ARGS with the stand-in answering
# as WORLD; the output (both streams) in $work/cli/out.
cli() {
  local name=$1 want=$2 world=$3
  shift 3
  local got
  (cd "$work/cli" && STELVANE_STANDIN_WORLD=$world wine_run ./stelvane.exe "$@" >out)
  got=$?
  [ "$got" -eq "$want" ] || fail_cli "$name" "exited $got, expected $want"
}
has() { grep -qF -- "$2" "$work/cli/out" || fail_cli "$1" "output lacks: $2"; }

cli_end_to_end() {
  local d=$work/cli
  mkdir -p "$d"
  cp build-win64/cli/stelvane.exe samples/C4610100.vx samples/box-0x81-v1.3.hex "$d/"
  cp build-win64/tests/windows/StandInBridge.dll "$d/SiUSBXp.dll"

  cli detect-esc 0 esc,latency=0 detect --esc || return 1
  has detect-esc "esc version: C4610100" || return 1
  [ "$(cat "$d/Firmware.cfg" 2>/dev/null)" = C4610100 ] || fail_cli detect-esc "Firmware.cfg not beside stelvane.exe" || return 1

  cli detect-box 0 esc,latency=0 detect --box || return 1
  has detect-box "device code: 0x81" || return 1

  cli update-esc 0 esc,latency=0,esc-out=esc.bin update-esc C4610100.vx || return 1
  has update-esc "Update Successfull!" || return 1
  records_in_dump samples/C4610100.vx "$d/esc.bin" || fail_cli update-esc "the ESC did not receive the file's records" || return 1

  cli update-box 0 esc,latency=0,flash-out=flash.bin update-box box-0x81-v1.3.hex || return 1
  has update-box "Successfully Loaded Image" || return 1
  records_in_dump samples/box-0x81-v1.3.hex "$d/flash.bin" || fail_cli update-box "the box's flash does not hold the image" || return 1

  cp build-win64/tests/windows/StandInLacking12.dll "$d/SiUSBXp.dll"
  cli lacking-entry 1 esc detect --esc || return 1
  has lacking-entry "12 (receive-queue check)" || return 1

  rm "$d/SiUSBXp.dll"
  cli no-library 1 esc detect --esc || return 1
  has no-library "SiUSBXp.dll was not found" || return 1
  # One in the current folder is not the program's own: it is never loaded.
  mkdir -p "$d/elsewhere"
  cp build-win64/tests/windows/StandInBridge.dll "$d/elsewhere/SiUSBXp.dll"
  (cd "$d/elsewhere" && STELVANE_STANDIN_WORLD=esc wine_run ../stelvane.exe detect --esc >../out)
  [ $? -eq 1 ] || fail_cli library-in-current-folder "did not exit 1" || return 1
  has library-in-current-folder "SiUSBXp.dll was not found" || return 1
  # The built-in simulator needs no library.
  cli simulate 0 esc detect --esc --simulate=esc,latency=0 || return 1
  has simulate "esc version: C4610100" || return 1
  doctor_end_to_end
}

# doctor reads the bridge library's file: where it is, its bitness against the
# program's, its eight entries; each problem with its fix.
doctor_end_to_end() {
  local d=$work/cli
  cp build-win64/tests/windows/StandInBridge.dll "$d/SiUSBXp.dll"
  cli doctor 0 esc,latency=0 doctor || return 1
  has doctor "SiUSBXp.dll, version 9.8.7.6, 64-bit (x86-64) like this program" || return 1
  has doctor "ok       bridge entries: all eight (1, 2, 3, 4, 6, 7, 10, 12) are there" || return 1
  has doctor 'ok       device 0: 10C4:EA61' || return 1
  # The session's log names the library and its version too.
  cli log-library 0 esc,latency=0 detect --esc --log session.log || return 1
  tr -d '\r' <"$d/session.log" | grep -qE 'Z bridge: real, the USB bridge library .*SiUSBXp\.dll, version 9\.8\.7\.6$' ||
    fail_cli log-library "the log does not name the library's version: $(cat "$d/session.log")" || return 1

  rm "$d/SiUSBXp.dll"
  cli doctor-missing 1 esc doctor || return 1
  has doctor-missing "PROBLEM  bridge library: SiUSBXp.dll is not in " || return 1
  has doctor-missing "fix: copy the 64-bit (x86-64) SiUSBXp.dll into " || return 1
  has doctor-missing "fix: mend the bridge library as said above" || return 1
  # The simulated world needs no library.
  cli doctor-simulate 0 esc doctor --simulate=esc,latency=0 || return 1
  ! grep -q "bridge library" "$d/out" || fail_cli doctor-simulate "the library was checked for the simulator" || return 1

  cp build-win64/tests/windows/StandInLacking12.dll "$d/SiUSBXp.dll"
  cli doctor-lacking 1 esc doctor || return 1
  has doctor-lacking "SiUSBXp.dll, no version information, 64-bit (x86-64) like this program" || return 1
  has doctor-lacking "SiUSBXp.dll lacks the entries numbered 12 (receive-queue check)" || return 1
  has doctor-lacking "fix: it is not the bridge library this program needs: replace it with the 64-bit (x86-64) SiUSBXp.dll" || return 1

  # The stand-in built for the other architecture: all its entries are there,
  # but this program cannot load it.
  cp build-win32/StandInBridge.dll "$d/SiUSBXp.dll"
  cli doctor-bitness 1 esc doctor || return 1
  has doctor-bitness "SiUSBXp.dll (version 9.8.7.6) is a 32-bit (x86) library; this stelvane.exe is a 64-bit (x86-64) program and cannot load it" || return 1
  has doctor-bitness "fix: use the 32-bit (x86) stelvane.exe of the package with it" || return 1
  has doctor-bitness "ok       bridge entries: all eight" || return 1
  has doctor-bitness "PROBLEM  USB: no bridge can work here" || return 1
  rm "$d/SiUSBXp.dll"
}

# ------------------------------------------------------------------ window --
window_test() {
  local d=$work/window
  mkdir -p "$d"
  cp build-win64/platform/win32/stelvane-link.exe build-win64/tests/windows/WindowProbe.exe samples/C4610100.vx "$d/"
  cp build-win64/tests/windows/StandInBridge.dll "$d/SiUSBXp.dll"
  (cd "$d" && STELVANE_STANDIN_WORLD=esc,latency=0 timeout 240 \
    xvfb-run -a -s '-screen 0 1024x768x24' bash "$root/tests/windows/window_test.sh" "$WINE" "$TITLE")
  local status=$?
  [ -f "$d/window.png" ] && cp "$d/window.png" build-win64/window-test.png
  return $status
}

# ------------------------------------------------------------------ 32-bit --
check_32bit() {
  local exe info bad=0
  for exe in build-win32/cli/stelvane.exe build-win32/platform/win32/stelvane-link.exe; do
    info=$(i686-w64-mingw32-objdump -f -p "$exe" 2>&1)
    grep -q 'file format pei-i386' <<<"$info" || { echo "$exe is not a 32-bit Windows program" >&2; bad=1; }
    # Runtime libraries are linked in: only the system's own DLLs are needed.
    if grep -iE 'DLL Name: (libstdc|libgcc|libwinpthread)' <<<"$info" >&2; then
      echo "$exe needs a compiler runtime DLL" >&2
      bad=1
    fi
  done
  return $bad
}

# The prefix made in the background, with what it said when it failed.
prefix_made() { wait "$prefix_pid" || { cat "$work/prefix.log" >&2; return 1; }; }
if ! step "Wine prefix (made during the build)" prefix_made; then
  echo "test-windows: no Windows test ran without a Wine prefix" >&2
  exit 1
fi
step "core tests under Wine" core_tests
step "stelvane.exe end to end under Wine" cli_end_to_end
step "stelvane-link.exe under Wine and Xvfb" window_test
step "32-bit programs (built and checked, not run)" check_32bit

if [ ${#failed[@]} -ne 0 ]; then
  echo "test-windows: failed: ${failed[*]}" >&2
  exit 1
fi
echo "test-windows: all Windows tests passed under Wine"
