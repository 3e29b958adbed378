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

# The sanitizer build is the longest build of all, and the steps before it
# leave much of the processor idle (they wait on simulated devices, on Wine
# and on the browser): it starts now, at the lowest priority, so that it
# takes only what they leave; the reliability step waits for it and then finds
# it done (or finishes it, and shows what failed).
# In a session of its own, so that it can be stopped whole; where the kernel
# shares the processor between sessions first (autogroups), the session's
# share is made the lowest too, or the build would take half of it.
setsid bash -c 'echo 19 >/proc/self/autogroup 2>/dev/null; exec nice -n 19 scripts/test-reliability.sh --build-only' &
ahead=$!
# Not left building when a step before it fails and ends the test command.
trap 'kill -- -"$ahead" 2>/dev/null || true' EXIT

# Many cases wait on the simulator's clock rather than on the processor:
# twice as many run at once as there are cores.
ctest --test-dir build --output-on-failure -j $((jobs * 2))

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
wait "$ahead" || true
scripts/test-reliability.sh
