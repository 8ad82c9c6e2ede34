# Cross build for 64-bit Windows with Debian's mingw-w64, POSIX thread model (std::thread works).
# The runtime (libgcc, libstdc++, winpthread) is linked statically, so each program is one file
# that runs on a clean Windows.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ETHCONF_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ETHCONF_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ETHCONF_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ETHCONF_MINGW_PREFIX}-windres)

# Libraries and headers come from the Windows sysroot only; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${ETHCONF_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# The test binaries run under wine (scripts/wine-tests.sh sets up a throw-away prefix).
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

# -O2 rather than -O3: as fast for a serial-port tool and quicker to build.
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "")
# mingw-w64's GCC 12 reports copies inside libstdc++'s inlined containers as out of bounds where
# they are not; the native builds keep the check.
set(CMAKE_CXX_FLAGS_INIT "-Wno-array-bounds")
