// A module with the faults that scripts/check-binary exists to catch: an export beyond the entry
// points, a decorated stdcall name on Windows, a C++ runtime needed at load time on Linux, and
// code that allocates.
#include <cstdlib>
#include <string>

static void *volatile Kept;  // so the allocation is not optimised away

#if defined(_WIN32)
extern "C" __declspec(dllexport) void __stdcall GiveFnptrsToDll(void *, void *) { Kept = std::malloc(16); }
#else
extern "C" __attribute__((visibility("default"))) int Meta_Query(const char *version) {
    return static_cast<int>(std::string(version).size());
}
#endif
