#!/usr/bin/env bash
# Builds the web page: the core, the simulator and the browser host compiled
# to WebAssembly with Debian's emscripten, into build-web/site/ (index.html,
# the script, the .wasm, the pictures). Any static web server can serve that
# folder; WebUSB needs https or localhost.
#   scripts/build-web.sh [--tests]
# --tests: the platform-free unit tests instead, built for Node into
# build-web/unit-tests (scripts/test-web.sh runs them).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/ensure-packages.sh emscripten cmake ninja-build

# Debian's emscripten runs its JavaScript optimizer with `node`; its acorn
# module lives where only Debian's own nodejs looks by default.
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"

jobs=$(nproc 2>/dev/null || echo 2)
# ccache, when there, keeps a rebuild of a fresh tree short. Paths stay
# absolute: tests find the samples from their own source file's path.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
configure() {
  mkdir -p "$1"
  if ! emcmake cmake -S . -B "$1" -G Ninja -DSTELVANE_WERROR=ON "${launcher[@]}" "${@:2}" >"$1/configure.log" 2>&1; then
    cat "$1/configure.log" >&2
    exit 1
  fi
}

if [ "${1:-}" = "--tests" ]; then
  # Little optimised: the tests compile in far less time and run fast enough.
  # -fexceptions: the tests catch exceptions; emscripten would otherwise turn
  # every throw into an abort.
  configure build-web/unit-tests -DBUILD_TESTING=ON -DCMAKE_BUILD_TYPE= \
    -DCMAKE_CXX_FLAGS="-fexceptions -O1" -DCMAKE_EXE_LINKER_FLAGS="-fexceptions"
  cmake --build build-web/unit-tests -j "$jobs"
  exit 0
fi

# Without -fexceptions: nothing in the page's program catches an exception
# (a throw ends it either way), and with catching on, every call that has a
# destructor to run behind it goes out to JavaScript and back, which took
# half of the page's own work per ESC record.
configure build-web -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS= -DCMAKE_EXE_LINKER_FLAGS=
cmake --build build-web -j "$jobs" --target stelvane-web

site=build-web/site
rm -rf "$site"
mkdir -p "$site"
cp platform/web/site/*.html platform/web/site/*.js platform/web/site/page.css "$site"/
# Made by the build from the box's identity (link/BoxIdentity.h).
cp build-web/platform/web/site/usb.js build-web/platform/web/site/help.html "$site"/
cp build-web/platform/web/stelvane-link.js build-web/platform/web/stelvane-link.wasm "$site"/
cp res/*.png "$site"/
echo "site: $site ($(du -sh "$site" | cut -f1))"
