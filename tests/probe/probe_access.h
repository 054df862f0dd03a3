// Finding the probe build's state export in a loaded module.
#pragma once

#include "probe/plugin_state.h"
#include "testhost/plugin_library.h"

// Where the loaded probe build keeps its state, or null when the module lacks the export.
inline const PluginState *FindPluginState(const PluginLibrary &plugin) {
    auto probe = reinterpret_cast<ProbePluginStateFn>(plugin.Find(ProbePluginStateName));
    return probe ? probe() : nullptr;
}
