// What the per-frame and per-message paths ask of the engine: nothing for a frame without attack
// or for a message the plugin does not track, only the traces that can change the answer in an
// attack frame, and never a console variable looked up by name or a log line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reference/literal_placement.h"
#include "test_arena.h"
#include "host_checks.h"
#include "sim/server/sim_server.h"

namespace {

class HotPathTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.Start()) << server.failure(); }

    void TearDown() override { ExpectNoHostFaults(server); }

    // A player at (240, 0) looking along +x with the tripmine drawn and mines left, its record
    // filled by the game's messages.
    edict_t *Miner() {
        edict_t *player = server.Connect("miner");
        ArmWithTripmines(game, player, 5);
        player->v.origin = {240, 0, StandingZ};
        server.Frame();
        return player;
    }

    // The plugin's post-think hook alone, so that only its engine calls are counted.
    META_RES PostThink(edict_t *player) {
        server.engine.ClearCalls();
        server.metamod.globals.mres = MRES_UNSET;
        server.metamod.gamePre.pfnPlayerPostThink(player);
        return server.metamod.globals.mres;
    }

    SimServer server;
    SimGame &game = server.game;
};

TEST_F(HotPathTest, AFrameWithoutAttackCallsNoEngineFunction) {
    struct Case {
        const char *what;
        int button;
        int deadflag;
        const char *zekOn;
    };
    const Case cases[] = {
        {"alive, not attacking", 2 | 4, 0, "1"},
        {"dying, attacking", IN_ATTACK, 1, "1"},
        {"dead, attacking", IN_ATTACK, 2, "1"},
        {"guard off, attacking", IN_ATTACK, 0, "0"},
    };
    server.StartMap({.walls = {Floor, WallAt300}, .entities = {Deathmatch({200, 0, StandingZ})}});
    edict_t *player = Miner();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(server.engine.SetCvar("zek_on", c.zekOn));
        player->v.button = c.button;
        player->v.deadflag = c.deadflag;
        EXPECT_EQ(PostThink(player), MRES_IGNORED);
        EXPECT_EQ(server.engine.TotalCallCount(), 0);
        EXPECT_EQ(player->v.button, c.button);
    }
}

// The frame start reads the map's settings once, at the map's first frame; every other frame it
// only tests a flag.
TEST_F(HotPathTest, AFrameStartCallsNoEngineFunction) {
    server.StartMap({.walls = {Floor, WallAt300}, .entities = {Deathmatch({200, 0, StandingZ})}});
    server.Frame();
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        server.engine.ClearCalls();
        server.metamod.globals.mres = MRES_UNSET;
        server.engine.globals.time += 0.01f;
        server.metamod.gamePre.pfnStartFrame();
        EXPECT_EQ(server.metamod.globals.mres, MRES_IGNORED);
        EXPECT_EQ(server.engine.TotalCallCount(), 0);
    }
}

// The mark of a client that is leaving is told from the same bits left for the slot's next
// occupant by the user id: its attack frames ask the engine whose the entity is, and nothing more.
TEST_F(HotPathTest, ALeavingClientsAttackAsksOnlyWhoseTheEntityIs) {
    server.StartMap({.walls = {Floor, WallAt300}, .entities = {Deathmatch({200, 0, StandingZ})}});
    edict_t *player = Miner();
    server.Disconnect(player, [&] {
        player->v.button = IN_ATTACK;
        EXPECT_EQ(PostThink(player), MRES_IGNORED);
        EXPECT_EQ(server.engine.CallCount("pfnEntOffsetOfPEntity"), 1);
        EXPECT_EQ(server.engine.CallCount("pfnGetPlayerUserId"), 1);
        EXPECT_EQ(server.engine.TotalCallCount(), 2);
        EXPECT_EQ(player->v.button, IN_ATTACK);
    });
}

TEST_F(HotPathTest, AnUntrackedMessageCallsNoEngineFunction) {
    server.StartMap();
    edict_t *player = server.Connect("player");
    server.Frame();
    const enginefuncs_t &hooks = server.metamod.enginePre.known;
    std::vector<META_RES> results;
    server.engine.ClearCalls();
    // The plugin's hooks alone, as Metamod calls them before the engine's own functions.
    hooks.pfnMessageBegin(MSG_ONE, game.MessageId("Health"), nullptr, player);
    results.push_back(server.metamod.globals.mres);
    for (int i = 0; i < 10; ++i) {
        (i % 2 ? hooks.pfnWriteShort : hooks.pfnWriteByte)(i);
        results.push_back(server.metamod.globals.mres);
    }
    hooks.pfnWriteString("text");
    results.push_back(server.metamod.globals.mres);
    hooks.pfnMessageEnd();
    results.push_back(server.metamod.globals.mres);
    EXPECT_EQ(server.engine.TotalCallCount(), 0);
    EXPECT_EQ(results, std::vector<META_RES>(results.size(), MRES_IGNORED));
}

// On a map of 32 spawn points, only those within zek_min_distance of the mine point horizontally
// cost traces; the literal test makes three for each one it looks at.
TEST_F(HotPathTest, AnAttackFrameTracesOnlyForSpawnPointsInReach) {
    struct Case {
        const char *what;
        vec3_t inReach;  // the last spawn point of the walk; the other 31 are far away
        bool blocked;
        int traces;
        int literalTraces;
    };
    const Case cases[] = {
        // The view trace only.
        {"none in reach", {-5000, 3000, StandingZ}, false, 1, 1 + 3 * 32},
        // Behind the wall: its origin and floor sight tests are traced, and fail.
        {"one in reach, hidden", {340, 0, StandingZ}, false, 1 + 3, 1 + 3 * 32},
        // Straight above the mine point, beyond the limit from its origin and from 36 above the
        // floor probe's end (no floor within 128 units): only the floor probe is traced.
        {"one straight above, out of reach", {292, 0, 600}, false, 1 + 1, 1 + 3 * 32},
        // In clear sight of its origin: blocked at the first sight trace.
        {"one in reach, in sight", {200, 0, StandingZ}, true, 1 + 1, 1 + 3 * 31 + 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MapSpec map{.walls = {Floor, WallAt300}};
        for (int i = 0; i < 31; ++i) map.entities.push_back(Deathmatch({-4000.0f - 40 * i, 500.0f * (i % 5), StandingZ}));
        map.entities.push_back(Deathmatch(c.inReach));
        server.StartMap(map);
        edict_t *player = Miner();

        player->v.button = IN_ATTACK;
        EXPECT_EQ(PostThink(player), MRES_HANDLED);
        EXPECT_EQ(!(player->v.button & IN_ATTACK), c.blocked);
        EXPECT_EQ(server.engine.CallCount("pfnTraceLine"), c.traces);
        // The first attack of the map walks every spawn class to its end and keeps what it found:
        // one look for each class it lacks, 32 steps and the end of the deathmatch class.
        EXPECT_EQ(server.engine.CallCount("pfnFindEntityByString"), 4 + 32 + 1);
        // The next one, in the same second, reads the kept list: the same traces, no walk.
        player->v.button = IN_ATTACK;
        EXPECT_EQ(PostThink(player), MRES_HANDLED);
        EXPECT_EQ(!(player->v.button & IN_ATTACK), c.blocked);
        EXPECT_EQ(server.engine.CallCount("pfnTraceLine"), c.traces);
        EXPECT_EQ(server.engine.CallCount("pfnFindEntityByString"), 0);

        server.engine.ClearCalls();
        const cvar_t &limit = *server.engine.FindCvar("zek_min_distance");
        EXPECT_EQ(LiteralIsMineNearSpawn(server.engine.Functions().known, server.engine.globals, limit, player), c.blocked);
        EXPECT_EQ(server.engine.CallCount("pfnTraceLine"), c.literalTraces);
        server.Disconnect(player);
    }
}

// With zek_beam 1 the spawn points are the same, and the beam costs one trace more, only when a spawn
// point's box lies in its path and the distance rule did not block. The beam runs along -x from
// the mine point (292, 0, 64).
TEST_F(HotPathTest, TheBeamCostsOneTraceOnlyWhenABoxLiesInItsPath) {
    struct Case {
        const char *what;
        std::vector<Box> walls;
        std::vector<vec3_t> spawns;  // walked after 30 far away, none of them in the beam
        bool blocked;
        int traces;  // with zek_beam 1
        bool beam;   // one trace more than with zek_beam 0
    };
    const Box wallInTheBeam{{-300, -8000, FloorTop}, {-280, 8000, 512}};
    const Case cases[] = {
        {"no box in the path, none in reach", {}, {{-5000, 3000, StandingZ}, {-3000, 40, StandingZ}}, false, 1, false},
        {"no box in the path, one in reach, hidden", {}, {{-3000, 40, StandingZ}, {340, 0, StandingZ}}, false, 1 + 3,
         false},
        {"a box in the path", {}, {{-1000, 0, StandingZ}, {-5000, 3000, StandingZ}}, true, 1 + 1, true},
        {"a box in the path, the beam stopped short of it", {wallInTheBeam},
         {{-1000, 0, StandingZ}, {-5000, 3000, StandingZ}}, false, 1 + 1, true},
        {"two boxes in the path: still one beam", {}, {{-1000, 0, StandingZ}, {-600, 0, StandingZ}}, true, 1 + 1, true},
        // The distance rule blocks at the last spawn point, by its origin sight test: no beam.
        {"a box in the path, then one in sight", {}, {{-1000, 0, StandingZ}, {200, 0, StandingZ}}, true, 1 + 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MapSpec map{.walls = {Floor, WallAt300}};
        map.walls.insert(map.walls.end(), c.walls.begin(), c.walls.end());
        for (int i = 0; i < 30; ++i) map.entities.push_back(Deathmatch({-4000.0f - 40 * i, 500.0f * (i % 5), StandingZ}));
        for (const vec3_t &spawn : c.spawns) map.entities.push_back(Deathmatch(spawn));
        server.StartMap(map);
        edict_t *player = Miner();

        ASSERT_TRUE(server.engine.SetCvar("zek_beam", "0"));
        player->v.button = IN_ATTACK;
        EXPECT_EQ(PostThink(player), MRES_HANDLED);
        const int tracesOff = server.engine.CallCount("pfnTraceLine");
        EXPECT_EQ(server.engine.CallCount("pfnFindEntityByString"), 4 + 32 + 1);

        ASSERT_TRUE(server.engine.SetCvar("zek_beam", "1"));
        player->v.button = IN_ATTACK;
        EXPECT_EQ(PostThink(player), MRES_HANDLED);
        EXPECT_EQ(!(player->v.button & IN_ATTACK), c.blocked);
        EXPECT_EQ(server.engine.CallCount("pfnTraceLine"), c.traces);
        EXPECT_EQ(server.engine.CallCount("pfnTraceLine") - tracesOff, c.beam ? 1 : 0);
        // The spawn points kept from the first attack.
        EXPECT_EQ(server.engine.CallCount("pfnFindEntityByString"), 0);
        server.Disconnect(player);
    }
}

// With zek_blast on, the blast costs nothing where no spawn point's box lies within what a blast
// of the mine could reach (516.6 units of the mine point (292, 0, 64)); its surface trace where one
// does (the centre 75.6 out from the wall and one up, at (224.4, 0, 65)), and its sight lines only
// for a spawn point whose box the blast reaches. The game's skill level, its head multipliers and
// explosionfix are looked up once, at the first blast.
TEST_F(HotPathTest, TheBlastTracesOnlyForSpawnPointsInItsReach) {
    struct Case {
        const char *what;
        vec3_t spawn;
        int traces;      // all the frame makes, the view's included
        bool sightLines;  // more than the view and the surface
    };
    const Case cases[] = {
        {"beyond what any blast of the mine reaches", {-300, 0, StandingZ}, 1, false},
        {"within that, beyond this blast's reach", {-170, 0, StandingZ}, 2, false},
        {"within this blast's reach", {-140, 0, StandingZ}, 3, true},
    };
    const std::size_t lookups = server.engine.cvarLookups.size();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        server.StartMap({.walls = {Floor, WallAt300}, .entities = {Deathmatch(c.spawn)}});
        edict_t *player = Miner();
        ASSERT_TRUE(server.engine.SetCvar("zek_min_distance", "-1"));
        ASSERT_TRUE(server.engine.SetCvar("zek_blast", "1"));
        player->v.button = IN_ATTACK;
        EXPECT_EQ(PostThink(player), MRES_HANDLED);
        if (c.sightLines) {
            EXPECT_GE(server.engine.CallCount("pfnTraceLine"), c.traces);
        } else {
            EXPECT_EQ(server.engine.CallCount("pfnTraceLine"), c.traces);
        }
        EXPECT_EQ(server.engine.CallCount("pfnPointContents") > 1, c.sightLines);
        server.Disconnect(player);
    }
    EXPECT_EQ(std::vector<std::string>(server.engine.cvarLookups.begin() + lookups, server.engine.cvarLookups.end()),
              (std::vector<std::string>{"skill", "sk_player_head1", "sk_player_head2", "sk_player_head3", "explosionfix"}));
}

// A session of play, from the first map to a disconnect: frames with and without attacks,
// blocked and planted mines, warnings to a client and to a bot, every tracked message and some
// that are not. The console variables were looked up at attach; nothing asks for one by name, and
// the only lines written to the log are those of blocked attempts.
TEST_F(HotPathTest, PlayLooksNothingUpByNameAndLogsOnlyBlockedAttempts) {
    const std::size_t metamodLines = server.metamod.log.size();
    const std::size_t lookups = server.engine.cvarLookups.size();
    const std::size_t alerts = server.engine.alerts.size();
    server.engine.ClearCalls();

    server.StartMap({.walls = {Floor, WallAt300},
                     .entities = {Deathmatch({200, 0, StandingZ}), {.className = "func_breakable"}}});
    std::vector<edict_t *> players;
    for (int i = 0; i < 6; ++i) {
        edict_t *player = server.Connect("p" + std::to_string(i), i == 5);
        game.GiveWeapon(player, Weapons::Tripmine);
        game.GiveAmmo(player, Ammo::TripMine, 4);
        game.SelectWeapon(player, i % 2 ? Weapons::Tripmine : Weapons::Glock);
        player->v.origin = {240, i % 3 ? 0.0f : 3000.0f, StandingZ};
        players.push_back(player);
    }
    for (int frame = 0; frame < 200; ++frame) {
        for (std::size_t i = 0; i < players.size(); ++i) {
            players[i]->v.button = (frame + i) % 3 ? IN_ATTACK : 0;
            if (frame % 50 == 0) game.SelectWeapon(players[i], frame % 100 ? Weapons::Tripmine : Weapons::Glock);
        }
        if (frame % 20 == 0) {
            game.Begin(MSG_ONE, game.MessageId("Health"), players[0]);
            game.Byte(100);
            game.End();
        }
        server.Frame(0.05f);
    }
    server.Disconnect(players[2]);
    server.Frame();

    EXPECT_FALSE(game.planted.empty());
    EXPECT_GT(server.engine.CallCount("pfnTraceLine"), 0);
    for (const char *slot : {"pfnCVarGetPointer", "pfnCVarGetFloat", "pfnCVarGetString", "pfnServerPrint"}) {
        EXPECT_EQ(server.engine.CallCount(slot), 0) << slot;
    }
    ASSERT_GT(server.engine.alerts.size(), alerts);
    EXPECT_EQ(server.engine.CallCount("pfnAlertMessage"), static_cast<int>(server.engine.alerts.size() - alerts));
    for (std::size_t i = alerts; i < server.engine.alerts.size(); ++i) {
        EXPECT_EQ(server.engine.alerts[i].type, at_logged);
        EXPECT_NE(server.engine.alerts[i].text.find(" triggered \"zek_blocked_tripmine\" "), std::string::npos)
            << server.engine.alerts[i].text;
    }
    EXPECT_EQ(server.engine.cvarLookups.size(), lookups);
    EXPECT_EQ(server.metamod.log.size(), metamodLines);
}

}  // namespace
