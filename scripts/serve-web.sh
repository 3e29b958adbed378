#!/usr/bin/env bash
# Serves the web page (build-web/site, made by scripts/build-web.sh) on this
# machine only and says its address. WebUSB needs a secure context: localhost
# counts as one; any other server must use https.
#   scripts/serve-web.sh [PORT]      (default 8642; Ctrl-C stops it)
set -euo pipefail
cd "$(dirname "$0")/.."
port="${1:-8642}"
site=build-web/site
if [ ! -f "$site/index.html" ]; then
  echo "serve-web: no site yet; run scripts/build-web.sh first" >&2
  exit 1
fi
echo "Stelvane Link: http://127.0.0.1:$port/  (demo on the simulator: http://127.0.0.1:$port/?simulate)"
exec python3 -m http.server --bind 127.0.0.1 --directory "$site" "$port"
