// What a drawing of a map from above shows: its walls and spawn points, the attacks played on it,
// and for a compiled map its outline, the places stood on and the mine points asked about.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "placement_analysis.h"
#include "sim/map/box_world.h"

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
