// What differs between the hosts' platforms: how entry points are exported and called.
#pragma once

// Windows exports are named in zek_mm.def, which also strips the stdcall decoration of
// GiveFnptrsToDll; a dllexport attribute would export the decorated name as well. On Linux the
// version script keeps every other symbol local.
#if defined(_WIN32)
#define ZEK_EXPORT extern "C"
#define ZEK_ENGINE_CALL __stdcall  // the engine calls GiveFnptrsToDll as WINAPI on Windows
#else
#define ZEK_EXPORT extern "C" __attribute__((visibility("default")))
#define ZEK_ENGINE_CALL
#endif

// Hosts built by other compilers call in with only 4-byte stack alignment. The 32-bit builds
// realign on entry to every function (-mstackrealign), so no per-function attribute is needed.

// Formats go to C99 printf on every target (MinGW builds with __USE_MINGW_ANSI_STDIO).
#if defined(_WIN32)
#define ZEK_PRINTF_FORMAT(format_index, first_argument) \
    __attribute__((format(gnu_printf, format_index, first_argument)))
#else
#define ZEK_PRINTF_FORMAT(format_index, first_argument) \
    __attribute__((format(printf, format_index, first_argument)))
#endif
