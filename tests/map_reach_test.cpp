// Where the audit finds players can go: floors that only a lift, a long jump, a jump out of water
// or a teleport reaches, on maps built from boxes.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/box_map.h"
#include "map_reach.h"
#include "sim/server/sim_server.h"

namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;

BspEntity Point(const std::string &className, const vec3_t &origin, const Keys &keys = {}) {
    BspEntity entity = MapEntity(className, origin);
    entity.keys.insert(entity.keys.end(), keys.begin(), keys.end());
    return entity;
}

BoxBrushEntity Brush(const std::string &className, const SolidBox &box, const Keys &keys = {}) {
    return {Point(className, {0, 0, 0}, keys), {box}};
}

// A closed box of a room, 1024 units square, from -512 up to its ceiling at 512; what a case adds
// makes its floors.
std::vector<SolidBox> Room(std::vector<SolidBox> floors) {
    std::vector<SolidBox> boxes = {
        {{-528, -528, -528}, {528, 528, -512}}, {{-528, -528, 512}, {528, 528, 528}},
        {{-528, -528, -512}, {-512, 528, 512}}, {{512, -528, -512}, {528, 528, 512}},
        {{-512, -528, -512}, {512, -512, 512}}, {{-512, 512, -512}, {512, 528, 512}},
    };
    boxes.insert(boxes.end(), floors.begin(), floors.end());
    return boxes;
}

TEST(MapReachTest, FloorsReachedOnlyByARideAJumpOrATeleport) {
    // The floor at 0 where the player spawns, and a shelf along the east wall 256 up that no
    // step or jump reaches.
    const std::vector<SolidBox> shelf = Room({{{-512, -512, -16}, {512, 512, 0}}, {{256, -512, 0}, {512, 512, 256}}});
    // The west floor at 0, a pit 256 wide and 512 deep, and the east floor at 0 beyond it.
    const std::vector<SolidBox> gap = Room({{{-512, -512, -16}, {0, 512, 0}}, {{256, -512, -16}, {512, 512, 0}}});
    // The west floor at 0, the pit beyond it filled with water up to -40, and a shelf past it
    // whose top is `ledge` over the surface.
    const auto pool = [](float ledge) {
        return Room({{{-512, -512, -16}, {0, 512, 0}}, {{256, -512, -512}, {512, 512, -40 + ledge}}});
    };
    const BoxBrushEntity water = Brush("func_water", {{0, -512, -512}, {256, 512, -40}}, {{"skin", "-3"}});
    // A door that moves up: "angle" "-1", as the map's reader turns it.
    BoxBrushEntity elevator = Brush("func_door", {{128, -64, -248}, {256, 64, 8}}, {{"angle", "-1"}, {"lip", "6"}});
    elevator.entity.angles = {-90, 0, 0};
    const BoxBrushEntity teleport = Brush("trigger_teleport", {{-256, -256, 0}, {-192, -192, 64}}, {{"target", "up"}});
    const BspEntity destination = Point("info_teleport_destination", {384, 0, 257}, {{"targetname", "up"}});
    const auto guardedTeleport = [&teleport](const Keys &keys) {
        BoxBrushEntity guarded = teleport;
        guarded.entity.keys.insert(guarded.entity.keys.end(), keys.begin(), keys.end());
        return guarded;
    };
    struct Case {
        const char *how;
        std::vector<SolidBox> boxes;
        std::vector<BspEntity> points;
        std::vector<BoxBrushEntity> brushes;
        float x0, x1, floor;  // the floor asked about, across the room's width
        bool reached;
    };
    const Case cases[] = {
        {"nothing leads to the shelf", shelf, {}, {}, 256, 512, 256, false},
        // A plat beside the shelf, compiled at its top level with it, its bottom on the floor.
        {"a func_plat with a height", shelf, {}, {Brush("func_plat", {{128, -64, 240}, {256, 64, 256}}, {{"height", "256"}})},
         256, 512, 256, true},
        // Without a height its bottom is its own height less 8 below its top.
        {"a func_plat without one", shelf, {}, {Brush("func_plat", {{128, -64, -8}, {256, 64, 256}})}, 256, 512, 256, true},
        {"a func_plat that goes only halfway", shelf, {}, {Brush("func_plat", {{128, -64, 112}, {256, 64, 128}}, {{"height", "128"}})},
         256, 512, 256, false},
        // Closed its top is a step over the floor; open it is level with the shelf.
        {"a func_door that moves up", shelf, {}, {elevator}, 256, 512, 256, true},
        {"a func_train between two path_corners", shelf,
         {Point("path_corner", {192, 0, 8}, {{"targetname", "low"}, {"target", "high"}}),
          Point("path_corner", {192, 0, 264}, {{"targetname", "high"}, {"target", "low"}})},
         {Brush("func_train", {{128, -64, 0}, {256, 64, 16}}, {{"target", "low"}})}, 256, 512, 256, true},
        // 560 forward and up at sqrt(2 * 800 * 56) crosses 256; walking off falls into the pit.
        {"the far side of a gap, with the long-jump module", gap, {Point("item_longjump", {-128, 0, 0})}, {}, 256, 512, 0, true},
        {"the far side of a gap, without it", gap, {}, {}, 256, 512, 0, false},
        // Out of the water the origin rises 225^2 / 1600 = 31.6 over the surface: a ducking
        // player's feet to 13.6 over it.
        {"a ledge 10 over the water", pool(10), {}, {water}, 256, 512, -30, true},
        {"a ledge 20 over the water", pool(20), {}, {water}, 256, 512, -20, false},
        {"a teleport onto the shelf", shelf, {destination}, {teleport}, 256, 512, 256, true},
        {"a teleport flagged for no clients", shelf, {destination}, {guardedTeleport({{"spawnflags", "2"}})}, 256, 512, 256, false},
        {"a teleport whose master names nothing", shelf, {destination}, {guardedTeleport({{"master", "gate"}})}, 256, 512, 256, true},
        {"a teleport whose master is a multisource no env_global turns on", shelf,
         {destination, Point("multisource", {0, 0, 64}, {{"targetname", "gate"}, {"globalstate", "power"}})},
         {guardedTeleport({{"master", "gate"}})}, 256, 512, 256, false},
        {"a teleport whose master is a multisource an env_global can turn on", shelf,
         {destination, Point("multisource", {0, 0, 64}, {{"targetname", "gate"}, {"globalstate", "power"}}),
          Point("env_global", {0, 0, 64}, {{"globalstate", "power"}, {"triggermode", "1"}})},
         {guardedTeleport({{"master", "gate"}})}, 256, 512, 256, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        std::vector<BspEntity> points = {Point("info_player_deathmatch", {-384, 0, 36})};
        points.insert(points.end(), c.points.begin(), c.points.end());
        SimServer server;
        ASSERT_TRUE(server.Start()) << server.failure();
        MapSpec spec;
        spec.compiled = std::make_shared<const BspMap>(BuildBoxMap("reach.bsp", c.boxes, points, c.brushes));
        server.StartMap(spec);
        const ReachResult reach = FindReachablePlaces(server.engine, nullptr, 32.0f, {points.front().origin});
        long there = 0, elsewhere = 0;
        for (const ReachPlace &place : reach.places) {
            const vec3_t &o = place.origin;
            const float floor = o.z - (place.ducking ? DuckingHalfHeight : StandingHalfHeight);
            const bool on = o.x > c.x0 && o.x < c.x1 && std::fabs(floor - c.floor) < 1.0f;
            ++(on ? there : elsewhere);
        }
        EXPECT_EQ(there > 0, c.reached) << there << " places reached there";
        EXPECT_GT(elsewhere, 100);  // the floor where he spawned
    }
}

}  // namespace
