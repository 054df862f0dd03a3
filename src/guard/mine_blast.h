// A tripmine's blast as the game deals it, for a player who would stand at a spawn point: where
// it is centred, whom it reaches and the most it can deal him. No other player stands in the way.
#pragma once

#include "host/engine_abi.h"

// Where the blast of a mine is centred, and whether it goes off in water.
struct MineBlast {
    vec3_t Centre;  // lifted the one unit the game lifts it
    bool InWater;   // the point contents before the lift were water
};

// How far from the mine's own place a blast can be centred, and so how far a player's box can be
// from the mine and still be reached: the surface trace's end is at most 64 behind the mine, the
// push-out 75.6 more, the lift 1 more, and the reach 375.
constexpr float BlastCentreStray = 64.0f + 75.6f + 1.0f;

// The blast of a mine standing at `mine`, facing along `facing` (the normal of the surface it was
// planted on), as the game will explode it: one trace for its surface, one point contents.
MineBlast BlastOf(const vec3_t &mine, const vec3_t &facing);

// Whether the box of a player standing at this spawn point could be within reach of a blast of a
// mine at `mine`, wherever the blast is centred; arithmetic only.
bool SpawnPointMayBeInReach(const vec3_t &mine, const vec3_t &spawnOrigin);

// Whether the box of a player standing at this spawn point is within the blast's reach, as the
// engines' sphere test takes it; arithmetic only.
bool SpawnPointInReach(const MineBlast &blast, const vec3_t &spawnOrigin);

// What the search of one blast has learnt from its first sight line: every line starts where it
// does, so inside a wall for all or for none.
struct BlastSearch {
    bool Traced = false;
    bool StartsInSolid = false;
};

// The most whole damage the blast can deal to a player standing at this spawn point (0 where it
// cannot see him or the water keeps it from him), over every body target the game can aim at,
// when that is more than `above`; otherwise some value no more than `above`. A sight line is
// traced only while it could still deal more than `above` and than the lines traced before it.
int HighestBlastDamage(const MineBlast &blast, const vec3_t &spawnOrigin, int above, BlastSearch &search);

// The most any blast can deal anyone: a start inside a wall, on the head.
float MostBlastDamage();
