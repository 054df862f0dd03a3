// Plays a scenario on the simulated server with the plugin loaded, and tells what happened.
#pragma once

#include <string>
#include <vector>

#include "placement_analysis.h"
#include "scenario.h"

// One attack with the tripmine, from the first frame it was held to the last.
struct AttackReport {
    double at;  // seconds from the start
    std::string player;
    bool bot;
    vec3_t origin, angles;
    PlacementAnalysis analysis;
    float limit;          // zek_min_distance when the attack began
    int framesHeld = 0;
    int framesBlocked = 0;  // frames in which the plugin cleared the attack
    int minesPlanted = 0;
    std::vector<std::string> warnings;  // the TextMsg texts the player received
};

// What the drawing of one map needs.
struct MapDrawing {
    std::string name;
    std::vector<Box> walls;
    std::vector<std::pair<std::string, vec3_t>> spawnPoints;  // class, origin
    float limit;  // zek_min_distance when the map was last in play
    std::vector<AttackReport> attacks;
};

struct SimulationResult {
    std::vector<std::string> lines;  // the report, in order of time
    std::vector<MapDrawing> maps;
    int attacks = 0, blocked = 0, planted = 0;
    bool serverStopped = false;  // the engine met a fault that stops a real server
};

// Runs the scenario with the plugin at `pluginPath`. On a failure to load the plugin returns a
// result whose last line says why and whose serverStopped is set.
SimulationResult RunScenario(const Scenario &scenario, const std::string &pluginPath);
