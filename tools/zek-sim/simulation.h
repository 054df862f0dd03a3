// Plays a scenario on the simulated server with the plugin loaded, and tells what happened.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "map_drawing_data.h"
#include "scenario.h"

struct SimulationResult {
    std::vector<std::string> lines;  // the report, in order of time, unless it went to a sink
    std::vector<MapDrawing> maps;    // with the attacks only when a drawing was asked for
    int attacks = 0, blocked = 0, planted = 0;
    bool serverStopped = false;  // the engine met a fault that stops a real server
    // The process's resident memory a quarter into the run and at its end, in bytes (0 where the
    // system does not tell).
    long long residentEarly = 0, residentLate = 0;
};

struct SimulationOptions {
    // Where each line of the report goes as soon as it is written; when empty the lines are
    // kept in the result.
    std::function<void(const std::string &)> sink;
    bool keepAttacks = false;  // keep every attack for the drawing
};

// Runs the scenario with the plugin at `pluginPath`. On a failure to load the plugin the report's
// last line says why and serverStopped is set.
SimulationResult RunScenario(const Scenario &scenario, const std::string &pluginPath,
                             const SimulationOptions &options = {});
