# SPDX-License-Identifier: Zlib
# Cross build for Linux on s390x (big-endian, 64-bit) with Debian's cross
# compiler, run under qemu-user. UNKWZ_DEPS_PREFIX is where
# scripts/cross-deps.sh installed libogg, libvorbis, libxmp and googletest.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH /usr/s390x-linux-gnu ${UNKWZ_DEPS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES UNKWZ_DEPS_PREFIX)
set(ENV{PKG_CONFIG_LIBDIR} "${UNKWZ_DEPS_PREFIX}/lib/pkgconfig")

# The target's C library and loader live under /usr/s390x-linux-gnu.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x -L /usr/s390x-linux-gnu)
