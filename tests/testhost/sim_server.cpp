// Start-up and shutdown of the simulated server.
#include "testhost/sim_server.h"

#include <utility>

// Takes a plugin through start-up in order: load, hand over engine functions and globals, query,
// attach, collect its tables. The first failing step stores its reason and stops the rest. Stop
// detaches before unloading.
SimServer::SimServer(std::string pluginPath) : pluginPath_(std::move(pluginPath)) {}

SimServer::~SimServer() { plugin.Unload(); }

bool SimServer::Load() {
    // A repeated call keeps the library already loaded.
    if (plugin.loaded()) return true;
    if (plugin.Load(pluginPath_)) return true;
    failure_ = pluginPath_ + ": " + plugin.error();
    return false;
}

bool SimServer::Start() {
    if (!Load()) return false;
    plugin.CallGiveFnptrsToDll(&metamod.pluginEngine.known, &engine.globals);
    if (metamod.Query(plugin) != 1) {
        failure_ = "Meta_Query refused";
        return false;
    }
    if (metamod.Attach(plugin) != 1) {
        failure_ = "Meta_Attach refused";
        return false;
    }
    if (!metamod.CollectTables()) {
        failure_ = "a table getter refused";
        return false;
    }
    return true;
}

bool SimServer::Stop() {
    if (!plugin.loaded()) return true;
    // The result is not checked, so unloading follows even a refused detach.
    metamod.Detach(plugin, PT_ANYTIME, PNL_NULL);
    if (plugin.Unload()) return true;
    failure_ = plugin.error();
    return false;
}
