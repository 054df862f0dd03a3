// Compiled maps built in memory from solid boxes, as a map compiler would leave them for traces:
// the node tree of hull 0 and the clipnodes of hulls 1 to 3, each the boxes grown by its hull.
// For measuring the audit on maps larger than the test data.
#pragma once

#include <string>
#include <vector>

#include "sim/map/bsp_file.h"

struct SolidBox {
    vec3_t mins, maxs;
};

// A point entity of the class at the origin, as a map's entity block gives it.
BspEntity MapEntity(const std::string &className, const vec3_t &origin);

// A world of the boxes (anything outside them open), with the entities given after worldspawn.
BspMap BuildBoxMap(const std::string &name, const std::vector<SolidBox> &boxes, const std::vector<BspEntity> &entities);

// A deathmatch map of `width` x `depth` units: 5 x 5 rooms joined by doorways, each with a pillar
// and four stacked floors 144 apart reached by stairs of 16-unit steps, under a ceiling at 800,
// and `spawnPoints` spawn points spread over the rooms and the five levels.
BspMap BuildLevelsMap(float width, float depth, int spawnPoints);
