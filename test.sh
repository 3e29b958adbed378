#!/usr/bin/env bash
# Sets up what a fresh Debian 12 machine lacks, builds everything and runs every
# test through CTest.
set -euo pipefail
cd "$(dirname "$0")"

scripts/ensure-packages.sh cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev \
  libusb-1.0-0-dev umockdev libumockdev-dev \
  qt6-base-dev libgl-dev xvfb xauth xdotool imagemagick fonts-wqy-microhei

# What the later steps need (the Windows cross-compilers and Wine, emscripten
# and Chromium, clang) is fetched and installed while the first build runs: on
# a fresh machine those downloads take minutes that the compiler does not
# need. Each later step still asks for its own packages, and says what is
# missing, if this fails.
later_log=$(mktemp)
scripts/ensure-packages.sh g++-mingw-w64-x86-64 g++-mingw-w64-i686 googletest wine64 \
  emscripten chromium nodejs python3 clang >"$later_log" 2>&1 &
later=$!

jobs=$(nproc 2>/dev/null || echo 2)
# Warnings are errors: a warning that lands is a warning every developer
# reads from then on.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DSTELVANE_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
# Before the tests, so that no test shares the machine with the installer.
if ! wait "$later"; then
  echo "test.sh: installing the later steps' packages ahead failed; each step tries again:" >&2
  tail -5 "$later_log" >&2
fi
rm -f "$later_log"
ctest --test-dir build --output-on-failure -j "$jobs"

# The USB bridge's layers once more, saying whether the emulated box ran.
scripts/test-libusb.sh build

# The desktop window driven end to end on an X server of its own (Xvfb).
scripts/test-qt.sh

# The Windows programs, cross-built with mingw-w64 and tested under Wine; skipped,
# and said so, when mingw-w64 or Wine cannot be installed.
scripts/test-windows.sh

# The web page: the unit tests compiled to WebAssembly under Node, and the page
# in headless Chromium; skipped, and said so, when emscripten or Chromium
# cannot be installed.
scripts/test-web.sh

# The same suite under the address and undefined-behaviour sanitizers, and a
# short bounded pass of every fuzz target.
scripts/test-reliability.sh
