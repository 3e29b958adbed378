# What both Windows cross-builds share; the toolchain file of each
# architecture sets CMAKE_SYSTEM_PROCESSOR and STELVANE_MINGW_PREFIX first.
# The posix-threads flavour of the compiler: the core's std::recursive_mutex
# and std::this_thread need it. Every runtime library is linked in statically,
# so the programs run from a bare folder without any DLL of the compiler.
set(CMAKE_SYSTEM_NAME Windows)

find_program(CMAKE_C_COMPILER NAMES ${STELVANE_MINGW_PREFIX}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${STELVANE_MINGW_PREFIX}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${STELVANE_MINGW_PREFIX}-windres REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${STELVANE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# pkg-config knows nothing of cross builds: without this it would hand out the
# build machine's Linux libraries.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${STELVANE_MINGW_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
