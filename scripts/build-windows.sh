#!/usr/bin/env bash
# Cross-builds the Windows programs with mingw-w64: stelvane.exe (command line)
# and stelvane-link.exe (window), 64-bit in build-win64 and 32-bit in
# build-win32, and packs both into build-win64/stelvane-windows-VERSION.zip
# with the README and the licence.
#   --tests  also builds GoogleTest for Windows (from Debian's googletest
#            sources) and the test programs in build-win64.
# Builds with JOBS parallel jobs (2 unless set).
set -euo pipefail
cd "$(dirname "$0")/.."

tests=OFF
[ "${1:-}" = --tests ] && tests=ON
jobs=${JOBS:-2}

packages=(cmake ninja-build g++-mingw-w64-x86-64 g++-mingw-w64-i686)
[ "$tests" = ON ] && packages+=(googletest)
scripts/ensure-packages.sh "${packages[@]}"

extra=()
if [ "$tests" = ON ]; then
  # Debian ships GoogleTest as sources only for other targets; built once.
  gtest=$PWD/build-win64/googletest
  if [ ! -f "$gtest/install/lib/cmake/GTest/GTestConfig.cmake" ]; then
    cmake -S /usr/src/googletest -B "$gtest/build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_INSTALL_PREFIX="$gtest/install" >/dev/null
    cmake --build "$gtest/build" -j "$jobs"
    cmake --install "$gtest/build" >/dev/null
  fi
  # Tests are discovered when CTest runs them (under Wine), not at build time.
  extra=(-DGTest_DIR="$gtest/install/lib/cmake/GTest" -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST)
fi

cmake -S . -B build-win64 -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING="$tests" "${extra[@]}" >/dev/null
cmake --build build-win64 -j "$jobs"

# This machine cannot run 32-bit programs: the 32-bit twins are built and
# checked, not run. No tests there; with --tests, only the stand-in bridge
# library, which the 64-bit programs' tests use as one of the wrong bitness.
standins=()
[ "$tests" = ON ] && standins=(StandInBridge)
cmake -S . -B build-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DSTELVANE_STANDIN_BRIDGES="$tests" >/dev/null
cmake --build build-win32 -j "$jobs" --target stelvane stelvane-link "${standins[@]}"

version=$(sed -n 's/^project(stelvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
stage=build-win64/package/stelvane-$version
rm -rf build-win64/package
mkdir -p "$stage/64-bit" "$stage/32-bit"
for arch in 64 32; do
  cp "build-win$arch/cli/stelvane.exe" "build-win$arch/platform/win32/stelvane-link.exe" "$stage/$arch-bit/"
done
# Symbols are no use to the users.
x86_64-w64-mingw32-strip "$stage"/64-bit/*.exe
i686-w64-mingw32-strip "$stage"/32-bit/*.exe
cp README.md LICENSE "$stage/"
zip=$PWD/build-win64/stelvane-windows-$version.zip
rm -f "$zip"
(cd build-win64/package && cmake -E tar cf "$zip" --format=zip "stelvane-$version")
echo "build-windows: $zip"
