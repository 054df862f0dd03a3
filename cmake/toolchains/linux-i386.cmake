# Linux i386 with the system's GCC in 32-bit mode (Debian: gcc-multilib g++-multilib).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)

execute_process(COMMAND g++ -m32 -print-file-name=libstdc++.a
                OUTPUT_VARIABLE zek_libstdcxx_32 OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT IS_ABSOLUTE "${zek_libstdcxx_32}")
    message(FATAL_ERROR "g++ cannot build 32-bit code here; install it with: "
                        "apt-get install gcc-multilib g++-multilib")
endif()

# SSE2 arithmetic so that floats round as on every other target; realigned stack on entry
# because the hosts promise only 4-byte alignment.
set(zek_i386_flags "-m32 -msse2 -mfpmath=sse -mstackrealign")
set(CMAKE_C_FLAGS_INIT "${zek_i386_flags}")
set(CMAKE_CXX_FLAGS_INIT "${zek_i386_flags}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
