# Cross-compiling for 32-bit Windows with Debian's MinGW-w64 compilers.
#
# The posix thread variant of the compilers is the one with std::thread and
# std::mutex.  Every program and library is linked with -static, so that the
# products need no run-time DLL of the compiler (libgcc, libstdc++,
# libwinpthread) beside them.
#
# Libraries built for Windows are searched only below CMAKE_FIND_ROOT_PATH: the
# compiler's own tree, plus whatever the configuring project puts there (the
# windows preset adds the cache of cross-built dependencies that
# scripts/windows-deps.sh fills).  Programs are always taken from the host.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(VARNEL_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${VARNEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VARNEL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VARNEL_MINGW_TRIPLE}-windres)
# CMake would look for "ar-posix" after the compiler's suffix; binutils have none.
set(CMAKE_AR ${VARNEL_MINGW_TRIPLE}-ar CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${VARNEL_MINGW_TRIPLE}-ranlib CACHE FILEPATH "Archive indexer")
set(CMAKE_DLLTOOL ${VARNEL_MINGW_TRIPLE}-dlltool CACHE FILEPATH "Import library tool")

list(APPEND CMAKE_FIND_ROOT_PATH /usr/${VARNEL_MINGW_TRIPLE})
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Floating point in SSE2 registers, as on x86-64: the x87 unit keeps
# intermediate results in 80 bits, so rounding would differ from the Linux
# build.  (The compiler realigns the stack where SSE needs it, since 32-bit
# Windows callers keep only 4-byte alignment.)
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)
