#!/usr/bin/env bash
# The web part of the test command:
#   1. the platform-free unit tests compiled to WebAssembly and run under
#      Node (scripts/build-web.sh --tests);
#   2. the site built (scripts/build-web.sh), served on 127.0.0.1, and the
#      page driven in headless Chromium over the DevTools protocol on the
#      built-in simulator (tests/web/page_test.mjs), and where a user leaves
#      it (tests/web/page_use_test.mjs); a screenshot of the page after the
#      ESC update is left in build-web/web-page.png;
#   3. the same site over the browser's own WebUSB: headless Chromium under
#      umockdev's preload against the emulated box of the libusb tests
#      (tests/web/webusb_test.mjs), the box a native program built in the
#      native build folder `build` (configured here as ./test.sh does when
#      there is none); the box's trace is left in build-web/webusb-box.log,
#      a screenshot of the second tab in build-web/webusb-second-tab.png.
# When emscripten or Chromium cannot be installed it says so and reports
# SKIPPED; it never reports a test it could not run as passed.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD

skip() {
  echo "test-web: SKIPPED: $* No web test ran." >&2
  exit 0
}

if ! scripts/ensure-packages.sh emscripten chromium nodejs python3 libgtest-dev libgmock-dev cmake ninja-build; then
  skip "emscripten and Chromium could not be installed here (see above)."
fi

failed=()
source scripts/test-helpers.sh

# Builds quietly; a failing build shows the end of what it said.
build_web() {
  local log=$root/build-web/build-$1.log
  mkdir -p "$root/build-web"
  if ! scripts/build-web.sh "${@:2}" >"$log" 2>&1; then
    echo "test-web: the build failed; its last lines:" >&2
    grep -E 'error|Error' "$log" | head -20 >&2
    tail -20 "$log" >&2
    return 1
  fi
}

unit_tests() {
  build_web unit --tests || return 1
  ctest --test-dir build-web/unit-tests --output-on-failure -j "$(nproc 2>/dev/null || echo 2)"
}

# Runs a command with the built site served on 127.0.0.1 at BASE_URL.
with_site() {
  # A free port on the loopback interface, chosen by the system.
  local port
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  python3 -m http.server --bind 127.0.0.1 --directory build-web/site "$port" >/dev/null 2>&1 &
  local server=$!
  local up=0
  for _ in $(seq 50); do
    if python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/')" 2>/dev/null; then
      up=1
      break
    fi
    sleep 0.1
  done
  local status=1
  if [ "$up" = 1 ]; then
    BASE_URL="http://127.0.0.1:$port" SAMPLES="$root/samples" "$@"
    status=$?
  else
    echo "test-web: the web server did not start" >&2
  fi
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  return $status
}

page_checks() {
  local status=0
  SHOT="$root/build-web/web-page.png" node tests/web/page_test.mjs || status=1
  node tests/web/page_use_test.mjs || status=1
  return $status
}

page_test() {
  build_web site || return 1
  with_site page_checks
}

# The emulated box: a native program, built alone (the simulator and what it
# needs).
emulated_box() {
  if [ ! -f build/CMakeCache.txt ]; then
    local launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DSTELVANE_WERROR=ON "${launcher[@]}" \
      >build-web/configure-box.log 2>&1 || { cat build-web/configure-box.log >&2; return 1; }
  fi
  if ! cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target emulated_box >build-web/build-box.log 2>&1; then
    echo "test-web: the emulated box did not build in build/ (libusb-1.0 and umockdev found there?); its last lines:" >&2
    tail -20 build-web/build-box.log >&2
    return 1
  fi
  box="$root/build/tests/libusb/emulated_box"
}

webusb_test() {
  [ -f build-web/site/index.html ] || build_web site || return 1
  local box
  emulated_box || return 1
  EMULATED_BOX="$box" BOX_LOG="$root/build-web/webusb-box.log" SHOT="$root/build-web/webusb-second-tab.png" \
    with_site node tests/web/webusb_test.mjs
}

step "unit tests under Node" unit_tests
step "page in headless Chromium" page_test
if scripts/ensure-packages.sh libusb-1.0-0-dev pkg-config umockdev libumockdev-dev; then
  step "page over the browser's own WebUSB" webusb_test
else
  echo "test-web: SKIPPED the page over the browser's own WebUSB: umockdev could not be installed (see above)." >&2
fi

if [ ${#failed[@]} -ne 0 ]; then
  echo "test-web: FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "test-web: all web tests passed"
