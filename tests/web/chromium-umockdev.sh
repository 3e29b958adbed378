#!/bin/sh
# Chromium under umockdev's preload library, inside the testbed named by
# UMOCKDEV_DIR (the emulated box's), for a DevTools driver that starts the
# browser itself (cdp.mjs). Headless Chromium shows no device chooser, so
# the fresh profile it is given (--user-data-dir) is seeded with the grant a
# user's choice would leave: the program box (10C4:EA61, serial 0001) for
# the page's origin, GRANT_ORIGIN.
set -eu
: "${UMOCKDEV_DIR:?the emulated box's testbed}" "${GRANT_ORIGIN:?the page's origin}"
for a in "$@"; do
  case "$a" in
    --user-data-dir=*)
      dir=${a#--user-data-dir=}
      mkdir -p "$dir/Default"
      printf '{"profile":{"content_settings":{"exceptions":{"usb_chooser_data":{"%s,*":{"last_modified":"13380000000000000","setting":{"chosen-objects":[{"name":"Program box","product-id":60001,"serial-number":"0001","vendor-id":4292}]}}}}}}}' \
        "$GRANT_ORIGIN" >"$dir/Default/Preferences"
      ;;
  esac
done
export UMOCKDEV_DIR
LD_PRELOAD=libumockdev-preload.so.0${LD_PRELOAD:+:$LD_PRELOAD}
export LD_PRELOAD
exec /usr/lib/chromium/chromium "$@"
