# Cross-compiling the Windows program with Debian's mingw-w64 (the POSIX thread model, for
# std::thread), and running what it builds under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
# The libraries built for Windows (scripts/windows-sdk.sh), found there and only there; Qt's host
# tools are the build machine's own, of the same version.
if(NORVU_WINDOWS_SDK)
    list(PREPEND CMAKE_FIND_ROOT_PATH ${NORVU_WINDOWS_SDK})
    list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES NORVU_WINDOWS_SDK)
    set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
    set(QT_HOST_PATH /usr)
    set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
    set(ENV{PKG_CONFIG_LIBDIR} ${NORVU_WINDOWS_SDK}/lib/pkgconfig)
    set(ENV{PKG_CONFIG_PATH} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/windows/with_wine.sh)
