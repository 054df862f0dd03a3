// The hooks on pfnSpawn: the world's spawn starts a map, breakables need their debris sounds, and
// a spawn point that has spawned may be new.
#pragma once

#include "host/engine_abi.h"

int Hook_Spawn(edict_t *pent);
int HookPost_Spawn(edict_t *pent);
