#!/usr/bin/env bash
# End-to-end cases of the stelvane binary against its built-in simulator.
# Usage: cli_e2e.sh STELVANE SAMPLES_DIR CASE
# STELVANE_PACKAGING: the build's packaging folder, where the udev rule the
# package installs is made.
# Each case runs in a fresh temporary folder and fails with a message saying
# what differed.
set -uo pipefail

BIN=$1
SAMPLES=$2
CASE=$3
PACKAGED_RULE=${STELVANE_PACKAGING:-}/60-stelvane-box.rules
# shellcheck source=../scripts/test-helpers.sh
source "$(dirname "$0")/../scripts/test-helpers.sh" || exit 1
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1
# The binary runs from a copy in the case's own folder, so that the
# "Firmware.cfg" it writes beside itself stays there, and the user's home is
# never touched.
mkdir -p bin home data
cp "$BIN" bin/stelvane || exit 1
BIN=$WORK/bin/stelvane
export HOME=$WORK/home XDG_DATA_HOME=$WORK/data

# Fast simulated world: no transaction time.
SIM="--simulate=esc,latency=0"

fail() {
  echo "FAIL [$CASE]: $*" >&2
  echo "--- stdout:" >&2; cat out 2>/dev/null >&2
  echo "--- stderr:" >&2; cat err 2>/dev/null >&2
  exit 1
}

# run EXPECTED_STATUS ARGS...: runs the binary with stdin closed to a terminal.
run() {
  local want=$1
  shift
  "$BIN" "$@" >out 2>err </dev/null
  local got=$?
  [ "$got" -eq "$want" ] || fail "stelvane $* exited $got, expected $want"
}

has_out() { grep -qxF -- "$1" out || fail "stdout lacks the line: $1"; }
has_err() { grep -qF -- "$1" err || fail "stderr lacks: $1"; }
lacks_err() { ! grep -qE -- "$1" err || fail "stderr should not match: $1"; }
out_is() { [ "$(cat out)" = "$1" ] || fail "stdout is not exactly: $1"; }

# One Intel HEX record with its checksum: hex_record ADDRESS TYPE BYTE...
hex_record() {
  local addr=$1 type=$2
  shift 2
  local sum=$(($# + (addr >> 8) + (addr & 255) + type)) line
  line=$(printf ':%02X%04X%02X' $# "$addr" "$type")
  for b in "$@"; do
    line+=$(printf '%02X' "$b")
    sum=$((sum + b))
  done
  printf '%s%02X\r\n' "$line" $(((256 - sum % 256) % 256))
}

# A box image with one 16-byte record in each named page; the last named page
# carries the information block (device code, version major, minor) at its
# offset 507. make_image FILE CODE MAJOR MINOR PAGE...
make_image() {
  local file=$1 code=$2 major=$3 minor=$4
  shift 4
  local last=${*: -1}
  : >"$file"
  for p in "$@"; do
    if [ "$p" -eq "$last" ]; then
      hex_record $((p * 512 + 496)) 0 0 1 2 3 4 5 6 7 8 9 10 "$code" "$major" "$minor" 255 255 >>"$file"
    else
      hex_record $((p * 512)) 0 $((p)) 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 >>"$file"
    fi
  done
  printf ':00000001FF\r\n' >>"$file"
}

case $CASE in
help)
  run 0 --help
  cp out help.txt
  # The README's command-line section and --help show the same commands.
  documented=$(sed -n '/^## Command line/,/^## /p' "$SAMPLES/../README.md" |
    grep -oE '^stelvane [a-z-]+' | awk '{print $2}' | sort -u)
  listed=$(sed -n '/^Commands:/,/^$/p' help.txt | grep -oE '^  [a-z][a-z-]+' | tr -d ' ' | sort -u)
  [ -n "$documented" ] || fail "the README's command-line section names no command"
  [ "$documented" = "$listed" ] ||
    fail "README commands: $(echo $documented); --help commands: $(echo $listed)"
  # Every short option is documented, and every preset, key and fault name of
  # the simulator's README is named.
  for word in -y -n -q -h; do
    grep -qE -- "^  $word, --" help.txt || fail "--help does not document $word"
  done
  for word in $(grep -oE '^\| `[a-z-]+`' "$SAMPLES/../sim/README.md" | tr -d '|` '); do
    grep -qw -- "$word" help.txt || fail "--help does not name the simulator's $word"
  done
  # One command's usage, however asked for: its own options, no other command.
  for args in "help update-esc" "update-esc --help" "--help update-esc" "update-esc -h"; do
    # shellcheck disable=SC2086
    run 0 $args
    grep -qxF "Usage: stelvane update-esc FILE [--repair] [--each [--count N]] [OPTIONS]" out ||
      fail "stelvane $args does not show update-esc's usage"
    grep -qE -- '^  --count N ' out || fail "stelvane $args does not document --count"
    ! grep -qE -- '--yes|^  check' out || fail "stelvane $args shows what is not update-esc's"
  done
  run 2 help frobnicate
  has_err "'frobnicate'"
  # Options may stand before the command.
  run 0 --simulate=esc,latency=0 --timeout 5 detect --esc
  out_is "esc version: C4610100"
  run 0 --version
  grep -qE '^stelvane [0-9]+\.[0-9]+' out || fail "--version prints no version"
  grep -q '^MIT License' out || fail "--version does not name the licence"
  ;;

usage)
  # Every line: expected status, a text standard error must contain, arguments.
  while IFS='|' read -r want text args; do
    # shellcheck disable=SC2086
    run "$want" $args
    has_err "$text"
  done <<'CASES'
2|'fizz'|detect --esc --simulate=esc,fizz=1
2|cannot write '/nonexistent/e.bin'|detect --esc --simulate=esc,esc-out=/nonexistent/e.bin
2|'nosuch'|detect --box --simulate=nosuch
2|'bl-version=12'|update-box x.hex --simulate=esc,bl-version=12
2|'frobnicate'|frobnicate
2|needs --esc or --box|detect --simulate
2|update-esc needs a FILE|update-esc --simulate
2|exclude each other|update-box x.hex --yes --no --simulate
2|'--simulate' does not apply to check|check x.vx --simulate
2|--timeout|detect --esc --simulate --timeout soon
1|--simulate|detect --esc
1|--simulate|devices
2|write --simulate=no-esc as one word|detect --esc --simulate no-esc
2|write --simulate=esc as one word|update-esc --simulate esc x.vx
2|--count goes with --each only|update-esc x.vx --count 2 --simulate
2|--count needs a number of ESCs from 1 on, not '0'|update-esc x.vx --each --count 0 --simulate
CASES
  # A malformed simulator text stops the program before it starts anything.
  run 2 update-box x.hex --simulate=esc,latency=fast
  has_err "'latency=fast'"
  lacks_err "simulator \(|Looking for"
  ;;

detect-esc)
  run 0 detect --esc "$SIM"
  out_is "esc version: C4610100"
  # The identified version is recorded beside the real executable.
  [ "$(cat bin/Firmware.cfg 2>/dev/null)" = "C4610100" ] || fail "Firmware.cfg not beside the binary"
  [ ! -e data/stelvane/Firmware.cfg ] || fail "Firmware.cfg went to the data folder"
  run 0 detect --esc --repair "$SIM"
  out_is "esc bootloader: answered"
  ;;

detect-box)
  run 0 detect --box "$SIM"
  has_out "device code: 0x81 (C8051F320/1 with 16k Flash)"
  has_out "bootloader version: 1.2"
  grep -qE '^box version: [0-9A-F]+$' out || fail "no box version"
  run 0 detect --box --simulate=old-box,latency=0
  has_out "bootloader version: None"
  ;;

detect-timeout)
  run 1 detect --esc --simulate=no-esc,latency=0 --timeout 1.5
  [ ! -s out ] || fail "a time-out printed a result"
  has_err "stelvane: no answer from an ESC within 1.5 s."
  ;;

trace)
  run 0 detect --esc "$SIM" --trace
  grep -qE '^ +[0-9]+ ms Write\(0x[0-9A-F]+, D5\) -> 0 success, 1 written$' err ||
    fail "trace lacks the ESC detect write"
  grep -qE '^ +[0-9]+ ms Read\(0x[0-9A-F]+, 1\) -> 0 success, 1 read: 26$' err ||
    fail "trace lacks the ESC's presence reply"
  ;;

devices)
  run 0 devices "$SIM"
  grep -qE '^device 0: vid 10C4 pid EA61, .*, can be opened$' out || fail "box not listed as openable"
  ;;

update-esc)
  run 0 update-esc "$SAMPLES/C4610100.vx" --simulate=esc,latency=0,esc-out=esc.bin
  out_is "Update Successfull!"
  has_err "progress: 100%"
  records_in_dump "$SAMPLES/C4610100.vx" esc.bin || fail "the ESC did not receive the file's records"
  # Quiet: no progress and no notes, the success text still on stdout.
  run 0 update-esc "$SAMPLES/C4610100.vx" "$SIM" --quiet
  out_is "Update Successfull!"
  [ ! -s err ] || fail "--quiet still wrote to stderr"
  ;;

update-esc-incomplete)
  # 300 records, the last cut short before its checksum and no end record:
  # the ESC never takes that record, so the update must not end in success.
  awk 'BEGIN {
    for (i = 0; i < 300; i++) {
      a = i * 16; sum = 16 + int(a / 256) + a % 256; line = sprintf(":10%04X00", a)
      for (b = 1; b <= 16; b++) { line = line sprintf("%02X", b); sum += b }
      if (i < 299) line = line sprintf("%02X", (256 - sum % 256) % 256)
      printf "%s\r\n", line
    }
  }' >C4610100.vx
  run 1 update-esc C4610100.vx "$SIM"
  has_err "100% Update Error: Data receive error!"
  ! grep -q "Update Successfull" out || fail "success shown for an incomplete image"
  ;;

update-esc-refused)
  # A file the update cannot use is refused before any device is looked for:
  # the trace shows not one write, and the reason is named. Each file is given
  # to the update of its kind. Columns: file, the reason.
  mkdir folder.vx
  mkfifo pipe.hex
  printf ':10000000\n:1000G000AA\n' >C4610bad.vx
  make_image page30.hex 0x81 1 2 10 30
  while IFS='|' read -r file reason; do
    cmd=update-esc
    case $file in *.hex) cmd=update-box ;; esac
    run 1 $cmd "$file" --simulate=esc,latency=0,esc-out=esc.bin --trace --timeout 30
    has_err "stelvane: $reason"
    ! grep -q 'Write(' err || fail "$cmd touched the device for $file"
    lacks_err "Looking for"
    [ ! -s out ] || fail "a refusal printed a result"
    [ ! -s esc.bin ] || fail "the ESC received data from a refused file"
  done <<'CASES'
missing.vx|cannot read missing.vx: No such file or directory
folder.vx|cannot use folder.vx: the folder holds no update file (*.vx)
pipe.hex|cannot read pipe.hex: it is a named pipe, not a regular file
C4610bad.vx|cannot use C4610bad.vx: Line 2 holds a character that is not a hexadecimal digit.
page30.hex|cannot use page30.hex: The device specified by this hex file is not supported by this bootloader!
CASES
  # Root reads any file, so only an ordinary user can see a permission refusal.
  if [ "$(id -u)" -ne 0 ]; then
    printf ':00000001FF\n' >locked.vx
    chmod 000 locked.vx
    run 1 update-esc locked.vx "$SIM" --trace
    has_err "stelvane: cannot read locked.vx: Permission denied"
    ! grep -q 'Write(' err || fail "the ESC was touched for an unreadable file"
  else
    echo "note [$CASE]: run as root, which may read any file: the permission case is skipped" >&2
  fi
  ;;

update-box)
  run 0 update-box "$SAMPLES/box-0x81-v1.3.hex" --simulate=esc,latency=0,flash-out=flash.bin
  out_is "Successfully Loaded Image"
  [ "$(stat -c %s flash.bin)" -eq 64512 ] || fail "flash dump is not the whole flash"
  records_in_dump "$SAMPLES/box-0x81-v1.3.hex" flash.bin || fail "the box's flash does not hold the image"
  ;;

update-box-beyond-chip)
  # Data up to page 62, but the information block there names a chip whose
  # application ends at page 29: refused by check and by the update alike,
  # before the box is touched.
  make_image big.hex 0x81 1 3 10 20 62
  msg="data end at page 62, but the device it names (C8051F320/1 with 16k Flash) ends at page 29"
  run 1 check big.hex
  has_err "$msg"
  run 1 update-box big.hex --simulate=esc,latency=0,flash-out=flash.bin
  has_err "$msg"
  ! grep -q "Successfully Loaded Image" out || fail "success shown for a refused image"
  records_in_dump big.hex flash.bin && fail "the refused image reached the flash"
  ;;

update-box-question)
  # An image older than the box: the question is printed with the answer taken.
  # Columns: status, answer line, options.
  while IFS='|' read -r want answer opts; do
    rm -f flash.bin
    # shellcheck disable=SC2086
    run "$want" update-box "$SAMPLES/box-0x81-v1.3.hex" \
      --simulate=esc,latency=0,bl-version=0109,flash-out=flash.bin $opts
    has_err "stelvane: It appears that you are trying to update a newer version of the firmware with an older version."
    has_err "replace device firmware version 1.9 with 1.3?"
    grep -qxF "answer: $answer" err || fail "answer $answer not shown"
    if [ "$want" -eq 0 ]; then
      records_in_dump "$SAMPLES/box-0x81-v1.3.hex" flash.bin || fail "accepted, yet not written"
    else
      [ -s flash.bin ] || fail "no flash dump after a declined question"
      ! records_in_dump "$SAMPLES/box-0x81-v1.3.hex" flash.bin || fail "declined, yet written"
      [ ! -s out ] || fail "a declined update printed a result"
    fi
  done <<'CASES'
1|No|--no
1|No|
0|Yes|--yes
CASES
  ;;

check-accepted)
  run 0 check "$SAMPLES/box-0x81-v1.3.hex"
  has_out "last used page: 29"
  has_out "device code: 0x81 (C8051F320/1 with 16k Flash)"
  has_out "version: 1.3"
  make_image ranges.HEX 0x81 1 2 10 11 12 13 16 20 21 22 23 24 25 26 27 28 29
  run 0 check ranges.HEX
  has_out "pages: 10-13,16,20-29"
  has_out "version: 1.2"
  make_image nover.hex 0x83 255 255 10 62
  run 0 check nover.hex
  has_out "version: None"
  has_out "device code: 0x83 (C8051F34x with 32k Flash)"
  run 0 check "$SAMPLES/C4610100.vx"
  has_out "records: $(wc -l <"$SAMPLES/C4610100.vx")"
  grep -qE '^byte total: [1-9][0-9]*$' out || fail "no byte total"
  ;;

check-refused)
  make_image page30.hex 0x81 1 2 10 30
  make_image code42.hex 0x42 1 2 10 29
  printf ':10000000AA\n:1000G000BB\n' >bad.vx
  : >empty.vx
  # Columns: file, a stdout line, the message on stderr.
  while IFS='|' read -r file line message; do
    run 1 check "$file"
    has_out "$line"
    has_err "stelvane: $message"
  done <<'CASES'
page30.hex|last used page: 30|cannot use page30.hex: The device specified by this hex file is not supported by this bootloader!
code42.hex|device code: 0x42 (unknown chip)|cannot use code42.hex: The selected hex file has a device code that is not recognized by this bootloader software!
missing.hex|kind: hex image|cannot read missing.hex: No such file or directory
bad.vx|kind: update file|cannot use bad.vx: Line 2 holds a character that is not a hexadecimal digit.
empty.vx|records: 0|cannot use empty.vx: The file holds no update data.
CASES
  ;;

check-hex-faults)
  # Each kind of broken hex file: check names the line and the reason.
  ok() { hex_record 5120 0 1 2 3 4; }
  end() { printf ':00000001FF\r\n'; }
  { ok; ok; ok | sed 's/DE\r$/00\r/'; end; } >checksum.hex
  { ok; ok | tr D d; end; } >lower.hex
  { ok; hex_record $((0x1300)) 0 1 2; end; } >low.hex
  { ok; hex_record $((0xFC00)) 0 1 2; end; } >high.hex
  { ok; ok; ok; hex_record 0 2 0 0; end; } >type.hex
  { ok; ok | tr -d '\r'; end; } >lineend.hex
  { ok; printf 'x0000001FF\r\n'; } >colon.hex
  { ok; ok; } >noend.hex
  { ok; printf ':1014000001'; } >cut.hex
  while IFS='|' read -r file fault; do
    run 1 check "$file"
    has_out "kind: hex image"
    grep -qxF "stelvane: cannot use $file: $fault" err || fail "check $file does not say: $fault"
    # The update keeps its own message when it reads such a file itself;
    # before that, it refuses it with the same words as check.
    run 1 update-box "$file" "$SIM" --trace
    has_err "stelvane: cannot use $file: $fault"
    ! grep -q 'Write(' err || fail "update-box touched the box for $file"
  done <<'CASES'
checksum.hex|line 3: checksum
lower.hex|line 2: checksum; column 18 is not an upper-case hexadecimal digit
low.hex|line 2: address 0x1300 below the application area
high.hex|line 2: address 0xFC00 above the application area
type.hex|line 4: record type 02
lineend.hex|line 2: line end
colon.hex|line 2: no colon
noend.hex|line 3: no end record
cut.hex|line 2: record cut short
CASES
  ;;

check-warnings)
  # An update file whose records look damaged: warnings, yet accepted, since
  # the update sends records as they are.
  { hex_record 0 0 1 2 3 4; printf ':10000000AA\r\n'; hex_record 16 0 5 6 | sed 's/..\r$/00\r/'; } >C4610100.vx
  run 0 check C4610100.vx
  has_out "kind: update file"
  has_out "records: 3"
  has_err "warning: line 2: count byte 10 (16 data bytes), the line holds"
  has_err "warning: line 3: checksum"
  has_err "warning: line 3: no end record"
  run 0 check "$SAMPLES/C4610100.vx"
  lacks_err "warning"
  ;;

check-matches-update)
  # check speaks for the update: the update refuses the same images with the
  # very same message.
  make_image page30.hex 0x81 1 2 10 30
  make_image code42.hex 0x42 1 2 10 29
  for f in page30.hex code42.hex; do
    run 1 check "$f"
    grep '^stelvane: ' err >check.msg
    run 1 update-box "$f" "$SIM"
    grep '^stelvane: ' err >update.msg
    [ -s check.msg ] && cmp -s check.msg update.msg ||
      fail "check and update-box differ on $f: $(cat check.msg) / $(cat update.msg)"
  done
  ;;

bench)
  # Three ESCs, one after another; each receives the whole file.
  run 0 update-esc "$SAMPLES/C4610100.vx" --each --count 3 --simulate=esc,latency=0,escs=3,esc-out=esc.bin
  out_is "esc 1: C4610100 updated
esc 2: C4610100 updated
esc 3: C4610100 updated
3 updated, 0 failed"
  for k in 1 2 3; do
    records_in_dump "$SAMPLES/C4610100.vx" esc.bin.$k || fail "ESC $k did not receive the file's records"
  done
  # Without --count the bench runs until Ctrl-C, which ends it with its
  # summary; a closed terminal or ssh session (SIGHUP) ends it the same way.
  # Either way the private copy of the file, in a folder only this user may
  # enter, is cleared.
  mkdir tmp
  for sig in INT HUP; do
    TMPDIR=$WORK/tmp "$BIN" update-esc "$SAMPLES/C4610100.vx" --each --simulate=esc,latency=0,escs=1 \
      >out 2>err </dev/null &
    pid=$!
    for _ in $(seq 150); do grep -q '^esc 1: ' out && break; sleep 0.1; done
    held=$(ls tmp)
    case $held in stelvane-bench-*) ;; *) fail "no held copy while the bench runs: $held" ;; esac
    [ "$(stat -c %a "tmp/$held")" = 700 ] || fail "the held copy's folder is open to others"
    sleep 0.5
    kill -$sig $pid
    wait $pid
    got=$?
    [ $got -eq 0 ] || fail "a bench ended by SIG$sig after one good update exited $got"
    out_is "esc 1: C4610100 updated
1 updated, 0 failed"
    [ -z "$(ls tmp)" ] || fail "the held copy outlived SIG$sig: $(ls tmp)"
  done
  ;;

boxes)
  # Two boxes: without --device the command refuses to guess and lists them.
  BOXES="--simulate=esc,latency=0,boxes=2,box2.box-version=040506,box2.device=82"
  for cmd in "detect --esc" "detect --box" "update-esc $SAMPLES/C4610100.vx"; do
    # shellcheck disable=SC2086
    run 2 $cmd "$BOXES"
    has_err "2 program boxes are attached; choose one with --device"
    has_err "  --device 1-1.1   (serial SIM1001)"
    has_err "  --device 1-1.2   (serial SIM1002)"
  done
  # By path and by serial: box 2 answers with its own version and chip.
  for sel in 1-1.2 SIM1002; do
    run 0 detect --box --device "$sel" "$BOXES"
    has_out "box version: EE040506"
    has_out "device code: 0x82 (C8051F326/7 with 16k Flash)"
  done
  run 0 detect --box --device=SIM1001 "$BOXES"
  has_out "box version: EE010203"
  # Only the chosen box's ESC is written.
  run 0 update-esc "$SAMPLES/C4610100.vx" --device 1-1.2 "$BOXES,esc-out=esc.bin"
  records_in_dump "$SAMPLES/C4610100.vx" esc.bin.box2 || fail "box 2's ESC did not receive the file"
  [ ! -s esc.bin.box1 ] || fail "box 1's ESC was written too"
  # devices names each box's selector.
  run 0 devices "$BOXES"
  has_out 'device 1: vid 10C4 pid EA61, "Program box (simulated)", path 1-1.2, serial SIM1002, --device 1-1.2, can be opened'
  # A selector that matches no box is waited for as an absent box, and named.
  run 1 detect --esc --device 1-1.7 --timeout 1 "$BOXES"
  has_err "Looking for an ESC on box 1-1.7"
  has_err "stelvane: no program box 1-1.7 (--device) is connected."
  # Choosing every box is for a bench only; repair mode takes one box.
  while IFS='|' read -r text args; do
    # shellcheck disable=SC2086
    run 2 $args
    has_err "$text"
  done <<'CASES'
--device all goes with update-esc --each only|detect --esc --device all --simulate
--device all goes with update-esc --each only|update-esc x.vx --device all --simulate
--repair takes one box|update-esc x.vx --each --repair --device all --simulate
--device needs the box's path or serial number|detect --esc --simulate --device
no box 3 (boxes=2)|detect --esc --simulate=esc,boxes=2,box3.esc=no
'flash-in' applies to the whole world|detect --esc --simulate=esc,boxes=2,box1.flash-in=f.bin
CASES
  ;;

bench-boxes)
  # A bench on three boxes at once; box 2 is unplugged in the middle of its
  # first update: its ESC fails and its bench ends, the others finish.
  run 1 update-esc "$SAMPLES/C4610100.vx" --each --count 3 -q --device all \
    --simulate=esc,latency=0,boxes=3,escs=3,esc-out=esc.bin,box2.fault=unplug@700
  for box in 1-1.1 1-1.3; do
    for k in 1 2 3; do has_out "box $box esc $k: C4610100 updated"; done
    has_out "box $box: 3 updated, 0 failed"
  done
  grep -qE '^box 1-1.2 esc 1: C4610100 failed: .*Update Error' out || fail "box 2's ESC was not reported failed"
  has_out "box 1-1.2: 0 updated, 1 failed"
  [ "$(tail -n 1 out)" = "6 updated, 1 failed" ] || fail "the total does not add up"
  [ "$(grep -c '^box 1-1.2 esc' out)" -eq 1 ] || fail "box 2's bench went on after its unplug"
  has_err "box 1-1.2 stelvane: the program box was unplugged."
  # Every line whole: each starts with its box or is a total.
  ! grep -vE '^(box 1-1\.[123][ :]|[0-9]+ updated, [0-9]+ failed$)' out || fail "a line lost its box"
  for b in 1 3; do
    for k in 1 2 3; do
      records_in_dump "$SAMPLES/C4610100.vx" esc.bin.box$b.$k || fail "box $b ESC $k lacks the file"
    done
  done
  # One Ctrl-C while both boxes write: each lets its update reach its ending
  # and ends its bench, as a single bench does.
  "$BIN" update-esc "$SAMPLES/C4610100.vx" --each --device all --simulate=esc,latency=40,boxes=2,escs=2 \
    >out 2>err </dev/null &
  pid=$!
  for _ in $(seq 150); do
    grep -q '^box 1-1.1 progress: [1-9]' err && grep -q '^box 1-1.2 progress: [1-9]' err && break
    sleep 0.1
  done
  kill -INT $pid
  wait $pid
  got=$?
  [ $got -eq 0 ] || fail "a bench on two boxes ended by Ctrl-C during the updates exited $got"
  for box in 1-1.1 1-1.2; do
    has_err "box $box stelvane: interrupted while the ESC is being written."
    has_out "box $box esc 1: C4610100 updated"
    has_out "box $box: 1 updated, 0 failed"
  done
  # Every box reaching --count with no failure: exit 0.
  run 0 update-esc "$SAMPLES/C4610100.vx" --each --count 1 -q --device all --simulate=esc,latency=0,boxes=2,escs=1
  # The boxes' lines may come in either order; the total comes last.
  [ "$(head -n 4 out | sort)" = "box 1-1.1 esc 1: C4610100 updated
box 1-1.1: 1 updated, 0 failed
box 1-1.2 esc 1: C4610100 updated
box 1-1.2: 1 updated, 0 failed" ] && [ "$(tail -n 1 out)" = "2 updated, 0 failed" ] ||
    fail "two boxes of one ESC each"
  ;;

bench-mixed)
  # The second ESC has another version: refused by the version check and
  # untouched, the others updated; the bench fails.
  run 1 update-esc "$SAMPLES/C4610100.vx" --each --count 3 -q \
    --simulate=esc,latency=0,escs=3,esc-version=0C461064000000/0B410105000000/0C461064000000,esc-out=esc.bin
  out_is "esc 1: C4610100 updated
esc 2: B410105 failed: Read File Error!Please Check File Version!
esc 3: C4610100 updated
2 updated, 1 failed"
  records_in_dump "$SAMPLES/C4610100.vx" esc.bin.1 || fail "ESC 1 did not receive the file"
  [ ! -s esc.bin.2 ] || fail "the refused ESC received data"
  records_in_dump "$SAMPLES/C4610100.vx" esc.bin.3 || fail "ESC 3 did not receive the file"
  # Fewer ESCs than --count within --timeout: the bench fails.
  run 1 update-esc "$SAMPLES/C4610100.vx" --each --count 2 -q --timeout 8 --simulate=esc,latency=0,escs=1
  out_is "esc 1: C4610100 updated
1 updated, 0 failed"
  has_err "stelvane: no ESC 2 within 8 s."
  ;;

bench-glitch)
  # One ESC that stays, and the first question after its update is never
  # answered (write 1402): a missed reply is not an unplug, so the same ESC
  # is not written again.
  run 1 update-esc "$SAMPLES/C4610100.vx" --each --count 2 -q --timeout 6 \
    --simulate=esc,latency=0,fault=drop-reply@1402
  out_is "esc 1: C4610100 updated
1 updated, 0 failed"
  has_err "stelvane: ESC 1 was not unplugged within 6 s."
  ;;

bench-file-changed)
  # The file is replaced by another valid one while ESC 1 is being unplugged:
  # ESC 2 still receives what was checked at the start.
  cp "$SAMPLES/C4610100.vx" C4610100.vx
  head -n 3 "$SAMPLES/C4610100.vx" >other.vx
  printf ':00000001FF\r\n' >>other.vx
  mkdir tmp
  TMPDIR=$WORK/tmp "$BIN" update-esc C4610100.vx --each --count 2 -q --simulate=esc,latency=0,escs=2,esc-out=esc.bin \
    >out 2>err </dev/null &
  pid=$!
  for _ in $(seq 150); do grep -q '^esc 1: ' out && break; sleep 0.1; done
  mv other.vx C4610100.vx
  wait $pid
  got=$?
  [ $got -eq 0 ] || fail "the bench exited $got"
  out_is "esc 1: C4610100 updated
esc 2: C4610100 updated
2 updated, 0 failed"
  records_in_dump "$SAMPLES/C4610100.vx" esc.bin.2 || fail "ESC 2 did not receive the file checked at the start"
  [ -z "$(ls -A tmp)" ] || fail "the bench left its copy of the file behind: $(ls -A tmp)"
  ;;

update-esc-folder)
  # A folder of update files, one per ESC type: each ESC gets the one whose
  # name fits its version; none or two fitting fail that ESC, untouched.
  mkdir fw
  cp "$SAMPLES/C4610100.vx" fw/C4610100.vx
  head -n 3 "$SAMPLES/C4610100.vx" >fw/B4101_v2.vx
  printf ':00000001FF\r\n' >>fw/B4101_v2.vx
  echo "release notes" >fw/C4610-notes.txt
  run 0 update-esc fw -q $SIM,esc-out=single.bin
  out_is "Update Successfull!"
  records_in_dump "$SAMPLES/C4610100.vx" single.bin || fail "the ESC did not receive the fitting file"
  run 1 update-esc fw --each --count 3 -q \
    --simulate=esc,latency=0,escs=3,esc-version=0C461064000000/0B410105000000/0D470102000000,esc-out=esc.bin
  out_is "esc 1: C4610100 (C4610100.vx) updated
esc 2: B410105 (B4101_v2.vx) updated
esc 3: D470102 failed: no update file in fw fits version D470102
2 updated, 1 failed"
  records_in_dump "$SAMPLES/C4610100.vx" esc.bin.1 || fail "ESC 1 did not receive C4610100.vx"
  records_in_dump fw/B4101_v2.vx esc.bin.2 || fail "ESC 2 did not receive B4101_v2.vx"
  [ ! -s esc.bin.3 ] || fail "the ESC without a fitting file received data"
  # The same folder on two boxes at once, each with its own ESC type.
  run 0 update-esc fw --each --count 1 -q --device all \
    --simulate=esc,latency=0,boxes=2,box2.esc-version=0B410105000000,esc-out=boxes.bin
  has_out "box 1-1.1 esc 1: C4610100 (C4610100.vx) updated"
  has_out "box 1-1.2 esc 1: B410105 (B4101_v2.vx) updated"
  records_in_dump fw/B4101_v2.vx boxes.bin.box2 || fail "box 2's ESC did not receive B4101_v2.vx"
  cp fw/C4610100.vx fw/C4610_old.vx
  run 1 update-esc fw -q $SIM,esc-out=two.bin
  has_err "stelvane: several update files in fw fit version C4610100: C4610100.vx, C4610_old.vx"
  [ ! -s two.bin ] || fail "the ESC with two fitting files received data"
  ;;

interrupt)
  # Slow enough to be caught in the middle of the transfer.
  slow=--simulate=esc,latency=30,esc-out=esc.bin
  wait_for_progress() {
    for _ in $(seq 100); do grep -q '^progress: [1-9]' err 2>/dev/null && return 0; sleep 0.1; done
    fail "the update never got under way"
  }
  # One Ctrl-C: said, and the update reaches its ending.
  "$BIN" update-esc "$SAMPLES/C4610100.vx" "$slow" >out 2>err </dev/null &
  pid=$!
  wait_for_progress
  kill -INT $pid
  wait $pid
  got=$?
  [ $got -eq 0 ] || fail "an update let finish after Ctrl-C exited $got"
  has_err "The update goes on to its ending"
  has_err "% closing when the update has ended"
  out_is "Update Successfull!"
  records_in_dump "$SAMPLES/C4610100.vx" esc.bin || fail "the update let finish is incomplete"
  # Two: stopped at once; the dump is written and the recovery is named.
  rm -f esc.bin
  "$BIN" update-esc "$SAMPLES/C4610100.vx" "$slow" >out 2>err </dev/null &
  pid=$!
  wait_for_progress
  kill -INT $pid
  sleep 0.3
  kill -TERM $pid
  wait $pid
  got=$?
  [ $got -eq 1 ] || fail "an update stopped at once exited $got"
  has_err "the ESC is probably left in its bootloader"
  has_err "stelvane update-esc $SAMPLES/C4610100.vx --repair"
  [ -s esc.bin ] || fail "no dump after the stop"
  ! records_in_dump "$SAMPLES/C4610100.vx" esc.bin || fail "the stopped update is complete"
  # While only waiting for a device, the first Ctrl-C ends it.
  "$BIN" detect --esc --simulate=no-esc,latency=0 --timeout 60 >out 2>err </dev/null &
  pid=$!
  sleep 1
  kill -INT $pid
  wait $pid
  got=$?
  [ $got -eq 1 ] || fail "an interrupted detect exited $got"
  has_err "stelvane: interrupted."
  ;;

terminal)
  # What a person at a terminal sees, through a pseudo-terminal.
  if ! command -v script >/dev/null; then
    echo "note [$CASE]: no 'script' to give the program a terminal: skipped" >&2
    echo "skipped [$CASE]"
    exit 0
  fi
  # The screen as left: of each line, what the last carriage return left.
  screen() { tr -d '\033' <"$1" | sed 's/\r$//; s/.*\r//'; }
  script -qfec "$BIN update-esc $SAMPLES/C4610100.vx $SIM" typescript >/dev/null </dev/null
  [ "$(screen typescript | grep -c 'Update Successfull!')" -eq 1 ] ||
    fail "the success text is not shown exactly once: $(screen typescript)"
  # A box that never answers its version query: notes say what is awaited.
  timeout 5 script -qfec "$BIN detect --box --simulate=esc,latency=0,box-d9=no" typescript \
    >/dev/null </dev/null
  grep -qF "still waiting for the program box to answer its version query (2 s)..." typescript ||
    fail "no note on the silence: $(screen typescript)"
  ;;

log-esc)
  # Appended, one line per event, each with its UTC time to the millisecond.
  echo "an earlier session" >session.log
  run 0 update-esc "$SAMPLES/C4610100.vx" "$SIM" --log session.log
  [ "$(head -n1 session.log)" = "an earlier session" ] || fail "--log did not append"
  stamp='^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z '
  [ "$(tail -n +2 session.log | grep -cvE "$stamp")" -eq 0 ] || fail "a log line without its time: $(cat session.log)"
  sha=$(sha256sum "$SAMPLES/C4610100.vx" | cut -d' ' -f1)
  size=$(stat -c %s "$SAMPLES/C4610100.vx")
  records=$(grep -c . "$SAMPLES/C4610100.vx")
  for line in "program: stelvane " "bridge: simulated, the built-in simulator" \
      "program box 10C4:EA61 opened" "identified: ESC version C4610100" \
      "file chosen: $SAMPLES/C4610100.vx ($size bytes, SHA-256 $sha)" \
      "ESC update: entering the bootloader (D6, 39, 31)" "ESC update: bootloader entered" \
      "ESC update: $records records sent, last acknowledged record $records " \
      "update ended: succeeded" "Update Successfull!" "session ended: success (exit 0)"; do
    grep -qF -- "$line" session.log || fail "the log lacks: $line
$(cat session.log)"
  done
  # Each record is not a line of its own.
  [ "$(wc -l <session.log)" -lt 40 ] || fail "the log has a line per record: $(wc -l <session.log) lines"
  # A bench's lines go to the log too.
  run 0 update-esc "$SAMPLES/C4610100.vx" --each --count 1 --simulate=esc,latency=0,escs=1 --log bench.log
  for line in " esc 1: C4610100 updated" " 1 updated, 0 failed"; do
    grep -qF -- "$line" bench.log || fail "the bench log lacks: $line"
  done
  ;;

log-box)
  run 0 update-box "$SAMPLES/box-0x81-v1.3.hex" "$SIM" --log box.log
  sha=$(sha256sum "$SAMPLES/box-0x81-v1.3.hex" | cut -d' ' -f1)
  for line in "identified: program box in its bootloader: box version " "device code 0x81 (C8051F320/1 with 16k Flash)" \
      "SHA-256 $sha)" "box update: image read, last used page 29, device code 0x81, version 1.3" \
      "box update: flash key codes set" "box update: validation signature page 29 erased" \
      "box update: validation signature written" "box update: signature read back: 0x" \
      "box update: flash key codes cleared" "update ended: succeeded" "session ended: success (exit 0)"; do
    grep -qF -- "$line" box.log || fail "the log lacks: $line
$(cat box.log)"
  done
  pages=$(grep -cE 'box update: page [0-9]+ erased and written, check value 0x([0-9A-F]{4}) \(expected 0x\1\)$' box.log)
  [ "$pages" -ge 2 ] || fail "no pages with matching check values in the log: $(cat box.log)"
  ;;

log-failure)
  # The box is pulled out in the middle of the records (write 300 falls
  # there whatever the poll sent before): the log names the last record the
  # ESC acknowledged and the message the user saw.
  run 1 update-esc "$SAMPLES/C4610100.vx" --simulate=esc,latency=0,fault=unplug@300 --log fail.log
  for line in "ESC update: bootloader entered" "message box \"stelvane\": " "Update Error: Data transfer error! -> OK" \
      "update ended: failed" "session ended: failure (exit 1)"; do
    grep -qF -- "$line" fail.log || fail "the log lacks: $line
$(cat fail.log)"
  done
  grep -qE 'ESC update: ([1-9][0-9]*) records sent, last acknowledged record \1 \(' fail.log || fail "no record count"
  # A box whose write fails in the middle of the pages: the pages written
  # before it, then the page that failed.
  run 1 update-box "$SAMPLES/box-0x81-v1.3.hex" --simulate=esc,latency=0,fault=fail-write@18 --log boxfail.log
  grep -qE 'box update: page 10 erased and written, check value 0x([0-9A-F]{4}) \(expected 0x\1\)$' boxfail.log ||
    fail "the box log lacks the first page: $(cat boxfail.log)"
  grep -qE 'message box "stelvane": Error Writing Page [0-9]+ -> OK$' boxfail.log || fail "the box log lacks the failing page"
  for line in "Failed to Load Image Properly | Please Check Settings and Try Again -> OK" "update ended: failed"; do
    grep -qF -- "$line" boxfail.log || fail "the box log lacks: $line"
  done
  # A box that does not open again after its restart: the retry is logged.
  run 0 detect --box --simulate=esc,latency=0,fault=refuse-open@1 --log reopen.log
  grep -qF "the program box did not open again after its restart; searching again at the next tick" reopen.log ||
    fail "the reopen's failure is not logged: $(cat reopen.log)"
  [ "$(grep -c 'device search: 1 bridge device(s), program box 10C4:EA61 opened' reopen.log)" -eq 2 ] ||
    fail "the second search is not logged"
  # A log that cannot be written is a usage error, before anything starts.
  run 2 detect --esc "$SIM" --log /nonexistent/dir/s.log
  has_err "cannot write the log '/nonexistent/dir/s.log'"
  mkdir adir
  run 2 detect --esc "$SIM" --log adir
  lacks_err "simulator \(|Looking for"
  ;;

doctor)
  # The rule folder is a parameter of the check: one folder with the packaged
  # rule, one without any, one whose rule names another device.
  mkdir -p rules/with rules/none rules/other rules/fixed
  [ -f "$PACKAGED_RULE" ] || fail "no packaged rule at '$PACKAGED_RULE' (STELVANE_PACKAGING)"
  cp "$PACKAGED_RULE" rules/with/
  sed 's/ea61/ea60/' "$PACKAGED_RULE" >rules/other/60-stelvane-box.rules
  out_has() { grep -qF -- "$1" out || fail "stdout lacks: $1"; }
  export DISPLAY=:7
  unset WAYLAND_DISPLAY
  export STELVANE_UDEV_RULES_DIRS=$WORK/rules/none:$WORK/rules/with
  run 0 doctor "$SIM"
  for line in "ok       program: stelvane " "ok       system: " "ok       USB: simulated: the built-in simulator" \
      'ok       device 0: 10C4:EA61 "Program box (simulated)", path 1-1.1, serial SIM1001, a program box, can be opened' \
      "ok       udev rule: $WORK/rules/with/60-stelvane-box.rules gives this seat's user the box" \
      "ok       Firmware.cfg: $WORK/bin/Firmware.cfg, not there yet, can be made" "ok       display: X11 :7"; do
    out_has "$line"
  done
  ! grep -q PROBLEM out || fail "a problem on a sound machine"

  # Without the rule: the problem and the command that installs it.
  export STELVANE_UDEV_RULES_DIRS=$WORK/rules/none
  run 1 doctor "$SIM"
  out_has "PROBLEM  udev rule: 60-stelvane-box.rules is not installed where udev reads rules ($WORK/rules/none)"
  fix=$(grep -A1 'PROBLEM  udev rule' out | sed -n 's/^ *fix: //p')
  case $fix in "echo '"*"' | sudo tee /etc/udev/rules.d/60-stelvane-box.rules && sudo udevadm control --reload && sudo udevadm trigger") ;;
    *) fail "not the install command: $fix" ;; esac
  # What the fix writes is a rule the check accepts, the packaged one.
  rule=${fix#echo \'}
  rule=${rule%%\' | sudo tee*}
  printf '%s\n' "$rule" >rules/fixed/60-stelvane-box.rules
  grep -qxF -- "$rule" "$PACKAGED_RULE" || fail "the fix's rule is not the packaged one: $rule"
  export STELVANE_UDEV_RULES_DIRS=$WORK/rules/fixed
  run 0 doctor "$SIM"

  # A rule of that name for another device does not count; the first folder
  # that holds the name is the one udev reads.
  export STELVANE_UDEV_RULES_DIRS=$WORK/rules/other:$WORK/rules/with
  run 1 doctor "$SIM"
  out_has "PROBLEM  udev rule: $WORK/rules/other/60-stelvane-box.rules does not match the program box (10c4:ea61)"

  # A rule for logins over ssh names a group the user must be in.
  mkdir -p rules/group
  sed 's/TAG+="uaccess"/GROUP="stelvane-nosuch", MODE="0660"/' "$PACKAGED_RULE" \
    >rules/group/60-stelvane-box.rules
  export STELVANE_UDEV_RULES_DIRS=$WORK/rules/group
  run 1 doctor "$SIM"
  out_has "ok       udev rule: $WORK/rules/group/60-stelvane-box.rules"
  out_has "PROBLEM  group: this user is not in stelvane-nosuch, which the rule gives the box to"
  out_has 'fix: sudo usermod -aG stelvane-nosuch "$USER", then log in again'
  sed -i "s/stelvane-nosuch/$(id -gn)/" rules/group/60-stelvane-box.rules
  run 0 doctor "$SIM"
  out_has "ok       group: this user is in $(id -gn), which the rule names"

  # No display: the window cannot open.
  export STELVANE_UDEV_RULES_DIRS=$WORK/rules/with
  unset DISPLAY
  run 1 doctor "$SIM"
  out_has "PROBLEM  display: no display"
  # "Firmware.cfg" already there but read-only. (Root may write anyway.)
  if [ "$(id -u)" -ne 0 ]; then
    export DISPLAY=:7
    echo C4610100 >bin/Firmware.cfg && chmod a-w bin/Firmware.cfg
    run 1 doctor "$SIM"
    out_has "PROBLEM  Firmware.cfg: $WORK/bin/Firmware.cfg cannot be written"
  fi
  ;;

doctor-rule-files)
  # Rule files that are no plain rule: a mask (a link to /dev/null, as udev
  # knows it), a pipe that no one writes, a link to a device without end, a
  # link to nowhere. Each is named for what it is, with a fix that first
  # takes the thing away (a fix written through the link would land in it),
  # and none holds the check up.
  export DISPLAY=:7
  unset WAYLAND_DISPLAY
  for dir in masked fifo zero dangling; do mkdir -p "rules/$dir"; done
  ln -s /dev/null rules/masked/60-stelvane-box.rules
  mkfifo rules/fifo/60-stelvane-box.rules
  ln -s /dev/zero rules/zero/60-stelvane-box.rules
  ln -s "$WORK/nowhere" rules/dangling/60-stelvane-box.rules
  for c in "masked|is masked (a link to /dev/null): udev reads no rule for the box" \
      "fifo|cannot be read: not a regular file" "zero|cannot be read: not a regular file" \
      "dangling|cannot be read: No such file or directory"; do
    dir=${c%%|*}
    file=$WORK/rules/$dir/60-stelvane-box.rules
    STELVANE_UDEV_RULES_DIRS=$WORK/rules/$dir timeout 20 "$BIN" doctor "$SIM" >out 2>err </dev/null
    got=$?
    [ $got -eq 1 ] || fail "doctor with the $dir rule exited $got"
    grep -qxF -- "PROBLEM  udev rule: $file ${c#*|}" out || fail "the $dir rule is not named for what it is"
    fix=$(grep -A1 'PROBLEM  udev rule' out | sed -n 's/^ *fix: //p')
    case $fix in "sudo rm '$file' && echo '"*"' | sudo tee /etc/udev/rules.d/60-stelvane-box.rules && "*) ;;
      *) fail "the $dir rule's fix does not remove it first: $fix" ;; esac
  done
  ;;

log-cut)
  # A disk that fills during the update (a file size limit of 1 KB stands
  # for it): the update goes on and its outcome stands, and standard error
  # says once that the log stopped, and why.
  (trap '' XFSZ; ulimit -f 1; exec "$BIN" update-esc "$SAMPLES/C4610100.vx" -q "$SIM" --log cut.log) \
    >out 2>err </dev/null
  got=$?
  [ $got -eq 0 ] || fail "an update whose log filled the disk exited $got"
  out_is "Update Successfull!"
  [ "$(grep -c 'stelvane: the log cut.log stopped here: File too large; the session goes on without it.' err)" -eq 1 ] ||
    fail "the log's stop is not said exactly once"
  [ "$(wc -c <cut.log)" -le 1024 ] || fail "the log grew past the limit"
  # What is not a regular file is refused before anything starts, the reason
  # named, and a pipe does not hold the program up.
  mkfifo fifo
  for target in fifo /dev/full; do
    timeout 20 "$BIN" detect --esc "$SIM" --log "$target" >out 2>err </dev/null
    got=$?
    [ $got -eq 2 ] || fail "--log $target exited $got"
    has_err "stelvane: cannot write the log '$target': not a regular file"
    lacks_err "Looking for"
  done
  # On a bench on every box, every line of an entry carries its box, the
  # chosen file's included.
  run 0 update-esc "$SAMPLES/C4610100.vx" --each --count 1 -q --device all \
    --simulate=esc,latency=0,boxes=2 --log boxes.log
  [ "$(grep -c 'Z box 1-1\.[12]: file chosen: /.*C4610100\.vx ([0-9]* bytes, SHA-256 ' boxes.log)" -eq 2 ] ||
    fail "a box's chosen file is not on one line with its box: $(grep 'file chosen' boxes.log)"
  ! grep -q 'Z file chosen' boxes.log || fail "a chosen file's line without its box: $(grep 'file chosen' boxes.log)"
  ;;

shown-names)
  # An update file whose name carries line ends that would read as results:
  # the bench's line shows them as codes, and no line is forged.
  mkdir fw
  cp "$SAMPLES/C4610100.vx" "fw/C4610100"$'\n'"esc 2: C4610100 updated"$'\n'"1 updated, 0 failed"$'\n'"#.vx"
  run 0 update-esc fw --each --count 1 -q "$SIM"
  out_is 'esc 1: C4610100 (C4610100\x0Aesc 2: C4610100 updated\x0A1 updated, 0 failed\x0A#.vx) updated
1 updated, 0 failed'
  # A second file fitting the version: the refusal names both, escaped.
  cp "$SAMPLES/C4610100.vx" fw/$'C4610\e[2J.vx'
  run 1 update-esc fw -q "$SIM"
  has_err 'stelvane: several update files in fw fit version C4610100: C4610\x1B[2J.vx, C4610100\x0Aesc 2: C4610100 updated\x0A1 updated, 0 failed\x0A#.vx'
  ! grep -q $'\e' err || fail "an escape character reached standard error"
  ;;

*)
  echo "unknown case $CASE" >&2
  exit 2
  ;;
esac
echo "ok [$CASE]"
