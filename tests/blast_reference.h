// The simulated game's blast as the blast rule's tests ask it: the most a mine at `mine`, on the
// surface whose normal is `normal`, deals to a player standing at a spawn point, the attacker
// (`skip`) out of the way as he will be when it goes off; with explosionfix where the server has
// that variable set to other than 0.
#pragma once

#include <algorithm>
#include <cmath>

#include "sim/engine/sim_engine.h"
#include "sim/game/player_movement.h"
#include "sim/game/tripmine_blast.h"

inline int GameHighestDamage(SimEngine &engine, const vec3_t &mine, const vec3_t &normal, const vec3_t &spawnOrigin,
                             const edict_t *skip) {
    BlastSettings settings;
    const cvar_t *fix = engine.FindCvar("explosionfix");
    settings.explosionFix = fix && fix->value != 0.0f;
    const TripmineBlast blast = TripmineBlastOf(engine, mine, normal, skip, settings);
    BlastVictim victim;
    victim.origin = {spawnOrigin.x, spawnOrigin.y, spawnOrigin.z + 1.0f};
    victim.waterLevel = WaterLevel(engine, victim.origin, StandingView);
    return BlastDamageTo(engine, blast, victim, skip).highest;
}

// Whether a player's box at the spawn point lies within what a blast of a mine at `mine` could
// reach, wherever the blast is centred: the surface trace's end at most 64 behind the mine, 75.6
// out from it, one unit up, then the radius, and a unit to spare for the float sums, as the plugin
// takes it.
inline bool BoxWithinBlastStray(const vec3_t &mine, const vec3_t &spawnOrigin) {
    const vec3_t origin{spawnOrigin.x, spawnOrigin.y, spawnOrigin.z + 1.0f};
    double squared = 0;
    for (int k = 0; k < 3; ++k) {
        const double p = (&mine.x)[k], o = (&origin.x)[k], half = k == 2 ? 37.0 : 17.0;
        const double apart = std::max({0.0, o - half - p, p - o - half});
        squared += apart * apart;
    }
    const double reach = 375.0 + 64.0 + 75.6 + 1.0 + 1.0;
    return squared <= reach * reach;
}
