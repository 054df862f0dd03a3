// The picture of a map audit, as SVG: the whole map from above with the places players can reach,
// then one panel per spawn point with its surroundings out to zek_min_distance + 128, the walls
// cut at that spawn point's eye height, and every mine point coloured by what the plugin did and
// what the mine's blast would do to a player who has just spawned there.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/engine_abi.h"
#include "sim/map/bsp_file.h"

class SimEngine;

// A place where a player's origin rests, standing (hull 1) or ducking (hull 3).
struct AuditPlace {
    vec3_t origin;
    bool ducking;
};

struct AuditSpawnPoint {
    std::string className;
    vec3_t origin;
    float eyeHeight;  // z where that spawn point's panel cuts the walls: a standing player's eyes there
    // The panel's numbers: mine points whose blast would hurt a player there, of them blocked and
    // let through, and of those let through the lethal ones (the guard's misses).
    long hurting = 0, blocked = 0, letThrough = 0, lethalMisses = 0;
};

// A distinct mine point the plugin was asked about, its answer, and what its blast would do.
struct AuditMine {
    vec3_t point;
    bool blocked;
    std::vector<float> damage;  // by spawn point, in the order of AuditPicture::spawnPoints; 0 for none
    bool blastInWall = false;  // its blast starts inside a wall: full damage wherever its line comes out
};

struct AuditPicture {
    std::string title;  // the map's file name and what was set
    std::shared_ptr<const BspMap> map;
    float minDistance;  // zek_min_distance
    std::vector<AuditPlace> places;  // the reachable places only
    std::vector<AuditSpawnPoint> spawnPoints;
    std::vector<AuditMine> mines;
};

// Lethal at 100 damage and more: a player who has just spawned has 100 health and no armour.
constexpr float LethalDamage = 100.0f;

// The picture as an SVG document. The engine is the one the audit ran in, with the map loaded, so
// the walls can be cut through its brush entities as well as the world.
std::string DrawAuditPicture(const AuditPicture &picture, SimEngine &engine);
