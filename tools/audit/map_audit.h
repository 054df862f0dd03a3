// The audit of a compiled map: a player at every place players can reach, standing and ducking,
// looks around and attacks with the tripmine, and the loaded plugin decides each time; the report
// tells, per spawn point, which of the mines its blast would hurt a player there the plugin
// blocked and which it let through, and a sweep of zek_min_distance finds the value for the map.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audit_picture.h"
#include "map_drawing_data.h"
#include "sim/map/bsp_file.h"

// zek_min_distance from `from` to `to` by `step`, each value asked of the plugin.
struct AuditSweep {
    float from = 0.0f, to = 0.0f, step = 0.0f;
};

struct AuditOptions {
    float grid = 32.0f;  // world units between places, in x and in y
    std::vector<std::pair<std::string, std::string>> cvars;  // set once the plugin is attached
    std::function<void(const std::string &)> sink;          // each line of the report
    std::optional<AuditSweep> sweep;
    // Called once at the end, while the simulated server still holds the map.
    std::function<void(const AuditPicture &, SimEngine &)> picture;
};

// One value of a sweep: distinct mine points let through whose blast kills or hurts a player
// at some spawn point, and blocked ones that would hurt nobody at any.
struct AuditSweepRow {
    float minDistance;
    long lethalMisses, hurtingMisses, needlessBlocks;
};

struct AuditResult {
    bool failed = false;  // the plugin did not load, a setting was refused, or the server would stop
    bool badSetting = false;
    std::string failure;
    MapDrawing drawing;
    AuditPicture picture;  // what the report counted, as the picture draws it
    long unreachablePlaces = 0;
    long needlessBlocks = 0;  // blocked mine points whose blast hurts no spawn point
    long disagreements = 0;
    long attacks = 0;    // asked of the plugin for the report, one per view
    long sweepAsks = 0;  // asked of it for the sweep, one per mine point and value
    std::vector<AuditSweepRow> sweep;
    float recommended = 0.0f;  // the sweep's answer
};

AuditResult AuditMap(std::shared_ptr<const BspMap> map, const std::string &pluginPath, const AuditOptions &options);
