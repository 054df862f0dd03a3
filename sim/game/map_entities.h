// The simulated game's map entities: which classes it knows, and how its spawn functions make a
// brush entity solid or passable and keep or zero its angles, as hlsdk's bmodels, doors, triggers,
// buttons and plats do.
#pragma once

#include <string>

#include "sim/engine/sim_engine.h"

// Whether the game has a spawn function for the class; the engine frees an entity of any other
// class before it spawns.
bool GameKnowsClass(const std::string &className);

// What the game's spawn function of the class does to a brush entity the engine has given its
// model, origin and angles: solid, movetype, flags and angles set per class (a func_pushable
// becomes a box of its model's bounds). The model stays even where the entity is passable.
void SpawnBrushEntity(entvars_t &v, const std::string &className);
