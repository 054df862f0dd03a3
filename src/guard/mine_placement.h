// The placement prediction: where a tripmine planted from the player's view would stick, and
// whether a spawn point of the map can see that point from within zek_min_distance.
#pragma once

#include "host/engine_abi.h"

// What stopped a mine, for the log: which rule, the spawn point and the predicted mine point.
enum class BlockRule { Near };
struct MineBlock {
    BlockRule Rule;
    const edict_t *SpawnPoint;
    vec3_t MinePoint;
};

// True when the mine would be near a spawn point; `block` then says which and where.
bool IsMineNearSpawn(edict_t *player, MineBlock &block);
