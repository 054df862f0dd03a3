// A client slot handed from a leaving client to the next one, as the engines hand it: the leaving
// client's last messages and frames change nothing, and the newcomer, human or bot, is tracked
// from its first message and blocked beside a spawn point from its first frame with the tripmine
// drawn, although a bot's entity carries the disconnect mark's bits left for the one before; also
// across a map change.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host_checks.h"
#include "probe/probe_access.h"
#include "test_arena.h"
#include "sim/server/sim_server.h"

namespace {

struct AttackOutcome {
    bool planted;
    bool blocked;
    int warnings;
};

class SlotTakeoverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.Start()) << server.failure();
        state = FindPluginState(server.plugin);
        ASSERT_NE(state, nullptr);
    }

    void TearDown() override { ExpectNoHostFaults(server); }

    int SlotOf(const edict_t *player) const {
        const int userId = server.engine.UserIdOf(player);
        for (int slot = 0; slot < MaxPlayers; ++slot) {
            if (userId != -1 && state->players[slot].UserId == userId) return slot;
        }
        return -1;
    }

    // A player beside the wall at x = 300 with the tripmine drawn, once the game has told the
    // plugin about it.
    edict_t *Miner(const std::string &name, bool bot) {
        edict_t *player = server.Connect(name, bot);
        if (!player) return nullptr;
        ArmWithTripmines(game, player, 5);
        player->v.origin = {240, 0, StandingZ};
        player->v.v_angle = {};
        server.Frame();
        return player;
    }

    AttackOutcome Attack(edict_t *player) {
        const std::size_t planted = game.planted.size();
        const std::size_t received = server.engine.ClientOf(player)->received.size();
        player->v.button |= IN_ATTACK;
        server.Frame(0.7f);
        AttackOutcome outcome{game.planted.size() > planted, !(player->v.button & IN_ATTACK), 0};
        player->v.button &= ~IN_ATTACK;
        const std::vector<EngineMessage> &messages = server.engine.ClientOf(player)->received;
        for (std::size_t i = received; i < messages.size(); ++i) outcome.warnings += messages[i].name == "TextMsg";
        return outcome;
    }

    SimServer server{ProbePluginPath()};
    SimGame &game = server.game;
    const PluginState *state = nullptr;
};

TEST_F(SlotTakeoverTest, TheNextOccupantOfASlotIsGuardedAndTheLeaversLastMessagesChangeNothing) {
    struct Case {
        const char *what;
        bool leaverIsBot;
        bool newcomerIsBot;
        bool leavesMidMessage;  // a CurWeapon towards the leaver is begun before and ended after
    };
    const Case cases[] = {
        // The fake client gets the entity with the leaver's spawnflags, mark bits and all.
        {"a bot after a tracked human", false, true, false},
        {"a bot after a bot", true, true, false},
        {"a bot after a player who left in the middle of a message", false, true, true},
        // A human's entity is zeroed when it spawns.
        {"a human after a bot", true, false, false},
        {"a human after a human", false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        server.StartMap({.walls = {Floor, WallAt300}, .entities = {Deathmatch({200, 0, StandingZ})}});
        edict_t *leaver = Miner("leaver", c.leaverIsBot);
        ASSERT_NE(leaver, nullptr);
        ASSERT_TRUE(Attack(leaver).blocked);
        const int leaverSlot = SlotOf(leaver);
        ASSERT_NE(leaverSlot, -1);

        if (c.leavesMidMessage) {
            game.Begin(MSG_ONE, game.MessageId("CurWeapon"), leaver);
            game.Byte(1);
        }
        server.engine.globals.time += 1.0f;
        server.Disconnect(leaver, [&] {
            // Freed by the disconnect hook, with the entity marked.
            PlayerRecord freed{};
            freed.UserId = -1;
            freed.NextWarningTime = server.engine.globals.time;
            EXPECT_EQ(std::memcmp(&state->players[leaverSlot], &freed, sizeof freed), 0);
            EXPECT_EQ(leaver->v.spawnflags & DisconnectMark, DisconnectMark);
            PlayerRecord before[MaxPlayers];
            std::memcpy(before, state->players, sizeof before);

            // The rest of the message, what the game tells a client whose weapons it takes away,
            // and a last frame with the attack held.
            if (c.leavesMidMessage) {
                game.Byte(Weapons::Tripmine);
                game.Byte(-1);
                game.End();
            }
            game.SendAmmoX(leaver, Ammo::TripMine, 7);
            game.SendCurWeapon(leaver, 1, Weapons::Tripmine, -1);
            game.SendWeaponList(leaver, WeaponById(Weapons::Tripmine));
            leaver->v.button = IN_ATTACK;
            server.metamod.CallGame(&DLL_FUNCTIONS::pfnPlayerPostThink, leaver);
            EXPECT_EQ(server.metamod.LastResult(), MRES_IGNORED);
            leaver->v.button = 0;

            EXPECT_EQ(std::memcmp(before, state->players, sizeof before), 0);
            EXPECT_EQ(state->capture->Active, 0);
        });
        EXPECT_EQ(server.engine.UserIdOf(leaver), -1);

        edict_t *newcomer = Miner("newcomer", c.newcomerIsBot);
        ASSERT_EQ(newcomer, leaver);  // the first free slot, the same entity
        EXPECT_EQ((newcomer->v.spawnflags & DisconnectMark) == DisconnectMark, c.newcomerIsBot);
        // Tracked from its first messages, in a record that started from zeros.
        const int slot = SlotOf(newcomer);
        EXPECT_NE(slot, -1);
        if (slot != -1) {
            EXPECT_EQ(state->players[slot].WeaponsSeen, 1u << Weapons::Tripmine);
            EXPECT_EQ(state->players[slot].CurrentWeaponId, Weapons::Tripmine);
            EXPECT_EQ(state->players[slot].PrimaryReserve, 5);
        }

        const AttackOutcome outcome = Attack(newcomer);
        EXPECT_TRUE(outcome.blocked);
        EXPECT_FALSE(outcome.planted);
        EXPECT_EQ(outcome.warnings, c.newcomerIsBot ? 0 : 1);
        server.Disconnect(newcomer);
    }
}

// A map change as ReHLDS makes it: the game hears every client leave, through the plugin's hooks,
// and the bots are dropped; the humans come back under their user ids and spawn afresh. The
// plugin keeps no record of the old map's clients, and a bot made again on a dropped bot's slot,
// its entity marked, is guarded from its first frame.
TEST_F(SlotTakeoverTest, AMapChangeLetsEveryClientGoAndANewcomerOnABotsSlotIsGuarded) {
    const MapSpec map{.walls = {Floor, WallAt300}, .entities = {Deathmatch({200, 0, StandingZ})}};
    server.StartMap(map);
    edict_t *human = Miner("human", false);
    edict_t *bot = Miner("bot", true);
    ASSERT_NE(human, nullptr);
    ASSERT_NE(bot, nullptr);
    ASSERT_TRUE(Attack(human).blocked);
    ASSERT_TRUE(Attack(bot).blocked);
    const int humanId = server.engine.UserIdOf(human), botId = server.engine.UserIdOf(bot);
    ASSERT_NE(SlotOf(human), -1);
    ASSERT_NE(SlotOf(bot), -1);

    server.engine.globals.time += 1.0f;
    server.StartMap(map);
    // The bot is gone, and its entity keeps the mark the disconnect hook left.
    EXPECT_FALSE(server.engine.ClientOf(bot)->connected);
    EXPECT_EQ(server.engine.UserIdOf(bot), -1);
    EXPECT_EQ(bot->v.spawnflags & DisconnectMark, DisconnectMark);
    // The human is back under the same id, its entity zeroed when it spawned.
    EXPECT_EQ(server.engine.UserIdOf(human), humanId);
    EXPECT_EQ(human->v.spawnflags & DisconnectMark, 0);
    // No record of the old map's clients is left: the bot's is free, the human's started again.
    for (int slot = 0; slot < MaxPlayers; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_NE(state->players[slot].UserId, botId);
        if (state->players[slot].UserId == humanId) {
            EXPECT_EQ(state->players[slot].WeaponsSeen & (1u << Weapons::Tripmine), 0u);
        }
    }

    // A bot plugin makes its bot again: the first free slot, the dropped bot's entity, mark bits
    // and all.
    edict_t *newcomer = Miner("newcomer", true);
    ASSERT_EQ(newcomer, bot);
    EXPECT_EQ(newcomer->v.spawnflags & DisconnectMark, DisconnectMark);
    EXPECT_NE(server.engine.UserIdOf(newcomer), botId);
    const int slot = SlotOf(newcomer);
    ASSERT_NE(slot, -1);
    EXPECT_EQ(state->players[slot].CurrentWeaponId, Weapons::Tripmine);
    const AttackOutcome bots = Attack(newcomer);
    EXPECT_TRUE(bots.blocked);
    EXPECT_FALSE(bots.planted);
    EXPECT_EQ(bots.warnings, 0);

    // The human, armed again in the new map, is guarded and warned as before.
    ArmWithTripmines(game, human, 5);
    human->v.origin = {240, 0, StandingZ};
    human->v.v_angle = {};
    server.Frame();
    ASSERT_NE(SlotOf(human), -1);
    const AttackOutcome humans = Attack(human);
    EXPECT_TRUE(humans.blocked);
    EXPECT_FALSE(humans.planted);
    EXPECT_EQ(humans.warnings, 1);
}

}  // namespace
