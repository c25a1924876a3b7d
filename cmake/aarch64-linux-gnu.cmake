# Cross-compiling for 64-bit ARM Linux with Debian's aarch64-linux-gnu
# compilers, against the arm64 development packages installed through multiarch
# (scripts/arm64-deps.sh).
#
# Headers and libraries of the target come from the multiarch folders
# (/usr/include/aarch64-linux-gnu, /usr/lib/aarch64-linux-gnu) and the
# compiler's own tree (/usr/aarch64-linux-gnu); the architecture-independent
# headers in /usr/include are shared with the host, as multiarch means them to
# be.  Programs are always taken from the host.
#
# The products run on this machine under qemu-user (with no binfmt_misc here
# they never start by themselves): CMAKE_CROSSCOMPILING_EMULATOR (set below, unless the configuring
# project sets it) runs what CMake and CTest start.  Tests that start another
# arm64 program themselves run it through the same command, which they find in
# the environment variable VARNEL_TEST_EMULATOR (the arm64 test preset sets it).

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(VARNEL_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${VARNEL_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VARNEL_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${VARNEL_CROSS_TRIPLE})

# With "/" as a root, find_* looks in the target's multiarch folders
# (lib/aarch64-linux-gnu, from CMAKE_LIBRARY_ARCHITECTURE) and never in the
# host's lib/x86_64-linux-gnu.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${VARNEL_CROSS_TRIPLE} /)
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config (used by some find modules) reads the target's .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${VARNEL_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# The arm64 programs run with the target's own loader and C library as
# multiarch installs them (libc6:arm64, which every :arm64 package depends on):
# "-L /" keeps qemu from redirecting any path.  The cross compiler's tree
# (/usr/aarch64-linux-gnu) is no prefix for them: its loader would load the
# multiarch C library of another build of glibc, and a child of fork() then
# spins forever.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /
      CACHE STRING "Runs the arm64 programs on the build machine")
endif()
