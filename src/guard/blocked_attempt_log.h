// The server log line of a blocked attempt, in the standard form that log analysers read.
#pragma once

#include "guard/mine_placement.h"
#include "host/engine_abi.h"

// Writes one line for the player whose attempt was blocked, as the game writes its own lines:
//   "name<userid><authid><team>" triggered "zek_blocked_tripmine" (rule "near", "beam" or "blast")
//   (spawn "...") (spawn_origin "x y z") (mine "x y z") (distance "d.d") [(damage "n")] (position "x y z")
// where damage, for the blast rule alone, is the most the blast could deal at that spawn point, and
// position is the player's origin, which statistics tools keep as the event's place.
void LogBlockedAttempt(edict_t *player, int userId, const MineBlock &block);
