# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (POSIX thread model, which Qt needs).
# The cross Qt build copies this file into its prefix and its own toolchain file loads that copy,
# so the prefix stays usable after the source tree that built it is gone. Libraries and headers are
# looked up in the mingw sysroot and in the folder holding this file (the Qt prefix); programs run
# on the build machine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(PRINTCAL_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PRINTCAL_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PRINTCAL_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${PRINTCAL_MINGW}-windres)
set(CMAKE_AR ${PRINTCAL_MINGW}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${PRINTCAL_MINGW}-ranlib CACHE FILEPATH "")
set(CMAKE_FIND_ROOT_PATH /usr/${PRINTCAL_MINGW} ${CMAKE_CURRENT_LIST_DIR})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
