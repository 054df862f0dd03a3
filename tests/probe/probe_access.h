// Finding the probe build and its state export.
#pragma once

#include <string>

#include "probe/plugin_state.h"
#include "sim/server/plugin_library.h"

// The probe build beside the running test program: the plugin with one more export, which shows
// where its state lives.
inline std::string ProbePluginPath() { return ProgramDirectory() + "/" ZEK_PROBE_PLUGIN_FILE; }

// Where the loaded probe build keeps its state, or null when the module lacks the export.
inline const PluginState *FindPluginState(const PluginLibrary &plugin) {
    auto probe = reinterpret_cast<ProbePluginStateFn>(plugin.Find(ProbePluginStateName));
    return probe ? probe() : nullptr;
}
