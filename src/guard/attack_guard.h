// The hook on pfnPlayerPostThink: an attack with the tripmine near a spawn point is cleared before
// the game sees it, and the player is told why.
#pragma once

#include "host/engine_abi.h"

void Hook_PlayerPostThink(edict_t *pEntity);

