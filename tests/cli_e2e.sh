#!/usr/bin/env bash
# End-to-end cases of the stelvane binary against its built-in simulator.
# Usage: cli_e2e.sh STELVANE SAMPLES_DIR CASE
# Each case runs in a fresh temporary folder and fails with a message saying
# what differed.
set -uo pipefail

BIN=$1
SAMPLES=$2
CASE=$3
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

# Every data record of FILE (Intel HEX or update file, ":LLAAAATT..." lines)
# must stand at its address in the binary DUMP.
records_in_dump() {
  local file=$1 dump=$2 line count addr type data got
  while IFS= read -r line || [ -n "$line" ]; do
    line=${line%$'\r'}
    [ -z "$line" ] && continue
    count=$((16#${line:1:2}))
    addr=$((16#${line:3:4}))
    type=$((16#${line:7:2}))
    [ "$type" -eq 0 ] || continue
    data=${line:9:$((count * 2))}
    got=$(od -An -v -tx1 -j "$addr" -N "$count" "$dump" | tr -d ' \n' | tr a-f A-F)
    [ "$got" = "$data" ] || return 1
  done <"$file"
  return 0
}

case $CASE in
help)
  run 0 --help
  for cmd in detect update-esc update-box check devices; do
    grep -qE "^  $cmd( |$)" out || fail "--help does not name the command $cmd"
  done
  run 0 --version
  grep -qE '^stelvane [0-9]+\.[0-9]+' out || fail "--version prints no version"
  ;;

usage)
  # Every line: expected status, a text standard error must contain, arguments.
  while IFS='|' read -r want text args; do
    # shellcheck disable=SC2086
    run "$want" $args
    has_err "$text"
  done <<'CASES'
2|'fizz'|detect --esc --simulate=esc,fizz=1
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

update-esc-refused)
  # The file is refused before the ESC is touched; the dump shows nothing sent.
  printf ':10000000\n:1000G000AA\n' >C4610bad.vx
  run 1 update-esc C4610bad.vx --simulate=esc,latency=0,esc-out=esc.bin
  [ ! -s out ] || fail "a refusal printed a result"
  has_err "stelvane: Read File Error!"
  [ ! -s esc.bin ] || fail "the ESC received data from a refused file"
  ;;

update-box)
  run 0 update-box "$SAMPLES/box-0x81-v1.3.hex" --simulate=esc,latency=0,flash-out=flash.bin
  out_is "Successfully Loaded Image"
  [ "$(stat -c %s flash.bin)" -eq 64512 ] || fail "flash dump is not the whole flash"
  records_in_dump "$SAMPLES/box-0x81-v1.3.hex" flash.bin || fail "the box's flash does not hold the image"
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
  printf 'not a record\r\n:00000001FF\r\n' >garbage.hex
  printf ':10000000AA\n:1000G000BB\n' >bad.vx
  : >empty.vx
  # Columns: file, a stdout line (or -), the message on stderr.
  while IFS='|' read -r file line message; do
    run 1 check "$file"
    [ "$line" = - ] || has_out "$line"
    has_err "stelvane: $message"
  done <<'CASES'
page30.hex|last used page: 30|The device specified by this hex file is not supported by this bootloader!
code42.hex|device code: 0x42 (unknown chip)|The selected hex file has a device code that is not recognized by this bootloader software!
garbage.hex|-|Error Getting Data From Hex File
missing.hex|-|Error Getting Data From Hex File
bad.vx|-|Read File Error!
empty.vx|records: 0|Read File Error!
CASES
  run 1 check bad.vx
  has_err "Line 2 holds a character that is not a hexadecimal digit."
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

*)
  echo "unknown case $CASE" >&2
  exit 2
  ;;
esac
echo "ok [$CASE]"
