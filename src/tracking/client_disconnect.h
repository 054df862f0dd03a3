// The hook on pfnClientDisconnect: a leaving player's record is freed and the entity marked.
#pragma once

#include "host/engine_abi.h"

// pfnClientDisconnect, before the game: frees the leaving player's record and marks the entity.
void Hook_ClientDisconnect(edict_t *pEntity);
