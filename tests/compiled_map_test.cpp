// Compiled GoldSrc maps in the simulated server: the reader's answers to sound and faulty files,
// traces through the maps' node trees as the engines make them (1/32 unit short of the walls the
// .map files state), and the loaded plugin's answers on those maps as their geometry says.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "host_checks.h"
#include "test_arena.h"
#include "sim/map/bsp_file.h"
#include "sim/map/bsp_trace.h"
#include "sim/server/sim_server.h"

namespace {

// The build must define ZEK_MAPS_DIR. File names are joined to it with a slash, so it names the
// directory itself.
const std::string MapsDir = ZEK_MAPS_DIR;

// Stream buffer iterators skip no whitespace, so binary data comes through byte for byte. A file
// that cannot be opened gives an empty vector and no error, which is why the test of faulty files
// asserts a size before it reads offsets from the header.
std::vector<std::uint8_t> FileBytes(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A failed load is recorded with EXPECT, because ASSERT needs a function that returns void, and
// the result is then null. Callers have to check the pointer before they use the map. The map is
// shared and const so that a test and the server's MapSpec can hold the same one.
std::shared_ptr<const BspMap> Load(const std::string &name) {
    std::string error;
    std::optional<BspMap> map = LoadBspFile(MapsDir + "/" + name + ".bsp", error);
    EXPECT_TRUE(map) << error;
    return map ? std::make_shared<const BspMap>(std::move(*map)) : nullptr;
}

// BSP files are little-endian, so the lowest byte goes first whatever the host's order. The value
// becomes unsigned before the shift, which keeps negative numbers well defined: -20 is written as
// EC FF FF FF. The position is not checked, so four bytes must exist from there on.
void PutInt32(std::vector<std::uint8_t> &bytes, std::size_t at, std::int32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
}
// Node and clipnode children are 16-bit fields, and negative ones matter: -100 is FF9C and is
// written as 9C FF.
void PutInt16(std::vector<std::uint8_t> &bytes, std::size_t at, std::int16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(value) >> 8);
}
// The bit pattern is copied, not the number converted, so NaN and infinity reach the file as they
// are. The cases on the world's bounds depend on that.
void PutFloat(std::vector<std::uint8_t> &bytes, std::size_t at, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    PutInt32(bytes, at, static_cast<std::int32_t>(bits));
}
// A copy through memcpy works at any alignment, where reading through a cast pointer would be
// undefined. It takes the host's byte order, so it matches PutInt32 on a little-endian machine.
std::int32_t GetInt32(const std::vector<std::uint8_t> &bytes, std::size_t at) {
    std::int32_t value;
    std::memcpy(&value, &bytes[at], 4);
    return value;
}
// The header is a 4-byte version followed by an offset and a length, 4 bytes each, for every lump.
// Lump 5 thus has its offset at byte 44 and its length at byte 48, which is why the patches below
// write lengths at 8 + 8 * lump.
std::size_t LumpOffset(const std::vector<std::uint8_t> &bytes, int lump) {
    return static_cast<std::size_t>(GetInt32(bytes, 4 + 8 * lump));
}

// Counts are compared with what the maps are known to hold, then one point in the open and one in
// the solid check that the world's tree is walked to the right side of its planes. The second half
// patches a map in memory to reach a spelling of the yaw that the file does not use.
TEST(BspFileTest, ReadsTheEntitiesAndTheTreesOfEveryMap) {
    struct Case {
        const char *map;
        std::size_t entities, models;
        const char *brushClass;  // the class of the entity with model *1, if any
        int deathmatchSpawns;
    };
    const Case cases[] = {
        {"e2e_room", 5, 2, "func_breakable", 2},
        {"e2e_ledge", 3, 1, nullptr, 1},
        {"zek_arena", 10, 3, "func_wall", 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.map);
        std::shared_ptr<const BspMap> map = Load(c.map);
        ASSERT_TRUE(map);
        EXPECT_EQ(map->entities.size(), c.entities);
        EXPECT_EQ(map->models.size(), c.models);
        EXPECT_EQ(map->entities.front().className, "worldspawn");
        int spawns = 0;
        const char *brush = nullptr;
        for (const BspEntity &entity : map->entities) {
            spawns += entity.className == "info_player_deathmatch";
            // The pointer reaches into the entity's own string, which lives as long as the map
            // held by this pass of the loop. Without an entity on model 1 it stays null.
            if (entity.model == 1) brush = entity.className.c_str();
        }
        EXPECT_EQ(spawns, c.deathmatchSpawns);
        if (c.brushClass) {
            ASSERT_NE(brush, nullptr);
            EXPECT_STREQ(brush, c.brushClass);
        }
        // Points well inside the first room are open, points in the floor slab solid.
        EXPECT_EQ(ModelPointContents(*map, 0, HullPoint, {-300, 300, 64}), ContentsEmpty);
        EXPECT_EQ(ModelPointContents(*map, 0, HullPoint, {-300, 300, -8}), ContentsSolid);
    }
    std::shared_ptr<const BspMap> room = Load("e2e_room");
    ASSERT_TRUE(room);
    // The index relies on the reader keeping the order of the entities in the file, with
    // worldspawn at 0.
    const BspEntity &spawn = room->entities[2];
    EXPECT_EQ(spawn.className, "info_player_deathmatch");
    EXPECT_EQ(spawn.origin.x, 0.0f);
    EXPECT_EQ(spawn.origin.y, 400.0f);
    EXPECT_EQ(spawn.origin.z, 36.0f);
    EXPECT_EQ(spawn.angles.y, 90.0f);

    // The short form "angle" is a yaw, as the engine reads it.
    std::vector<std::uint8_t> bytes = FileBytes(MapsDir + "/e2e_ledge.bsp");
    // The replacement is padded with three blanks to the 16 characters of the text it overwrites.
    // A different length would move or cut what follows and leave the lump table wrong.
    const std::string from = "\"angles\" \"0 0 0\"", to = "\"angle\" \"270\"   ";
    const std::string text(bytes.begin(), bytes.end());
    // The whole file is searched as text and the first match is overwritten. In this map that is
    // the spawn point, entity 1.
    std::copy(to.begin(), to.end(), bytes.begin() + static_cast<std::ptrdiff_t>(text.find(from)));
    std::string error;
    const std::optional<BspMap> ledge = ReadBsp(bytes, "ledge.bsp", error);
    ASSERT_TRUE(ledge) << error;
    EXPECT_EQ(ledge->entities[1].angles.x, 0.0f);
    EXPECT_EQ(ledge->entities[1].angles.y, 270.0f);
}

// Each case breaks one thing in a sound map and expects the exact message, so the numbers in the
// messages are tied to e2e_ledge as compiled: 7064 bytes, 12 nodes, 7 leaves, 39 planes, 35
// clipnodes. Compiling that map again with other geometry means updating them.
TEST(BspFileTest, AFaultyFileGivesOneErrorNamingTheFileAndTheFault) {
    const std::vector<std::uint8_t> sound = FileBytes(MapsDir + "/e2e_ledge.bsp");
    // An unreadable map would give an empty vector, and the header reads that follow would go past
    // its end.
    ASSERT_GT(sound.size(), 1000u);
    const std::size_t nodes = LumpOffset(sound, 5), models = LumpOffset(sound, 14), entities = LumpOffset(sound, 0);
    // Byte 8 holds the length of lump 0, right after its offset at byte 4.
    const std::size_t entitiesLength = static_cast<std::size_t>(GetInt32(sound, 8));
    using Patch = void (*)(std::vector<std::uint8_t> &, std::size_t, std::size_t, std::size_t, std::size_t);
    struct Case {
        const char *name;
        // Called with the bytes, then the offsets of the nodes, the models and the entities, then
        // the length of the entities lump. The lambdas capture nothing, so they convert to this
        // plain function pointer.
        Patch patch;
        const char *error;  // what follows "<file>: "
    };
    // Patches address fields inside records. A node is 24 bytes with its plane at 0 and its
    // children at 4 and 6; a clipnode is 8 bytes with its children at 4 and 6. A model has its
    // mins at 0, maxs at 12 and headnodes from 36, so m + 20 is the top of the world. A negative
    // child c names leaf -1 - c: -100 becomes leaf 99. A face lists its first surface edge at 4,
    // and four edges from 334 end at 337, past the last index, 335.
    const Case cases[] = {
        // The header
        {"empty", [](auto &b, auto, auto, auto, auto) { b.clear(); },
         "0 bytes, too short for the header of a map (124 bytes)"},
        {"cut inside the header", [](auto &b, auto, auto, auto, auto) { b.resize(100); },
         "100 bytes, too short for the header of a map (124 bytes)"},
        {"a version past GoldSrc's", [](auto &b, auto, auto, auto, auto) { PutInt32(b, 0, 31); },
         "version 31, not a GoldSrc map (version 30 or 29)"},
        {"a version before Quake's", [](auto &b, auto, auto, auto, auto) { PutInt32(b, 0, 28); },
         "version 28, not a GoldSrc map (version 30 or 29)"},
        {"Quake's version", [](auto &b, auto, auto, auto, auto) { PutInt32(b, 0, 0x50534249); },
         "version 1347633737, not a GoldSrc map (version 30 or 29)"},
        // Lumps
        {"cut short", [](auto &b, auto, auto, auto, auto) { b.resize(5000); },
         "lump 0 (entities) runs past the end of the file: offset 6772, length 244, file 5000 bytes"},
        {"a lump past the end", [](auto &b, auto, auto, auto, auto) { PutInt32(b, 8 + 8 * 5, 7064); },
         "lump 5 (nodes) runs past the end of the file: offset 2252, length 7064, file 7064 bytes"},
        {"a negative offset", [](auto &b, auto, auto, auto, auto) { PutInt32(b, 4 + 8 * 1, -20); },
         "lump 1 (planes) has offset -20 and length 780"},
        {"a lump of part records", [](auto &b, auto, auto, auto, auto) { PutInt32(b, 8 + 8 * 5, 287); },
         "lump 5 (nodes) is 287 bytes long, not a whole number of 24-byte records"},
        // Indexes
        {"a node index out of range", [](auto &b, auto n, auto, auto, auto) { PutInt16(b, n + 4, 99); },
         "node 0 has child node 99, but the map has 12 nodes"},
        {"a node that loops", [](auto &b, auto n, auto, auto, auto) { PutInt16(b, n + 24 + 6, 0); },
         "node 1 has child node 0, which does not come after it"},
        {"a node below two nodes", [](auto &b, auto n, auto, auto, auto) { PutInt16(b, n + 2 * 24 + 6, 3); },
         "node 2 has child node 3, which is below another node"},
        {"a leaf index out of range", [](auto &b, auto n, auto, auto, auto) { PutInt16(b, n + 4, -100); },
         "node 0 has child leaf 99, but the map has 7 leaves"},
        {"a plane index out of range", [](auto &b, auto n, auto, auto, auto) { PutInt32(b, n, 39); },
         "node 0 names plane 39, but the map has 39 planes"},
        {"a model's headnode out of range", [](auto &b, auto, auto m, auto, auto) { PutInt32(b, m + 36, 12); },
         "model 0 has headnode 12, but the map has 12 nodes"},
        // The clipnodes of hulls 1 to 3: a graph whose shared subtrees may come in any order, but
        // without loops
        {"a clipnode's child out of range", [](auto &b, auto, auto, auto, auto) { PutInt16(b, LumpOffset(b, 9) + 4, 99); },
         "clipnode 0 has child clipnode 99, but the map has 35 clipnodes"},
        {"a clipnode's plane out of range", [](auto &b, auto, auto, auto, auto) { PutInt32(b, LumpOffset(b, 9), 39); },
         "clipnode 0 names plane 39, but the map has 39 planes"},
        {"clipnodes in a loop", [](auto &b, auto, auto, auto, auto) { PutInt16(b, LumpOffset(b, 9) + 8 + 4, 0); },
         "clipnode 0 lies on a loop of clipnodes"},
        // (The clipnode count itself marks an empty hull, as the compilers write it: that loads.)
        {"a model's hull headnode out of range", [](auto &b, auto, auto m, auto, auto) { PutInt32(b, m + 40, 36); },
         "model 0 has hull 1 headnode 36, but the map has 35 clipnodes"},
        // Faces and their edges, which the engines refuse or crash on when they name what the map lacks
        {"a surface edge past the edges", [](auto &b, auto, auto, auto, auto) { PutInt32(b, LumpOffset(b, 13), 1000000); },
         "surface edge 0 names edge 1000000, but the map has 169 edges"},
        {"a surface edge of the lowest index",
         [](auto &b, auto, auto, auto, auto) { PutInt32(b, LumpOffset(b, 13) + 4, INT32_MIN); },
         "surface edge 1 names edge -2147483648, but the map has 169 edges"},
        {"a face's plane out of range", [](auto &b, auto, auto, auto, auto) { PutInt16(b, LumpOffset(b, 7), 39); },
         "face 0 names plane 39, but the map has 39 planes"},
        {"a face's surface edges past the end",
         [](auto &b, auto, auto, auto, auto) { PutInt32(b, LumpOffset(b, 7) + 4, 334); },
         "face 0 names surface edges 334 to 337, but the map has 336 surface edges"},
        // The world's bounds: the engines' coordinate range, and numbers
        {"the world past the engines' range", [](auto &b, auto, auto m, auto, auto) { PutFloat(b, m, -1e20f); },
         "model 0 (the world) has bounds beyond -65536 to 65536 on the x axis"},
        {"the world just past the range", [](auto &b, auto, auto m, auto, auto) { PutFloat(b, m + 20, 65537.0f); },
         "model 0 (the world) has bounds beyond -65536 to 65536 on the z axis"},
        {"the world's bounds not a number",
         [](auto &b, auto, auto m, auto, auto) { PutFloat(b, m + 4, std::numeric_limits<float>::quiet_NaN()); },
         "model 0 (the world) has bounds that are not finite on the y axis"},
        {"the world's bounds infinite",
         [](auto &b, auto, auto m, auto, auto) { PutFloat(b, m + 12, std::numeric_limits<float>::infinity()); },
         "model 0 (the world) has bounds that are not finite on the x axis"},
        // The entities
        {"an entities lump without its closing brace",
         [](auto &b, auto, auto, auto e, auto length) {
             // The condition tests i and then lowers it, so the body runs from the lump's last
             // byte down to its first without the unsigned index passing below e. Going backwards
             // finds the brace of the last entity; blanking an earlier one would put the fault in
             // another entity.
             for (std::size_t i = e + length; i-- > e;) {
                 if (b[i] == '}') {
                     b[i] = ' ';
                     break;
                 }
             }
         },
         "entities: entity 2 has no closing brace"},
        {"an entity without its opening brace", [](auto &b, auto, auto, auto e, auto) { b[e] = ' '; },
         "entities: entity 0: found \"compiler\" where { was expected"},
        {"a key without a value",
         [](auto &b, auto, auto, auto e, auto length) {
             // The last value's closing quote and the rest become blanks: a key, then the brace.
             std::size_t i = e + length;
             while (b[--i] != '"') b[i] = ' ';
             // The loop above stopped on the closing quote of the last value, having blanked the
             // brace and whatever else came after it. This removes the quote too.
             b[i] = ' ';
             while (b[--i] != '"') b[i] = ' ';
             // Now i is at the value's opening quote. With it gone, the key "classname" is the
             // last text left in the lump.
             b[i] = ' ';
             // The closing brace was blanked with the tail, so one is put back inside that blank
             // stretch. Without it the fault would be the missing brace, not the missing value.
             b[e + length - 3] = '}';
         },
         "entities: entity 2: key \"classname\" has no value"},
        {"a model index out of range, written across lines",
         [](auto &b, auto, auto, auto e, auto length) {
             // Both texts are 16 characters long, so the lump's length still holds. The newline
             // inside the value has to come out as \x0a in the message, which keeps the error on
             // one line.
             const std::string from = "\"angles\" \"0 0 0\"", to = "\"model\" \"*9\n0 0\"";
             // The string covers just the entities lump, so the position found is relative to e
             // and e is added back when writing.
             const std::string text(b.begin() + static_cast<std::ptrdiff_t>(e), b.begin() + static_cast<std::ptrdiff_t>(e + length));
             std::copy(to.begin(), to.end(), b.begin() + static_cast<std::ptrdiff_t>(e + text.find(from)));
         },
         "entities: entity 1 (info_player_deathmatch) names model *9\\x0a0 0, but the map has 1 models"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps one patch from showing up in the next.
        std::vector<std::uint8_t> bytes = sound;
        // The offsets come from the sound file, so they stay right even for cases that change the
        // lump table. Cases on clipnodes, faces and surface edges look up their lump in their own
        // copy first.
        c.patch(bytes, nodes, models, entities, entitiesLength);
        std::string error;
        const std::optional<BspMap> map = ReadBsp(bytes, "maps/faulty.bsp", error);
        EXPECT_FALSE(map);
        // Comparing the whole string proves that the reader reports a single fault and stops
        // there, with the name it was given in front.
        EXPECT_EQ(error, std::string("maps/faulty.bsp: ") + c.error);
    }
    std::string error;
    // A missing file fails before any header is read, and the message carries the full path in
    // place of the map's name.
    EXPECT_FALSE(LoadBspFile(MapsDir + "/no_such_map.bsp", error));
    EXPECT_EQ(error, MapsDir + "/no_such_map.bsp: cannot be read");
}

// The server on a compiled map, with one player armed with tripmines.
class CompiledMapTest : public ::testing::Test {
protected:
    // A fatal failure here makes googletest skip the test body, so no test runs against a server
    // that did not start.
    void SetUp() override { ASSERT_TRUE(server.Start()) << server.failure(); }
    void TearDown() override { ExpectNoHostFaults(server); }

    // Starts the named map on the running server, and may be called again in one test to change
    // maps. The ASSERT leaves this function alone, not the test that called it.
    void Play(const std::string &name) {
        map = Load(name);
        ASSERT_TRUE(map);
        MapSpec compiled;
        compiled.compiled = map;
        server.StartMap(compiled);
    }

    // Searches from the start of the entity list, so it gives the first match. When nothing
    // matches, the answer is entity 0, the world, and not null, as the engine's own search does;
    // tests for absence compare with Edict(0).
    edict_t *Entity(const char *className) {
        return server.engine.Functions().known.pfnFindEntityByString(nullptr, "classname", className);
    }

    SimServer server;
    // A reference into the server, so it has to be declared after it.
    SimGame &game = server.game;
    std::shared_ptr<const BspMap> map;
};

// Runs straight and slanted lines against faces whose positions are known from the .map sources.
// Checked are the distance kept from the face, its normal, the entity hit, and that the end point
// and the fraction agree.
TEST_F(CompiledMapTest, TracesStopOneThirtySecondShortOfTheWallsTheMapStates) {
    constexpr float Short = 1.0f / 32;
    struct Case {
        const char *map;
        const char *what;
        vec3_t start, end;
        vec3_t normal;       // of the face the .map file states
        // With the normal along one axis, this single number fixes the plane: normal {-1, 0, 0}
        // and face 512 is the plane x = 512, looking west.
        float face;          // its coordinate along the normal's axis
        const char *hit;     // the entity hit: "worldspawn" for the world
        // Passed on to the trace. A value of 1 leaves out players and monsters but not brush
        // entities, so the crate and the func_wall are hit either way.
        int noMonsters;
    };
    const Case cases[] = {
        // e2e_room: the outer walls, floor and ceiling, the dividing wall and the crate
        {"e2e_room", "east wall", {0, 300, 100}, {600, 300, 100}, {-1, 0, 0}, 512, "worldspawn", 0},
        {"e2e_room", "west wall", {0, 300, 100}, {-700, 300, 100}, {1, 0, 0}, -512, "worldspawn", 1},
        {"e2e_room", "floor", {100, 300, 100}, {100, 300, -100}, {0, 0, 1}, 0, "worldspawn", 1},
        {"e2e_room", "ceiling", {100, 300, 100}, {100, 300, 300}, {0, 0, -1}, 192, "worldspawn", 0},
        {"e2e_room", "dividing wall, north face", {0, 300, 50}, {0, -300, 50}, {0, 1, 0}, 16, "worldspawn", 0},
        {"e2e_room", "dividing wall, south face", {-100, -300, 50}, {-100, 300, 50}, {0, -1, 0}, -16, "worldspawn", 1},
        {"e2e_room", "dividing wall, east end", {400, 0, 50}, {0, 0, 50}, {1, 0, 0}, 256, "worldspawn", 0},
        {"e2e_room", "crate top", {420, -460, 100}, {420, -460, 0}, {0, 0, 1}, 40, "func_breakable", 1},
        {"e2e_room", "crate north face", {420, -300, 20}, {420, -600, 20}, {0, 1, 0}, -440, "func_breakable", 0},
        {"e2e_room", "slanted line to the crate's west face", {300, -400, 30}, {500, -500, 10}, {-1, 0, 0}, 400,
         "func_breakable", 0},
        // e2e_ledge: the slab in the air
        {"e2e_ledge", "slab's west face", {200, 0, 110}, {504, 0, 100}, {-1, 0, 0}, 340, "worldspawn", 1},
        {"e2e_ledge", "slab's underside", {350, 0, 36}, {350, 0, 150}, {0, 0, -1}, 96, "worldspawn", 0},
        {"e2e_ledge", "slab's top", {350, 100, 150}, {350, 100, 0}, {0, 0, 1}, 120, "worldspawn", 1},
        // zek_arena: the platform, the pillar, the slab before a wall, the func_wall
        {"zek_arena", "platform top", {-600, 320, 132}, {-600, 320, 4}, {0, 0, 1}, 96, "worldspawn", 1},
        {"zek_arena", "pillar's south face", {288, 100, 64}, {288, 300, 64}, {0, -1, 0}, 192, "worldspawn", 0},
        {"zek_arena", "slab's west face", {500, -256, 96}, {700, -256, 96}, {-1, 0, 0}, 560, "worldspawn", 0},
        {"zek_arena", "func_wall's north face", {-384, -100, 24}, {-384, -400, 24}, {0, 1, 0}, -304, "func_wall", 1},
        {"zek_arena", "func_wall's top", {-400, -312, 100}, {-400, -312, 0}, {0, 0, 1}, 48, "func_wall", 0},
        {"zek_arena", "crate's west face", {600, 400, 24}, {700, 400, 24}, {-1, 0, 0}, 640, "func_breakable", 0},
    };
    std::string playing;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.map) + ": " + c.what);
        // Rows of one map stand together, so each map is started once and not for every line
        // traced.
        if (playing != c.map) {
            Play(c.map);
            playing = c.map;
        }
        TraceResult trace{};
        // The engine's interface takes points as pointers to three floats, so the address of x
        // stands for the whole vector.
        server.engine.Functions().known.pfnTraceLine(&c.start.x, &c.end.x, c.noMonsters, nullptr, &trace);
        ASSERT_LT(trace.flFraction, 1.0f);
        EXPECT_FALSE(trace.fStartSolid);
        EXPECT_EQ(trace.vecPlaneNormal.x, c.normal.x);
        EXPECT_EQ(trace.vecPlaneNormal.y, c.normal.y);
        EXPECT_EQ(trace.vecPlaneNormal.z, c.normal.z);
        // Checked before the hit entity's class name is read through the pointer.
        ASSERT_NE(trace.pHit, nullptr);
        EXPECT_STREQ(server.engine.String(trace.pHit->v.classname), c.hit);
        // Stopped short of the face along its normal, within the float rounding of the end point.
        const float along = trace.vecEndPos.x * c.normal.x + trace.vecEndPos.y * c.normal.y + trace.vecEndPos.z * c.normal.z;
        // The sum of the normal's components is its sign, as two of them are 0. For the east wall
        // the trace ends at x 511.96875, so along is -511.96875 and faceAlong is -512, a
        // difference of 1/32. The west wall gives -511.96875 against -512 as well. A positive
        // difference means the end lies on the open side.
        const float faceAlong = c.face * (c.normal.x + c.normal.y + c.normal.z);
        // The gap is measured along the normal, not along the line. The slanted trace to the
        // crate's west face ends at x 399.96875, while its distance along the line to the face is
        // a little more than 1/32.
        EXPECT_NEAR(along - faceAlong, Short, 1e-4f);
        // The end point is start + fraction x (end - start), in world space.
        EXPECT_EQ(trace.vecEndPos.x, c.start.x + trace.flFraction * (c.end.x - c.start.x));
        // Compared exactly, so the server must work out the end point in world space with this
        // same expression. Going by way of an entity's own space and back would bring in rounding.
        EXPECT_EQ(trace.vecEndPos.y, c.start.y + trace.flFraction * (c.end.y - c.start.y));
        EXPECT_EQ(trace.vecEndPos.z, c.start.z + trace.flFraction * (c.end.z - c.start.z));
    }
}

// A line through open space has to report a fraction of exactly 1, its own end point and no
// entity. The second half puts a player in the way to show what the noMonsters argument changes.
TEST_F(CompiledMapTest, TracesThatMeetNothingReachTheirEnd) {
    Play("zek_arena");
    const vec3_t start{-300, 300, 64}, end{-300, 100, 200};
    TraceResult trace{};
    server.engine.Functions().known.pfnTraceLine(&start.x, &end.x, 0, nullptr, &trace);
    EXPECT_EQ(trace.flFraction, 1.0f);
    EXPECT_EQ(trace.vecEndPos.x, end.x);
    EXPECT_EQ(trace.vecEndPos.y, end.y);
    EXPECT_EQ(trace.vecEndPos.z, end.z);
    EXPECT_FALSE(trace.fAllSolid);
    EXPECT_TRUE(trace.fInOpen);
    EXPECT_EQ(trace.pHit, nullptr);

    // A player standing in the way stops a trace that counts monsters, 1/32 unit short of his box
    // as of the world's walls.
    edict_t *player = server.Connect("stander");
    // His box reaches 16 units to each side, so its north face is at y 216. The line at z 64
    // passes below the top of the box at 72 and stops at y 216.03125.
    player->v.origin = {-300, 200, 36};
    const vec3_t from{-300, 300, 64}, to{-300, 100, 64};
    server.engine.Functions().known.pfnTraceLine(&from.x, &to.x, 0, nullptr, &trace);
    EXPECT_EQ(trace.pHit, player);
    EXPECT_NEAR(trace.vecEndPos.y, 216.0f + 1.0f / 32, 1e-4f);
    EXPECT_EQ(trace.vecPlaneNormal.y, 1.0f);
    // The same line with noMonsters set passes through him.
    server.engine.Functions().known.pfnTraceLine(&from.x, &to.x, 1, nullptr, &trace);
    EXPECT_EQ(trace.flFraction, 1.0f);
}

// The wall's own tree never changes. A trace has to be carried into the model's space by the
// entity's origin and angles, and the normal turned back into the world's, which this checks by
// moving the entity and not the map.
TEST_F(CompiledMapTest, ABrushEntityIsTracedInItsOwnSpaceMovedAndTurned) {
    Play("zek_arena");
    edict_t *wall = Entity("func_wall");
    ASSERT_NE(wall, nullptr);
    // SOLID_BSP in the Half-Life SDK, the kind of solid that is traced through the model's tree
    // and not as a box.
    EXPECT_EQ(wall->v.solid, 4);
    // The model's bounds as the engines load them, a unit larger than the file's all round.
    EXPECT_EQ(wall->v.mins.x, -449.0f);
    // The wall's north face is at y -304 and the loaded bound one unit beyond it. Traces still
    // stop at the face, so the bounds can choose candidates but not decide the hit.
    EXPECT_EQ(wall->v.maxs.y, -303.0f);

    // Turned half round about the map's origin, the wall stands at x 320..448, y 304..320, and
    // its south face looks along -y.
    wall->v.angles = {0, 180, 0};
    // The half turn maps (x, y) to (-x, -y), so the face that was north at y -304 now looks south
    // at y 304. The line should end at y 303.96875.
    const vec3_t start{384, 100, 24}, end{384, 450, 24};
    TraceResult trace{};
    server.engine.Functions().known.pfnTraceLine(&start.x, &end.x, 1, nullptr, &trace);
    ASSERT_LT(trace.flFraction, 1.0f);
    EXPECT_EQ(trace.pHit, wall);
    // The tolerance is wider than for unturned walls, since the sine and cosine of 180 degrees in
    // floats are not exactly 0 and -1.
    EXPECT_NEAR(trace.vecEndPos.y, 304.0f - 1.0f / 32, 1e-3f);
    EXPECT_NEAR(trace.vecPlaneNormal.y, -1.0f, 1e-6f);
    EXPECT_NEAR(trace.vecPlaneNormal.x, 0.0f, 1e-6f);
    // Exact in spite of the rotation: start and end share this x, so start + fraction x 0 leaves
    // it as it was.
    EXPECT_EQ(trace.vecEndPos.x, 384.0f);
    // The line that met the wall in its first place must not find it there any more.
    const vec3_t oldStart{-384, -100, 24}, oldEnd{-384, -400, 24};
    server.engine.Functions().known.pfnTraceLine(&oldStart.x, &oldEnd.x, 1, nullptr, &trace);
    EXPECT_NE(trace.pHit, wall);

    // Moved up by 100, the wall's top is at 148; a straight-down trace keeps its x and y.
    wall->v.angles = {};
    wall->v.origin = {0, 0, 100};
    // With the top at 48 in the model's space and the origin raised by 100, the line ends at z
    // 148.03125. The fractional x and y would show a change if the end point were rounded on its
    // way through the model's space.
    const vec3_t above{-400.5f, -312.25f, 300}, below{-400.5f, -312.25f, 0};
    server.engine.Functions().known.pfnTraceLine(&above.x, &below.x, 0, nullptr, &trace);
    EXPECT_EQ(trace.pHit, wall);
    EXPECT_NEAR(trace.vecEndPos.z, 148.0f + 1.0f / 32, 1e-4f);
    EXPECT_EQ(trace.vecEndPos.x, above.x);
    EXPECT_EQ(trace.vecEndPos.y, above.y);
}

// The engine frees an entity as ED_Free does: it keeps its class name and bounds, but is free,
// passable and at the origin, and no search finds it.
TEST_F(CompiledMapTest, AFreedEntityKeepsItsClassName) {
    Play("zek_arena");
    edict_t *wall = Entity("func_wall");
    ASSERT_NE(wall, server.engine.Edict(0));
    // Copied before the removal, to compare with what the freed entity still holds.
    const vec3_t mins = wall->v.mins;
    server.engine.RemoveEntity(wall);
    EXPECT_TRUE(wall->free);
    EXPECT_STREQ(server.engine.String(wall->v.classname), "func_wall");
    EXPECT_EQ(wall->v.mins.x, mins.x);
    EXPECT_EQ(wall->v.solid, SolidNot);
    EXPECT_EQ(wall->v.model, 0);
    EXPECT_EQ(wall->v.origin.z, 0.0f);
    // The name is still on the freed entity, so the search has to skip free entities and not rely
    // on the name alone.
    EXPECT_EQ(Entity("func_wall"), server.engine.Edict(0));
}

TEST_F(CompiledMapTest, TheMapsEntitiesAreSpawnedAndFound) {
    // Cleared before the map starts, so the count below covers the precaching of this map and not
    // that of the server's start.
    server.engine.ClearCalls();
    Play("zek_arena");
    // The func_breakable reached the plugin's spawn hook, which precaches three sounds for it.
    EXPECT_EQ(server.engine.CallCount("pfnPrecacheSound"), 3);
    int spawns = 0;
    // Each search continues after the entity found last. The world ends the loop, as it is the
    // answer when nothing more is found; without that test the loop would start over from entity
    // 0.
    for (edict_t *e = Entity("info_player_deathmatch"); e && e != server.engine.Edict(0);
         e = server.engine.Functions().known.pfnFindEntityByString(e, "classname", "info_player_deathmatch")) {
        ++spawns;
        EXPECT_EQ(e->v.solid, 0);
    }
    EXPECT_EQ(spawns, 6);
    // The first spawn point in the search order stands on the platform: its top at 96 plus the 36
    // units from a standing player's feet to his origin.
    edict_t *platform = Entity("info_player_deathmatch");
    EXPECT_EQ(platform->v.origin.z, 132.0f);
    EXPECT_STREQ(server.engine.String(Entity("func_breakable")->v.model), "*2");
}

// The engines' room for entities, 900 + 15 x (maxplayers - 1) with the world and the client slots:
// only a map that needs more stops the server, with ReHLDS's error. The world's spawn takes five
// of them first, for the game's own sound entity and corpse queue.
TEST(EntityRoomTest, AMapThatNeedsMoreEntitiesThanTheEngineHoldsStopsTheServer) {
    // e2e_ledge's geometry with worldspawn and this many info_target.
    auto crowded = [](int targets) {
        // The new entity text goes at the end of the file and lump 0 is pointed at it. The old
        // text stays where it was but is no longer read, so the geometry lumps keep their offsets.
        std::vector<std::uint8_t> bytes = FileBytes(MapsDir + "/e2e_ledge.bsp");
        std::string text = "{\n\"classname\" \"worldspawn\"\n}\n";
        for (int i = 0; i < targets; ++i) text += "{\n\"classname\" \"info_target\"\n}\n";
        // The size before the insertion is where the new text will begin, so this has to come
        // before the insert.
        PutInt32(bytes, 4, static_cast<std::int32_t>(bytes.size()));
        PutInt32(bytes, 8, static_cast<std::int32_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        std::string error;
        std::optional<BspMap> map = ReadBsp(bytes, "crowded.bsp", error);
        EXPECT_TRUE(map) << error;
        return map ? std::make_shared<const BspMap>(std::move(*map)) : nullptr;
    };
    struct Case {
        const char *what;
        std::shared_ptr<const BspMap> map;
        int maxPlayers;
        bool stops;
        int targets;  // info_target spawned, when it does not stop
    };
    // A map needs the world, the client slots, the five entities of the game and its own. At 32
    // players the room is 900 + 15 x 31 = 1365, which leaves 1327 for info_target; one player
    // leaves 893. The last row shows that the room follows maxplayers: the 1327 that fit at 32 are
    // too many at 8, where it is 1005.
    const Case cases[] = {
        // The compiled maps: 703 entity blocks load anywhere, 1503 nowhere
        {"zek_crowd", Load("zek_crowd"), 32, false, 700},
        {"zek_crowd on a one-player server", Load("zek_crowd"), 1, false, 700},
        {"zek_overcrowd", Load("zek_overcrowd"), 32, true, 0},
        // At the edge of the room: 1365 entities at 32 players, 900 at one
        {"as many as fit at 32 players", crowded(1365 - 1 - 32 - 5), 32, false, 1365 - 1 - 32 - 5},
        {"one more than fits at 32 players", crowded(1365 - 32 - 5), 32, true, 0},
        {"as many as fit at one player", crowded(900 - 1 - 1 - 5), 1, false, 900 - 1 - 1 - 5},
        {"one more than fits at one player", crowded(900 - 1 - 5), 1, true, 0},
        {"as many as fit at 32 players, at 8", crowded(1365 - 1 - 32 - 5), 8, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.map);
        // A new server for each case, because the player count is set before the start and a
        // stopped server is of no use to the next case.
        SimServer server;
        server.engine.SetMaxPlayers(c.maxPlayers);
        ASSERT_TRUE(server.Start()) << server.failure();
        EXPECT_EQ(server.engine.globals.maxEntities, 900 + 15 * (c.maxPlayers - 1));
        MapSpec compiled;
        compiled.compiled = c.map;
        server.StartMap(compiled);
        if (c.stops) {
            // Exactly one error: spawning must end at the first entity that finds no room and not
            // report the same for the rest.
            ASSERT_EQ(server.engine.fatalErrors.size(), 1u);
            EXPECT_EQ(server.engine.fatalErrors[0], "ED_Alloc_internal: no free edicts");
            continue;
        }
        EXPECT_TRUE(server.engine.fatalErrors.empty());
        int targets = 0;
        // The search goes up to the array's full size and not just to the room, so an entity
        // placed past the room would be counted and fail the check below.
        for (int number = 1; number < SimEngine::MaxEntities; ++number) {
            const edict_t *entity = server.engine.Edict(number);
            // Freed entities keep their class name, so the free flag is tested before the name.
            targets += !entity->free && std::strcmp(server.engine.String(entity->v.classname), "info_target") == 0;
            // Map entities come after the client slots, within the room.
            if (!entity->free && number > c.maxPlayers) {
                EXPECT_LT(number, server.engine.globals.maxEntities);
            }
        }
        EXPECT_EQ(targets, c.targets);
        // Every client slot up to maxplayers can be taken, and none past it.
        for (int i = 0; i < c.maxPlayers; ++i) ASSERT_NE(server.Connect("p" + std::to_string(i)), nullptr);
        // With the room filled to the edge, clients still got in above, because their slots are
        // set aside before the map's entities are placed.
        EXPECT_EQ(server.Connect("one too many"), nullptr);
    }
}

// Version 29, Quake's layout, holds the same collision records: both engines run it.
TEST(BspFileTest, AVersion29MapReadsAsItsVersion30Twin) {
    std::vector<std::uint8_t> bytes = FileBytes(MapsDir + "/zek_arena.bsp");
    std::string error;
    const std::optional<BspMap> thirty = ReadBsp(bytes, "zek_arena.bsp", error);
    ASSERT_TRUE(thirty) << error;
    // Nothing but the version number changes, so any difference between the two results comes from
    // how the reader treats version 29.
    PutInt32(bytes, 0, 29);
    const std::optional<BspMap> twentyNine = ReadBsp(bytes, "zek_arena.bsp", error);
    ASSERT_TRUE(twentyNine) << error;
    EXPECT_EQ(twentyNine->entities.size(), thirty->entities.size());
    EXPECT_EQ(twentyNine->models.size(), thirty->models.size());
    EXPECT_EQ(twentyNine->clipnodes.size(), thirty->clipnodes.size());
    // A point on the platform in the standing player's hull goes through the clipnodes, which the
    // counts above do not test for content.
    EXPECT_EQ(ModelPointContents(*twentyNine, 0, HullStanding, {-600, 320, 132}),
              ModelPointContents(*thirty, 0, HullStanding, {-600, 320, 132}));
}

// The guard's answers on the compiled maps, through the loaded plugin and the game's own frame.
TEST_F(CompiledMapTest, TheGuardAnswersAsTheMapsGeometrySays) {
    // A row places the player, turns him to a wall and says whether the plugin should stop the
    // mine. A spawn point blocks when it is within the limit and has a clear line to the spot.
    struct Case {
        const char *map;
        const char *what;
        vec3_t origin;
        vec3_t aim;  // the point looked at
        // Chosen to fall on one side of a known distance. From the spawn point (0 400 36) to the
        // east wall at x 512 is a little over 512 units, so 392 lets the mine through and 600
        // blocks it.
        const char *limit;
        // Nearness alone is not enough. The dividing wall's south face at y -16 is some 216 units
        // from the spawn point at y 200, well within 392, yet a mine may go there because the wall
        // hides it.
        bool blocked;
    };
    const Case cases[] = {
        // e2e_room: spawn points (0 400 36) and (-400 200 36)
        {"e2e_room", "the north wall beside a spawn point", {0, 450, 36}, {0, 600, 64}, "392", true},
        {"e2e_room", "the east wall, beyond the limit", {420, 400, 36}, {600, 400, 64}, "392", false},
        {"e2e_room", "the east wall, within a wider limit", {420, 400, 36}, {600, 400, 64}, "600", true},
        {"e2e_room", "the dividing wall's north face, beside a spawn point", {-400, 100, 36}, {-400, -100, 64}, "392",
         true},
        {"e2e_room", "the dividing wall's south face, behind it", {-400, -100, 36}, {-400, 100, 64}, "392", false},
        {"e2e_room", "the crate, far from both", {420, -350, 36}, {420, -460, 20}, "392", false},
        // e2e_ledge: a spawn point floating at (200 0 150), seen from 92 below it too
        {"e2e_ledge", "the east wall low, hidden from the origin by the slab, seen from below", {460, 0, 36},
         {600, 0, 64}, "392", true},
        {"e2e_ledge", "the same with the limit short of the lower point", {460, 0, 36}, {600, 0, 64}, "300", false},
        {"e2e_ledge", "the slab's west face, in plain sight", {280, 0, 36}, {340, 0, 100}, "392", true},
        {"e2e_ledge", "the floor beneath the spawn point", {200, 40, 36}, {200, 0, 0}, "392", true},
        // zek_arena
        {"zek_arena", "the platform's face, seen from (-200 400 36)", {-460, 320, 36}, {-512, 320, 60}, "392", true},
        {"zek_arena", "the platform's face, hidden from the spawn point on top", {-460, 320, 36}, {-512, 320, 60},
         "300", false},
        {"zek_arena", "the platform's top beside its spawn point", {-560, 300, 132}, {-560, 280, 96}, "392", true},
        {"zek_arena", "the func_wall's north face, seen from (-150 -150 36)", {-384, -240, 36}, {-384, -304, 24},
         "392", true},
        {"zek_arena", "the func_wall's north face, hidden by the wall from (-600 -400 36)", {-384, -240, 36},
         {-384, -304, 24}, "250", false},
        {"zek_arena", "the func_wall's south face, seen from (-600 -400 36)", {-384, -400, 36}, {-384, -320, 24},
         "392", true},
        {"zek_arena", "the east wall behind the wall from (500 -256 36)", {700, 20, 36}, {800, 20, 64}, "392", false},
        // zek_crowd: one room, spawn points (-192 0 36) and (192 0 36) among 700 info_target
        {"zek_crowd", "the west wall beside a spawn point", {-200, 100, 36}, {-256, 100, 64}, "392", true},
        {"zek_crowd", "the north wall, beyond a short limit", {0, 200, 36}, {0, 256, 64}, "100", false},
        // zek_tower: a spawn point (0 -448 36) beside the func_wall
        {"zek_tower", "the func_wall's south face beside a spawn point", {0, -470, 36}, {0, -400, 24}, "392", true},
        {"zek_tower", "the hall's floor by the ground-floor spawn point", {-500, 250, 36}, {-500, 200, 0}, "392", true},
    };
    std::string playing;
    edict_t *miner = nullptr;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.map) + ": " + c.what);
        if (playing != c.map) {
            Play(c.map);
            playing = c.map;
            // The player connects once, after the first map has started, and stays on through the
            // map changes.
            if (!miner) miner = server.Connect("miner");
            // Done again after each map start, so that he holds tripmines on every map.
            ArmWithTripmines(game, miner, 100);
            server.Frame();
        }
        ASSERT_TRUE(server.engine.SetCvar("zek_min_distance", c.limit));
        miner->v.origin = c.origin;
        // The line of aim starts at the eyes, so the view offset is added before the angles are
        // worked out. Aiming from the origin would strike the wall at another height.
        const vec3_t eye{c.origin.x, c.origin.y, c.origin.z + miner->v.view_ofs.z};
        miner->v.v_angle = AnglesToward(eye, c.aim);
        // Counted before the attack, since mines from earlier rows may still be in the list.
        const std::size_t planted = game.planted.size();
        miner->v.button |= IN_ATTACK;
        server.Frame(0.5f);
        // Has to be read before the next line releases the button, or every case would look
        // blocked.
        const bool cleared = !(miner->v.button & IN_ATTACK);
        // An attack that was let through leaves the button down, and it must not carry over into
        // the next row.
        miner->v.button &= ~IN_ATTACK;
        EXPECT_EQ(cleared, c.blocked);
        // Both signs have to agree: a blocked attack loses its button and plants nothing, while
        // one let through keeps the button and adds a mine. Checking the button alone would pass
        // for a player who could not plant at all.
        EXPECT_EQ(game.planted.size() > planted, !c.blocked);
    }
}

}  // namespace
