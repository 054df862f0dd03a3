// Compiled maps built in memory from solid boxes, as a map compiler would leave them for traces:
// the node tree of hull 0 and the clipnodes of hulls 1 to 3, each the boxes grown by its hull; the
// world is model 0, and brush entities' models follow it. For measuring the audit on maps larger
// than the test data, and for maps that hold what a test needs.
#pragma once

#include <string>
#include <vector>

#include "sim/map/bsp_file.h"

struct SolidBox {
    vec3_t mins, maxs;
};

// A point entity of the class at the origin, as a map's entity block gives it.
BspEntity MapEntity(const std::string &className, const vec3_t &origin);

// A brush entity: its block (class and keys; "model" is added) and the boxes of its model, in the
// world's coordinates as a compiler leaves a brush entity without an origin brush.
struct BoxBrushEntity {
    BspEntity entity;
    std::vector<SolidBox> boxes;
};

// A world of the boxes (anything outside them open), with the entities given after worldspawn,
// then the brush entities, the first of them model *1, each with its own node tree and
// clipnodes.
BspMap BuildBoxMap(const std::string &name, const std::vector<SolidBox> &boxes, const std::vector<BspEntity> &entities,
                   const std::vector<BoxBrushEntity> &brushEntities = {});

// A deathmatch map of `width` x `depth` units: 5 x 5 rooms joined by doorways, each with a pillar
// and four stacked floors 144 apart reached by stairs of 16-unit steps, under a ceiling at 800,
// and `spawnPoints` spawn points spread over the rooms and the five levels.
BspMap BuildLevelsMap(float width, float depth, int spawnPoints);
