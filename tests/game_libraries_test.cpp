// The guard on the game libraries that deathmatch servers run, through the loaded plugin: which
// spawn points it guards on Half-Life's own game, Opposing Force's capture the flag and Adrenaline
// Gamer's team spawn points, and bots on BugfixedHL, which clears their flag at spawn, on the
// engines and Metamods it runs with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_arena.h"
#include "host_checks.h"
#include "sim/server/sim_server.h"

namespace {

MapEntitySpec Spawn(const char *className, vec3_t origin) { return {.className = className, .origin = origin}; }

// The mine point of a player at (240, 0) looking at the wall is (292, 0, 64): a spawn point here
// sees it from 79 units, one here is far from it.
constexpr vec3_t Near{213, 0, StandingZ + 28};
constexpr vec3_t Far{-3000, 0, StandingZ};

class GameLibrariesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.Start()) << server.failure(); }

    void TearDown() override { ExpectNoHostFaults(server); }

    edict_t *Miner(const std::string &name = "miner", bool bot = false) {
        edict_t *player = server.Connect(name, bot);
        ArmWithTripmines(game, player, 5);
        player->v.origin = {240, 0, StandingZ};
        player->v.v_angle = {};
        server.Frame();
        return player;
    }

    struct Outcome {
        bool planted;
        int warnings;
        std::vector<std::string> logged;  // the plugin's lines of blocked attempts
    };

    Outcome Attack(edict_t *player, float seconds = 0.01f) {
        const std::size_t planted = game.planted.size();
        const std::size_t received = server.engine.ClientOf(player)->received.size();
        const std::size_t alerts = server.engine.alerts.size();
        player->v.button |= IN_ATTACK;
        server.Frame(seconds);
        player->v.button &= ~IN_ATTACK;
        Outcome outcome{game.planted.size() > planted, 0, {}};
        const std::vector<EngineMessage> &messages = server.engine.ClientOf(player)->received;
        for (std::size_t i = received; i < messages.size(); ++i) outcome.warnings += messages[i].name == "TextMsg";
        for (std::size_t i = alerts; i < server.engine.alerts.size(); ++i) {
            const std::string &text = server.engine.alerts[i].text;
            if (text.find("zek_blocked_tripmine") != std::string::npos) outcome.logged.push_back(text);
        }
        return outcome;
    }

    // The engine's answer for a fake client, and whether Metamod handed the plugin the engine's
    // pfnGetPlayerAuthId; the plugin is handed the table again, as at a start on that stack.
    void PlayOnStack(const char *fakeClientAuthId, bool authIdPlaced) {
        server.engine.fakeClientAuthId = fakeClientAuthId;
        server.metamod.PlaceGetPlayerAuthId(authIdPlaced);
        server.plugin.CallGiveFnptrsToDll(&server.metamod.pluginEngine.known, &server.engine.globals);
    }

    SimServer server;
    SimGame &game = server.game;
};

// The spawn class named in a blocked attempt's log line.
std::string LoggedSpawnClass(const std::string &line) {
    const std::string key = "(spawn \"";
    const std::size_t at = line.find(key);
    if (at == std::string::npos) return {};
    return line.substr(at + key.size(), line.find('"', at + key.size()) - at - key.size());
}

TEST_F(GameLibrariesTest, SpawnPointsGuardedOnEachGame) {
    struct Case {
        const char *what;
        bool adrenalineGamerCtf;  // the game renames ctfs1 and ctfs2 at spawn
        std::vector<MapEntitySpec> spawns;
        const char *blockedBy;  // the class logged, or null when the mine is planted
    };
    const Case cases[] = {
        // Half-Life and hlsdk-portable, BugfixedHL, AG free-for-all and team modes: deathmatch
        // spawn points, and AG's team spawn points where the map has them.
        {"deathmatch", false, {Spawn("info_player_deathmatch", Near)}, "info_player_deathmatch"},
        {"an AG team 1 spawn point", false, {Spawn("info_player_team1", Near), Spawn("info_player_deathmatch", Far)},
         "info_player_team1"},
        {"an AG team 2 spawn point", false, {Spawn("info_player_team2", Near)}, "info_player_team2"},
        {"AG team spawn points do not replace deathmatch ones", false,
         {Spawn("info_player_team1", Far), Spawn("info_player_team2", Far), Spawn("info_player_deathmatch", Near)},
         "info_player_deathmatch"},
        {"both near: the deathmatch one, walked first, is named", false,
         {Spawn("info_player_team1", Near), Spawn("info_player_deathmatch", Near)}, "info_player_deathmatch"},
        {"all far", false,
         {Spawn("info_player_team1", Far), Spawn("info_player_team2", Far), Spawn("info_player_deathmatch", Far)},
         nullptr},
        // Opposing Force capture the flag: its team spawn points replace the deathmatch ones, not
        // AG's.
        {"Opposing Force: ctfs1 replaces deathmatch", false,
         {Spawn("ctfs1", Far), Spawn("info_player_deathmatch", Near)}, nullptr},
        {"Opposing Force: ctfs2", false, {Spawn("ctfs2", Near), Spawn("info_player_deathmatch", Far)}, "ctfs2"},
        {"Opposing Force map with an AG team spawn point", false,
         {Spawn("ctfs1", Far), Spawn("info_player_deathmatch", Near), Spawn("info_player_team1", Near)},
         "info_player_team1"},
        // AG capture the flag: the map's ctfs1 and ctfs2 become AG's classes as they spawn, which
        // the plugin sees after the game's spawn function; the deathmatch ones stay guarded.
        {"AG capture the flag: team 1, 79 units away in sight", true,
         {Spawn("ctfs1", Near), Spawn("info_player_deathmatch", Far)}, "info_player_team1"},
        {"AG capture the flag: team 2", true, {Spawn("ctfs2", Near)}, "info_player_team2"},
        {"AG capture the flag: deathmatch ones still guarded", true,
         {Spawn("ctfs1", Far), Spawn("ctfs2", Far), Spawn("info_player_deathmatch", Near)}, "info_player_deathmatch"},
        {"AG capture the flag: all far", true, {Spawn("ctfs1", Far), Spawn("info_player_deathmatch", Far)}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        game.spawnRenames.clear();
        if (c.adrenalineGamerCtf) game.PlayAdrenalineGamerCtf();
        server.StartMap({.walls = {Floor, WallAt300}, .entities = c.spawns});
        edict_t *player = Miner();
        const Outcome outcome = Attack(player);
        EXPECT_EQ(outcome.planted, c.blockedBy == nullptr);
        EXPECT_EQ(outcome.warnings, c.blockedBy ? 1 : 0);
        ASSERT_EQ(outcome.logged.size(), c.blockedBy ? 1u : 0u);
        if (c.blockedBy) {
            EXPECT_EQ(LoggedSpawnClass(outcome.logged[0]), c.blockedBy) << outcome.logged[0];
        }
        server.Disconnect(player);
    }
}

// BugfixedHL clears FL_FAKECLIENT when a player spawns. Its bots are still known on every stack,
// from their entry (flagged, as the game's look at the new player's model shows before it spawns
// him), whatever the engine says of their auth id or whether a plugin can ask it. Such a bot is
// blocked and logged as any player, and never warned; a human who takes the slot it left is warned.
TEST_F(GameLibrariesTest, BugfixedHlBotsAreKnownFromTheirEntryOnEveryStack) {
    struct Case {
        const char *what;
        const char *botAuthId;  // the engine's answer for a fake client
        bool authIdPlaced;      // false: Metamod-P on Xash3D FWGS hands plugins no pfnGetPlayerAuthId
        const char *loggedAuthId;
    };
    const Case cases[] = {
        {"ReHLDS and Metamod-R", "BOT", true, "<BOT>"},
        {"Xash3D FWGS and Metamod-P: no auth id reaches the plugin", "ID_BOT", false, "<UNKNOWN>"},
        {"an engine answering ID_BOT", "ID_BOT", true, "<ID_BOT>"},
    };
    game.PlayBugfixedHl();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PlayOnStack(c.botAuthId, c.authIdPlaced);
        server.StartMap({.walls = {Floor, WallAt300}, .entities = {Spawn("info_player_deathmatch", Near)}});
        edict_t *bot = Miner("bot", true);
        ASSERT_EQ(bot->v.flags & FL_FAKECLIENT, 0) << "the game did not clear the flag";
        const Outcome botOutcome = Attack(bot);
        EXPECT_FALSE(botOutcome.planted);
        EXPECT_EQ(botOutcome.warnings, 0);
        ASSERT_EQ(botOutcome.logged.size(), 1u);
        EXPECT_NE(botOutcome.logged[0].find(c.loggedAuthId), std::string::npos) << botOutcome.logged[0];
        server.Disconnect(bot);

        edict_t *human = Miner("human");
        ASSERT_EQ(human, bot) << "the human takes the slot the bot left";
        const Outcome humanOutcome = Attack(human);
        EXPECT_FALSE(humanOutcome.planted);
        EXPECT_EQ(humanOutcome.warnings, 1);
        server.Disconnect(human);
    }
}

// A bot whose flag was cleared where no hook of the plugin saw it enter is known by the auth id the
// engine gives a fake client, on either engine; a human's id is no bot's.
TEST_F(GameLibrariesTest, TheEnginesFakeClientAuthIdsTellABot) {
    struct Case {
        const char *what;
        bool bot;
        const char *authId;  // the engine's answer for this client
        int warnings;
    };
    const Case cases[] = {
        {"ReHLDS: BOT", true, "BOT", 0},
        {"Xash3D FWGS: ID_BOT", true, "ID_BOT", 0},
        {"a human on Xash3D FWGS: ID_LAN", false, "ID_LAN", 1},
    };
    server.StartMap({.walls = {Floor, WallAt300}, .entities = {Spawn("info_player_deathmatch", Near)}});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        server.engine.fakeClientAuthId = c.authId;
        edict_t *player = Miner(c.bot ? "bot" : "human", c.bot);
        server.engine.ClientOf(player)->authId = c.authId;
        player->v.flags &= ~FL_FAKECLIENT;
        const Outcome outcome = Attack(player);
        EXPECT_FALSE(outcome.planted);
        EXPECT_EQ(outcome.warnings, c.warnings);
        server.Disconnect(player);
    }
}

// The auth id is a call into the engine: it is asked only in the frames in which a warning is due,
// and not at all for a client flagged as a fake one.
TEST_F(GameLibrariesTest, TheAuthIdIsAskedOnlyWhenAWarningIsDue) {
    struct Case {
        const char *what;
        bool bugfixedHl;
        bool bot;
        int asked;  // in two seconds of holding attack: warnings due at 0, 0.6, 1.2 and 1.8 s
        int warnings;
    };
    const Case cases[] = {
        {"a human", false, false, 4, 4},
        {"a flagged bot", false, true, 0, 0},
        {"a BugfixedHL bot, known from its entry", true, true, 0, 0},
    };
    ASSERT_TRUE(server.engine.SetCvar("zek_log", "0"));  // the log line asks for it too
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        game.bugfixedHl = c.bugfixedHl;
        server.StartMap({.walls = {Floor, WallAt300}, .entities = {Spawn("info_player_deathmatch", Near)}});
        edict_t *player = Miner(c.bot ? "bot" : "human", c.bot);
        server.engine.ClearCalls();
        int warnings = 0;
        for (int frame = 0; frame < 200; ++frame) {
            const Outcome outcome = Attack(player);
            EXPECT_FALSE(outcome.planted);
            warnings += outcome.warnings;
        }
        EXPECT_EQ(server.engine.CallCount("pfnGetPlayerAuthId"), c.asked);
        EXPECT_EQ(warnings, c.warnings);
        server.Disconnect(player);
    }
}

}  // namespace
