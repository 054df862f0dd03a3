// Counts allocations by standing in for the C library's allocator entry points (which C++'s
// operator new calls too) and passing each call on to glibc's own.
#include "bench/allocation_counter.h"

#include <cstddef>

extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *block, std::size_t size);
void __libc_free(void *block);
}

namespace {

long long Allocations = 0;

}  // namespace

long long AllocationCount() { return Allocations; }

extern "C" {

void *malloc(std::size_t size) {
    ++Allocations;
    return __libc_malloc(size);
}

void *calloc(std::size_t count, std::size_t size) {
    ++Allocations;
    return __libc_calloc(count, size);
}

void *realloc(void *block, std::size_t size) {
    ++Allocations;
    return __libc_realloc(block, size);
}

void free(void *block) { __libc_free(block); }

}  // extern "C"
