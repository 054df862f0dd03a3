// Where players can be on a compiled map: the places a player's origin rests on over a grid,
// standing (hull 1) and ducking (hull 3), and which of them a player reaches from the spawn points.
#pragma once

#include <vector>

#include "host/engine_abi.h"
#include "sim/map/bsp_file.h"
#include "sim/game/player_movement.h"

class SimEngine;

struct ReachPlace {
    vec3_t origin;
    bool ducking;
};

struct ReachResult {
    std::vector<ReachPlace> places;  // the reached ones, in the order the flood reached them
    long openPlaces = 0;             // grid places where a player's box rests, reached or not
    long unreachable = 0;            // of those, the ones no player reaches from a spawn point
    // Per spawn point: where a player spawned there comes to rest (origin + (0 0 1), then falling).
    std::vector<vec3_t> landings;
};

// The places over the map's floors on a grid `grid` units apart, and the flood from the spawn
// points through every way a player moves: walking and stepping up 18 units, jumping 45 (63 with a
// duck), falling, ducking and standing up where the box fits, climbing inside a func_ladder,
// swimming and jumping out of water (the origin up to 31.6 above the surface), riding a lift
// between its stops (a func_plat's bottom and top, a func_door that moves up or down between
// closed and open, a func_train from one path_corner to the next), long jumps once he has touched
// an item_longjump (ducked arcs along the grid's eight directions), and through a trigger_teleport
// that takes players to its target. Traced by the engine, which holds the map and its entities as
// the game spawned them; the lifts' stops come from their keys and models, wherever the engine
// has put them. Doors count as open and lifts as away while the flood runs, and `mover` (the
// player who will stand on the places) is passed through.
ReachResult FindReachablePlaces(SimEngine &engine, const edict_t *mover, float grid,
                                const std::vector<vec3_t> &spawnOrigins);
