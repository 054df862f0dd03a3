// Hostile and extreme settings and host inputs: values that no number can be, texts of any length
// and content, and null pointers where a host may pass one. Each row says what the plugin makes of
// it and why that is the sensible result. The milder cases (limits of 0 and -1, zek_on 0.9, the
// cut of the warning, the usual version texts) are with the tests of each part.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host_checks.h"
#include "probe/probe_access.h"
#include "test_arena.h"
#include "sim/server/sim_server.h"

namespace {

using Lines = std::vector<std::string>;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Infinity = std::numeric_limits<float>::infinity();
constexpr float Largest = std::numeric_limits<float>::max();
constexpr float Tiniest = std::numeric_limits<float>::denorm_min();

// A player at (240, 0, 36) looking along +x puts the mine at (292, 0, 64), in clear sight of both:
// the first spawn point is 100 units from it, the second 3000.
const vec3_t NearSpawn{192, 0, 64};
const vec3_t FarSpawn{-2708, 0, 64};

struct AttackOutcome {
    bool blocked;
    std::vector<std::string> warnings;
};

class HostileInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.Load()) << server.failure();
        state = FindPluginState(server.plugin);
        ASSERT_NE(state, nullptr);
    }

    void TearDown() override { ExpectNoHostFaults(server); }

    void Start() { ASSERT_TRUE(server.Start()) << server.failure(); }

    // A map with one deathmatch spawn point and a player beside the wall, with the tripmine drawn.
    edict_t *MinerWithSpawnAt(vec3_t spawn) {
        server.StartMap({.walls = {Floor, WallAt300}, .entities = {Deathmatch(spawn)}});
        edict_t *player = server.Connect("miner");
        ArmWithTripmines(game, player, 5);
        player->v.origin = {240, 0, StandingZ};
        server.Frame();
        return player;
    }

    AttackOutcome Attack(edict_t *player) {
        const std::size_t planted = game.planted.size();
        const std::size_t received = server.engine.ClientOf(player)->received.size();
        player->v.button |= IN_ATTACK;
        server.Frame(0.7f);
        player->v.button &= ~IN_ATTACK;
        AttackOutcome outcome{game.planted.size() == planted, {}};
        const std::vector<EngineMessage> &messages = server.engine.ClientOf(player)->received;
        for (std::size_t i = received; i < messages.size(); ++i) {
            if (messages[i].name == "TextMsg") outcome.warnings.push_back(messages[i].arguments[1].text);
        }
        return outcome;
    }

    // What a hook reported, called directly as Metamod calls it.
    template <typename... P, typename... A>
    META_RES Report(void (*hook)(P...), A... arguments) {
        server.metamod.globals.mres = MRES_UNSET;
        hook(arguments...);
        return server.metamod.globals.mres;
    }

    cvar_t &Cvar(const char *name) { return *server.engine.FindCvar(name); }

    std::vector<std::string> MetaLog(MetaLogLine::Kind kind) const {
        std::vector<std::string> lines;
        for (const MetaLogLine &line : server.metamod.log) {
            if (line.kind == kind) lines.push_back(line.text);
        }
        return lines;
    }

    SimServer server{ProbePluginPath()};
    SimGame &game = server.game;
    const PluginState *state = nullptr;
};

// zek_on counts as off when it truncates toward zero to 0. A value with no integer (NaN, the
// infinities, floats beyond the int range) counts as not 0, as the processors' own conversion
// gives (0x80000000): a broken setting leaves the guard on.
TEST_F(HostileInputTest, GuardSwitchValuesWithoutAnInteger) {
    Start();
    struct Case {
        const char *what;
        float value;
        bool on;
    };
    const Case cases[] = {
        {"NaN", NaN, true},
        {"infinite", Infinity, true},
        {"minus infinity", -Infinity, true},
        {"the largest float", Largest, true},
        {"beyond int", 3e9f, true},
        {"below int", -3e9f, true},
        {"one", 1.0f, true},
        {"just below one", 0.99999994f, false},
        {"just above minus one", -0.99999994f, false},
        {"minus zero", -0.0f, false},
        {"the smallest denormal", Tiniest, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        edict_t *player = MinerWithSpawnAt(NearSpawn);
        Cvar("zek_on").value = c.value;
        EXPECT_EQ(Attack(player).blocked, c.on);
        server.Disconnect(player);
    }
}

// Each hook given no entity. The engine begins broadcast messages with none, and the game asks for
// the server's info buffer with none; the other slots are always given one, but cost nothing to
// refuse.
TEST_F(HostileInputTest, HooksGivenNoEntity) {
    Start();
    server.StartMap();
    edict_t *player = server.Connect("p");
    server.Frame();
    const MessageCaptureState before = *state->capture;
    edict_t *none = nullptr;
    const enginefuncs_t &engine = server.metamod.enginePre.known;
    const DLL_FUNCTIONS &gameHooks = server.metamod.gamePre;
    EXPECT_EQ(Report(engine.pfnMessageBegin, MSG_ALL, game.MessageId("CurWeapon"), static_cast<const float *>(nullptr), none),
              MRES_IGNORED);
    EXPECT_EQ(std::memcmp(&before, state->capture, sizeof before), 0);
    EXPECT_EQ(Report(gameHooks.pfnPlayerPostThink, none), MRES_IGNORED);
    EXPECT_EQ(Report(gameHooks.pfnClientDisconnect, none), MRES_IGNORED);
    server.metamod.globals.mres = MRES_UNSET;
    EXPECT_EQ(gameHooks.pfnSpawn(none), 0);
    EXPECT_EQ(server.metamod.globals.mres, MRES_IGNORED);
    server.metamod.globals.mres = MRES_UNSET;
    EXPECT_EQ(engine.pfnGetInfoKeyBuffer(none), nullptr);
    EXPECT_EQ(server.metamod.globals.mres, MRES_IGNORED);
    EXPECT_NE(server.engine.UserIdOf(player), -1);
}

// The engine writes a null string as an empty one, so a null WeaponList name is an empty name,
// and it counts as the name.
TEST_F(HostileInputTest, NullWeaponListNameIsAnEmptyName) {
    Start();
    server.StartMap();
    edict_t *player = server.Connect("p");
    server.Frame();
    const enginefuncs_t &engine = server.metamod.enginePre.known;
    engine.pfnMessageBegin(MSG_ONE, game.MessageId("WeaponList"), nullptr, player);
    EXPECT_EQ(Report(engine.pfnWriteString, static_cast<const char *>(nullptr)), MRES_HANDLED);
    for (int value : {10, 5, -1, -1, 4, 2, Weapons::Tripmine, 24}) engine.pfnWriteByte(value);
    engine.pfnMessageEnd();
    EXPECT_STREQ(state->weapons[Weapons::Tripmine].Name, "");
    EXPECT_EQ(state->weapons[Weapons::Tripmine].PrimaryAmmoType, 10);
    EXPECT_EQ(state->weapons[Weapons::Tripmine].Flags, 24);
}

// A registration the plugin cannot read: no name, or no result to take the id from. Nothing is
// stored, so a watched message keeps its last id. An engine out of ids answers 0, which the
// plugin stores as it stores every id: TextMsg then counts as not caught, and blocked players go
// unwarned.
TEST_F(HostileInputTest, RegistrationsWithoutANameOrAnId) {
    Start();
    server.StartMap();
    const MessageIdSet before = *state->messageIds;
    auto registered = server.metamod.enginePost.known.pfnRegUserMsg;
    struct Case {
        const char *what;
        const char *name;
        bool answer;
    };
    const Case cases[] = {{"no name", nullptr, true}, {"no result to read", "TextMsg", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int id = 200;
        server.metamod.globals.orig_ret = c.answer ? &id : nullptr;
        server.metamod.globals.mres = MRES_UNSET;
        EXPECT_EQ(registered(c.name, -1), 0);
        EXPECT_EQ(server.metamod.globals.mres, MRES_IGNORED);
        EXPECT_EQ(std::memcmp(&before, state->messageIds, sizeof before), 0);
    }

    int none = 0;
    server.metamod.globals.orig_ret = &none;
    EXPECT_EQ(registered("TextMsg", -1), 0);
    EXPECT_EQ(state->messageIds->TextMsgId, 0);
    game.unregistered = {"TextMsg"};  // the map start must not register it again
    edict_t *player = MinerWithSpawnAt(NearSpawn);
    const AttackOutcome outcome = Attack(player);
    EXPECT_TRUE(outcome.blocked);
    EXPECT_TRUE(outcome.warnings.empty());
}

// Metamod-R leaves a game table pointer null when the game has none, and the plugin never reads
// the game's tables, so neither those nulls nor a null record stop the attach.
TEST_F(HostileInputTest, AttachWithoutTheGamesTables) {
    server.plugin.CallGiveFnptrsToDll(&server.metamod.pluginEngine.known, &server.engine.globals);
    ASSERT_EQ(server.metamod.Query(server.plugin), 1);
    gamedll_funcs_t empty{nullptr, nullptr};
    META_FUNCTIONS functions{};
    EXPECT_EQ(server.plugin.Meta_Attach(PT_STARTUP, &functions, &server.metamod.globals, &empty), 1);
    EXPECT_EQ(server.plugin.Meta_Attach(PT_STARTUP, &functions, &server.metamod.globals, nullptr), 1);
    EXPECT_EQ(functions.pfnGetEntityAPI2, server.plugin.GetEntityAPI2);
    EXPECT_TRUE(MetaLog(MetaLogLine::Error).empty());
}

// No Metamod passes a null version to the getters or to Meta_Query; the plugin refuses such a
// getter call with a log line and reads a missing version text as an empty one.
TEST_F(HostileInputTest, EntryPointsGivenNoVersion) {
    server.plugin.CallGiveFnptrsToDll(&server.metamod.pluginEngine.known, &server.engine.globals);
    plugin_info_t *info = nullptr;
    EXPECT_EQ(server.plugin.Meta_Query(nullptr, &info, &server.metamod.util), 0);
    EXPECT_EQ(MetaLog(MetaLogLine::Error), Lines{"metamod version is too old for this plugin; update metamod"});
    EXPECT_NE(info, nullptr);

    server.metamod.log.clear();
    DLL_FUNCTIONS table{};
    EXPECT_EQ(server.plugin.GetEntityAPI2(&table, nullptr), 0);
    EXPECT_EQ(server.plugin.GetEntityAPI2_Post(&table, nullptr), 0);
    EXPECT_EQ(MetaLog(MetaLogLine::Error), (Lines{"GetEntityAPI2 called with null interfaceVersion",
                                                  "GetEntityAPI2_Post called with null interfaceVersion"}));
    EXPECT_EQ(table.pfnSpawn, nullptr);

    EngineHookBuffer buffer{};
    for (auto getter : {server.plugin.GetEngineFunctions, server.plugin.GetEngineFunctions_Post}) {
        server.engine.alerts.clear();
        EXPECT_EQ(getter(&buffer.known, nullptr), 0);
        EXPECT_EQ(server.engine.LoggedLines(), Lines{"ZEK: GetEngineFunctions called with null interfaceVersion"});
        EXPECT_EQ(buffer.known.pfnMessageBegin, nullptr);
    }
}

// The variables have just been registered, so their lookup should not fail; if the engine finds
// none, the plugin says so once for each and works on its defaults.
TEST_F(HostileInputTest, VariablesTheEngineCannotFind) {
    server.metamod.pluginEngine.known.pfnCVarGetPointer = [](const char *) -> cvar_t * { return nullptr; };
    Start();
    EXPECT_EQ(MetaLog(MetaLogLine::Error),
              (Lines{"console variable zek_on not found; using its default \"1\"",
                     "console variable zek_msg not found; using its default "
                     "\"Spawnpoint tripmining is not allowed on this server!\"",
                     "console variable zek_min_distance not found; using its default \"392\"",
                     "console variable zek_log not found; using its default \"1\"",
                     "console variable zek_beam not found; using its default \"0\"",
                     "console variable zek_blast not found; using its default \"0\""}));
    // Setting the engine's variables then changes nothing: the plugin never found them.
    ASSERT_TRUE(server.engine.SetCvar("zek_on", "0"));
    ASSERT_TRUE(server.engine.SetCvar("zek_msg", "other"));
    edict_t *player = MinerWithSpawnAt(NearSpawn);
    const AttackOutcome outcome = Attack(player);
    EXPECT_TRUE(outcome.blocked);
    EXPECT_EQ(outcome.warnings, Lines{"[ZEK-Plugin] Spawnpoint tripmining is not allowed on this server!\n"});
    server.Disconnect(player);
    player = MinerWithSpawnAt(FarSpawn);
    EXPECT_FALSE(Attack(player).blocked);  // 3000 units is beyond the default 392
}

}  // namespace
