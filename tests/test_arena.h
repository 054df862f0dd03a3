// The small world the guard's tests play in, and a player made ready to plant.
#pragma once

#include "sim/server/sim_server.h"

constexpr float FloorTop = 0.0f;
constexpr float StandingZ = FloorTop + 36.0f;  // a player's origin stands 36 units above the floor

// A wide floor, and a wall at x = 300 facing -x: a player at x = 240 looking along +x puts the
// mine point at x = 292, 28 units above the player's origin.
inline const Box Floor{{-8000, -8000, -64}, {8000, 8000, FloorTop}};
inline const Box WallAt300{{300, -8000, FloorTop}, {320, 8000, 512}};

inline MapEntitySpec Deathmatch(vec3_t origin) { return {.className = "info_player_deathmatch", .origin = origin}; }

// The tripmine picked up, `mines` of them in all, and drawn; the plugin hears of it at the end of
// the player's next frame.
inline void ArmWithTripmines(SimGame &game, edict_t *player, int mines) {
    game.GiveWeapon(player, Weapons::Tripmine);
    game.GiveAmmo(player, Ammo::TripMine, mines - 1);
    game.SelectWeapon(player, Weapons::Tripmine);
}
