// The libFuzzer target: every input runs through the hook driver, and a broken promise stops the
// fuzzer as a crash would, with the input kept as an artifact.
#include <cstdio>
#include <cstdlib>

#include "fuzz/hook_driver.h"
#include "probe/probe_access.h"

namespace {

// Made once and never destroyed: unloading the instrumented module would take its coverage
// counters away from libFuzzer.
HookDriver *Driver = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Driver = new HookDriver(ProbePluginPath());
    if (!Driver->loadFailure().empty()) {
        std::fprintf(stderr, "cannot load the plugin: %s\n", Driver->loadFailure().c_str());
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, std::size_t size) {
    const RunOutcome outcome = Driver->Run(data, size);
    if (!outcome.failure.empty()) {
        std::fprintf(stderr, "broken promise: %s\n", outcome.failure.c_str());
        std::abort();
    }
    return 0;
}
