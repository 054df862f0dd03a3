// The simulated game's map entities: which classes it knows, and how its spawn functions make a
// brush entity solid or passable, keep or zero its angles and put it where it starts, as hlsdk's
// bmodels, doors, triggers, buttons and plats do.
#pragma once

#include <map>
#include <string>

#include "sim/engine/sim_engine.h"

// Whether the game has a spawn function for the class; the engine frees an entity of any other
// class before it spawns.
bool GameKnowsClass(const std::string &className);

// The keys of an entity's block that the game's KeyValue kept for its spawn function ("lip",
// "distance", "height", "rotation").
using EntityKeys = std::map<std::string, std::string>;

// The trigger a func_plat's spawn makes beside it, which starts the lift when a player touches it.
struct PlatformTrigger {
    bool made = false;
    vec3_t origin{}, mins{}, maxs{};
};

// What the game's spawn function of the class does to a brush entity the engine has given its
// model, origin and angles: solid, movetype, flags and angles set per class (a func_pushable
// becomes a box of its model's bounds, lifted a unit off the floor), and where it starts: a door
// flagged to start open moved or turned open, a func_plat without a targetname at its bottom. The
// model stays even where the entity is passable.
PlatformTrigger SpawnBrushEntity(entvars_t &v, const std::string &className, const EntityKeys &keys);

// What a func_train does when the server activates: it moves to the first entity its target
// names (a path_corner), centred on it.
void ActivateTrain(entvars_t &train, const entvars_t &firstCorner);
