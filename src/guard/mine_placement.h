// The placement prediction: where a tripmine planted from the player's view would stick, and
// whether a spawn point of the map can see that point from within zek_min_distance, or, with
// zek_beam on, whether the mine's beam would cross the box a player spawning there stands in, or,
// with zek_blast above 0, whether its blast could deal a player standing there that much damage.
#pragma once

#include "host/engine_abi.h"

// What stopped a mine, for the log: which rule, the spawn point and the predicted mine point.
// Near: the spawn point sees the mine point within zek_min_distance. Beam: the beam crosses the
// spawn point's standing box, and this is the first such spawn point along the beam. Blast: the
// blast could deal at least zek_blast to a player standing at the spawn point, and this is the one
// it hurts most (the first walked of equals); Damage is that most.
enum class BlockRule { Near, Beam, Blast };
struct MineBlock {
    BlockRule Rule;
    const edict_t *SpawnPoint;
    vec3_t MinePoint;
    int Damage;  // the blast rule's alone
};

// True when the mine would be near a spawn point, its beam cross one or its blast hurt a player at
// one; `block` then says which and where.
bool IsMineNearSpawn(edict_t *player, MineBlock &block);
