# Cross-compiles cwcheck for Windows x64 with mingw-w64. The posix thread model is required:
# GCC 12's win32 model has no std::mutex or std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_SYSTEM_VERSION 10.0)

set(CWCHECK_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${CWCHECK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CWCHECK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${CWCHECK_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${CWCHECK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained .exe: libgcc, libstdc++ and winpthread linked in, no DLLs to ship.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests run the .exe files through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine CACHE STRING "Runs Windows programs on the build machine")
