// The audit of a compiled map: a player at every standing place looks around and attacks with the
// tripmine, and the loaded plugin decides each time; the report tells, per spawn point, how many
// of the mine points near it the plugin blocked and how many it let through.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audit_picture.h"
#include "simulation.h"
#include "sim/bsp_file.h"

struct AuditOptions {
    float grid = 32.0f;  // world units between standing places, in x and in y
    std::vector<std::pair<std::string, std::string>> cvars;  // set once the plugin is attached
    std::function<void(const std::string &)> sink;          // each line of the report
    // Called once at the end, while the simulated server still holds the map.
    std::function<void(const AuditPicture &, SimEngine &)> picture;
};

struct AuditResult {
    bool failed = false;  // the plugin did not load, a setting was refused, or the server would stop
    bool badSetting = false;
    std::string failure;
    MapDrawing drawing;
};

AuditResult AuditMap(std::shared_ptr<const BspMap> map, const std::string &pluginPath, const AuditOptions &options);
