// The simulated server on zek_tower, a map built like the ones servers run: where a player fits
// (the clipnode hulls, clip brushes), brush entities as the game spawns them (which ones traces
// meet, which angles stay), and traces combined as the engines combine them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/box_map.h"
#include "host_checks.h"
#include "test_arena.h"
#include "sim/map/bsp_file.h"
#include "sim/map/bsp_trace.h"
#include "sim/game/map_entities.h"
#include "sim/server/sim_server.h"

namespace {

const std::string MapsDir = ZEK_MAPS_DIR;
constexpr float Short = 1.0f / 32;

std::vector<std::uint8_t> FileBytes(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void PutInt32(std::vector<std::uint8_t> &bytes, std::size_t at, std::int32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
}

// zek_tower's geometry with an entities lump of the test's own.
std::shared_ptr<const BspMap> TowerWithEntities(const std::string &entities) {
    std::vector<std::uint8_t> bytes = FileBytes(MapsDir + "/zek_tower.bsp");
    PutInt32(bytes, 4, static_cast<std::int32_t>(bytes.size()));
    PutInt32(bytes, 8, static_cast<std::int32_t>(entities.size()));
    bytes.insert(bytes.end(), entities.begin(), entities.end());
    std::string error;
    std::optional<BspMap> map = ReadBsp(bytes, "tower.bsp", error);
    EXPECT_TRUE(map) << error;
    return map ? std::make_shared<const BspMap>(std::move(*map)) : nullptr;
}

class TowerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.Start()) << server.failure(); }
    void TearDown() override { ExpectNoHostFaults(server); }

    void Play(std::shared_ptr<const BspMap> compiled) {
        ASSERT_TRUE(compiled);
        map = std::move(compiled);
        MapSpec played;
        played.compiled = map;
        server.StartMap(played);
    }
    void PlayTower() {
        std::string error;
        std::optional<BspMap> tower = LoadBspFile(MapsDir + "/zek_tower.bsp", error);
        ASSERT_TRUE(tower) << error;
        Play(std::make_shared<const BspMap>(std::move(*tower)));
    }

    edict_t *Entity(const char *className) {
        edict_t *found = server.engine.Functions().known.pfnFindEntityByString(nullptr, "classname", className);
        return found == server.engine.Edict(0) ? nullptr : found;
    }
    std::string ClassOf(const edict_t *entity) { return entity ? server.engine.String(entity->v.classname) : "nothing"; }

    SimServer server;
    std::shared_ptr<const BspMap> map;
};

TEST_F(TowerTest, PlayersFitWhereTheClipnodeHullsAreOpen) {
    PlayTower();
    struct Case {
        const char *what;
        vec3_t origin;
        int pointContents;  // hull 0 of the world
        bool standing, ducking;
    };
    const Case cases[] = {
        // Open rooms
        {"the hall by the ground-floor spawn point", {-500, 300, 36}, ContentsEmpty, true, true},
        {"yard A, open in every hull though nobody reaches it", {900, 128, 100}, ContentsEmpty, true, true},
        {"the pool, under water", {576, 200, -64}, -3, true, true},
        // Clip brushes: open to a point, closed to players
        {"yard B, filled by a clip brush", {900, 400, 100}, ContentsEmpty, false, false},
        {"window A", {776, 144, 88}, ContentsEmpty, false, false},
        {"window B", {776, 368, 88}, ContentsEmpty, false, false},
        {"under the clip roof", {900, 128, 250}, ContentsEmpty, false, false},
        // The crawl space, 48 high
        {"the crawl space, standing height", {320, -288, 36}, ContentsEmpty, false, false},
        {"the crawl space, ducking height", {320, -288, 18}, ContentsEmpty, false, true},
        // Brush entities: solid ones keep players out, passable ones do not
        {"in the doorway the func_door closes", {-248, -128, 64}, ContentsEmpty, false, false},
        {"standing on top of the func_wall's height", {0, -392, 40}, ContentsEmpty, false, false},
        {"in the trigger_teleport", {-144, 416, 48}, ContentsEmpty, true, true},
        // Solid
        {"inside wall M", {0, 0, 100}, ContentsSolid, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ModelPointContents(*map, 0, HullPoint, c.origin), c.pointContents);
        EXPECT_EQ(server.engine.PlayerFits(c.origin, false), c.standing);
        EXPECT_EQ(server.engine.PlayerFits(c.origin, true), c.ducking);
    }
}

// The compilers mark a box hull they left empty with the clipnode count, one past the table, as
// they do for non-solid brush entities; the engines load such a map. Here the ladder's (model 2).
TEST_F(TowerTest, AnEmptyHullMarkedAsTheCompilersMarkItLoadsAndIsOpen) {
    std::vector<std::uint8_t> bytes = FileBytes(MapsDir + "/zek_tower.bsp");
    auto lump = [&](int index, int field) {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(bytes[4 + 8 * index + 4 * field + i]) << (8 * i);
        return static_cast<std::size_t>(value);
    };
    const std::size_t ladder = lump(14, 0) + 64 * 2;
    const auto clipnodes = static_cast<std::int32_t>(lump(9, 1) / 8);
    for (int hull = HullStanding; hull < HullCount; ++hull) PutInt32(bytes, ladder + 36 + 4 * hull, clipnodes);
    std::string error;
    std::optional<BspMap> read = ReadBsp(bytes, "tower.bsp", error);
    ASSERT_TRUE(read) << error;
    for (int hull = HullStanding; hull < HullCount; ++hull) EXPECT_EQ(read->models[2].headnode[hull], ContentsEmpty);
    Play(std::make_shared<const BspMap>(std::move(*read)));
    ASSERT_NE(Entity("func_ladder"), nullptr);
    // Open all through in its own hulls; a standing box goes through the ladder to the ledge.
    const HullTrace own = TraceModel(*map, 2, HullStanding, {100, 448, 64}, {200, 448, 64});
    EXPECT_EQ(own.fraction, 1.0f);
    EXPECT_FALSE(own.startSolid);
    EXPECT_EQ(ModelPointContents(*map, 2, HullDucking, {152, 448, 64}), ContentsEmpty);
    const vec3_t start{100, 448, 64}, end{200, 448, 64};
    TraceResult trace{};
    server.engine.Functions().known.pfnTraceHull(&start.x, &end.x, 0, HullStanding, nullptr, &trace);
    EXPECT_EQ(ClassOf(trace.pHit), "worldspawn");
    EXPECT_NEAR(trace.vecEndPos.x, 160 - 16 - Short, 1e-3f);
}

TEST_F(TowerTest, TracesMeetTheWorldAndOnlyTheBrushEntitiesTheGameMakesSolid) {
    PlayTower();
    struct Case {
        const char *what;
        int hull;
        vec3_t start, end;
        const char *hit;  // nullptr: the trace reaches its end
        int axis;         // where it stops: this coordinate of the end point
        float stop;
        bool startSolid;
    };
    const Case cases[] = {
        // Line traces pass through clip brushes and passable brush entities
        {"a line through window A into yard A", HullPoint, {700, 144, 88}, {900, 144, 88}, nullptr, 0, 0, false},
        {"a line into the func_ladder", HullPoint, {100, 448, 64}, {155, 448, 64}, nullptr, 0, 0, false},
        {"a line through the func_ladder to the ledge behind it", HullPoint, {100, 448, 64}, {200, 448, 64},
         "worldspawn", 0, 160 - Short, false},
        {"a line through the trigger_teleport", HullPoint, {-230, 416, 48}, {-50, 416, 48}, nullptr, 0, 0, false},
        // ... and stop at the solid ones
        {"a line to the func_door", HullPoint, {-300, -128, 64}, {-200, -128, 64}, "func_door", 0, -256 - Short, false},
        {"a line from inside the func_wall stops at the world's wall", HullPoint, {0, -392, 24}, {0, -600, 24},
         "func_wall", 1, -512 + Short, true},
        // A standing player's box meets the clip brushes and the crawl space's roof; a ducking one
        // crawls through
        {"standing, into window A", HullStanding, {700, 144, 88}, {900, 144, 88}, "worldspawn", 0, 752 - Short, false},
        {"standing, into the crawl space", HullStanding, {200, -288, 36}, {450, -288, 36}, "worldspawn", 0,
         240 - Short, false},
        {"ducking, through the crawl space", HullDucking, {200, -288, 20}, {450, -288, 20}, nullptr, 0, 0, false},
        {"standing, into the func_door", HullStanding, {-400, -128, 64}, {-200, -128, 64}, "func_door", 0,
         -272 - Short, false},
        {"standing, through the trigger_teleport", HullStanding, {-200, 416, 48}, {-50, 416, 48}, nullptr, 0, 0, false},
        {"large, into the hall's floor", HullLarge, {-500, 0, 100}, {-500, 0, 0}, "worldspawn", 2, 32 + Short, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TraceResult trace{};
        server.engine.Functions().known.pfnTraceHull(&c.start.x, &c.end.x, 1, c.hull, nullptr, &trace);
        EXPECT_EQ(static_cast<bool>(trace.fStartSolid), c.startSolid);
        EXPECT_FALSE(trace.fAllSolid);
        if (!c.hit) {
            EXPECT_EQ(trace.flFraction, 1.0f) << ClassOf(trace.pHit);
            EXPECT_EQ(trace.pHit, nullptr);
            continue;
        }
        EXPECT_EQ(ClassOf(trace.pHit), c.hit);
        const float at = c.axis == 0 ? trace.vecEndPos.x : c.axis == 1 ? trace.vecEndPos.y : trace.vecEndPos.z;
        EXPECT_NEAR(at, c.stop, 1e-3f);
        if (c.hull == HullPoint) {
            // The same answer through pfnTraceLine.
            TraceResult line{};
            server.engine.Functions().known.pfnTraceLine(&c.start.x, &c.end.x, 1, nullptr, &line);
            EXPECT_EQ(line.flFraction, trace.flFraction);
            EXPECT_EQ(line.pHit, trace.pHit);
        }
    }
}

TEST_F(TowerTest, TheGameSpawnsEachBrushClassSolidOrPassable) {
    PlayTower();
    struct Case {
        const char *className;
        int solid;
        int model;
        const char *target, *targetname;
    };
    const Case cases[] = {
        {"func_door", SolidBsp, 1, "", ""},
        {"func_ladder", SolidNot, 2, "", ""},
        {"trigger_teleport", SolidTrigger, 3, "tower_balcony", ""},
        {"func_wall", SolidBsp, 4, "", ""},
        {"info_teleport_destination", SolidNot, -1, "", "tower_balcony"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.className);
        const edict_t *entity = Entity(c.className);
        ASSERT_NE(entity, nullptr);
        EXPECT_EQ(entity->v.solid, c.solid);
        // Passable ones keep their models: a ladder, water or a teleport is still a place.
        EXPECT_EQ(server.engine.BrushModelOf(entity), c.model);
        EXPECT_STREQ(server.engine.String(entity->v.target), c.target);
        EXPECT_STREQ(server.engine.String(entity->v.targetname), c.targetname);
    }
    // The door's "angle" "-1" (it moves up) is zeroed: the brush stays where it was compiled.
    const edict_t *door = Entity("func_door");
    EXPECT_EQ(door->v.angles.x, 0.0f);
    EXPECT_EQ(door->v.angles.y, 0.0f);
}

TEST_F(TowerTest, EachClassIsSolidAndTurnedAsTheGameMakesIt) {
    struct Case {
        const char *keys;  // of one brush entity with model *4 (zek_tower's func_wall)
        const char *className;
        int solid;
        vec3_t angles;
        int flags;
    };
    const Case cases[] = {
        // "angle" as the engines read it, then kept or zeroed by the class
        {R"("classname" "func_door" "angle" "90")", "func_door", SolidBsp, {0, 0, 0}, 0},
        {R"("classname" "func_door" "angle" "-1")", "func_door", SolidBsp, {0, 0, 0}, 0},
        {R"("classname" "func_door" "angle" "-2")", "func_door", SolidBsp, {0, 0, 0}, 0},
        {R"("classname" "func_door_rotating" "angle" "90")", "func_door_rotating", SolidBsp, {0, 90, 0}, 0},
        {R"("classname" "func_door_rotating" "angle" "-1")", "func_door_rotating", SolidBsp, {-90, 0, 0}, 0},
        {R"("classname" "func_door_rotating" "angle" "-2")", "func_door_rotating", SolidBsp, {90, 0, 0}, 0},
        {R"("classname" "func_door_rotating" "angles" "10 20 30" "angle" "45")", "func_door_rotating", SolidBsp,
         {10, 45, 30}, 0},
        {R"("classname" "func_rotating" "angles" "0 30 0")", "func_rotating", SolidBsp, {0, 30, 0}, 0},
        {R"("classname" "func_train" "angles" "0 30 0")", "func_train", SolidBsp, {0, 30, 0}, 0},
        {R"("classname" "func_wall" "angles" "0 90 0")", "func_wall", SolidBsp, {0, 0, 0}, 0},
        // Passable by spawnflags or contents
        {R"("classname" "func_door" "spawnflags" "8")", "func_door", SolidNot, {0, 0, 0}, 0},
        {R"("classname" "func_door" "skin" "-3")", "func_door", SolidNot, {0, 0, 0}, 0},
        {R"("classname" "func_water" "skin" "-3")", "func_water", SolidNot, {0, 0, 0}, 0},
        {R"("classname" "func_rotating" "spawnflags" "64")", "func_rotating", SolidNot, {0, 0, 0}, 0},
        {R"("classname" "func_wall_toggle" "spawnflags" "1")", "func_wall_toggle", SolidNot, {0, 0, 0}, 0},
        {R"("classname" "func_illusionary")", "func_illusionary", SolidNot, {0, 0, 0}, 0},
        {R"("classname" "trigger_hurt")", "trigger_hurt", SolidTrigger, {0, 0, 0}, 0},
        {R"("classname" "trigger_push" "angles" "0 90 0")", "trigger_push", SolidTrigger, {0, 90, 0}, 0},
        {R"("classname" "func_friction")", "func_friction", SolidTrigger, {0, 0, 0}, 0},
        // Flags and boxes
        {R"("classname" "func_conveyor")", "func_conveyor", SolidBsp, {0, 0, 0}, FL_CONVEYOR},
        {R"("classname" "func_conveyor" "spawnflags" "1")", "func_conveyor", SolidBsp, {0, 0, 0}, 0},
        {R"("classname" "func_conveyor" "spawnflags" "2")", "func_conveyor", SolidNot, {0, 0, 0}, FL_CONVEYOR},
        {R"("classname" "func_monsterclip")", "func_monsterclip", SolidBsp, {0, 0, 0}, FL_MONSTERCLIP},
        {R"("classname" "func_pushable")", "func_pushable", SolidBbox, {0, 0, 0}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        Play(TowerWithEntities(std::string("{ \"classname\" \"worldspawn\" }\n{ \"model\" \"*4\" ") + c.keys + " }\n"));
        const edict_t *entity = Entity(c.className);
        ASSERT_NE(entity, nullptr);
        EXPECT_EQ(entity->v.solid, c.solid);
        EXPECT_EQ(entity->v.angles.x, c.angles.x);
        EXPECT_EQ(entity->v.angles.y, c.angles.y);
        EXPECT_EQ(entity->v.angles.z, c.angles.z);
        EXPECT_EQ(entity->v.flags, c.flags);
        EXPECT_EQ(server.engine.BrushModelOf(entity), 4);

        // A line trace meets it only when it is solid to lines: as the model (SOLID_BSP) or as
        // its box (a func_pushable), and a monster clip never; one that ignores monsters meets a
        // func_pushable still (MOVETYPE_PUSHSTEP). The func_wall's model spans y -400..-384 at
        // x -48..48, z 0..48.
        const vec3_t start{0, -300, 24}, end{0, -500, 24};
        TraceResult trace{}, sight{};
        server.engine.Functions().known.pfnTraceLine(&start.x, &end.x, 0, nullptr, &trace);
        server.engine.Functions().known.pfnTraceLine(&start.x, &end.x, 1, nullptr, &sight);
        const bool solidToLines = (c.solid == SolidBsp || c.solid == SolidBbox) && !(c.flags & FL_MONSTERCLIP);
        // A turned brush is met where its turned model lies; only the unturned ones are checked here.
        if (c.angles.x == 0 && c.angles.y == 0 && c.angles.z == 0) {
            EXPECT_EQ(trace.pHit == entity, solidToLines);
            EXPECT_EQ(sight.pHit == entity, solidToLines);
            if (solidToLines) {
                // A func_pushable's box is the model's bounds as the engine loaded them, a unit
                // larger than the brush all round.
                EXPECT_NEAR(trace.vecEndPos.y, (c.solid == SolidBbox ? -383 : -384) + Short, 1e-3f);
            }
        }
    }
}

// Where the game's spawn functions leave a brush entity, and what traces meet there. Model *1 is
// zek_tower's func_door: x -256..-240, y -192..-64, z 0..128 in the file, a unit more all round
// as the engine loads it (size 18 130 130). Doors and plats travel their size less 2 (that unit
// each side), less their lip; a train is centred on its first corner when the server activates.
TEST_F(TowerTest, BrushEntitiesStartWhereTheGamePutsThem) {
    struct Case {
        const char *keys;   // of the block with model *1
        const char *extra;  // more blocks
        const char *className;
        int solid;           // -1: the game has no such class, nothing spawns
        vec3_t origin, angles;
        bool shutsDoorway;   // a line through the doorway at z 64 meets it
        int entities;        // besides the client slots: the game's own five, the brush, and these blocks
    };
    const Case cases[] = {
        // func_door: spawnflag 1 moves it open along its direction, by its size less 2 less its lip
        {R"("classname" "func_door" "angle" "-1" "lip" "8")", "", "func_door", SolidBsp, {0, 0, 0}, {0, 0, 0}, true, 6},
        {R"("classname" "func_door" "angle" "-1" "lip" "8" "spawnflags" "1")", "", "func_door", SolidBsp, {0, 0, 120},
         {0, 0, 0}, false, 6},
        {R"("classname" "func_door" "angles" "0 -2 0" "spawnflags" "1")", "", "func_door", SolidBsp, {0, 0, -128},
         {0, 0, 0}, false, 6},
        {R"("classname" "func_door" "angle" "90" "lip" "-4" "spawnflags" "1")", "", "func_door", SolidBsp,
         {0, 132, 0}, {0, 0, 0}, false, 6},
        // func_door_rotating: spawnflag 1 turns it by "distance" about y, or z (64), or x (128),
        // backwards with spawnflag 2; about the map's origin, which takes it out of the doorway
        {R"("classname" "func_door_rotating" "distance" "90" "spawnflags" "1")", "", "func_door_rotating", SolidBsp,
         {0, 0, 0}, {0, 90, 0}, false, 6},
        {R"("classname" "func_door_rotating" "distance" "90" "spawnflags" "3")", "", "func_door_rotating", SolidBsp,
         {0, 0, 0}, {0, -90, 0}, false, 6},
        {R"("classname" "func_door_rotating" "angles" "0 30 0" "distance" "45" "spawnflags" "65")", "",
         "func_door_rotating", SolidBsp, {0, 0, 0}, {0, 30, 45}, false, 6},
        {R"("classname" "func_door_rotating" "distance" "90" "spawnflags" "129")", "", "func_door_rotating", SolidBsp,
         {0, 0, 0}, {90, 0, 0}, false, 6},
        {R"("classname" "func_door_rotating" "distance" "90")", "", "func_door_rotating", SolidBsp, {0, 0, 0},
         {0, 0, 0}, true, 6},
        // momentary_door: solid whatever its flags and skin
        {R"("classname" "momentary_door" "spawnflags" "8")", "", "momentary_door", SolidBsp, {0, 0, 0}, {0, 0, 0}, true, 6},
        {R"("classname" "momentary_door" "skin" "-3")", "", "momentary_door", SolidBsp, {0, 0, 0}, {0, 0, 0}, true, 6},
        // func_water is a door: solid with skin 0, water with a skin
        {R"("classname" "func_water")", "", "func_water", SolidBsp, {0, 0, 0}, {0, 0, 0}, true, 6},
        {R"("classname" "func_water" "skin" "-3")", "", "func_water", SolidNot, {0, 0, 0}, {0, 0, 0}, false, 6},
        // func_plat: at its bottom (its "height" down, or its size less 8) unless a button names
        // it; its trigger comes with it unless it toggles (spawnflag 1)
        {R"("classname" "func_plat")", "", "func_plat", SolidBsp, {0, 0, -122}, {0, 0, 0}, false, 7},
        {R"("classname" "func_plat" "height" "40")", "", "func_plat", SolidBsp, {0, 0, -40}, {0, 0, 0}, true, 7},
        {R"("classname" "func_plat" "targetname" "lift")", "", "func_plat", SolidBsp, {0, 0, 0}, {0, 0, 0}, true, 7},
        {R"("classname" "func_plat" "spawnflags" "1")", "", "func_plat", SolidBsp, {0, 0, -122}, {0, 0, 0}, false, 6},
        // func_train: centred on the first corner its target names, once the server activates
        {R"("classname" "func_train" "target" "c1")",
         R"({ "classname" "path_corner" "targetname" "c1" "target" "c2" "origin" "100 200 300" })", "func_train",
         SolidBsp, {348, 328, 236}, {0, 0, 0}, false, 7},
        {R"("classname" "func_train" "target" "nowhere")",
         R"({ "classname" "path_corner" "targetname" "c1" "origin" "100 200 300" })", "func_train", SolidBsp,
         {0, 0, 0}, {0, 0, 0}, true, 7},
        // Another game's func_ class has no spawn function here: freed, nothing meets it
        {R"("classname" "func_buyzone")", "", "func_buyzone", -1, {0, 0, 0}, {0, 0, 0}, false, 5},
        {R"("classname" "func_vip_safetyzone")", "", "func_vip_safetyzone", -1, {0, 0, 0}, {0, 0, 0}, false, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        Play(TowerWithEntities(std::string("{ \"classname\" \"worldspawn\" }\n{ \"model\" \"*1\" ") + c.keys + " }\n" +
                               c.extra + "\n"));
        const edict_t *entity = Entity(c.className);
        int entities = 0;
        for (int number = server.engine.MaxPlayers() + 1; number < SimEngine::MaxEntities; ++number) {
            entities += !server.engine.Edict(number)->free;
        }
        EXPECT_EQ(entities, c.entities);
        if (c.solid < 0) {
            EXPECT_EQ(entity, nullptr);
        } else {
            ASSERT_NE(entity, nullptr);
            EXPECT_EQ(entity->v.solid, c.solid);
            EXPECT_NEAR(entity->v.origin.x, c.origin.x, 1e-3f);
            EXPECT_NEAR(entity->v.origin.y, c.origin.y, 1e-3f);
            EXPECT_NEAR(entity->v.origin.z, c.origin.z, 1e-3f);
            EXPECT_EQ(entity->v.angles.x, c.angles.x);
            EXPECT_EQ(entity->v.angles.y, c.angles.y);
            EXPECT_EQ(entity->v.angles.z, c.angles.z);
        }
        const vec3_t start{-300, -128, 64}, end{-200, -128, 64};
        TraceResult trace{};
        server.engine.Functions().known.pfnTraceLine(&start.x, &end.x, 1, nullptr, &trace);
        EXPECT_EQ(entity && trace.pHit == entity, c.shutsDoorway) << ClassOf(trace.pHit);
    }
}

// A turned brush entity lies where the game's SetObjectCollisionBox puts it: within a cube of its
// model's largest bound about its origin, not within the radius of its corners. So a line that
// passes through a corner the turn carries beyond that cube meets nothing, as in the engines,
// whose traces skip an entity whose box the line's does not touch.
TEST_F(TowerTest, ATurnedBrushEntityLiesWithinTheCubeOfItsLargestBound) {
    BspEntity door = MapEntity("func_door_rotating", {0, 0, 0});
    door.keys.push_back({"angles", "0 45 0"});
    door.angles = {0, 45, 0};  // as the map's reader takes the key
    // A square 200 across, turned 45 degrees about the origin: a diamond whose corners reach 141
    // out along the axes, while its largest bound is 100 (101 once the engine spreads it by a unit).
    Play(std::make_shared<const BspMap>(
        BuildBoxMap("turned.bsp", {{{-512, -512, -16}, {512, 512, 0}}}, {}, {{door, {{{-100, -100, 0}, {100, 100, 64}}}}})));
    struct Case {
        const char *what;
        float x;
        bool meets;
    };
    const Case cases[] = {
        {"through the diamond, inside the cube", 90, true},
        {"through the corner beyond the cube (and the unit the engines add)", 110, false},
        {"beyond the corner", 150, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const float sign : {1.0f, -1.0f}) {
            const float x = sign * c.x;
            const TraceResult across = server.engine.TraceLine({x, -300, 32}, {x, 300, 32}, 1, nullptr);
            const TraceResult along = server.engine.TraceLine({-300, x, 32}, {300, x, 32}, 1, nullptr);
            EXPECT_EQ(across.flFraction < 1.0f, c.meets) << x;
            EXPECT_EQ(along.flFraction < 1.0f, c.meets) << x;
        }
    }
}

// pfnPointContents takes the contents of a brush entity that nothing meets from its skin, where hull
// 0 of its model holds the point: moved by its origin, never turned, and only for a skin below -1
// (the engine links no other non-solid entity). zek_tower's func_wall model (*4: x -48..48,
// y -400..-384, z 0..48), moved to the pool (water, -3) or left dry.
TEST_F(TowerTest, PointContentsOfBrushEntitiesAsTheEngineLinksThem) {
    struct Case {
        const char *keys;
        vec3_t point;
        int contents;
    };
    const Case cases[] = {
        {R"("classname" "func_water" "skin" "-4" "origin" "576 592 -88")", {576, 200, -64}, -4},
        {R"("classname" "func_illusionary" "skin" "-1" "origin" "576 592 -88")", {576, 200, -64}, ContentsWater},
        {R"("classname" "func_illusionary" "skin" "-1")", {40, -392, 24}, ContentsEmpty},
        // The game makes a ladder's skin its contents; the model is read unturned.
        {R"("classname" "func_ladder")", {40, -392, 24}, ContentsLadder},
        {R"("classname" "func_ladder" "angles" "0 90 0")", {40, -392, 24}, ContentsLadder},
        {R"("classname" "func_ladder" "angles" "0 90 0")", {392, 40, 24}, ContentsEmpty},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        Play(TowerWithEntities(std::string("{ \"classname\" \"worldspawn\" }\n{ \"model\" \"*4\" ") + c.keys + " }\n"));
        EXPECT_EQ(server.engine.Functions().known.pfnPointContents(&c.point.x), c.contents);
    }
}

TEST_F(TowerTest, ClassesTheGameDoesNotKnowAndBlocksWithoutOneAreNotSpawned) {
    Play(TowerWithEntities("{ \"classname\" \"worldspawn\" }\n"
                           "{ \"classname\" \"info_target\" \"origin\" \"1 2 3\" }\n"
                           "{ \"classname\" \"zek_no_such_class\" \"model\" \"*4\" }\n"
                           "{ \"origin\" \"4 5 6\" }\n"
                           "{ \"classname\" \"light\" }\n"));
    ASSERT_NE(Entity("info_target"), nullptr);
    EXPECT_NE(Entity("light"), nullptr);
    EXPECT_EQ(Entity("zek_no_such_class"), nullptr);
    int spawned = 0;
    for (int number = server.engine.MaxPlayers() + 1; number < SimEngine::MaxEntities; ++number) {
        spawned += !server.engine.Edict(number)->free;
    }
    EXPECT_EQ(spawned, 2 + 5);  // and the game's own: the sound entity and four corpse-queue bodies
    EXPECT_NE(std::find(server.engine.console.begin(), server.engine.console.end(), "Can't init zek_no_such_class\n"),
              server.engine.console.end());
    EXPECT_NE(std::find(server.engine.console.begin(), server.engine.console.end(), "No classname for entity 3\n"),
              server.engine.console.end());
    // Nothing is left of the unknown class: its model stops no trace.
    const vec3_t start{0, -300, 24}, end{0, -500, 24};
    TraceResult trace{};
    server.engine.Functions().known.pfnTraceLine(&start.x, &end.x, 0, nullptr, &trace);
    EXPECT_EQ(trace.flFraction, 1.0f);
}

TEST_F(TowerTest, AMineDoesNotStickToAConveyor) {
    struct Case {
        const char *keys;
        bool planted;
    };
    const Case cases[] = {
        {R"("classname" "func_wall")", true},
        {R"("classname" "func_conveyor")", false},
        {R"("classname" "func_conveyor" "spawnflags" "1")", true},  // only drawn moving
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        // No spawn point: the plugin lets every mine through.
        Play(TowerWithEntities(std::string("{ \"classname\" \"worldspawn\" }\n{ \"model\" \"*4\" ") + c.keys + " }\n"));
        edict_t *miner = server.Connect("miner");
        ArmWithTripmines(server.game, miner, 5);
        server.Frame();
        miner->v.origin = {0, -300, 36};
        miner->v.v_angle = AnglesToward({0, -300, 64}, {0, -384, 24});
        const std::size_t planted = server.game.planted.size();
        miner->v.button |= IN_ATTACK;
        server.Frame(0.5f);
        miner->v.button &= ~IN_ATTACK;
        EXPECT_EQ(server.game.planted.size() > planted, c.planted);
        server.Disconnect(miner);
    }
}

// The guard looks from a spawn point through the triggers it stands in, as a real server's traces
// do: a mine in plain sight is blocked, and one behind a wall is planted.
TEST_F(TowerTest, ASpawnPointInsideATriggerSeesThroughIt) {
    // The trigger_teleport's model (-176 384 0 to -112 448 96) as a trigger_multiple about the
    // spawn point; wall W1 (x -256..-240) between it and the hall.
    Play(TowerWithEntities("{ \"classname\" \"worldspawn\" }\n"
                           "{ \"classname\" \"trigger_multiple\" \"model\" \"*3\" }\n"
                           "{ \"classname\" \"info_player_deathmatch\" \"origin\" \"-144 416 36\" }\n"));
    struct Case {
        const char *what;
        vec3_t origin, aim;
        bool blocked;
    };
    const Case cases[] = {
        {"the floor before the spawn point, in plain sight", {-144, 300, 36}, {-144, 340, 0}, true},
        {"wall W1's far side, 170 units off behind the wall", {-350, 300, 36}, {-256, 300, 64}, false},
    };
    edict_t *miner = server.Connect("miner");
    ArmWithTripmines(server.game, miner, 5);
    server.Frame();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        miner->v.origin = c.origin;
        miner->v.v_angle = AnglesToward({c.origin.x, c.origin.y, c.origin.z + miner->v.view_ofs.z}, c.aim);
        const std::size_t planted = server.game.planted.size();
        miner->v.button |= IN_ATTACK;
        server.Frame(0.5f);
        const bool cleared = !(miner->v.button & IN_ATTACK);
        miner->v.button &= ~IN_ATTACK;
        EXPECT_EQ(cleared, c.blocked);
        EXPECT_EQ(server.game.planted.size() > planted, !c.blocked);
    }
}

// A box of a hull meets boxes grown by it: players in a compiled map 1/32 unit short, as the
// world; the walls of a world of boxes exactly on their faces, as its line traces.
TEST_F(TowerTest, HullTracesMeetBoxesGrownByTheHull) {
    PlayTower();
    edict_t *stander = server.Connect("stander");
    stander->v.origin = {-500, 0, 36};
    struct Case {
        const char *what;
        int hull;
        int noMonsters;
        float stop;  // x, or 0 for no hit
    };
    const Case cases[] = {
        {"a line", HullPoint, 0, -516 - Short},
        {"a standing box", HullStanding, 0, -532 - Short},
        {"a large box", HullLarge, 0, -548 - Short},
        {"a standing box, monsters ignored", HullStanding, 1, 0},
    };
    const vec3_t start{-800, 0, 36}, end{-400, 0, 36};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TraceResult trace{};
        server.engine.Functions().known.pfnTraceHull(&start.x, &end.x, c.noMonsters, c.hull, nullptr, &trace);
        if (c.stop == 0) {
            EXPECT_EQ(trace.flFraction, 1.0f);
            continue;
        }
        EXPECT_EQ(trace.pHit, stander);
        EXPECT_NEAR(trace.vecEndPos.x, c.stop, 1e-3f);
        EXPECT_EQ(trace.vecPlaneNormal.x, -1.0f);
    }

    // A world of boxes: a floor and a wall at x 300.
    server.Disconnect(stander);
    server.StartMap({.walls = {Floor, WallAt300}});
    const vec3_t from{0, 0, 100}, to{400, 0, 100};
    TraceResult trace{};
    server.engine.Functions().known.pfnTraceHull(&from.x, &to.x, 1, HullStanding, nullptr, &trace);
    EXPECT_EQ(trace.vecEndPos.x, 284.0f);
    EXPECT_EQ(trace.pHit, server.engine.Edict(0));
    EXPECT_TRUE(server.engine.PlayerFits({100, 0, StandingZ}, false));
    EXPECT_FALSE(server.engine.PlayerFits({100, 0, StandingZ - 1}, false));  // in the floor
    EXPECT_FALSE(server.engine.PlayerFits({290, 0, StandingZ}, true));       // in the wall
}

}  // namespace
