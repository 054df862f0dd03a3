// The map audit on compiled maps: which places it finds players can reach, what a mine's blast
// does to a player who has just spawned, and what a sweep of zek_min_distance answers.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/box_map.h"
#include "map_audit.h"
#include "map_reach.h"
#include "sim/game/tripmine_blast.h"
#include "sim/map/bsp_trace.h"
#include "sim/server/sim_server.h"

namespace {

std::shared_ptr<const BspMap> LoadMap(const char *name) {
    std::string error;
    std::optional<BspMap> loaded = LoadBspFile(std::string(ZEK_MAPS_DIR) + "/" + name, error);
    EXPECT_TRUE(loaded) << error;
    return loaded ? std::make_shared<const BspMap>(std::move(*loaded)) : nullptr;
}

AuditResult Audit(const std::shared_ptr<const BspMap> &map, float grid, std::optional<AuditSweep> sweep = {},
                  std::vector<std::string> *lines = nullptr) {
    AuditOptions options;
    options.grid = grid;
    options.sweep = sweep;
    if (lines) options.sink = [lines](const std::string &line) { lines->push_back(line); };
    AuditResult result = AuditMap(map, DefaultPluginPath(), options);
    EXPECT_FALSE(result.failed) << result.failure;
    return result;
}

// A simulated server with the plugin loaded and a compiled map started on it.
class MapAuditOnServer : public ::testing::Test {
protected:
    void StartOn(std::shared_ptr<const BspMap> compiled) {
        ASSERT_TRUE(compiled);
        map = std::move(compiled);
        ASSERT_TRUE(server.Start()) << server.failure();
        MapSpec spec;
        spec.compiled = map;
        server.StartMap(spec);
    }

    std::shared_ptr<const BspMap> map;
    SimServer server;
};

// The spawn points the audit judges are the ones the plugin guards, in its walk order: ctfs1 and
// ctfs2 in place of the deathmatch ones where the map has them, and the team ones always.
TEST(MapAuditTest, TheSpawnPointsAreThoseThePluginWalks) {
    const std::vector<SolidBox> room = {{{-512, -512, -16}, {512, 512, 0}},    {{-512, -512, 256}, {512, 512, 272}},
                                        {{-528, -512, 0}, {-512, 512, 256}},   {{512, -512, 0}, {528, 512, 256}},
                                        {{-512, -528, 0}, {512, -512, 256}},   {{-512, 512, 0}, {512, 528, 256}}};
    struct Case {
        const char *map;
        std::vector<BspEntity> spawns;  // in the map's order
        std::vector<std::string> walked;
    };
    const BspEntity deathmatch = MapEntity("info_player_deathmatch", {-300, 0, 36});
    const BspEntity ctf1 = MapEntity("ctfs1", {300, 0, 36}), ctf2 = MapEntity("ctfs2", {0, 300, 36});
    const BspEntity team1 = MapEntity("info_player_team1", {0, -300, 36}), team2 = MapEntity("info_player_team2", {300, 300, 36});
    const Case cases[] = {
        {"deathmatch only", {deathmatch}, {"info_player_deathmatch"}},
        {"deathmatch and team", {team2, deathmatch, team1}, {"info_player_deathmatch", "info_player_team1", "info_player_team2"}},
        {"ctf: no deathmatch", {deathmatch, ctf2, team1, ctf1, team2}, {"ctfs1", "ctfs2", "info_player_team1", "info_player_team2"}},
        {"one ctf class is enough", {ctf2, deathmatch}, {"ctfs2"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.map);
        const auto map = std::make_shared<const BspMap>(BuildBoxMap("room.bsp", room, c.spawns));
        const AuditResult result = Audit(map, 64.0f);
        std::vector<std::string> walked;
        for (const AuditSpawnPoint &spawn : result.picture.spawnPoints) walked.push_back(spawn.className);
        EXPECT_EQ(walked, c.walked);
        // Each spawn point's player rests on the floor and sees the room around him.
        for (const AuditSpawnPoint &spawn : result.picture.spawnPoints) {
            EXPECT_NEAR(spawn.eyeHeight, 36.0f + 1.0f / 32 + 28.0f, 1e-3f);
        }
        // A column every 64 units from -496 to 464: standing and ducking on the floor of each,
        // reached, and on the roof above, where nobody gets; and each spawn point's own place.
        EXPECT_EQ(result.picture.places.size(), 2u * 16 * 16 + walked.size());
        EXPECT_EQ(result.unreachablePlaces, 2 * 16 * 16);
    }
}

TEST(MapAuditTest, TheTowersPlacesAreThoseAPlayerCanReach) {
    const auto map = LoadMap("zek_tower.bsp");
    ASSERT_TRUE(map);
    const AuditResult result = Audit(map, 32.0f);
    // Parts of zek_tower (bsp.md): x0 y0 .. x1 y1 and the floor's height.
    struct Case {
        const char *part;
        float x0, y0, x1, y1, floor;
        bool standing, ducking;  // whether places of each kind are reached there
    };
    const Case cases[] = {
        // Open in the player hulls, but nobody gets in.
        {"yard A, behind the clip windows under the clip roof", 784, 8, 1024, 248, 0, false, false},
        {"yard B, filled by a clip brush", 784, 264, 1024, 512, 0, false, false},
        {"the sealed room", 656, -512, 1024, -8, 0, false, false},
        {"the clip roof over the yards", 768, 8, 1024, 512, 272, false, false},
        // Each reached one way only.
        {"the ladder ledge, by the func_ladder", 160, 384, 256, 512, 160, true, true},
        {"the pool ledge, by swimming", 480, 320, 672, 384, -64, true, true},
        {"the balcony, through the teleport", -352, 256, -256, 448, 352, true, true},
        {"the crawl space, ducking", 256, -320, 384, -256, 0, false, true},
        {"crawl room B, through the crawl space", 384, -512, 640, -8, 0, true, true},
        // Where the spawn points are.
        {"the upper floor", -1024, -512, -640, 512, 192, true, true},
        {"the hall", -1024, -512, -640, 512, 0, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.part);
        long standing = 0, ducking = 0;
        for (const AuditPlace &place : result.picture.places) {
            const vec3_t &o = place.origin;
            const float floor = o.z - (place.ducking ? DuckingHalfHeight : StandingHalfHeight);
            if (o.x < c.x0 || o.x > c.x1 || o.y < c.y0 || o.y > c.y1 || std::fabs(floor - c.floor) > 1.0f) continue;
            ++(place.ducking ? ducking : standing);
        }
        EXPECT_EQ(standing > 0, c.standing) << standing << " standing places";
        EXPECT_EQ(ducking > 0, c.ducking) << ducking << " ducking places";
    }
    // The unreachable places were found and left out: the yard, the room and the roofs.
    EXPECT_GT(result.unreachablePlaces, 100);
}

// A map of five levels in each of its rooms, four floors stacked over one another 144 apart and
// reached by stairs: every level is reached, from spawn points on the ground only, and nothing on
// the roof.
TEST_F(MapAuditOnServer, StairsLeadToEveryFloorOfAColumn) {
    ASSERT_NO_FATAL_FAILURE(StartOn(std::make_shared<const BspMap>(BuildLevelsMap(5000, 3500, 1))));
    ASSERT_EQ(map->entities.size(), 2u);
    const ReachResult reach = FindReachablePlaces(server.engine, nullptr, 32.0f, {map->entities[1].origin});
    long byLevel[6] = {};
    for (const ReachPlace &place : reach.places) {
        const float floor = place.origin.z - (place.ducking ? DuckingHalfHeight : StandingHalfHeight);
        for (int level = 0; level < 6; ++level) {
            const float height = level < 5 ? 144.0f * static_cast<float>(level) : 816.0f;  // the roof
            byLevel[level] += !place.ducking && std::fabs(floor - height) < 1.0f;
        }
    }
    for (int level = 0; level < 5; ++level) {
        SCOPED_TRACE(level);
        // Each floor but the ground covers a quarter of a room or less, less its stairs.
        EXPECT_GT(byLevel[level], 25 * 40);
    }
    EXPECT_EQ(byLevel[5], 0);
    EXPECT_GT(reach.unreachable, 5000 * 3500 / (32 * 32));  // the roof, standing and ducking
}

// A player who has just spawned at a zek_arena spawn point and a mine on one of its walls, the
// damage stated from where the wall is.
TEST_F(MapAuditOnServer, TheBlastOfAMineOnTheArenasWalls) {
    ASSERT_NO_FATAL_FAILURE(StartOn(LoadMap("zek_arena.bsp")));

    const vec3_t spawn{-200, 400, 36};  // in the north-west room, which is x -768..-8, y 8..512
    const vec3_t centre{spawn.x, spawn.y, spawn.z + 1};
    struct Case {
        const char *where;
        vec3_t mine, facing;
        float wall;  // the coordinate of the wall's face along the facing's axis
        bool inSight;
    };
    const Case cases[] = {
        {"the north wall, in front of the spawn point", {-200, 504, 37}, {0, -1, 0}, 512, true},
        {"the north wall, off to one side", {-300, 504, 100}, {0, -1, 0}, 512, true},
        {"the dividing wall, this side", {-16, 300, 40}, {-1, 0, 0}, -8, true},
        {"the dividing wall, the far side: within reach, but behind the wall", {16, 300, 40}, {1, 0, 0}, 8, false},
        {"the west wall, out of reach", {-760, 400, 36}, {1, 0, 0}, -768, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where);
        const TripmineBlast blast = TripmineBlastOf(server.engine, c.mine, c.facing, nullptr);
        // The surface trace stops 1/32 short of the wall; the blast is 75.6 out from there and
        // one unit up.
        const float out = 1.0f / 32 + 75.6f;
        const vec3_t expected{c.facing.x != 0 ? c.wall + c.facing.x * out : c.mine.x,
                              c.facing.y != 0 ? c.wall + c.facing.y * out : c.mine.y, c.mine.z + 1};
        EXPECT_NEAR(blast.centre.x, expected.x, 1e-3f);
        EXPECT_NEAR(blast.centre.y, expected.y, 1e-3f);
        EXPECT_NEAR(blast.centre.z, expected.z, 1e-3f);
        EXPECT_FALSE(blast.inWater);
        EXPECT_FALSE(blast.inSolid);
        const double d = std::sqrt(std::pow(expected.x - centre.x, 2) + std::pow(expected.y - centre.y, 2) +
                                   std::pow(expected.z - centre.z, 2));
        const BlastDamage dealt = BlastDamageTo(server.engine, blast, {centre}, nullptr);
        EXPECT_EQ(dealt.inReach, d <= 375) << "distance " << d;
        EXPECT_EQ(dealt.inSight, c.inSight && dealt.inReach);
        EXPECT_EQ(dealt.highest > 0, c.inSight && dealt.inReach);
    }
}

// Two of the game's own turns: a blast centred inside a wall (a mine on one side of a narrow
// corridor) that still sees the player hurts him in full, the distance taken as 0; and a mine whose
// surface trace meets nothing goes off where it stands.
TEST_F(MapAuditOnServer, TheBlastInsideAWallAndWithNothingBehindIt) {
    ASSERT_NO_FATAL_FAILURE(StartOn(LoadMap("zek_arena.bsp")));

    const vec3_t player{-200, 400, 37};
    const TripmineBlast inWall{{0, 300, 41}};  // inside the dividing wall, x -8..8
    ASSERT_EQ(ModelPointContents(*map, 0, HullPoint, inWall.centre), ContentsSolid);
    BlastVictim victim{player};
    victim.body = BlastBody::BoxOnly;
    const BlastDamage dealt = BlastDamageTo(server.engine, inWall, victim, nullptr);
    EXPECT_TRUE(dealt.startsInSolid);
    EXPECT_EQ(dealt.lowest, 150);
    EXPECT_EQ(dealt.highest, 150);

    const TripmineBlast inAir = TripmineBlastOf(server.engine, {-200, 300, 100}, {0, 0, 1}, nullptr);
    EXPECT_EQ(inAir.centre.x, -200.0f);
    EXPECT_EQ(inAir.centre.y, 300.0f);
    EXPECT_EQ(inAir.centre.z, 101.0f);
}

TEST_F(MapAuditOnServer, BlastsDoNotPassIntoOrOutOfWater) {
    ASSERT_NO_FATAL_FAILURE(StartOn(LoadMap("zek_tower.bsp")));
    // The pool is 480 128 -128 .. 672 384 0, full of water.
    struct Case {
        const char *where;
        vec3_t origin;
        int level;
    };
    const Case levels[] = {
        {"on the pool room's floor", {576, 450, 36}, 0},
        {"feet in the water", {576, 256, 20}, 1},
        {"waist deep", {576, 256, -10}, 2},
        {"under water", {576, 256, -60}, 3},
    };
    for (const Case &c : levels) {
        SCOPED_TRACE(c.where);
        EXPECT_EQ(WaterLevel(server.engine, c.origin, 28), c.level);
    }
    // A mine on the pool's floor blasts in the water; one on the room's floor in the air.
    const TripmineBlast wet = TripmineBlastOf(server.engine, {576, 200, -120}, {0, 0, 1}, nullptr);
    const TripmineBlast dry = TripmineBlastOf(server.engine, {576, 460, 8}, {0, 0, 1}, nullptr);
    EXPECT_TRUE(wet.inWater);
    EXPECT_FALSE(dry.inWater);
    const BlastVictim swimmer{{576, 256, -60}, false, 3}, walker{{576, 450, 36}, false, 0};
    EXPECT_GT(BlastDamageTo(server.engine, wet, swimmer, nullptr).highest, 0);
    EXPECT_TRUE(BlastDamageTo(server.engine, wet, walker, nullptr).acrossWater);
    EXPECT_EQ(BlastDamageTo(server.engine, wet, walker, nullptr).highest, 0);
    EXPECT_EQ(BlastDamageTo(server.engine, dry, swimmer, nullptr).highest, 0);
    EXPECT_GT(BlastDamageTo(server.engine, dry, walker, nullptr).highest, 0);
}

// Water that a func_water holds (its skin gives the contents) counts as the world's does, for a
// player's water level, a swimmer's moves and a blast. zek_tower's low func_wall (-48 -400 0 .. 48 -384 48) is
// made one here.
TEST_F(MapAuditOnServer, AFuncWatersWaterCountsAsTheWorlds) {
    const auto tower = LoadMap("zek_tower.bsp");
    ASSERT_TRUE(tower);
    BspMap flooded = *tower;
    bool changed = false;
    for (BspEntity &entity : flooded.entities) {
        if (entity.className != "func_wall") continue;
        entity.className = "func_water";
        for (auto &[key, value] : entity.keys) {
            if (key == "classname") value = "func_water";
        }
        entity.keys.emplace_back("skin", "-3");
        changed = true;
    }
    ASSERT_TRUE(changed);
    ASSERT_NO_FATAL_FAILURE(StartOn(std::make_shared<const BspMap>(std::move(flooded))));
    SimEngine &engine = server.engine;
    EXPECT_EQ(engine.PointContents({0, -392, 24}), ContentsWater);
    EXPECT_EQ(engine.PointContents({0, -392, 60}), ContentsEmpty);
    EXPECT_EQ(engine.PointContents({0, -420, 24}), ContentsEmpty);
    EXPECT_EQ(WaterLevel(engine, {0, -392, 36}, 28), 2);  // its top at 48: between the origin and the eyes
    EXPECT_EQ(WaterLevel(engine, {0, -448, 36}, 28), 0);
}

// More zek_min_distance blocks more, and the answer is the first value with the fewest lethal
// misses. Some lethal mines are left at any distance: those no spawn point sees, whose blast
// starts inside a wall and comes out by a spawn point, or reaches a head past a low edge.
TEST(MapAuditTest, TheSweepFindsWhereEveryLethalMineInSightIsBlocked) {
    const auto map = LoadMap("zek_arena.bsp");
    ASSERT_TRUE(map);
    std::vector<std::string> lines;
    const AuditResult result = Audit(map, 64.0f, AuditSweep{0, 300, 15}, &lines);
    ASSERT_EQ(result.sweep.size(), 21u);
    long lethal = 0, hurting = 0;
    for (const AuditMine &mine : result.picture.mines) {
        bool hurts = false, kills = false;
        for (const float damage : mine.damage) {
            hurts = hurts || damage > 0;
            kills = kills || damage >= LethalDamage;
        }
        lethal += kills;
        hurting += hurts;
    }
    // Nothing is blocked at 0.
    EXPECT_EQ(result.sweep.front().lethalMisses, lethal);
    EXPECT_EQ(result.sweep.front().hurtingMisses, hurting);
    EXPECT_EQ(result.sweep.front().needlessBlocks, 0);
    // More distance blocks more.
    for (std::size_t k = 1; k < result.sweep.size(); ++k) {
        SCOPED_TRACE(result.sweep[k].minDistance);
        EXPECT_LE(result.sweep[k].lethalMisses, result.sweep[k - 1].lethalMisses);
        EXPECT_LE(result.sweep[k].hurtingMisses, result.sweep[k - 1].hurtingMisses);
        EXPECT_GE(result.sweep[k].needlessBlocks, result.sweep[k - 1].needlessBlocks);
    }
    EXPECT_GT(result.sweep.back().lethalMisses, 0);
    EXPECT_LT(result.sweep.back().lethalMisses, lethal);
    // The lethal mines that no value blocks stay let through at every value; the answer is the
    // rule's on these rows, in one line at the end of the report, with the count beside it.
    EXPECT_GT(result.lethalMines, 0);
    EXPECT_EQ(result.lethalMines, lethal);
    for (const AuditSweepRow &row : result.sweep) {
        SCOPED_TRACE(row.minDistance);
        EXPECT_GE(row.lethalMisses, result.unblockableLethal);
    }
    const SweepRecommendation rule = RecommendFromSweep(result.sweep, result.lethalMines, result.unblockableLethal);
    EXPECT_EQ(result.recommended, rule.value);
    const auto unblockable =
        std::find(lines.begin(), lines.end(),
                  "lethal mines that no zek_min_distance blocks, since no spawn point sees them: " +
                      std::to_string(result.unblockableLethal) + " of " + std::to_string(lethal));
    ASSERT_NE(unblockable, lines.end());
    ASSERT_NE(unblockable + 1, lines.end());
    EXPECT_EQ(unblockable[1], rule.reason);
    EXPECT_EQ(unblockable[1], result.recommendation);

    // Beside zek_blast 100, which blocks every lethal mine, whatever the distance: the pair is the
    // rule's on those rows, written last as the map's config lines.
    ASSERT_EQ(result.sweepWithBlast.size(), result.sweep.size());
    for (std::size_t k = 0; k < result.sweep.size(); ++k) {
        SCOPED_TRACE(result.sweep[k].minDistance);
        EXPECT_EQ(result.sweepWithBlast[k].lethalMisses, 0);
        EXPECT_LE(result.sweepWithBlast[k].hurtingMisses, result.sweep[k].hurtingMisses);
        EXPECT_EQ(result.sweepWithBlast[k].needlessBlocks, result.sweep[k].needlessBlocks);
    }
    EXPECT_EQ(result.withBlast.lethalMisses, 0);
    EXPECT_EQ(result.distanceAlone.needlessBlocks, result.withBlast.needlessBlocks);
    const SweepRecommendation pair = RecommendFromSweep(result.sweepWithBlast, result.lethalMines, 0);
    EXPECT_EQ(result.recommendedWithBlast, pair.value);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], result.recommendationWithBlast + "; for this map's config:");
    EXPECT_EQ(lines[lines.size() - 2], "zek_min_distance " + std::to_string(static_cast<int>(pair.value)));
    EXPECT_EQ(lines.back(), "zek_blast 100");
}

// The recommendation on rows of a sweep: the smallest value from which no larger value swept
// blocks more than a handful of lethal mines beyond the needless blocks it adds.
TEST(MapAuditTest, TheSweepRecommendsWhereGoingOnIsNoLongerWorthIt) {
    struct Row {
        float value;
        long lethal, needless;
    };
    struct Case {
        const char *what;
        std::vector<Row> rows;
        long unblockable;  // of 1000 lethal mines; the handful is 1 in 100 of the others
        float recommended;
        bool sweepFurther;
        AuditSweep next;
    };
    // One map's rows as a step of 25 and of 50 sweeps them.
    const std::vector<Row> fine = {{100, 800, 0}, {125, 600, 0}, {150, 400, 0}, {175, 250, 0}, {200, 200, 0},
                                   {225, 195, 5}, {250, 190, 40}, {275, 188, 90}, {300, 186, 150}};
    std::vector<Row> coarse;
    for (const Row &row : fine) {
        if (static_cast<int>(row.value) % 50 == 0) coarse.push_back(row);
    }
    const Case cases[] = {
        {"lethal misses stop falling before needless blocks start",
         {{100, 500, 0}, {150, 200, 0}, {200, 100, 0}, {250, 100, 0}, {300, 100, 20}}, 100, 200, false, {}},
        {"by a step of 25", fine, 180, 200, false, {}},
        {"the same map by a step of 50", coarse, 180, 200, false, {}},
        {"a handful fewer at the end of the range is not worth going on for, even with no needless blocks",
         {{100, 300, 0}, {200, 100, 0}, {300, 100, 0}, {400, 95, 0}}, 90, 200, false, {}},
        {"a step worth it after a flat stretch", {{100, 300, 0}, {150, 200, 0}, {200, 200, 0}, {250, 120, 10}, {300, 118, 200}},
         100, 250, false, {}},
        {"every larger value counts, not only the next",
         {{100, 400, 0}, {150, 400, 30}, {200, 200, 30}, {250, 200, 400}}, 100, 200, false, {}},
        {"needless blocks cost as much as lethal misses", {{100, 400, 0}, {150, 300, 80}, {200, 250, 300}}, 100, 150, false, {}},
        {"the range ends while the lethal misses still fall steeply",
         {{100, 900, 0}, {125, 700, 0}, {150, 500, 0}, {175, 300, 0}}, 50, 175, true, {175, 250, 25}},
        {"the range ends where only the lethal mines no value blocks are left",
         {{100, 900, 0}, {150, 500, 0}, {200, 50, 0}}, 50, 200, false, {}},
        {"of equal rows the smallest", {{100, 100, 0}, {200, 100, 0}}, 100, 100, false, {}},
        {"one value", {{300, 100, 7}}, 100, 300, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<AuditSweepRow> rows;
        for (const Row &row : c.rows) rows.push_back({row.value, row.lethal, row.lethal * 10, row.needless});
        const SweepRecommendation answer = RecommendFromSweep(rows, 1000, c.unblockable);
        EXPECT_EQ(answer.value, c.recommended);
        EXPECT_EQ(rows[answer.row].minDistance, c.recommended);
        EXPECT_EQ(answer.sweepFurther, c.sweepFurther);
        EXPECT_EQ(answer.reason.rfind("recommended", 0), 0u) << answer.reason;
        const std::string value = "zek_min_distance " + std::to_string(static_cast<int>(c.recommended));
        EXPECT_NE(answer.reason.find(value + ":"), std::string::npos) << answer.reason;
        if (c.sweepFurther) {
            EXPECT_EQ(answer.next.from, c.next.from);
            EXPECT_EQ(answer.next.to, c.next.to);
            EXPECT_EQ(answer.next.step, c.next.step);
            EXPECT_NE(answer.reason.find("still fall steeply"), std::string::npos) << answer.reason;
            EXPECT_NE(answer.reason.find("sweep 175:250:25 next"), std::string::npos) << answer.reason;
        } else {
            EXPECT_EQ(answer.reason.find("sweep"), std::string::npos) << answer.reason;
        }
    }
}

}  // namespace
