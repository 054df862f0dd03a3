// Compile-time pins of the hosts' record layouts, chosen by pointer width.
#pragma once

#include <cstddef>

// Both columns are real ABI: the 32-bit values that of Linux i386 and Windows i686 servers (they
// agree on every record here), the 64-bit ones that of 64-bit Xash3D FWGS servers with Metamod-P,
// which load zek_mm_amd64.so.
#define ZEK_CHECK_SIZE(type, size32, size64) \
    static_assert(sizeof(type) == (sizeof(void *) == 4 ? (size32) : (size64)), "size of " #type)

#define ZEK_CHECK_OFFSET(type, field, off32, off64)                                 \
    static_assert(offsetof(type, field) == (sizeof(void *) == 4 ? (off32) : (off64)), \
                  "offset of " #type "::" #field)

static_assert(sizeof(void *) == 4 || sizeof(void *) == 8, "only 32- and 64-bit targets");
static_assert(sizeof(int) == 4 && sizeof(float) == 4, "the hosts' records use 4-byte int and float");
