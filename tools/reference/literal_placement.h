// The placement test done literally: each step as the guard defines it, every trace it names,
// nothing skipped. The plugin's own test prunes traces; this is what it must agree with, bit for
// bit, and what its trace counts are measured against.
#pragma once

#include <optional>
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
    vec3_t mine{};    // the predicted mine point, when the view hit something
    vec3_t normal{};  // the normal of the surface hit there, along which the beam runs
    std::vector<Look> looks;  // in the order of the walk
    // With the beam rule, once no spawn point was near: whether the full 2048-unit beam meets any
    // walked spawn point's standing box, and the first box along the stopped beam.
    bool beamTested = false;
    bool beamMeetsABox = false;
    bool beamBlocked = false;
    vec3_t beamEnd{};
    vec3_t beamSpawn{};  // the origin of the spawn point whose box the stopped beam meets first
};

// Whether a mine planted from the player's view would be near a spawn point, or with `beamRule`
// (zek_beam on) its beam cross one's standing box. Calls the engine through `engine`, reads
// v_forward from `globals` and the limit from `minDistance` afresh at each comparison.
bool LiteralIsMineNearSpawn(const enginefuncs_t &engine, const globalvars_t &globals, const cvar_t &minDistance,
                            edict_t *player, LiteralPlacementTrail *trail = nullptr, bool beamRule = false);

// The distance as the guard forms it: float differences, their squares summed in double, the
// root rounded to float.
float GuardDistance(const vec3_t &a, const vec3_t &b);
// The same without the z term.
float GuardHorizontalDistance(const vec3_t &a, const vec3_t &b);
// The fraction, 0 to 1, at which the segment from a to b first meets the closed box that a player
// spawning at `origin` stands in (origin + (0, 0, 1), with (-16, -16, -36) to (16, 16, 36) around
// it), if it ever does.
std::optional<double> SegmentEntersStandingBox(const vec3_t &a, const vec3_t &b, const vec3_t &origin);
