// Plays a scenario on the simulated server with the plugin loaded, and tells what happened.
#pragma once

#include <functional>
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
    bool beamRule = false;  // zek_beam was on when the attack began
    int framesHeld = 0;
    int framesBlocked = 0;  // frames in which the plugin cleared the attack
    int minesPlanted = 0;
    std::vector<std::string> warnings;  // the TextMsg texts the player received
};

// A wall of a compiled map where a standing player meets it, seen from above.
struct WallSegment {
    float x1, y1, x2, y2;
};

// A mine point the plugin was asked about in an audit, and its answer.
struct AuditedMinePoint {
    vec3_t point;
    bool blocked;
};

// What the drawing of one map needs.
struct MapDrawing {
    std::string name;
    std::vector<Box> walls;
    std::vector<std::pair<std::string, vec3_t>> spawnPoints;  // class, origin
    float limit;  // zek_min_distance when the map was last in play
    std::vector<AttackReport> attacks;
    // A compiled map: its faces cut at standing height (the panel shows all of them); and, for
    // an audit, the places stood on and every mine point asked about.
    std::vector<WallSegment> outline;
    std::vector<vec3_t> standingPlaces;
    std::vector<AuditedMinePoint> minePoints;
};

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
