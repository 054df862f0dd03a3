// The spawn-area guard through the loaded plugin: a player draws the tripmine and attacks, the
// game's own post-think plants a mine unless the plugin cleared the attack first.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "test_arena.h"
#include "host_checks.h"
#include "sim/server/sim_server.h"

namespace {

MapEntitySpec Spawn(const char *className, vec3_t origin) { return {.className = className, .origin = origin}; }

// A body standing in the way: solid to the view trace, passed through by the spawn points' traces.
MapEntitySpec Monster(vec3_t origin) {
    return {.className = "monster_scientist", .origin = origin, .mins = {-16, -16, -36}, .maxs = {16, 16, 36},
            .solid = 3, .flags = 1 << 5};
}

struct AttackOutcome {
    bool planted;
    std::vector<std::string> warnings;  // TextMsg texts the player received
    META_RES mres;                      // what the plugin's post-think hook reported
    int button;                         // the player's buttons after the frame
};

class GuardTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.Start()) << server.failure(); }

    void TearDown() override { ExpectNoHostFaults(server); }

    // A player with the tripmine drawn and `mines` of them, standing at `origin` and looking
    // along the yaw and pitch, once the game has told the plugin about the weapon.
    edict_t *Miner(vec3_t origin, float yaw = 0.0f, float pitch = 0.0f, int mines = 5, bool bot = false) {
        edict_t *player = server.Connect(bot ? "bot" : "miner", bot);
        ArmWithTripmines(game, player, mines);
        Place(player, origin, yaw, pitch);
        server.Frame();
        return player;
    }

    static void Place(edict_t *player, vec3_t origin, float yaw, float pitch) {
        player->v.origin = origin;
        player->v.v_angle = {pitch, yaw, 0.0f};
    }

    // One frame with the attack held.
    AttackOutcome Attack(edict_t *player, float seconds = 0.01f) {
        const std::size_t planted = game.planted.size();
        const std::size_t received = Client(player).received.size();
        player->v.button |= IN_ATTACK;
        server.metamod.reports.clear();
        server.Frame(seconds);
        AttackOutcome outcome{game.planted.size() > planted, {}, MRES_UNSET, player->v.button};
        const std::vector<EngineMessage> &messages = Client(player).received;
        for (std::size_t i = received; i < messages.size(); ++i) {
            if (messages[i].name != "TextMsg") continue;
            EXPECT_EQ(messages[i].arguments.size(), 2u);
            EXPECT_EQ(messages[i].arguments[0].integer, HUD_PRINTNOTIFY);
            EXPECT_LE(messages[i].body.size(), 192u);
            outcome.warnings.push_back(messages[i].arguments[1].text);
        }
        for (const HookReport &report : server.metamod.reports) {
            if (report.table == HookReport::Game && report.slot == 24) outcome.mres = report.mres;
        }
        player->v.button &= ~IN_ATTACK;
        return outcome;
    }

    SimEngine::Client &Client(const edict_t *player) { return *server.engine.ClientOf(player); }

    void SetCvar(const char *name, const char *value) { ASSERT_TRUE(server.engine.SetCvar(name, value)); }

    SimServer server;
    SimGame &game = server.game;
};

const std::string DefaultWarning = "[ZEK-Plugin] Spawnpoint tripmining is not allowed on this server!\n";

TEST_F(GuardTest, AttackBesideASpawnPointIsBlockedWithAWarning) {
    server.StartMap({.walls = {Floor, WallAt300}, .entities = {Deathmatch({200, 0, StandingZ})}});
    edict_t *player = Miner({240, 0, StandingZ});
    AttackOutcome outcome = Attack(player);
    EXPECT_FALSE(outcome.planted);
    EXPECT_EQ(outcome.button & IN_ATTACK, 0);
    EXPECT_EQ(outcome.mres, MRES_HANDLED);
    EXPECT_EQ(outcome.warnings, std::vector<std::string>{DefaultWarning});
}

TEST_F(GuardTest, AttackFarFromEverySpawnPointPlantsTheMine) {
    server.StartMap({.walls = {Floor, WallAt300}, .entities = {Deathmatch({200, 0, StandingZ})}});
    edict_t *player = Miner({240, 1000, StandingZ});
    AttackOutcome outcome = Attack(player);
    EXPECT_TRUE(outcome.planted);
    EXPECT_EQ(outcome.mres, MRES_HANDLED);
    EXPECT_TRUE(outcome.warnings.empty());
    // Where the game put the mine: 8 units off the wall in front of the eyes.
    const vec3_t at = game.planted.back().position;
    EXPECT_EQ(at.x, 292.0f);
    EXPECT_EQ(at.y, 1000.0f);
    EXPECT_EQ(at.z, StandingZ + 28.0f);
}

TEST_F(GuardTest, OneWarningPerSixTenthsOfASecondWhileTheAttackIsHeld) {
    server.StartMap({.walls = {Floor, WallAt300}, .entities = {Deathmatch({200, 0, StandingZ})}});
    edict_t *player = Miner({240, 0, StandingZ});
    // The map started at time 1; every frame of 0.05 s is blocked, warnings go out only when the
    // time has passed the last one by 0.6 s, summed in double and kept as float.
    float next = 1.0f;
    int warnings = 0;
    for (int frame = 0; frame < 60; ++frame) {
        AttackOutcome outcome = Attack(player, 0.05f);
        ASSERT_FALSE(outcome.planted) << "frame " << frame;
        const float now = server.engine.globals.time;
        const bool due = now > next;
        EXPECT_EQ(outcome.warnings.size(), due ? 1u : 0u) << "frame " << frame << " at " << now;
        if (due) {
            next = static_cast<float>(now + 0.6);
            ++warnings;
        }
    }
    EXPECT_EQ(warnings, 5);  // 3 seconds of holding attack
}

TEST_F(GuardTest, NoWarningWhenTheTimeEqualsTheNextWarningTime) {
    server.StartMap({.walls = {Floor, WallAt300}, .entities = {Deathmatch({200, 0, StandingZ})}});
    edict_t *player = Miner({240, 0, StandingZ});
    ASSERT_EQ(Attack(player).warnings.size(), 1u);
    const float next = static_cast<float>(server.engine.globals.time + 0.6);
    server.engine.globals.time = next;
    AttackOutcome equal = Attack(player, 0.0f);
    EXPECT_FALSE(equal.planted);
    EXPECT_TRUE(equal.warnings.empty());
    server.engine.globals.time = std::nextafter(next, 100.0f);
    EXPECT_EQ(Attack(player, 0.0f).warnings.size(), 1u);
}

TEST_F(GuardTest, ABotIsBlockedWithoutAMessageAndItsWarningTimeAdvances) {
    server.StartMap({.walls = {Floor, WallAt300}, .entities = {Deathmatch({200, 0, StandingZ})}});
    edict_t *bot = Miner({240, 0, StandingZ}, 0.0f, 0.0f, 5, true);
    AttackOutcome outcome = Attack(bot);
    EXPECT_FALSE(outcome.planted);
    EXPECT_EQ(outcome.mres, MRES_HANDLED);
    for (const EngineMessage &message : server.engine.sent) EXPECT_NE(message.name, "TextMsg");
    // Were it a human now (no flag, an auth id of its own), its next warning would still wait for
    // 0.6 s after the blocked attack.
    bot->v.flags &= ~FL_FAKECLIENT;
    server.engine.ClientOf(bot)->fake = false;
    EXPECT_TRUE(Attack(bot, 0.3f).warnings.empty());
    EXPECT_EQ(Attack(bot, 0.35f).warnings.size(), 1u);
}

TEST_F(GuardTest, WithoutTextMsgTheAttackIsStillBlockedAndTheWarningTimeAdvances) {
    game.unregistered = {"TextMsg"};
    server.StartMap({.walls = {Floor, WallAt300}, .entities = {Deathmatch({200, 0, StandingZ})}});
    edict_t *player = Miner({240, 0, StandingZ});
    AttackOutcome outcome = Attack(player);
    EXPECT_FALSE(outcome.planted);
    EXPECT_TRUE(outcome.warnings.empty());
    EXPECT_EQ(server.engine.CallCount("pfnMessageBegin") - server.engine.CallCount("pfnMessageEnd"), 0);
}

TEST_F(GuardTest, OtherButtonsPassUnchanged) {
    server.StartMap({.walls = {Floor, WallAt300}, .entities = {Deathmatch({200, 0, StandingZ})}});
    edict_t *player = Miner({240, 0, StandingZ});
    constexpr int Others = 2 | 4 | 32 | 2048;  // jump, duck, use, secondary attack
    player->v.button = Others;
    EXPECT_EQ(Attack(player).button, Others);
}

// Each gate, and the result each reports. Only a player who passes them all is tested.
TEST_F(GuardTest, Gates) {
    struct Case {
        const char *what;
        const char *zekOn;
        int deadflag;
        bool drawTripmine;
        bool minesLeft;
        int spawnflags;
        bool planted;
        META_RES mres;
    };
    const Case cases[] = {
        {"guard on", "1", 0, true, true, 0, false, MRES_HANDLED},
        {"zek_on 2", "2", 0, true, true, 0, false, MRES_HANDLED},
        {"zek_on -1", "-1", 0, true, true, 0, false, MRES_HANDLED},
        {"zek_on 1.5", "1.5", 0, true, true, 0, false, MRES_HANDLED},
        {"zek_on 0", "0", 0, true, true, 0, true, MRES_IGNORED},
        {"zek_on 0.9 truncates to 0", "0.9", 0, true, true, 0, true, MRES_IGNORED},
        {"zek_on -0.9 truncates to 0", "-0.9", 0, true, true, 0, true, MRES_IGNORED},
        {"dying", "1", 1, true, true, 0, false, MRES_IGNORED},
        {"dead", "1", 2, true, true, 0, false, MRES_IGNORED},
        {"another weapon", "1", 0, false, true, 0, false, MRES_IGNORED},
        {"no mines left", "1", 0, true, false, 0, true, MRES_IGNORED},
        {"one mark bit", "1", 0, true, true, 0x08000000, false, MRES_HANDLED},
        {"the other mark bit", "1", 0, true, true, 0x20000000, false, MRES_HANDLED},
        // A leaving client's mark counts only for that client (see the take-over tests).
        {"both mark bits, set by no disconnect", "1", 0, true, true, 0x28000000, false, MRES_HANDLED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        server.StartMap({.walls = {Floor, WallAt300}, .entities = {Deathmatch({200, 0, StandingZ})}});
        SetCvar("zek_on", c.zekOn);
        edict_t *player = Miner({240, 0, StandingZ});
        if (!c.drawTripmine) {
            game.SelectWeapon(player, Weapons::Glock);
            server.Frame();
        }
        if (!c.minesLeft) {
            // The plugin hears of no mines left while the game still thinks there are.
            game.SendAmmoX(player, Ammo::TripMine, 0);
        }
        player->v.deadflag = c.deadflag;
        player->v.spawnflags = c.spawnflags;
        AttackOutcome outcome = Attack(player);
        EXPECT_EQ(outcome.mres, c.mres);
        // The game plants only for a living player with the tripmine drawn.
        if (c.deadflag == 0 && c.drawTripmine) {
            EXPECT_EQ(outcome.planted, c.planted);
        }
        EXPECT_EQ(outcome.button & IN_ATTACK, c.mres == MRES_HANDLED ? 0 : IN_ATTACK);
        server.Disconnect(player);
    }
}

TEST_F(GuardTest, ZekOnTakesEffectAtTheNextFrame) {
    server.StartMap({.walls = {Floor, WallAt300}, .entities = {Deathmatch({200, 0, StandingZ})}});
    edict_t *player = Miner({240, 0, StandingZ});
    EXPECT_FALSE(Attack(player).planted);
    SetCvar("zek_on", "0");
    EXPECT_TRUE(Attack(player, 0.5f).planted);
    SetCvar("zek_on", "1");
    EXPECT_FALSE(Attack(player, 0.5f).planted);
}

TEST_F(GuardTest, AFirstAttackWithoutARecordIsNotTested) {
    server.StartMap({.walls = {Floor, WallAt300}, .entities = {Deathmatch({200, 0, StandingZ})}});
    // In the player's first frame the game thinks before it sends any message: the plugin has no
    // record yet, claims one and lets this attack through.
    edict_t *player = server.Connect("eager");
    ArmWithTripmines(game, player, 5);
    Place(player, {240, 0, StandingZ}, 0.0f, 0.0f);
    AttackOutcome first = Attack(player);
    EXPECT_TRUE(first.planted);
    EXPECT_EQ(first.mres, MRES_IGNORED);
    AttackOutcome later = Attack(player, 0.5f);
    EXPECT_FALSE(later.planted);
    EXPECT_EQ(later.mres, MRES_HANDLED);
}

TEST_F(GuardTest, WithEveryRecordTakenANewPlayerIsNeverTested) {
    server.StartMap({.walls = {Floor, WallAt300}, .entities = {Deathmatch({200, 0, StandingZ})}});
    std::vector<edict_t *> others;
    for (int i = 0; i < 32; ++i) others.push_back(server.Connect("p" + std::to_string(i)));
    server.Frame();
    // One leaves while the server is not in deathmatch mode, so its record stays taken.
    server.engine.globals.deathmatch = 0.0f;
    server.Disconnect(others[31]);
    server.engine.globals.deathmatch = 1.0f;
    edict_t *player = Miner({240, 0, StandingZ});
    for (int frame = 0; frame < 3; ++frame) {
        AttackOutcome outcome = Attack(player, 0.5f);
        EXPECT_TRUE(outcome.planted);
        EXPECT_EQ(outcome.mres, MRES_IGNORED);
    }
}

TEST_F(GuardTest, OpenSpaceSearchesNoSpawnPoint) {
    server.StartMap({.walls = {Floor, WallAt300}, .entities = {Deathmatch({200, 0, StandingZ})}});
    edict_t *player = Miner({240, 0, StandingZ}, 180.0f);  // back to the wall, nothing within 128
    server.engine.ClearCalls();
    AttackOutcome outcome = Attack(player);
    EXPECT_FALSE(outcome.planted);  // the game finds nothing to plant on either
    EXPECT_EQ(outcome.mres, MRES_HANDLED);
    EXPECT_EQ(server.engine.CallCount("pfnFindEntityByString"), 0);
    EXPECT_EQ(server.engine.CallCount("pfnTraceLine"), 2);  // the plugin's view trace and the game's
}

// Where the mine would go, and which spawn points see it.
TEST_F(GuardTest, Geometry) {
    struct Case {
        const char *what;
        MapSpec map;
        vec3_t origin;
        float yaw, pitch;
        bool blocked;
    };
    const float eyeZ = StandingZ + 28.0f;
    const Case cases[] = {
        {"a spawn point beside the mine point", {{Floor, WallAt300}, {Deathmatch({250, 100, StandingZ})}},
         {240, 0, StandingZ}, 0, 0, true},
        {"a wall beyond 128 units", {{Floor, WallAt300}, {Deathmatch({250, 0, StandingZ})}},
         {160, 0, StandingZ}, 0, 0, false},
        {"a spawn point 400 units away", {{Floor, WallAt300}, {Deathmatch({-108, 0, eyeZ})}},
         {240, 0, StandingZ}, 0, 0, false},
        {"behind a wall", {{Floor, WallAt300, {{250, -8000, 0}, {260, 8000, 512}}}, {Deathmatch({200, 0, StandingZ})}},
         {270, 0, StandingZ}, 0, 0, false},
        // A ledge hides the mine point from a spawn origin set low, not from 36 above its floor.
        {"a ledge hides the origin only", {{Floor, WallAt300, {{220, -8000, 0}, {230, 8000, 24}}}, {Deathmatch({200, 0, 8})}},
         {240, 0, StandingZ}, 0, 0, true},
        {"a ledge that hides both", {{Floor, WallAt300, {{220, -8000, 0}, {230, 8000, 60}}}, {Deathmatch({200, 0, 8})}},
         {240, 0, StandingZ}, 0, 0, false},
        // A spawn point floating 300 units up: no floor within 128, so the second look is from
        // 92 units below its origin.
        {"a floating spawn point, seen from 92 below",
         {{Floor, WallAt300, {{220, -8000, 240}, {299, 8000, 260}}}, {Deathmatch({200, 0, 300})}},
         {240, 0, 172}, 0, 0, true},
        {"a monster between spawn point and mine", {{Floor, WallAt300}, {Deathmatch({100, 0, eyeZ}), Monster({200, 0, StandingZ})}},
         {270, 0, StandingZ}, 0, 0, true},
        // The view trace stops on a body: the mine point is 8 units off it, near the spawn point.
        {"a monster in front of the player", {{Floor}, {Deathmatch({100, 0, StandingZ}), Monster({200, 0, StandingZ})}},
         {120, 0, StandingZ}, 0, 0, true},
        {"team spawn points replace the deathmatch ones",
         {{Floor, WallAt300}, {Spawn("ctfs1", {-3000, 0, StandingZ}), Deathmatch({250, 0, StandingZ})}},
         {240, 0, StandingZ}, 0, 0, false},
        {"a second team's spawn point", {{Floor, WallAt300}, {Spawn("ctfs2", {250, 0, StandingZ})}},
         {240, 0, StandingZ}, 0, 0, true},
        {"the first team's spawn point", {{Floor, WallAt300}, {Spawn("ctfs1", {-3000, 0, StandingZ}), Spawn("ctfs1", {250, 0, StandingZ})}},
         {240, 0, StandingZ}, 0, 0, true},
        {"no spawn points", {{Floor, WallAt300}, {Spawn("info_player_start", {250, 0, StandingZ})}},
         {240, 0, StandingZ}, 0, 0, false},
        {"looking down at the floor beside a spawn point", {{Floor}, {Deathmatch({300, 0, StandingZ})}},
         {240, 0, StandingZ}, 0, 60, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        server.StartMap(c.map);
        edict_t *player = Miner(c.origin, c.yaw, c.pitch);
        AttackOutcome outcome = Attack(player);
        EXPECT_EQ(outcome.button & IN_ATTACK, c.blocked ? 0 : IN_ATTACK);
        EXPECT_EQ(outcome.warnings.size(), c.blocked ? 1u : 0u);
        if (c.blocked) {
            EXPECT_FALSE(outcome.planted);
        }
        server.Disconnect(player);
    }
}

TEST_F(GuardTest, APlayerBetweenSpawnPointAndMineDoesNotHideIt) {
    server.StartMap({.walls = {Floor, WallAt300}, .entities = {Deathmatch({100, 0, StandingZ + 28})}});
    edict_t *miner = Miner({270, 0, StandingZ});
    edict_t *other = server.Connect("in the way");
    Place(other, {200, 0, StandingZ}, 0, 0);
    EXPECT_FALSE(Attack(miner).planted);
}

// The guard's sight lines ignore monsters, as the engines' no-monsters traces do, but those still
// stop at a func_pushable (MOVETYPE_PUSHSTEP): a crate between spawn point and mine hides it.
TEST_F(GuardTest, AFuncPushableHidesTheMineFromTheSpawnPoint) {
    struct Case {
        const char *what;
        int solid, movetype;
        bool blocked;
    };
    const Case cases[] = {
        {"nothing in between", SolidNot, 0, true},
        {"a func_pushable", SolidBbox, MovetypePushStep, false},
        {"a monster's box", SolidSlideBox, 4 /* MOVETYPE_STEP */, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const MapEntitySpec crate{.className = "func_pushable", .origin = {200, 0, FloorTop}, .mins = {-16, -64, 0},
                                  .maxs = {16, 64, 128}, .solid = c.solid, .movetype = c.movetype};
        server.StartMap({.walls = {Floor, WallAt300}, .entities = {Deathmatch({100, 0, StandingZ + 28}), crate}});
        edict_t *miner = Miner({270, 0, StandingZ});
        EXPECT_EQ(Attack(miner).planted, !c.blocked);
        server.Disconnect(miner);
    }
}

// The limit is inclusive: a mine point exactly zek_min_distance away is near.
// A spawn point counts as near when its distance is not greater than zek_min_distance. The limits
// written through the record are no distances at all: the engine keeps a variable's value equal to
// the number its text reads as, and that reading gives no NaN, but another plugin can write the
// value through the record all the same.
TEST_F(GuardTest, DistanceLimitBoundaries) {
    constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float Infinity = std::numeric_limits<float>::infinity();
    constexpr float Largest = std::numeric_limits<float>::max();
    constexpr float Tiniest = std::numeric_limits<float>::denorm_min();
    // Level with the mine point at (292, 0, 64): 100 units back (the floor point below it is
    // farther), 3000 units back, and on the mine point itself.
    const vec3_t near100{192, 0, 64};
    const vec3_t far3000{-2708, 0, 64};
    const vec3_t onMine{292, 0, 64};
    struct Case {
        const char *what;
        vec3_t spawn;
        std::string text;  // set as the operator sets it; empty: `value` written through the record
        float value;       // what the limit holds then
        bool blocked;
        float sideways = 0.0f;  // the player, and so the mine point, moved along y
    };
    const Case cases[] = {
        {"exactly the distance", near100, "100", 100.0f, true},
        {"just above it", near100, "100.00001", 100.00001f, true},
        {"just below it", near100, "99.99999", 99.99999f, false},
        {"the default", near100, "392", 392.0f, true},
        {"0", near100, "0", 0, false},
        {"negative", near100, "-1", -1.0f, false},
        {"more negative", near100, "-100", -100.0f, false},
        // A limit of 0 blocks only a mine point on the spawn point itself.
        {"0, the mine point on the spawn point", onMine, "0", 0, true},
        {"0, half a unit beside it", onMine, "0", 0, false, 0.5f},
        // No distance is greater than NaN: a broken limit errs on the side of blocking.
        {"NaN, near", near100, "", NaN, true},
        {"NaN, far", far3000, "", NaN, true},
        {"infinite, far", far3000, "", Infinity, true},
        {"the largest float, far: as good as infinite", far3000, "", Largest, true},
        {"400 digits read as infinite", far3000, "1" + std::string(400, '0'), Infinity, true},
        // Below every distance, like any negative limit.
        {"minus infinity", near100, "", -Infinity, false},
        {"the most negative float", near100, "", -Largest, false},
        // Like 0.
        {"minus zero", near100, "", -0.0f, false},
        {"minus zero, the mine point on the spawn point", onMine, "", -0.0f, true},
        {"the smallest denormal", near100, "", Tiniest, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        server.StartMap({.walls = {Floor, WallAt300}, .entities = {Deathmatch(c.spawn)}});
        edict_t *player = Miner({240, c.sideways, StandingZ});
        cvar_t &limit = *server.engine.FindCvar("zek_min_distance");
        if (c.text.empty()) {
            limit.value = c.value;
        } else {
            SetCvar("zek_min_distance", c.text.c_str());
            ASSERT_EQ(limit.value, c.value);
        }
        const AttackOutcome outcome = Attack(player, 0.7f);
        EXPECT_EQ(outcome.planted, !c.blocked);
        // A block always comes with its warning: the limit never reaches the text.
        EXPECT_EQ(outcome.warnings.size(), c.blocked ? 1u : 0u);
        server.Disconnect(player);
    }
}

// Built so that the answer depends on rounding each component to float: the limit is exactly the
// distance that float arithmetic gives, while differences kept at x87 extended precision give a
// root that rounds one step larger (and so does the unrounded root of the float differences), so
// an x87 build lets this mine through.
TEST_F(GuardTest, FloatRoundingDecidesAtTheLimit) {
    const vec3_t spawn{-0x1.0338fap+7f, -0x1.839686p+6f, 0x1.0bd7b8p+6f};
    const vec3_t origin{200.0f, 0x1.896f4p+2f, 0x1.fee206p+4f};
    const float limit = 0x1.b213f2p+8f;
    server.StartMap({.walls = {Floor, WallAt300}, .entities = {Deathmatch(spawn)}});
    edict_t *player = Miner(origin);
    cvar_t *distance = server.engine.FindCvar("zek_min_distance");
    SetCvar("zek_min_distance", "434.077911");
    ASSERT_EQ(distance->value, limit);
    EXPECT_FALSE(Attack(player).planted);
    // One step below the limit, the same mine is allowed.
    distance->value = std::nextafter(limit, 0.0f);
    EXPECT_TRUE(Attack(player, 0.5f).planted);
}

TEST_F(GuardTest, SightTracesThatStopShortOrHitDoNotBlock) {
    server.StartMap({.walls = {Floor, WallAt300}, .entities = {Deathmatch({250, 0, StandingZ})}});
    edict_t *player = Miner({240, 0, StandingZ});
    struct Case {
        const char *what;
        float fraction;
        float endShortfall;  // how far before the mine point the trace says it ended
        bool blocked;
    };
    const Case cases[] = {
        {"clear to the mine point", 1.0f, 0.0f, true},
        {"clear, but ends short", 1.0f, 0.5f, false},
        {"stops just before the end", std::nextafter(1.0f, 0.0f), 0.0f, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        server.engine.traceOverride = [&](const vec3_t &, const vec3_t &end, int noMonsters, TraceResult &result) {
            if (noMonsters != 1 || end.z != StandingZ + 28.0f) return;  // only the sight traces to the mine
            result.flFraction = c.fraction;
            result.vecEndPos = {end.x - c.endShortfall, end.y, end.z};
        };
        EXPECT_EQ(Attack(player, 0.5f).planted, !c.blocked);
    }
}

TEST_F(GuardTest, SpawnSearchEndsAtANullEntityToo) {
    server.engine.findEndsWithNull = true;
    server.StartMap({.walls = {Floor, WallAt300},
                     .entities = {Deathmatch({-3000, 0, StandingZ}), Deathmatch({250, 0, StandingZ})}});
    edict_t *player = Miner({240, 0, StandingZ});
    EXPECT_FALSE(Attack(player).planted);
    player->v.origin.y = 2000.0f;
    EXPECT_TRUE(Attack(player, 0.5f).planted);
}

// Each blocked attempt that may be warned about writes one line to the server log, in the form
// the game's own lines have, written as text: nothing in it acts as a format or ends the line early.
TEST_F(GuardTest, BlockedAttemptLogLines) {
    server.StartMap({.walls = {Floor, WallAt300}, .entities = {Deathmatch({200, 0, StandingZ})}});
    // The mine point (292 0 64) is 96.2 units from the spawn point; the player stands at 240 0 36.
    const std::string event = " triggered \"zek_blocked_tripmine\" (rule \"near\") (spawn \"info_player_deathmatch\") "
                              "(spawn_origin \"200 0 36\") (mine \"292 0 64\") (distance \"96.2\") "
                              "(position \"240 0 36\")\n";
    const FullEngineTable engineAsHanded = server.metamod.pluginEngine;
    struct Case {
        const char *what;
        std::string name;
        bool bot = false;
        bool teamplay = false;
        std::string info;                      // the client's info buffer
        void (*engine)(enginefuncs_t &) = nullptr;  // how this engine differs from the usual
        const char *zekLog = "1";
        std::string field;                     // the player field, "%d" standing for the user id
        bool logged = true;
        bool warned = true;
    };
    const Case cases[] = {
        {.what = "deathmatch: the user id again in the team's place", .name = "alice",
         .field = "\"alice<%d><STEAM_0:1:1234><%d>\""},
        {.what = "teamplay: the model", .name = "alice", .teamplay = true, .info = "\\name\\alice\\model\\gordon",
         .field = "\"alice<%d><STEAM_0:1:1234><gordon>\""},
        {.what = "teamplay without a model", .name = "alice", .teamplay = true, .info = "\\name\\alice",
         .field = "\"alice<%d><STEAM_0:1:1234><>\""},
        {.what = "teamplay, the engine gives no model text", .name = "alice", .teamplay = true,
         .engine = [](enginefuncs_t &f) { f.pfnInfoKeyValue = [](char *, const char *) -> char * { return nullptr; }; },
         .field = "\"alice<%d><STEAM_0:1:1234><>\""},
        {.what = "a bot: logged, not warned", .name = "bot1", .bot = true, .field = "\"bot1<%d><BOT><%d>\"",
         .warned = false},
        {.what = "Metamod-P dropped the auth id slot", .name = "alice",
         .engine = [](enginefuncs_t &f) { f.pfnGetPlayerAuthId = nullptr; }, .field = "\"alice<%d><UNKNOWN><%d>\""},
        {.what = "the engine gives no auth id", .name = "alice",
         .engine = [](enginefuncs_t &f) { f.pfnGetPlayerAuthId = [](edict_t *) -> const char * { return nullptr; }; },
         .field = "\"alice<%d><UNKNOWN><%d>\""},
        {.what = "control characters in the name are spaces", .name = "al\nice\t\r%s", .field = "\"al ice  %s<%d><STEAM_0:1:1234><%d>\""},
        // The engines keep names far shorter; a longer one is cut so that the line stays whole.
        {.what = "a name of 300 bytes is cut to 100", .name = std::string(300, 'n'),
         .field = "\"" + std::string(100, 'n') + "<%d><STEAM_0:1:1234><%d>\""},
        {.what = "never inside a UTF-8 character", .name = std::string(99, 'n') + "\xC3\xA9",
         .field = "\"" + std::string(99, 'n') + "<%d><STEAM_0:1:1234><%d>\""},
        {.what = "every text at its longest: each cut, the line whole to its position", .name = std::string(300, 'n'),
         .teamplay = true, .info = "\\model\\" + std::string(300, 'm'),
         .engine = [](enginefuncs_t &f) {
             f.pfnGetPlayerAuthId = [](edict_t *) -> const char * {
                 static const std::string id(300, 'a');
                 return id.c_str();
             };
         },
         .field = "\"" + std::string(100, 'n') + "<%d><" + std::string(100, 'a') + "><" + std::string(100, 'm') + ">\""},
        {.what = "zek_log 0: blocked, warned, not logged", .name = "alice", .zekLog = "0", .logged = false},
        {.what = "zek_log 0.9 is off too", .name = "alice", .zekLog = "0.9", .logged = false},
        {.what = "zek_log -1 is on", .name = "alice", .zekLog = "-1", .field = "\"alice<%d><STEAM_0:1:1234><%d>\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FullEngineTable handed = engineAsHanded;
        if (c.engine) c.engine(handed.known);
        server.plugin.CallGiveFnptrsToDll(&handed.known, &server.engine.globals);
        server.engine.globals.teamplay = c.teamplay ? 1.0f : 0.0f;
        SetCvar("zek_log", c.zekLog);

        edict_t *player = server.Connect(c.name, c.bot);
        SimEngine::Client &client = Client(player);
        client.authId = "STEAM_0:1:1234";
        client.infoBuffer = c.info;
        ArmWithTripmines(game, player, 5);
        Place(player, {240, 0, StandingZ}, 0.0f, 0.0f);
        server.Frame();
        const std::size_t alerts = server.engine.alerts.size();
        const AttackOutcome outcome = Attack(player);
        EXPECT_FALSE(outcome.planted);
        EXPECT_EQ(outcome.warnings.size(), c.warned ? 1u : 0u);

        std::vector<std::string> lines;
        for (std::size_t i = alerts; i < server.engine.alerts.size(); ++i) {
            EXPECT_EQ(server.engine.alerts[i].type, at_logged);
            lines.push_back(server.engine.alerts[i].text);
        }
        std::vector<std::string> expected;
        if (c.logged) {
            const std::string id = std::to_string(server.engine.UserIdOf(player));
            std::string field = c.field;
            for (std::size_t at; (at = field.find("%d")) != std::string::npos;) field.replace(at, 2, id);
            expected.push_back(field + event);
        }
        EXPECT_EQ(lines, expected);
        server.Disconnect(player);
    }
}

// The longest line the guard can write fits what the engines' log keeps of a line (998 bytes with
// its newline after ReHLDS's prefix), with room to spare for one more property: every text at its
// longest and cut, the user id at its longest, and the points and the distance as long as floats
// write them. The traces are answered so that the mine lies at the far corner of the float range.
TEST_F(GuardTest, TheLongestBlockedAttemptLineFitsTheEnginesLog) {
    constexpr float Largest = std::numeric_limits<float>::max();
    const vec3_t corner{-Largest, -Largest, -Largest};
    server.StartMap({.walls = {Floor, WallAt300}, .entities = {Deathmatch({-Largest, -Largest, 0})}});
    server.engine.globals.teamplay = 1.0f;
    server.engine.FindCvar("zek_min_distance")->value = Largest;
    server.engine.traceOverride = [&](const vec3_t &, const vec3_t &end, int noMonsters, TraceResult &result) {
        result = TraceResult{};
        result.flFraction = noMonsters == 1 ? 1.0f : 0.5f;  // sight lines clear, the view stops
        result.vecEndPos = noMonsters == 1 ? end : corner;
    };
    edict_t *player = server.Connect(std::string(300, 'n'));
    SimEngine::Client &client = Client(player);
    client.authId = std::string(300, 'a');
    client.infoBuffer = "\\model\\" + std::string(300, 'm');
    ArmWithTripmines(game, player, 5);
    Place(player, corner, 0.0f, 0.0f);
    server.Frame();
    const std::size_t alerts = server.engine.alerts.size();
    const std::size_t logged = server.engine.LoggedLines().size();
    EXPECT_FALSE(Attack(player).planted);
    ASSERT_EQ(server.engine.alerts.size(), alerts + 1);
    const std::string &line = server.engine.alerts.back().text;
    EXPECT_EQ(line.rfind("\"" + std::string(100, 'n') + "<", 0), 0u) << line;
    EXPECT_NE(line.find("><" + std::string(100, 'a') + "><" + std::string(100, 'm') + ">\" triggered"), std::string::npos);
    const std::string largest = "340282346638528859811704183484516925440";
    const std::string far = "-" + largest + " -" + largest;
    EXPECT_NE(line.find("(spawn_origin \"" + far + " 0\") (mine \"" + far + " -" + largest + "\") (distance \"" +
                        largest + ".0\") (position \"" + far + " -" + largest + "\")\n"),
              std::string::npos)
        << line;
    EXPECT_LE(line.size() + 20, SimEngine::LogTextMax);
    // The log holds it as written, one whole line.
    const std::vector<std::string> lines = server.engine.LoggedLines();
    ASSERT_EQ(lines.size(), logged + 1);
    EXPECT_EQ(lines.back(), line);
    server.Disconnect(player);
}

// The simulated log keeps what ReHLDS's Log_Printf keeps of a text: 998 bytes after the prefix. A
// longer one loses its end and its newline, and the next text runs on in its line; a server of one
// player slot logs nothing.
TEST(ServerLogTest, ALongerTextIsCutAndTheNextRunsOn) {
    const std::string fits = std::string(997, 'x') + "\n";
    const std::string longer = std::string(998, 'y') + "\n";
    struct Case {
        const char *what;
        int maxPlayers;
        std::vector<std::string> texts;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"998 bytes with the newline: whole", 32, {fits, "next\n"}, {fits, "next\n"}},
        {"999: cut before the newline, the next runs on", 32, {longer, "next\n"}, {std::string(998, 'y') + "next\n"}},
        {"one player slot: nothing logged", 1, {"a line\n"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SimEngine engine;
        engine.SetMaxPlayers(c.maxPlayers);
        for (const std::string &text : c.texts) engine.Functions().known.pfnAlertMessage(at_logged, "%s", text.c_str());
        EXPECT_EQ(engine.LoggedLines(), c.lines);
    }
}

// Holding attack blocks every frame, and the log has one line for each warning, no more.
TEST_F(GuardTest, HoldingAttackLogsOneLinePerWarning) {
    server.StartMap({.walls = {Floor, WallAt300}, .entities = {Deathmatch({200, 0, StandingZ})}});
    edict_t *player = Miner({240, 0, StandingZ});
    const std::size_t alerts = server.engine.alerts.size();
    std::size_t warnings = 0;
    for (int frame = 0; frame < 200; ++frame) {  // 2 seconds
        const AttackOutcome outcome = Attack(player);
        ASSERT_FALSE(outcome.planted);
        warnings += outcome.warnings.size();
    }
    EXPECT_EQ(warnings, 4u);  // at 0.01 s, then each time 0.6 s have passed
    EXPECT_EQ(server.engine.alerts.size() - alerts, warnings);
}

// The warning reaches every client whole: at most 126 bytes of text, as the stock client keeps of a
// notify text, never cut inside a UTF-8 character or an escaped "%", and a cut text has no newline.
TEST_F(GuardTest, WarningText) {
    const std::string prefix = "[ZEK-Plugin] ";
    auto a = [](std::size_t count) { return std::string(count, 'a'); };
    struct Case {
        const char *what;
        std::string message;
        std::string text;
    };
    const Case cases[] = {
        {"default", "Spawnpoint tripmining is not allowed on this server!", DefaultWarning},
        {"empty", "", prefix + "\n"},
        {"only a newline", "\n", prefix + "\n\n"},
        {"control characters and newlines pass", "one\ntwo\tthree\r", prefix + "one\ntwo\tthree\r\n"},
        // The client reads the text as a format: every directive is escaped.
        {"format directives are escaped", "%s %n %x 100%", prefix + "%%s %%n %%x 100%%\n"},
        {"format directives of every kind", "%1$s %*d %hhn %%", prefix + "%%1$s %%*d %%hhn %%%%\n"},
        // The limit: 13 bytes of prefix, then at most 113 of message and newline.
        {"112 characters keep their newline", a(112), prefix + a(112) + "\n"},
        {"113 characters lose the newline", a(112) + "b", prefix + a(112) + "b"},
        {"longer is cut at 126 bytes", a(112) + "bcdef", prefix + a(112) + "b"},
        {"2000 characters", std::string(2000, 'x'), prefix + std::string(113, 'x')},
        {"10,000 percent signs", std::string(10000, '%'), prefix + std::string(112, '%')},
        // Never inside an escaped percent or a UTF-8 character.
        {"an escaped percent astride the limit", a(112) + "%", prefix + a(112)},
        {"an escaped percent that just fits", a(111) + "%", prefix + a(111) + "%%"},
        {"a directive at the cut keeps its escape", a(111) + "%s", prefix + a(111) + "%%"},
        {"a two-byte character astride the limit", a(112) + "\xC3\xA9", prefix + a(112)},
        {"a three-byte character astride the limit", a(111) + "\xE2\x82\xAC", prefix + a(111)},
        {"a four-byte character that just fits", a(109) + "\xF0\x9F\x92\xA3", prefix + a(109) + "\xF0\x9F\x92\xA3"},
        // Not UTF-8: each such byte is a character of its own, passed on as the operator typed it,
        // and a character whose continuation stops early is as long as the bytes that are there.
        {"stray continuation bytes and bytes no UTF-8 uses", "a\x80\xBF b\xF8\xFF", prefix + "a\x80\xBF b\xF8\xFF\n"},
        {"a lead byte without its continuation", a(112) + "\xC3", prefix + a(112) + "\xC3"},
        {"a four-byte lead with two continuations at the cut", a(110) + "\xF0\x9F\x92" + "b",
         prefix + a(110) + "\xF0\x9F\x92"},
        {"stray bytes are cut like letters", a(112) + "\x80\x80", prefix + a(112) + "\x80"},
    };
    server.StartMap({.walls = {Floor, WallAt300}, .entities = {Deathmatch({200, 0, StandingZ})}});
    edict_t *player = Miner({240, 0, StandingZ});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetCvar("zek_msg", c.message.c_str());
        AttackOutcome outcome = Attack(player, 0.7f);
        ASSERT_EQ(outcome.warnings.size(), 1u);
        EXPECT_EQ(outcome.warnings[0], c.text);
        EXPECT_LE(outcome.warnings[0].size(), 126u);
    }
}

}  // namespace
