// The beam rule through the loaded plugin: with zek_beam on, a mine that no spawn point sees from
// within zek_min_distance is still blocked when its beam would cross the box a player spawning
// there stands in; with zek_beam 0 the same attacks plant.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_checks.h"
#include "test_arena.h"
#include "sim/server/sim_server.h"

namespace {

MapEntitySpec Spawn(const char *className, vec3_t origin) { return {.className = className, .origin = origin}; }

// A body in the beam's way: the beam passes through it, as through players.
MapEntitySpec Monster(vec3_t origin) {
    return {.className = "monster_scientist", .origin = origin, .mins = {-16, -16, -36}, .maxs = {16, 16, 36},
            .solid = 3, .flags = 1 << 5};
}

// A player at (240, 0) looking along +x puts the mine at (292, 0, 64) on WallAt300; its beam runs
// along -x at y = 0, z = 64, and would end at x = 292 - 2048 = -1756.
constexpr vec3_t Miner300{240, 0, StandingZ};
const Box WallAtMinus300{{-300, -8000, FloorTop}, {-280, 8000, 512}};
const Box WallAtMinus900{{-900, -8000, FloorTop}, {-880, 8000, 512}};
const Box CeilingAt600{{-8000, -8000, 600}, {8000, 8000, 640}};

struct Outcome {
    bool planted;
    std::size_t warnings;
    META_RES mres;
};

class BeamGuardTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.Start()) << server.failure(); }

    void TearDown() override { ExpectNoHostFaults(server); }

    edict_t *Miner(vec3_t origin, float yaw, float pitch) {
        edict_t *player = server.Connect("miner");
        SimEngine::Client &client = *server.engine.ClientOf(player);
        client.authId = "STEAM_0:0:42";
        ArmWithTripmines(game, player, 5);
        player->v.origin = origin;
        player->v.v_angle = {pitch, yaw, 0.0f};
        server.Frame();
        return player;
    }

    // One frame with the attack held, long enough after the last that a warning is due.
    Outcome Attack(edict_t *player) {
        const std::size_t planted = game.planted.size();
        const std::size_t received = server.engine.ClientOf(player)->received.size();
        player->v.button |= IN_ATTACK;
        server.metamod.reports.clear();
        server.Frame(0.7f);
        Outcome outcome{game.planted.size() > planted, 0, MRES_UNSET};
        const std::vector<EngineMessage> &messages = server.engine.ClientOf(player)->received;
        for (std::size_t i = received; i < messages.size(); ++i) outcome.warnings += messages[i].name == "TextMsg";
        for (const HookReport &report : server.metamod.reports) {
            if (report.table == HookReport::Game && report.slot == 24) outcome.mres = report.mres;
        }
        player->v.button &= ~IN_ATTACK;
        return outcome;
    }

    void SetCvar(const char *name, const char *value) { ASSERT_TRUE(server.engine.SetCvar(name, value)); }

    SimServer server;
    SimGame &game = server.game;
};

// Every row lies beyond the distance rule's reach, so zek_beam 0 plants the mine in each; with
// zek_beam 1 it is blocked exactly when the beam crosses a spawn point's box.
TEST_F(BeamGuardTest, BeamCases) {
    struct Case {
        const char *what;
        MapSpec map;
        vec3_t origin = Miner300;
        float yaw = 0, pitch = 0;
        const char *minDistance = "392";
        bool blocked;
    };
    const Case cases[] = {
        // Across the room, far beyond zek_min_distance.
        {.what = "straight through a box 792 units away",
         .map = {{Floor, WallAt300}, {Deathmatch({-500, 0, StandingZ})}}, .blocked = true},
        {.what = "stopped by a wall beyond the box",
         .map = {{Floor, WallAt300, WallAtMinus900}, {Deathmatch({-500, 0, StandingZ})}}, .blocked = true},
        {.what = "through a monster standing in the way",
         .map = {{Floor, WallAt300}, {Monster({0, 0, StandingZ}), Deathmatch({-500, 0, StandingZ})}}, .blocked = true},
        {.what = "with the mine point inside the box, zek_min_distance -1",
         .map = {{Floor, WallAt300}, {Deathmatch({292, 0, 40})}}, .minDistance = "-1", .blocked = true},
        // The closed box: touching a face counts, a quarter unit off does not.
        {.what = "a quarter unit beside the box",
         .map = {{Floor, WallAt300}, {Deathmatch({-500, 16.25f, StandingZ})}}, .blocked = false},
        {.what = "touching the box's side",
         .map = {{Floor, WallAt300}, {Deathmatch({-500, 16, StandingZ})}}, .blocked = true},
        {.what = "touching the box's top", .map = {{Floor, WallAt300}, {Deathmatch({-500, 0, 27})}}, .blocked = true},
        {.what = "a quarter unit over the box's top",
         .map = {{Floor, WallAt300}, {Deathmatch({-500, 0, 26.75f})}}, .blocked = false},
        {.what = "its 2048th unit touching the box",
         .map = {{Floor, WallAt300}, {Deathmatch({-1772, 0, StandingZ})}}, .blocked = true},
        {.what = "a quarter unit short of the box",
         .map = {{Floor, WallAt300}, {Deathmatch({-1772.25f, 0, StandingZ})}}, .blocked = false},
        // Walls.
        {.what = "stopped by a wall before the box",
         .map = {{Floor, WallAt300, WallAtMinus300}, {Deathmatch({-500, 0, StandingZ})}}, .blocked = false},
        // Vertical beams: from the ceiling down onto a spawn point, from the floor up through one
        // that floats.
        {.what = "a mine on the ceiling above a spawn point",
         .map = {{Floor, CeilingAt600}, {Deathmatch({40, 0, StandingZ})}}, .origin = {40, 0, 520}, .pitch = -90,
         .blocked = true},
        {.what = "a mine on the ceiling beside a spawn point's box",
         .map = {{Floor, CeilingAt600}, {Deathmatch({60, 0, StandingZ})}}, .origin = {40, 0, 520}, .pitch = -90,
         .blocked = false},
        {.what = "a mine on the floor below a floating spawn point",
         .map = {{Floor}, {Deathmatch({500, 0, 600})}}, .origin = {500, 0, StandingZ}, .pitch = 90, .blocked = true},
        // Spawn classes: team spawn points replace the deathmatch ones for this rule too.
        {.what = "a deathmatch spawn point on a map with team spawn points",
         .map = {{Floor, WallAt300}, {Spawn("ctfs1", {-3000, 3000, StandingZ}), Deathmatch({-500, 0, StandingZ})}},
         .blocked = false},
        {.what = "a team spawn point",
         .map = {{Floor, WallAt300}, {Spawn("ctfs1", {-3000, 3000, StandingZ}), Spawn("ctfs2", {-500, 0, StandingZ})}},
         .blocked = true},
        {.what = "a spawn class the guard does not look for",
         .map = {{Floor, WallAt300}, {Spawn("info_player_start", {-500, 0, StandingZ})}}, .blocked = false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        server.StartMap(c.map);
        SetCvar("zek_min_distance", c.minDistance);
        edict_t *player = Miner(c.origin, c.yaw, c.pitch);
        SetCvar("zek_beam", "0");
        const Outcome off = Attack(player);
        EXPECT_TRUE(off.planted);
        EXPECT_EQ(off.warnings, 0u);
        SetCvar("zek_beam", "1");
        const Outcome on = Attack(player);
        EXPECT_EQ(on.planted, !c.blocked);
        EXPECT_EQ(on.warnings, c.blocked ? 1u : 0u);
        EXPECT_EQ(on.mres, MRES_HANDLED);
        server.Disconnect(player);
    }
}

// zek_beam follows zek_on's rule: its value with the fraction cut off, then not 0; each change
// takes effect at the next frame.
TEST_F(BeamGuardTest, SwitchValues) {
    server.StartMap({.walls = {Floor, WallAt300}, .entities = {Deathmatch({-500, 0, StandingZ})}});
    edict_t *player = Miner(Miner300, 0, 0);
    struct Case {
        const char *value;
        bool on;
    };
    const Case cases[] = {{"1", true}, {"0", false}, {"2", true}, {"0.9", false}, {"-1", true}, {"-0.9", false},
                          {"1.5", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("zek_beam ") + c.value);
        SetCvar("zek_beam", c.value);
        EXPECT_EQ(Attack(player).planted, !c.on);
    }
}

// The log line names the beam rule and the first spawn point along the beam, walked neither first
// nor last of the three in it; the distance is from its origin to the mine point.
TEST_F(BeamGuardTest, LogLineNamesTheFirstSpawnPointAlongTheBeam) {
    server.StartMap({.walls = {Floor, WallAt300},
                     .entities = {Deathmatch({-1000, 0, StandingZ}), Deathmatch({-500, 0, StandingZ}),
                                  Deathmatch({-1500, 8, StandingZ})}});
    SetCvar("zek_beam", "1");
    edict_t *player = Miner(Miner300, 0, 0);
    const std::size_t alerts = server.engine.alerts.size();
    EXPECT_FALSE(Attack(player).planted);
    const std::string id = std::to_string(server.engine.UserIdOf(player));
    std::vector<std::string> lines;
    for (std::size_t i = alerts; i < server.engine.alerts.size(); ++i) lines.push_back(server.engine.alerts[i].text);
    EXPECT_EQ(lines, std::vector<std::string>{
                         "\"miner<" + id + "><STEAM_0:0:42><" + id +
                         ">\" triggered \"zek_blocked_tripmine\" (rule \"beam\") (spawn \"info_player_deathmatch\") "
                         "(spawn_origin \"-500 0 36\") (mine \"292 0 64\") (distance \"792.5\") (position \"240 0 36\")\n"});
}

}  // namespace
