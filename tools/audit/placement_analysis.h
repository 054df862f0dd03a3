// What the simulator tells about an attack with the tripmine, beyond the plugin's yes or no:
// where the mine point is and which spawn points see it, at what distance.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/engine/sim_engine.h"

struct SpawnSight {
    std::string className;
    vec3_t origin;
    bool fromFloor;  // seen from 36 units above the floor beneath it, not from its origin
    float distance;
};

// A spawn point whose standing box the mine's beam crosses.
struct BeamCrossing {
    std::string className;
    vec3_t origin;
    float distance;  // from its origin to the mine point
};

struct PlacementAnalysis {
    bool surfaceInReach = false;  // the view meets something within 128 units
    vec3_t minePoint{};
    vec3_t beamEnd{};  // where the mine's beam stops: 2048 units along the normal, or a surface before
    std::optional<BeamCrossing> beamCrossing;  // the first spawn point along the beam, of those that count
    std::vector<SpawnSight> seeing;  // spawn points that see the mine point, at any distance
    std::optional<SpawnSight> nearest;
    bool teamSpawns = false;  // the map has spawn points of a class that replaces the deathmatch ones
};

// Follows the placement procedure with the engine's own traces, but looks at every spawn point
// of the classes that count and keeps all that see the mine point, whatever the limit, and the
// first whose standing box the mine's beam crosses. It makes no engine call the plugin could see.
PlacementAnalysis AnalysePlacement(SimEngine &engine, edict_t *player);
