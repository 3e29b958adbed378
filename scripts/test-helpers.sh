# Shell helpers of the test scripts, sourced by each of them (not run).
# `step` reports under the name of the script that sources it.

# step NAME COMMAND...: runs COMMAND, says whether it passed and how long it
# took, and on failure adds NAME to the array `failed` and returns 1; the
# caller goes on either way and fails at the end.
step() {
  local name=$1
  shift
  local start=$SECONDS
  local who
  who=$(basename "$0" .sh)
  if "$@"; then
    echo "$who: $name passed ($((SECONDS - start)) s)"
  else
    failed+=("$name")
    echo "$who: $name FAILED ($((SECONDS - start)) s)" >&2
    return 1
  fi
}

# records_in_dump FILE DUMP: every data record of FILE (Intel HEX or update
# file, ":LLAAAATT..." lines) stands at its address in the binary DUMP.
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
