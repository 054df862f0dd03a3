// Where a tripmine's beam meets the box a player stands in at a spawn point: plain arithmetic, the
// same to the last bit on every target.
#pragma once

#include "host/engine_abi.h"

// How far a mine's beam reaches from the mine along its surface normal, when nothing stops it.
constexpr float BeamReach = 2048.0f;

// The box a player who spawns at `origin` fills: origin + (0, 0, 1), with (-16, -16, -36) to
// (16, 16, 36) around it.
struct StandingBox {
    vec3_t Mins;
    vec3_t Maxs;
};
StandingBox StandingBoxAt(const vec3_t &origin);

// Whether the segment from `start` to `end` meets the closed box (touching a face, edge or corner
// counts); `entry` is then the fraction of the segment, 0 to 1, at which it first does. A segment
// with a NaN anywhere, in it or in the box, meets nothing.
bool SegmentMeetsBox(const vec3_t &start, const vec3_t &end, const StandingBox &box, double &entry);
