// The hook on pfnSpawn: the world's spawn starts a map, and breakables need their debris sounds.
#pragma once

#include "host/engine_abi.h"

int Hook_Spawn(edict_t *pent);
