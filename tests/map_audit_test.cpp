// The map audit on compiled maps: which places it finds players can reach, what a mine's blast
// does to a player who has just spawned, and what a sweep of zek_min_distance answers.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "map_audit.h"
#include "map_reach.h"
#include "mine_blast.h"
#include "sim/sim_server.h"

namespace {

std::shared_ptr<const BspMap> LoadMap(const char *name) {
    std::string error;
    std::optional<BspMap> loaded = LoadBspFile(std::string(ZEK_MAPS_DIR) + "/" + name, error);
    EXPECT_TRUE(loaded) << error;
    return loaded ? std::make_shared<const BspMap>(std::move(*loaded)) : nullptr;
}

AuditResult Audit(const std::shared_ptr<const BspMap> &map, float grid, std::optional<AuditSweep> sweep = {}) {
    AuditOptions options;
    options.grid = grid;
    options.sweep = sweep;
    AuditResult result = AuditMap(map, DefaultPluginPath(), options);
    EXPECT_FALSE(result.failed) << result.failure;
    return result;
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

// A player who has just spawned at a zek_arena spawn point and a mine on one of its walls, the
// damage stated from where the wall is.
TEST(MapAuditTest, TheBlastOfAMineOnTheArenasWalls) {
    const auto map = LoadMap("zek_arena.bsp");
    ASSERT_TRUE(map);
    SimServer server;
    ASSERT_TRUE(server.Start()) << server.failure();
    MapSpec spec;
    spec.compiled = map;
    server.StartMap(spec);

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
        const MineBlast blast = BlastOf(server.engine, c.mine, c.facing);
        // The surface trace stops 1/32 short of the wall; the blast is 75.6 out from there and
        // one unit up.
        const float out = 1.0f / 32 + 75.6f;
        const vec3_t expected{c.facing.x != 0 ? c.wall + c.facing.x * out : c.mine.x,
                              c.facing.y != 0 ? c.wall + c.facing.y * out : c.mine.y, c.mine.z + 1};
        EXPECT_NEAR(blast.centre.x, expected.x, 1e-3f);
        EXPECT_NEAR(blast.centre.y, expected.y, 1e-3f);
        EXPECT_NEAR(blast.centre.z, expected.z, 1e-3f);
        EXPECT_FALSE(blast.inWater);
        const double d = std::sqrt(std::pow(expected.x - centre.x, 2) + std::pow(expected.y - centre.y, 2) +
                                   std::pow(expected.z - centre.z, 2));
        const double damage = c.inSight && d <= 375 ? 150 - 0.4 * d : 0.0;
        EXPECT_NEAR(DamageTo(server.engine, blast, centre, 0), damage, 1e-2) << "distance " << d;
    }
}

TEST(MapAuditTest, BlastsDoNotPassIntoOrOutOfWater) {
    const auto map = LoadMap("zek_tower.bsp");
    ASSERT_TRUE(map);
    SimServer server;
    ASSERT_TRUE(server.Start()) << server.failure();
    MapSpec spec;
    spec.compiled = map;
    server.StartMap(spec);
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
        EXPECT_EQ(WaterLevel(*map, c.origin, 28), c.level);
    }
    // A mine on the pool's floor blasts in the water; one on the room's floor in the air.
    const MineBlast wet = BlastOf(server.engine, {576, 200, -120}, {0, 0, 1});
    const MineBlast dry = BlastOf(server.engine, {576, 460, 8}, {0, 0, 1});
    EXPECT_TRUE(wet.inWater);
    EXPECT_FALSE(dry.inWater);
    const vec3_t swimmer{576, 256, -60}, walker{576, 450, 36};
    EXPECT_GT(DamageTo(server.engine, wet, swimmer, 3), 0.0f);
    EXPECT_EQ(DamageTo(server.engine, wet, walker, 0), 0.0f);
    EXPECT_EQ(DamageTo(server.engine, dry, swimmer, 3), 0.0f);
    EXPECT_GT(DamageTo(server.engine, dry, walker, 0), 0.0f);
}

// A lethal blast is centred within 125 of the player, and its centre lies 1/32 + 75.6 - 8 out
// from the mine point and one up: within 194.6 of the spawn point. So from zek_min_distance 195 on
// the plugin blocks every lethal mine that a spawn point sees; the misses left are mines out of
// its sight (behind the platform's edge, the slab, the low wall) that more distance cannot reach
// until it covers another spawn point that sees them.
TEST(MapAuditTest, TheSweepFindsWhereEveryLethalMineInSightIsBlocked) {
    const auto map = LoadMap("zek_arena.bsp");
    ASSERT_TRUE(map);
    const AuditResult result = Audit(map, 64.0f, AuditSweep{0, 300, 15});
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
    EXPECT_LT(result.sweep.back().lethalMisses, lethal / 10);
    // The answer is the first value with the fewest lethal misses: at most 195, and after it
    // nothing changes up to 300.
    EXPECT_LE(result.recommended, 195.0f);
    EXPECT_GT(result.recommended, 125.0f);
    for (const AuditSweepRow &row : result.sweep) {
        SCOPED_TRACE(row.minDistance);
        if (row.minDistance >= result.recommended) {
            EXPECT_EQ(row.lethalMisses, result.sweep.back().lethalMisses);
        } else {
            EXPECT_GT(row.lethalMisses, result.sweep.back().lethalMisses);
        }
    }
}

}  // namespace
