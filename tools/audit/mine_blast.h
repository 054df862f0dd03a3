// A tripmine's blast as the game makes it: where it is centred, and what it does to a player
// whose centre is at a given point.
#pragma once

#include "host/engine_abi.h"
#include "sim/map/bsp_file.h"

class SimEngine;

struct MineBlast {
    vec3_t centre;
    bool inWater;  // the centre's point contents are water, slime or lava (the world's or a func_water's)
};

constexpr float BlastDamage = 150.0f;  // sk_plr_tripmine
constexpr float BlastRadius = 375.0f;  // damage * 2.5

// The blast of a mine standing at `mine`, facing along `facing`: the surface it stands on found
// by a trace from mine + facing * 8 back to mine - facing * 64 (bodies stop it, `skip` passed
// through), then out by the normal * (150 - 24) * 0.6; where that trace meets nothing the mine's
// own place; then one unit up.
MineBlast BlastOf(SimEngine &engine, const vec3_t &mine, const vec3_t &facing, const edict_t *skip = nullptr);

// How far under water a standing player at `origin` is: 0 feet dry, 1 feet, 2 waist, 3 eyes
// (`eyeHeight` above the origin).
int WaterLevel(SimEngine &engine, const vec3_t &origin, float eyeHeight);

// The damage to a player whose centre is `centre` and whose water level is `waterLevel`:
// within the radius and in sight of the blast centre (bodies but `skip` stop the sight), 150 - 0.4
// * the distance; 0 otherwise. A blast centred inside a wall that still sees the player hurts him
// in full, as the game then takes the distance as 0.
float DamageTo(SimEngine &engine, const MineBlast &blast, const vec3_t &centre, int waterLevel,
               const edict_t *skip = nullptr);
