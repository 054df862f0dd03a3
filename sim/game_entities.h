// The simulated game's map entities: which classes it knows, and how its spawn functions make a
// brush entity solid or passable and keep or zero its angles, as hlsdk's bmodels, doors, triggers,
// buttons and plats do.
#pragma once

#include <string>

#include "host/engine_abi.h"

// entvars_t::solid, as the engines read it.
constexpr int SolidNot = 0;
constexpr int SolidTrigger = 1;   // touched by moving boxes only; no trace meets it
constexpr int SolidBbox = 2;
constexpr int SolidSlideBox = 3;  // players
constexpr int SolidBsp = 4;       // traced through its model's hulls

constexpr int FL_CONVEYOR = 1 << 2;       // a tripmine does not stick to it
constexpr int FL_MONSTERCLIP = 1 << 23;   // met only by monsters' own moves

// Whether the game has a spawn function for the class; the engine frees an entity of any other
// class before it spawns.
bool GameKnowsClass(const std::string &className);

// What the game's spawn function of the class does to a brush entity the engine has given its
// model, origin and angles: solid, movetype, flags and angles set per class (a func_pushable
// becomes a box of its model's bounds). The model stays even where the entity is passable.
void SpawnBrushEntity(entvars_t &v, const std::string &className);
