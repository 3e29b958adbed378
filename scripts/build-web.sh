#!/usr/bin/env bash
# Builds the web page: the core, the simulator and the browser host compiled
# to WebAssembly with Debian's emscripten, into build-web/site/ (index.html,
# the script, the .wasm, the pictures). Any static web server can serve that
# folder; WebUSB needs https or localhost.
#   scripts/build-web.sh [--tests]    --tests: also the unit tests for Node
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/ensure-packages.sh emscripten cmake ninja-build

# Debian's emscripten runs its JavaScript optimizer with `node`; its acorn
# module lives where only Debian's own nodejs looks by default.
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"

tests=OFF
[ "${1:-}" = "--tests" ] && tests=ON

# -fexceptions: the core and the tests catch exceptions; emscripten would
# otherwise turn every throw into an abort.
emcmake cmake -S . -B build-web -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DSTELVANE_WERROR=ON -DBUILD_TESTING=$tests \
  -DCMAKE_CXX_FLAGS="-fexceptions" -DCMAKE_EXE_LINKER_FLAGS="-fexceptions" >/dev/null
cmake --build build-web -j "$(nproc 2>/dev/null || echo 2)"

site=build-web/site
rm -rf "$site"
mkdir -p "$site"
cp platform/web/site/index.html platform/web/site/page.js platform/web/site/page.css "$site"/
cp build-web/platform/web/stelvane-link.js build-web/platform/web/stelvane-link.wasm "$site"/
cp res/*.png "$site"/
echo "site: $site ($(du -sh "$site" | cut -f1))"
