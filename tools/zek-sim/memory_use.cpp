// Resident memory of this process, from the system.
#include "memory_use.h"

#if defined(_WIN32)
#include <windows.h>
#include <psapi.h>
#else
#include <cstdio>
#include <unistd.h>
#endif

// Takes the working set on Windows and the second field of /proc/self/statm elsewhere, giving 0
// when either source cannot be read.
long long ResidentBytes() {
#if defined(_WIN32)
    PROCESS_MEMORY_COUNTERS counters{};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return static_cast<long long>(counters.WorkingSetSize);
#else
    long long pages = 0, resident = 0;
    std::FILE *statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    const bool read = std::fscanf(statm, "%lld %lld", &pages, &resident) == 2;
    std::fclose(statm);
    // The field counts pages: 500 resident pages of 4096 bytes give 2048000.
    return read ? resident * sysconf(_SC_PAGESIZE) : 0;
#endif
}
