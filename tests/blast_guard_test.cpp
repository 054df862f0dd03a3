// The blast rule through the loaded plugin, on compiled maps where the blast meets walls as the
// engines' traces do (a line that starts inside a wall leaves it): with zek_blast N a mine is
// blocked exactly when the simulated game's blast could deal at least N to a player at a spawn
// point, which the distance rule (off here, or beyond its reach) does not see.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/box_map.h"
#include "host_checks.h"
#include "blast_reference.h"
#include "sim/game/tripmine_blast.h"
#include "sim/map/bsp_trace.h"
#include "test_arena.h"

namespace {

// A floor, and a wall at x <= 0 facing +x: a player at (40, 0) looking along -x puts the mine at
// (8, 0, 64), its blast centre 75.6 out from the wall, at (75.6, 0, 65).
const SolidBox Ground{{-2000, -2000, -64}, {2000, 2000, 0}};
const SolidBox BackWall{{-100, -2000, 0}, {0, 2000, 400}};
constexpr vec3_t InCorridor{40, 0, StandingZ};
constexpr float LookMinusX = 180.0f;

std::shared_ptr<const BspMap> BoxMap(std::vector<SolidBox> boxes, const std::vector<vec3_t> &spawnPoints) {
    std::vector<BspEntity> entities;
    for (const vec3_t &at : spawnPoints) entities.push_back(MapEntity("info_player_deathmatch", at));
    return std::make_shared<const BspMap>(BuildBoxMap("blast", boxes, entities));
}

std::shared_ptr<const BspMap> Shared(const char *name) {
    std::string error;
    std::optional<BspMap> map = LoadBspFile(std::string(ZEK_MAPS_DIR) + "/" + name + ".bsp", error);
    EXPECT_TRUE(map) << error;
    return map ? std::make_shared<const BspMap>(std::move(*map)) : nullptr;
}

class BlastGuardTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.Start()) << server.failure(); }

    void TearDown() override { ExpectNoHostFaults(server); }

    // The map, with more spawn points where the case wants them; the miner ready to plant.
    edict_t *StartWithMiner(std::shared_ptr<const BspMap> map, const std::vector<vec3_t> &extraSpawns, vec3_t origin,
                            float yaw, float pitch) {
        MapSpec spec;
        spec.compiled = std::move(map);
        for (const vec3_t &at : extraSpawns) spec.entities.push_back(Deathmatch(at));
        server.StartMap(spec);
        edict_t *player = server.Connect("miner");
        server.engine.ClientOf(player)->authId = "STEAM_0:0:42";
        ArmWithTripmines(game, player, 5);
        player->v.origin = origin;
        player->v.v_angle = {pitch, yaw, 0.0f};
        server.Frame();
        return player;
    }

    struct Outcome {
        bool blocked;
        int traces;
        std::string line;  // the log line, if one was written
    };

    // The plugin's post-think hook alone, so that nothing is planted and only its calls count.
    Outcome Attack(edict_t *player) {
        server.engine.ClearCalls();
        const std::size_t alerts = server.engine.alerts.size();
        server.engine.globals.time += 1.0f;  // a warning, and its log line, is due
        player->v.button |= IN_ATTACK;
        server.metamod.gamePre.pfnPlayerPostThink(player);
        Outcome outcome{!(player->v.button & IN_ATTACK), server.engine.CallCount("pfnTraceLine"), ""};
        if (server.engine.alerts.size() > alerts) outcome.line = server.engine.alerts.back().text;
        player->v.button &= ~IN_ATTACK;
        return outcome;
    }

    // The most the simulated game's blast of the mine this player would plant deals at each of
    // the map's spawn points, the highest of them.
    int GameDamage(edict_t *player) {
        const TraceResult view = ViewTrace(player);
        if (!(view.flFraction < 1.0f)) return 0;
        const vec3_t mine{view.vecEndPos.x + view.vecPlaneNormal.x * 8, view.vecEndPos.y + view.vecPlaneNormal.y * 8,
                          view.vecEndPos.z + view.vecPlaneNormal.z * 8};
        int most = 0;
        for (int number = 1; number < server.engine.EntitiesInUse(); ++number) {
            const edict_t *entity = server.engine.Edict(number);
            if (entity->free || server.engine.String(entity->v.classname) != std::string("info_player_deathmatch")) continue;
            most = std::max(most, GameHighestDamage(server.engine, mine, view.vecPlaneNormal, entity->v.origin, player));
        }
        return most;
    }

    TraceResult ViewTrace(edict_t *player) {
        const vec3_t angles{player->v.v_angle.x + player->v.punchangle.x, player->v.v_angle.y + player->v.punchangle.y,
                            player->v.v_angle.z + player->v.punchangle.z};
        server.engine.Functions().known.pfnMakeVectors(&angles.x);
        const vec3_t eye{player->v.origin.x + player->v.view_ofs.x, player->v.origin.y + player->v.view_ofs.y,
                         player->v.origin.z + player->v.view_ofs.z};
        const vec3_t &f = server.engine.globals.v_forward;
        const vec3_t end{eye.x + f.x * 128, eye.y + f.y * 128, eye.z + f.z * 128};
        return server.engine.TraceLine(eye, end, 0, player);
    }

    void SetCvar(const char *name, const char *value) { ASSERT_TRUE(server.engine.SetCvar(name, value)); }

    SimServer server;
    SimGame &game = server.game;
};

std::string DamageIn(const std::string &line) {
    const std::string key = "(damage \"";
    const std::size_t at = line.find(key);
    if (at == std::string::npos) return "";
    return line.substr(at + key.size(), line.find('"', at + key.size()) - at - key.size());
}

// Each pose with the distance rule off (zek_min_distance -1) and zek_beam 0: zek_blast 0 plants
// every one, and with the value of the row the plugin blocks exactly when the game's blast deals
// at least that much, names the damage, and makes no trace for the blast where no spawn point's
// box is within its reach.
TEST_F(BlastGuardTest, Poses) {
    struct Case {
        const char *what;
        std::shared_ptr<const BspMap> map;
        std::vector<vec3_t> spawns;  // beside the map's own
        vec3_t origin = InCorridor;
        float yaw = LookMinusX, pitch = 0;
        const char *blast = "100";
        bool blocked;
        int damageAtLeast = 0;  // of the game's blast, where it is blocked
    };
    // A corridor 60 wide: the blast centre lies inside the far wall (60..100), and a line that
    // starts there and leaves it hurts in full whoever it reaches beyond.
    const SolidBox FarWall{{60, -2000, 0}, {100, 2000, 400}};
    const auto corridor = BoxMap({Ground, BackWall, FarWall}, {});
    // A low wall, 48 high, between the blast and a spawn point at x = 180: it hides the spawn
    // point's origin from the mine and the blast centre, but not his chest from the blast.
    const SolidBox LowWall{{156, -2000, 0}, {162, 2000, 48}};
    const auto lowWall = BoxMap({Ground, BackWall, LowWall}, {});
    const auto open = BoxMap({Ground, BackWall}, {});
    const auto tower = Shared("zek_tower");  // its pool: 480 128 -128 .. 672 384 0, full of water
    const Case cases[] = {
        {.what = "a blast inside a wall, a spawn point beyond it", .map = corridor, .spawns = {{300, 0, 35}},
         .blocked = true, .damageAtLeast = 150},
        {.what = "behind a low wall that hides his origin, not his chest", .map = lowWall, .spawns = {{180, 0, 35}},
         .blocked = true, .damageAtLeast = 100},
        {.what = "the same at 0.5: blocked from a damage of 1", .map = lowWall, .spawns = {{180, 0, 35}},
         .blast = "0.5", .blocked = true, .damageAtLeast = 1},
        {.what = "the same at 1e30: nothing blocks", .map = lowWall, .spawns = {{180, 0, 35}}, .blast = "1e30",
         .blocked = false},
        {.what = "in the open, 345 away: hurts, does not kill", .map = open, .spawns = {{420, 0, 35}}, .blocked = false},
        {.what = "in the open, 345 away, zek_blast 1", .map = open, .spawns = {{420, 0, 35}}, .blast = "1",
         .blocked = true, .damageAtLeast = 1},
        // The pool: a mine on its floor blasts in the water, which hurts a swimmer and not a
        // player on the room's floor beside it; one on the room's floor does the opposite.
        {.what = "in water, a spawn point under water", .map = tower, .spawns = {{576, 200, -61}},
         .origin = {576, 256, -60}, .yaw = 90, .pitch = 89, .blast = "1", .blocked = true, .damageAtLeast = 1},
        {.what = "in water, a spawn point on the dry floor beside", .map = tower, .spawns = {{576, 420, 35}},
         .origin = {576, 256, -60}, .yaw = 90, .pitch = 89, .blast = "1", .blocked = false},
        {.what = "in the air, a spawn point under water", .map = tower, .spawns = {{576, 300, -61}},
         .origin = {576, 440, 36}, .yaw = 90, .pitch = 89, .blast = "1", .blocked = false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.map);
        edict_t *player = StartWithMiner(c.map, c.spawns, c.origin, c.yaw, c.pitch);
        SetCvar("zek_min_distance", "-1");
        SetCvar("zek_blast", "0");
        const Outcome off = Attack(player);
        EXPECT_FALSE(off.blocked);
        EXPECT_EQ(off.traces, 1);  // the view alone

        SetCvar("zek_blast", c.blast);
        const Outcome on = Attack(player);
        const int game = GameDamage(player);
        EXPECT_EQ(on.blocked, c.blocked) << "the game's blast deals up to " << game;
        EXPECT_EQ(game >= std::stod(c.blast), c.blocked) << "the game's blast deals up to " << game;
        if (c.blocked) {
            EXPECT_GE(game, c.damageAtLeast);
            EXPECT_EQ(DamageIn(on.line), std::to_string(game)) << on.line;
        }
        if (std::string(c.blast) == "1e30") {
            EXPECT_EQ(on.traces, 1);  // above the most any blast deals: not even its surface is traced
        }
        server.Disconnect(player);
    }
}

// A spawn point at the edge of the blast's reach: the nearest point of his linked box (his origin
// - 17 on x) 375 from the centre is in reach (ReHLDS's "<="), the next float beyond is not. In the
// corridor the blast starts inside the far wall, so in reach it deals its full 150 (three times
// that on the head).
TEST_F(BlastGuardTest, AtTheEdgeOfReach) {
    const auto corridor = BoxMap({Ground, BackWall, {{60, -2000, 0}, {100, 2000, 400}}}, {});
    const vec3_t mine{8.03125f, 0, 64};  // the view trace stops 1/32 short of the wall
    server.StartMap({.compiled = corridor});
    const TripmineBlast blast = TripmineBlastOf(server.engine, mine, {1, 0, 0}, nullptr);
    auto inReach = [&](float x) {
        BlastVictim victim;
        victim.origin = {x, 0, 36};
        return BlastDamageTo(server.engine, blast, victim, nullptr).inReach;
    };
    // The last spawn point's x in reach, walking float by float from a little inside.
    float x = blast.centre.x + 392.0f - 0.01f;
    ASSERT_TRUE(inReach(x));
    while (inReach(std::nextafter(x, 1e9f))) x = std::nextafter(x, 1e9f);
    const float beyond = std::nextafter(x, 1e9f);
    struct Case {
        const char *what;
        float x;
        bool blocked;
    };
    for (const Case &c : {Case{"the last float in reach", x, true}, Case{"the next float", beyond, false}}) {
        SCOPED_TRACE(c.what);
        edict_t *player = StartWithMiner(corridor, {{c.x, 0, 35}}, InCorridor, LookMinusX, 0);
        SetCvar("zek_min_distance", "-1");
        SetCvar("zek_blast", "150");
        const Outcome outcome = Attack(player);
        EXPECT_EQ(outcome.blocked, c.blocked);
        const int game = GameDamage(player);
        EXPECT_EQ(game >= 150, c.blocked) << game;  // 450 where the line meets his head
        if (!c.blocked) {
            EXPECT_EQ(game, 0);
        }
        server.Disconnect(player);
    }
}

// zek_blast is on only as a number above 0: a negative value, text and NaN are off. Each change
// takes effect at the next frame.
TEST_F(BlastGuardTest, SwitchValues) {
    const auto lowWall = BoxMap({Ground, BackWall, {{156, -2000, 0}, {162, 2000, 48}}}, {{180, 0, 35}});
    edict_t *player = StartWithMiner(lowWall, {}, InCorridor, LookMinusX, 0);
    SetCvar("zek_min_distance", "-1");
    struct Case {
        const char *value;
        bool on;
    };
    const Case cases[] = {{"100", true}, {"0", false}, {"1", true}, {"-100", false}, {"text", false}, {"nan", false},
                          {"0.5", true}, {"1e30", false}, {"inf", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("zek_blast ") + c.value);
        SetCvar("zek_blast", c.value);
        EXPECT_EQ(Attack(player).blocked, c.on);
    }
}

// The line names the blast rule and the spawn point it hurts most, of three in reach, walked
// neither first nor last; its damage comes before the position.
TEST_F(BlastGuardTest, LogLineNamesTheSpawnPointHurtMost) {
    const auto open = BoxMap({Ground, BackWall}, {});
    edict_t *player = StartWithMiner(open, {{300, 200, 35}, {200, 0, 35}, {250, -100, 35}}, InCorridor, LookMinusX, 0);
    SetCvar("zek_min_distance", "-1");
    SetCvar("zek_blast", "1");
    const Outcome outcome = Attack(player);
    EXPECT_TRUE(outcome.blocked);
    const std::string id = std::to_string(server.engine.UserIdOf(player));
    const int game = GameDamage(player);
    const std::string head = "\"miner<" + id + "><STEAM_0:0:42><" + id +
                             ">\" triggered \"zek_blocked_tripmine\" (rule \"blast\") (spawn \"info_player_deathmatch\") "
                             "(spawn_origin \"200 0 35\") (mine \"8 0 64\") (distance \"";
    const std::string tail = "\") (damage \"" + std::to_string(game) + "\") (position \"40 0 36\")\n";
    EXPECT_EQ(outcome.line.substr(0, head.size()), head);
    ASSERT_GE(outcome.line.size(), tail.size());
    EXPECT_EQ(outcome.line.substr(outcome.line.size() - tail.size()), tail);
}

// The game's own variables, where it has them: hlsdk-portable's explosionfix 1 pulls the blast 0.6
// out of its wall, so the corridor's blast no longer starts inside the far wall; the head multiplier
// of the game's skill level (sk_player_head1 while `skill` is unset) sets what a head hit deals. The plugin finds them at its first blast.
TEST(BlastGuardVariablesTest, TheGamesOwnVariables) {
    struct Case {
        const char *what;
        const char *name, *value;
        std::vector<SolidBox> boxes;
        vec3_t spawn;
        bool blocked;
    };
    const SolidBox FarWall{{60, -2000, 0}, {100, 2000, 400}};
    const Case cases[] = {
        {"explosionfix 1: the corridor's blast in the open", "explosionfix", "1", {Ground, BackWall, FarWall},
         {300, 0, 35}, false},
        {"explosionfix 0: inside the far wall", "explosionfix", "0", {Ground, BackWall, FarWall}, {300, 0, 35}, true},
        {"sk_player_head1 1: a head hit 275 away hurts, does not kill", "sk_player_head1", "1", {Ground, BackWall},
         {360, 0, 35}, false},
        {"sk_player_head1 3: the same kills", "sk_player_head1", "3", {Ground, BackWall}, {360, 0, 35}, true},
        {"sk_player_head3 1 is another skill level's: the stock 3 kills", "sk_player_head3", "1", {Ground, BackWall},
         {360, 0, 35}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SimServer fresh;  // the module loaded afresh, which has not looked the game's variables up yet
        ASSERT_TRUE(fresh.Start()) << fresh.failure();
        cvar_t record{c.name, c.value, 0, 0.0f, nullptr};
        fresh.engine.RegisterCvar(&record);
        MapSpec spec;
        spec.compiled = BoxMap(c.boxes, {c.spawn});
        fresh.StartMap(spec);
        edict_t *player = fresh.Connect("miner");
        ArmWithTripmines(fresh.game, player, 5);
        player->v.origin = InCorridor;
        player->v.v_angle = {0.0f, LookMinusX, 0.0f};
        fresh.Frame();
        ASSERT_TRUE(fresh.engine.SetCvar("zek_min_distance", "-1"));
        ASSERT_TRUE(fresh.engine.SetCvar("zek_blast", "100"));
        player->v.button |= IN_ATTACK;
        fresh.metamod.gamePre.pfnPlayerPostThink(player);
        EXPECT_EQ(!(player->v.button & IN_ATTACK), c.blocked);
        const vec3_t mine{8.03125f, 0, 64};  // the view trace stops 1/32 short of the wall
        EXPECT_EQ(GameHighestDamage(fresh.engine, mine, {1, 0, 0}, c.spawn, player) >= 100, c.blocked);
        ExpectNoHostFaults(fresh);
    }
}

}  // namespace
