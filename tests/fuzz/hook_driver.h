// Turns a fuzz input into host calls into the loaded plugin and checks, after every call, the
// promises the plugin makes. One module serves every input: it is loaded once and never unloaded
// (libFuzzer cannot follow an instrumented module that goes away), and each input begins by putting
// the plugin's state back to its load-time zeros and starting a fresh simulated server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "probe/plugin_state.h"
#include "sim/server/plugin_library.h"

struct RunOutcome {
    std::string failure;  // the first broken promise, with the step that broke it; empty if none
    std::uint64_t digest = 0;  // of every answer the plugin gave and of its state at the end
    int attacksCleared = 0;    // post-think calls in which the plugin cleared the attack
    int warningsSent = 0;
};

class HookDriver {
public:
    // Loads the probe build of the plugin at the path.
    explicit HookDriver(const std::string &probePluginPath);

    // Empty when the module is loaded and shows its state; otherwise why not.
    const std::string &loadFailure() const { return loadFailure_; }

    // Runs one input from the plugin's load-time state. Deterministic: the same input gives the
    // same outcome whatever ran before it.
    RunOutcome Run(const std::uint8_t *data, std::size_t size);

private:
    void ResetToLoadTimeState();

    std::string path_;
    PluginLibrary plugin_;
    const PluginState *state_ = nullptr;
    std::string loadFailure_;
};
