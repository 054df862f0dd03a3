// The spawn points the guard keeps between attacks, through the loaded plugin: found by the walk
// once, and found again whenever they may have changed (a spawn-class entity spawning, a map
// starting, a list more than one second of server time old), so that the answers stay those of
// the walk.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "test_arena.h"
#include "host_checks.h"
#include "sim/server/sim_server.h"

namespace {

// The mine point of a player at (240, 0) looking at the wall is (292, 0, 64).
constexpr vec3_t Near{213, 0, StandingZ + 28};
constexpr vec3_t Far{-3000, 0, StandingZ};

class KeptSpawnPointsTest : public ::testing::Test {
public:  // the cases' changes reach in
    void SetUp() override { ASSERT_TRUE(server.Start()) << server.failure(); }

    void TearDown() override { ExpectNoHostFaults(server); }

    edict_t *Miner() {
        edict_t *player = server.Connect("miner");
        ArmWithTripmines(game, player, 50);
        player->v.origin = {240, 0, StandingZ};
        server.Frame();
        return player;
    }

    // One attack through the plugin's post-think hook alone, at server time `now`: whether it was
    // blocked, and how many steps of the spawn point walk it made.
    struct Outcome {
        bool blocked;
        int walkSteps;
    };
    Outcome AttackAt(edict_t *player, float now) {
        server.engine.globals.time = now;
        server.engine.ClearCalls();
        player->v.button = IN_ATTACK;
        server.metamod.globals.mres = MRES_UNSET;
        server.metamod.gamePre.pfnPlayerPostThink(player);
        EXPECT_EQ(server.metamod.globals.mres, MRES_HANDLED);
        return {!(player->v.button & IN_ATTACK), server.engine.CallCount("pfnFindEntityByString")};
    }

    // An entity made at run time, as another plugin might, spawned through the game or not.
    edict_t *AddSpawnPoint(vec3_t origin, bool spawned) {
        edict_t *entity = server.engine.CreateEntity("info_player_deathmatch", origin);
        if (spawned) server.metamod.CallGame(&DLL_FUNCTIONS::pfnSpawn, entity);
        return entity;
    }

    SimServer server;
    SimGame &game = server.game;
};

// A walk of the map costs one step per deathmatch spawn point, and one look for each of the five
// classes.
int FullWalk(int deathmatchSpawns) { return deathmatchSpawns + 5; }

TEST_F(KeptSpawnPointsTest, WalkedOnceThenFoundAgainAfterOneSecond) {
    server.StartMap({.walls = {Floor, WallAt300}, .entities = {Deathmatch(Far), Deathmatch(Near)}});
    edict_t *player = Miner();
    struct Step {
        const char *what;
        float now;
        bool blocked;
        int walkSteps;
    };
    // Times that floats hold exactly, so the list's age is exactly what the row says.
    const Step steps[] = {
        {"the first attack of the map walks", 2.0f, true, FullWalk(2)},
        {"the next one reads the list", 2.25f, true, 0},
        {"half a second old", 2.5f, true, 0},
        {"exactly one second old is not stale", 3.0f, true, 0},
        {"more than one second old: walked again", std::nextafter(3.0f, 4.0f), true, FullWalk(2)},
        {"kept from then on", 3.5f, true, 0},
        {"the server time went back past the walk: walked again", 2.75f, true, FullWalk(2)},
        {"a new server time after a restart", 0.5f, true, FullWalk(2)},
        {"NaN: every attack walks", std::numeric_limits<float>::quiet_NaN(), true, FullWalk(2)},
        {"NaN again", std::numeric_limits<float>::quiet_NaN(), true, FullWalk(2)},
        {"a time again: walked, then kept", 4.0f, true, FullWalk(2)},
        {"kept", 4.5f, true, 0},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        const Outcome outcome = AttackAt(player, step.now);
        EXPECT_EQ(outcome.blocked, step.blocked);
        EXPECT_EQ(outcome.walkSteps, step.walkSteps);
    }
}

TEST_F(KeptSpawnPointsTest, ChangesAtRunTimeCountAsTheWalkWouldSeeThem) {
    struct Case {
        const char *what;
        void (*change)(KeptSpawnPointsTest &, edict_t *nearSpawn);
        bool blockedAtOnce;       // at the next attack, 0.25 s later
        bool blockedAfterASecond;  // 1.25 s after the list was made
    };
    const Case cases[] = {
        // A kept edict counts only while it is in use and of its class.
        {"the spawn point beside the mine removed", [](KeptSpawnPointsTest &t, edict_t *spawn) {
             t.server.engine.RemoveEntity(spawn);
         }, false, false},
        {"its class changed", [](KeptSpawnPointsTest &t, edict_t *spawn) {
             spawn->v.classname = t.server.engine.AllocString("info_target");
         }, false, false},
        {"its class changed in the case of a letter only", [](KeptSpawnPointsTest &t, edict_t *spawn) {
             spawn->v.classname = t.server.engine.AllocString("info_player_Deathmatch");
         }, false, false},
        {"removed, and its edict reused by another spawn point", [](KeptSpawnPointsTest &t, edict_t *spawn) {
             t.server.engine.RemoveEntity(spawn);
             t.AddSpawnPoint(Near, false);
         }, true, true},
        // The origin is read afresh at every attack.
        {"moved away", [](KeptSpawnPointsTest &, edict_t *spawn) { spawn->v.origin = Far; }, false, false},
        // A new spawn point: at once when it spawns through the game, within a second when not.
        {"a new one beside the mine, spawned", [](KeptSpawnPointsTest &t, edict_t *spawn) {
             spawn->v.origin = Far;
             t.AddSpawnPoint(Near, true);
         }, true, true},
        {"a new one beside the mine, not spawned", [](KeptSpawnPointsTest &t, edict_t *spawn) {
             spawn->v.origin = Far;
             t.AddSpawnPoint(Near, false);
         }, false, true},
        // A team spawn point that another plugin adds replaces the deathmatch ones only once it
        // is found.
        {"a ctfs1 far away, not spawned", [](KeptSpawnPointsTest &t, edict_t *) {
             t.server.engine.CreateEntity("ctfs1", Far);
         }, true, false},
        {"a ctfs1 far away, spawned", [](KeptSpawnPointsTest &t, edict_t *) {
             t.server.metamod.CallGame(&DLL_FUNCTIONS::pfnSpawn, t.server.engine.CreateEntity("ctfs1", Far));
         }, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        server.StartMap({.walls = {Floor, WallAt300}, .entities = {Deathmatch(Far)}});
        edict_t *nearSpawn = AddSpawnPoint(Near, true);
        edict_t *player = Miner();
        ASSERT_TRUE(AttackAt(player, 2.0f).blocked);
        c.change(*this, nearSpawn);
        EXPECT_EQ(AttackAt(player, 2.25f).blocked, c.blockedAtOnce);
        EXPECT_EQ(AttackAt(player, 3.25f).blocked, c.blockedAfterASecond);
        server.Disconnect(player);
    }
}

// The world's spawn drops the list even when no spawn point of the new map spawns through the
// game and the server time goes on.
TEST_F(KeptSpawnPointsTest, AMapStartDropsTheList) {
    server.StartMap({.walls = {Floor, WallAt300}, .entities = {Deathmatch(Near)}});
    edict_t *player = Miner();
    ASSERT_TRUE(AttackAt(player, 2.0f).blocked);

    server.engine.ClearMap();
    server.engine.walls = {Floor, WallAt300};
    server.engine.CreateEntity("info_target", Near);  // takes the old spawn point's edict
    server.engine.CreateEntity("info_player_deathmatch", {200, 0, StandingZ});
    server.metamod.CallGame(&DLL_FUNCTIONS::pfnSpawn, server.engine.Edict(0));
    game.RegisterMessages();
    server.metamod.CallGame(&DLL_FUNCTIONS::pfnClientPutInServer, player);
    ArmWithTripmines(game, player, 50);
    server.Frame(0.0f);  // the game's messages claim the player's record again
    const Outcome outcome = AttackAt(player, 2.25f);
    EXPECT_TRUE(outcome.blocked);
    EXPECT_EQ(outcome.walkSteps, FullWalk(1));
}

// A map with more spawn points than the list holds is walked at every attack, with the same
// answers; the next map is kept again.
TEST_F(KeptSpawnPointsTest, TooManySpawnPointsForTheListAreWalkedEveryTime) {
    struct Case {
        int spawns;  // the last one walked is beside the mine, the others far away
        bool walkedEveryTime;
    };
    const Case cases[] = {{256, false}, {257, true}, {400, true}, {3, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.spawns) + " spawn points");
        MapSpec map{.walls = {Floor, WallAt300}};
        for (int i = 0; i < c.spawns - 1; ++i) map.entities.push_back(Deathmatch({-4000.0f - i, 0, StandingZ}));
        map.entities.push_back(Deathmatch(Near));
        server.StartMap(map);
        edict_t *player = Miner();
        // The walk of every class; or, when the list overflows at its 257th entry, that walk cut
        // short and then the search itself, up to the blocking spawn point.
        const Outcome first = AttackAt(player, 2.0f);
        EXPECT_TRUE(first.blocked);
        EXPECT_EQ(first.walkSteps, c.walkedEveryTime ? (2 + 257) + (2 + c.spawns) : FullWalk(c.spawns));
        const Outcome second = AttackAt(player, 2.25f);
        EXPECT_TRUE(second.blocked);
        EXPECT_EQ(second.walkSteps, c.walkedEveryTime ? 2 + c.spawns : 0);
        // The same map far from every spawn point: walked to its end.
        player->v.origin.y = 3000.0f;
        const Outcome far = AttackAt(player, 2.5f);
        EXPECT_FALSE(far.blocked);
        EXPECT_EQ(far.walkSteps, c.walkedEveryTime ? FullWalk(c.spawns) : 0);
        server.Disconnect(player);
    }
}

// The hook after the game's spawn function: handled for an entity of a spawn class (by the
// engine's comparison, which minds the case), ignored for any other and outside deathmatch.
TEST_F(KeptSpawnPointsTest, TheSpawnPostHookReportsItsResult) {
    struct Case {
        const char *className;
        float deathmatch;
        META_RES mres;
    };
    const Case cases[] = {
        {"info_player_deathmatch", 1, MRES_HANDLED}, {"ctfs1", 1, MRES_HANDLED},
        {"ctfs2", 1, MRES_HANDLED}, {"info_player_team1", 1, MRES_HANDLED},
        {"info_player_team2", 1, MRES_HANDLED}, {"INFO_PLAYER_DEATHMATCH", 1, MRES_IGNORED},
        {"info_player_start", 1, MRES_IGNORED}, {"info_player_team3", 1, MRES_IGNORED},
        {"worldspawn", 1, MRES_IGNORED}, {"info_player_deathmatch", 0, MRES_IGNORED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.className) + (c.deathmatch != 0 ? "" : ", outside deathmatch"));
        server.engine.globals.deathmatch = c.deathmatch;
        edict_t *entity = server.engine.CreateEntity(c.className, {});
        server.metamod.reports.clear();
        EXPECT_EQ(server.metamod.CallGame(&DLL_FUNCTIONS::pfnSpawn, entity), 0);
        ASSERT_EQ(server.metamod.reports.size(), 2u);
        EXPECT_EQ(server.metamod.reports[1].table, HookReport::GamePost);
        EXPECT_EQ(server.metamod.reports[1].slot, 1);
        EXPECT_EQ(server.metamod.reports[1].mres, c.mres);
        server.engine.globals.deathmatch = 1.0f;
        server.engine.RemoveEntity(entity);
    }
}

}  // namespace
