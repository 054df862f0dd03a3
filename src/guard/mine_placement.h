// The placement prediction: where a tripmine planted from the player's view would stick, and
// whether a spawn point of the map can see that point from within zek_min_distance.
#pragma once

#include "host/engine_abi.h"

bool IsMineNearSpawn(edict_t *player);
