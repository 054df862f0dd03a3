// The placement test done literally: each step as the guard defines it, every trace it names,
// nothing skipped. The plugin's own test prunes traces; this is what it must agree with, bit for
// bit, and what its trace counts are measured against.
#pragma once

#include <vector>

#include "host/engine_abi.h"

// What a run saw, for tests that want the points where a limit changes the answer or a trace.
struct LiteralPlacementTrail {
    // One spawn point looked at: its origin sight test, then the floor sight test unless the
    // first one blocked.
    struct Look {
        vec3_t origin;
        bool floorTested;
        vec3_t raised;  // the floor sight test's start: 36 above the end of the floor trace
    };
    bool viewHit = false;
    vec3_t mine{};  // the predicted mine point, when the view hit something
    std::vector<Look> looks;  // in the order of the walk
};

// Whether a mine planted from the player's view would be near a spawn point. Calls the engine
// through `engine`, reads v_forward from `globals` and the limit from `minDistance` afresh at
// each comparison.
bool LiteralIsMineNearSpawn(const enginefuncs_t &engine, const globalvars_t &globals, const cvar_t &minDistance,
                            edict_t *player, LiteralPlacementTrail *trail = nullptr);

// The distance as the guard forms it: float differences, their squares summed in double, the
// root rounded to float.
float GuardDistance(const vec3_t &a, const vec3_t &b);
// The same without the z term.
float GuardHorizontalDistance(const vec3_t &a, const vec3_t &b);
