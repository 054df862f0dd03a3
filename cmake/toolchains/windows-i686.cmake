# Windows i686 with Debian's MinGW-w64 cross compiler (g++-mingw-w64-i686), in its posix thread
# model: GoogleTest needs std::mutex, which the win32 model lacks.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

find_program(ZEK_MINGW_CXX i686-w64-mingw32-g++-posix)
find_program(ZEK_MINGW_CC i686-w64-mingw32-gcc-posix)
if(NOT ZEK_MINGW_CXX OR NOT ZEK_MINGW_CC)
    message(FATAL_ERROR "the MinGW-w64 i686 cross compiler is missing; install it with: "
                        "apt-get install g++-mingw-w64-i686")
endif()
set(CMAKE_C_COMPILER "${ZEK_MINGW_CC}")
set(CMAKE_CXX_COMPILER "${ZEK_MINGW_CXX}")
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# As on Linux i386: SSE2 arithmetic, realigned stack on entry; and C99 printf everywhere.
set(zek_win_flags "-msse2 -mfpmath=sse -mstackrealign -D__USE_MINGW_ANSI_STDIO=1")
set(CMAKE_C_FLAGS_INIT "${zek_win_flags}")
set(CMAKE_CXX_FLAGS_INIT "${zek_win_flags}")
# Static runtime: a server has no libgcc, libstdc++ or winpthread DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Tests run under wine.
find_program(ZEK_WINE wine)
if(ZEK_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env WINEDEBUG=-all "${ZEK_WINE}")
endif()
