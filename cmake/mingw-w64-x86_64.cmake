# Cross-compiling for 64-bit Windows with Debian's mingw-w64 toolchain. The
# posix thread model is the one whose libstdc++ has std::thread and std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)

# GCC cannot realign the stack beyond 16 bytes on 64-bit Windows, so an AVX
# vector it spills there may sit misaligned, and an aligned move of it faults;
# the assembler writes every aligned vector move as an unaligned one (as fast
# on aligned data). The game's AVX2 and AVX-512 kernels of the chain test need it.
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")

# The programs need no DLL beyond Windows' own: libgcc, libstdc++ and
# winpthread are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Headers and libraries come from the toolchain's sysroot and from the
# prefixes given in CMAKE_FIND_ROOT_PATH (the dependencies built by
# scripts/windows/build-deps.sh), never from the Linux host.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
