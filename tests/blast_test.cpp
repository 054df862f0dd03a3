// The simulated game's tripmine blast against the damage a real ReHLDS server with the real game
// library dealt (a standing victim, five blasts at each place), both with a player model whose
// only hitbox is his box and with a real Half-Life player model. The places are built as a compiled
// map of solid boxes; the same map is written out for zek-sim --blast to answer from the command line.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/box_map.h"
#include "report_text.h"
#include "sim/game/tripmine_blast.h"
#include "sim/map/bsp_file.h"
#include "sim/server/sim_server.h"

namespace {

// The least and the most damage dealt over the five blasts.
struct Dealt {
    int least, most;
};

// One place: where the attack met a surface and that surface's normal, the victim's origin from the
// blast centre, and the boxes around it, all about the place's own origin.
struct Case {
    const char *place;
    vec3_t surface, normal;
    vec3_t fromCentre;
    std::vector<SolidBox> boxes;
    Dealt boxOnly, realModel;
};

constexpr float Out = 1.0f / 32 + BlastPushOut;  // the surface trace stops 1/32 short of the surface

// A wall facing +x at x 0 and a floor at z 0: a mine at 35 on the wall is centred at (75.63 0 36),
// the height of a standing player's origin.
const std::vector<SolidBox> WallAndFloor = {{{-16, -64, -16}, {0, 64, 128}}, {{-16, -64, -16}, {600, 64, 0}}};
constexpr vec3_t WallMine{0, 0, 35}, East{1, 0, 0}, Down{0, 0, -1}, Up{0, 0, 1};
constexpr float WallCentreX = Out;

std::vector<SolidBox> With(std::vector<SolidBox> boxes, const std::vector<SolidBox> &more) {
    boxes.insert(boxes.end(), more.begin(), more.end());
    return boxes;
}

// The measured places, each the place the real server's probe set up.
std::vector<Case> Cases() {
    const float ceiling = 300, above = ceiling - Out + 1;  // a mine on a ceiling, centred 150 above him
    const float floorBlast = Out + 1;                     // a mine on a floor
    const float x = WallCentreX;
    return {
        // At the height of his origin, out to the radius and past it.
        {"same height, 100 away", WallMine, East, {100, 0, 0}, WallAndFloor, {115, 116}, {117, 334}},
        {"same height, 200 away", WallMine, East, {200, 0, 0}, WallAndFloor, {75, 76}, {72, 78}},
        {"same height, 375 away", WallMine, East, {375, 0, 0}, WallAndFloor, {6, 6}, {2, 9}},
        {"same height, 390 away", WallMine, East, {390, 0, 0}, WallAndFloor, {0, 0}, {0, 2}},
        // From a ceiling mine above him: the head is met first.
        {"centre 150 above, right over him", {0, 0, ceiling}, Down, {0, 0, -150},
         {{{-64, -64, ceiling}, {64, 64, ceiling + 16}}, {{-64, -64, above - 202}, {64, 64, above - 186}}}, {104, 104},
         {316, 317}},
        {"centre 150 above, 250 away", {0, 0, ceiling}, Down, {250, 0, -150},
         {{{-64, -64, ceiling}, {64, 64, ceiling + 16}}, {{150, -64, above - 202}, {350, 64, above - 186}}}, {44, 45},
         {40, 129}},
        // From a floor mine below the pillar he stands on.
        {"centre 150 below him (on a pillar), 100 away", {0, 0, 0}, Up, {100, 0, 150},
         {{{-64, -64, -16}, {64, 64, 0}}, {{84, -16, -16}, {116, 16, floorBlast + 150 - 36}}}, {81, 85}, {74, 77}},
        // What hides him: a low wall hides his origin but no body target; a slot shows his origin only.
        {"a low wall hides his origin, not his chest, 100 away", WallMine, East, {100, 0, 0},
         With(WallAndFloor, {{{x + 46, -64, 0}, {x + 54, 64, 40}}}), {115, 116}, {111, 118}},
        {"a slot shows his origin, the wall hides his body, 100 away", WallMine, East, {100, 0, 0},
         With(WallAndFloor, {{{x + 46, -64, 0}, {x + 54, 64, 33}}, {{x + 46, -64, 39}, {x + 54, 64, 128}}}), {0, 0}, {0, 0}},
        // Blasts that start inside a wall: the full 150 wherever the line comes out to him.
        {"centre inside a thick wall (a corridor 48 wide), 380 away", WallMine, East, {380, 0, 0},
         With(WallAndFloor, {{{48, -64, 0}, {112, 64, 128}}}), {150, 150}, {150, 450}},
        {"floor mine under a slab 48 above, centre inside it, 300 away", {0, 0, 0}, Up, {300, 0, 36 - floorBlast},
         {{{-64, -64, -16}, {400, 64, 0}}, {{-64, -64, 48}, {64, 64, 112}}}, {150, 150}, {150, 450}},
    };
}

// Each place on its own, far enough from the others that no blast reaches another.
constexpr float PlaceSpacing = 2048;

vec3_t Plus(const vec3_t &a, const vec3_t &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
vec3_t Scaled(const vec3_t &a, float s) { return {a.x * s, a.y * s, a.z * s}; }

vec3_t PlaceOrigin(std::size_t i) { return {0, PlaceSpacing * static_cast<float>(i), 0}; }

BspMap PlacesMap() {
    std::vector<SolidBox> boxes;
    const std::vector<Case> cases = Cases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        for (const SolidBox &box : cases[i].boxes) boxes.push_back({Plus(box.mins, PlaceOrigin(i)), Plus(box.maxs, PlaceOrigin(i))});
    }
    return BuildBoxMap("blast_places.bsp", boxes, {MapEntity("info_player_deathmatch", {0, -512, 36})});
}

// The map as a version 30 file: its planes, its hull 0 nodes (parents first, as compilers write
// them, each leaf one of two shared ones), clipnodes, one model and the entities; no faces.
std::vector<std::uint8_t> BspBytes(const BspMap &map) {
    std::vector<std::uint8_t> out(4 + 15 * 8, 0);
    auto put32 = [&out](std::uint32_t v) {
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    };
    auto put16 = [&out](int v) {
        const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
        out.push_back(static_cast<std::uint8_t>(u));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    };
    auto putFloat = [&put32](float f) {
        std::uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        put32(bits);
    };
    auto set32 = [&out](std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k) out[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
    };
    auto lump = [&](int index, const std::function<void()> &write) {
        while (out.size() % 4) out.push_back(0);
        const std::size_t start = out.size();
        write();
        set32(4 + static_cast<std::size_t>(index) * 8, static_cast<std::uint32_t>(start));
        set32(8 + static_cast<std::size_t>(index) * 8, static_cast<std::uint32_t>(out.size() - start));
    };
    set32(0, BspVersion);
    // Hull 0 renumbered parents first.
    std::vector<int> order, number(map.nodes.size(), -1);
    std::function<void(int)> visit = [&](int node) {
        number[static_cast<std::size_t>(node)] = static_cast<int>(order.size());
        order.push_back(node);
        for (const int child : map.nodes[static_cast<std::size_t>(node)].children) {
            if (child >= 0) visit(child);
        }
    };
    visit(map.models[0].headnode[HullPoint]);
    std::string entities;
    for (const BspEntity &entity : map.entities) {
        entities += "{\n";
        for (const auto &[key, value] : entity.keys) entities += "\"" + key + "\" \"" + value + "\"\n";
        entities += "}\n";
    }
    lump(0, [&] {
        for (const char c : entities) out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(0);
    });
    lump(1, [&] {
        for (const BspPlane &plane : map.planes) {
            putFloat(plane.normal.x), putFloat(plane.normal.y), putFloat(plane.normal.z), putFloat(plane.dist);
            put32(static_cast<std::uint32_t>(plane.type));
        }
    });
    lump(5, [&] {
        for (const int node : order) {
            const BspNode &n = map.nodes[static_cast<std::size_t>(node)];
            put32(static_cast<std::uint32_t>(n.plane));
            // Leaf 0 is solid, leaf 1 empty.
            for (const int child : n.children) put16(child >= 0 ? number[static_cast<std::size_t>(child)] : child == ContentsSolid ? -1 : -2);
            for (int k = 0; k < 8; ++k) put16(0);  // bounds and faces
        }
    });
    lump(9, [&] {
        for (const BspNode &n : map.clipnodes) {
            put32(static_cast<std::uint32_t>(n.plane));
            for (const int child : n.children) put16(child);
        }
    });
    lump(10, [&] {
        for (const int contents : {ContentsSolid, ContentsEmpty}) {
            put32(static_cast<std::uint32_t>(contents));
            for (int k = 0; k < 6; ++k) put32(0);
        }
    });
    lump(14, [&] {
        const BspModel &world = map.models[0];
        for (const vec3_t &v : {world.mins, world.maxs, world.origin}) putFloat(v.x), putFloat(v.y), putFloat(v.z);
        put32(0);  // hull 0's head is the first node
        for (int hull = 1; hull < HullCount; ++hull) put32(static_cast<std::uint32_t>(world.headnode[hull]));
        put32(0), put32(0), put32(0);  // visleafs, faces
    });
    for (const int unused : {2, 3, 4, 6, 7, 8, 11, 12, 13}) lump(unused, [] {});
    return out;
}

// Whether the real server's damage lies within 5 of the simulated range, and never above its highest.
void ExpectWithin(const Dealt &real, const BlastDamage &simulated) {
    auto near = [&](int v) { return v >= simulated.lowest - 5 && v <= simulated.highest + 5; };
    EXPECT_TRUE(near(real.least)) << "real least " << real.least << ", simulated " << simulated.lowest << " to " << simulated.highest;
    EXPECT_TRUE(near(real.most)) << "real most " << real.most << ", simulated " << simulated.lowest << " to " << simulated.highest;
    EXPECT_LE(real.most, simulated.highest);
}

class BlastTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.Start()) << server.failure();
        map = std::make_shared<const BspMap>(PlacesMap());
        MapSpec spec;
        spec.compiled = map;
        server.StartMap(spec);
    }

    std::shared_ptr<const BspMap> map;
    SimServer server;
};

TEST_F(BlastTest, TheGameDealsWhatARealServerDealt) {
    const std::vector<Case> cases = Cases();
    // What zek-sim --blast must answer at each place, for the command-line check.
    std::string commands;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.place);
        const vec3_t surface = Plus(c.surface, PlaceOrigin(i));
        const TripmineBlast blast = TripmineBlastOf(server.engine, Plus(surface, Scaled(c.normal, 8)), c.normal, nullptr);
        const vec3_t centre = Plus(Plus(surface, Scaled(c.normal, Out)), {0, 0, 1});
        EXPECT_NEAR(blast.centre.x, centre.x, 1e-3f);
        EXPECT_NEAR(blast.centre.y, centre.y, 1e-3f);
        EXPECT_NEAR(blast.centre.z, centre.z, 1e-3f);
        BlastVictim victim{Plus(blast.centre, c.fromCentre)};
        for (const BlastBody body : {BlastBody::BoxOnly, BlastBody::Hitboxes}) {
            const bool boxOnly = body == BlastBody::BoxOnly;
            SCOPED_TRACE(boxOnly ? "box only" : "real player model");
            victim.body = body;
            const BlastDamage dealt = BlastDamageTo(server.engine, blast, victim, nullptr);
            ExpectWithin(boxOnly ? c.boxOnly : c.realModel, dealt);
            EXPECT_EQ(HighestBlastDamage(server.engine, blast, victim, nullptr), dealt.highest);
            EXPECT_EQ(dealt.startsInSolid, blast.inSolid && dealt.inSight);
            auto three = [](const vec3_t &p) { return Number(p.x) + " " + Number(p.y) + " " + Number(p.z); };
            commands += "--mine " + three(surface) + " --normal " + three(c.normal) + " --player " + three(victim.origin) +
                        (boxOnly ? " --box-only" : "") + "|damage " + std::to_string(dealt.lowest) + " to " +
                        std::to_string(dealt.highest) + "|starts inside a wall: " + (blast.inSolid ? "yes" : "no") + "\n";
        }
    }
    // The written places, and the answers, for the command line's check.
    const std::vector<std::uint8_t> bytes = BspBytes(*map);
    std::string error;
    const std::optional<BspMap> reread = ReadBsp(bytes, "blast_places.bsp", error);
    ASSERT_TRUE(reread) << error;
    std::ofstream(ZEK_BLAST_PLACES_DIR "/blast_places.bsp", std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::ofstream(ZEK_BLAST_PLACES_DIR "/blast_places.txt", std::ios::binary) << commands;
}

// A head hit is multiplied by the game's head multiplier of its skill level where the server has one
// set (sk_player_head1 to 3, by `skill`), 3 where not; a blast from straight above meets the head
// only.
TEST_F(BlastTest, AHeadHitTakesTheGamesHeadMultiplier) {
    const std::size_t overHim = 4;
    const Case c = Cases()[overHim];
    const vec3_t surface = Plus(c.surface, PlaceOrigin(overHim));
    auto highest = [&] {
        const TripmineBlast blast = TripmineBlastOf(server.engine, Plus(surface, Scaled(c.normal, 8)), c.normal, nullptr);
        return BlastDamageTo(server.engine, blast, {Plus(blast.centre, c.fromCentre)}, nullptr).highest;
    };
    const int stock = highest();
    // The engine keeps the records for as long as it runs.
    static cvar_t head1, head2, skill;
    head1 = {"sk_player_head1", "", 0, 0.0f, nullptr};
    head2 = {"sk_player_head2", "1", 0, 0.0f, nullptr};
    skill = {"skill", "1", 0, 0.0f, nullptr};
    server.engine.RegisterCvar(&head1);
    server.engine.RegisterCvar(&head2);
    EXPECT_EQ(highest(), stock);  // registered without a value; level 2's is not this level's
    ASSERT_TRUE(server.engine.SetCvar("sk_player_head1", "2"));
    EXPECT_EQ(highest(), stock * 2 / 3);
    server.engine.RegisterCvar(&skill);
    ASSERT_TRUE(server.engine.SetCvar("skill", "2.9"));  // cut to level 2
    EXPECT_EQ(highest(), stock / 3);
}

// The audit's shortcut to the highest gives the full answer's highest, for mines on zek_arena's
// floors and walls all round its spawn points (behind low edges, in the open, inside walls).
TEST(BlastOnAMapTest, TheHighestAloneIsTheFullAnswersHighest) {
    std::string error;
    std::optional<BspMap> arena = LoadBspFile(ZEK_MAPS_DIR "/zek_arena.bsp", error);
    ASSERT_TRUE(arena) << error;
    SimServer server;
    ASSERT_TRUE(server.Start()) << server.failure();
    MapSpec spec;
    spec.compiled = std::make_shared<const BspMap>(std::move(*arena));
    server.StartMap(spec);
    SimEngine &engine = server.engine;
    const vec3_t spawns[] = {{-600, 320, 133}, {-200, 400, 37}, {600, 400, 37}, {500, -256, 37}};
    const vec3_t directions[] = {{0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}};
    long compared = 0, hurting = 0;
    for (const vec3_t &spawn : spawns) {
        for (float dx = -320; dx <= 320; dx += 40) {
            for (float dy = -320; dy <= 320; dy += 40) {
                for (const vec3_t &d : directions) {
                    // A mine where a trace from above the place meets a surface that way.
                    const vec3_t from{spawn.x + dx, spawn.y + dy, spawn.z + 20};
                    const vec3_t to{from.x + d.x * 400, from.y + d.y * 400, from.z + d.z * 400};
                    const TraceResult surface = engine.TraceLine(from, to, 1, nullptr);
                    if (!(surface.flFraction < 1.0f) || surface.fStartSolid) continue;
                    const vec3_t &n = surface.vecPlaneNormal;
                    const vec3_t mine = Plus(surface.vecEndPos, Scaled(n, 8));
                    const TripmineBlast blast = TripmineBlastOf(engine, mine, n, nullptr);
                    for (const BlastBody body : {BlastBody::Hitboxes, BlastBody::BoxOnly}) {
                        BlastVictim victim{spawn};
                        victim.body = body;
                        const int highest = BlastDamageTo(engine, blast, victim, nullptr).highest;
                        ASSERT_EQ(HighestBlastDamage(engine, blast, victim, nullptr), highest)
                            << "mine " << Point(mine) << ", player " << Point(spawn);
                        ++compared;
                        hurting += highest > 0;
                    }
                }
            }
        }
    }
    EXPECT_GT(compared, 2000);
    EXPECT_GT(hurting, compared / 4);
}

}  // namespace
