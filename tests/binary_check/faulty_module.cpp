// A module with the faults that scripts/check-binary exists to catch: an export beyond the entry
// points, a decorated stdcall name on Windows, and a C++ runtime needed at load time on Linux.
#include <string>

#if defined(_WIN32)
extern "C" __declspec(dllexport) void __stdcall GiveFnptrsToDll(void *, void *) {}
#else
extern "C" __attribute__((visibility("default"))) int Meta_Query(const char *version) {
    return static_cast<int>(std::string(version).size());
}
#endif
