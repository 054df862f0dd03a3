// zek-sim: the default scenario's outcomes with the built plugin, and the scenario reader's
// answers to faulty files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "map_audit.h"
#include "map_drawing.h"
#include "scenario.h"
#include "simulation.h"

namespace {

// Plays scripted games against the built plugin and judges them by the text and counts that come
// back. ParseScenario turns JSON into a scenario or fills an error string; RunScenario plays the
// scenario with the plugin and returns report lines, totals and maps; DrawMaps turns those maps
// into SVG text. AttackLines keeps the report's order, so the tests can match the i-th tripmine
// attack of a timeline by index, and Contains checks fragments of a line. The last test takes
// another path: AuditMap tries mine points across a compiled map without a scenario. The tests
// share no state.
std::vector<std::string> AttackLines(const SimulationResult &result) {
    std::vector<std::string> lines;
    for (const std::string &line : result.lines) {
        if (line.find(" attacks with the tripmine ") != std::string::npos) lines.push_back(line);
    }
    return lines;
}

// A plain, case-sensitive substring test, so an expectation can leave out the parts of a line it
// doesn't care about. An empty part would match every text.
bool Contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Checks one run from four sides: the report line of each attack, the totals, the plugin's own log
// lines and the drawing. The expectations depend on the steps of DefaultScenarioText, so a change
// to that scenario's attacks must be carried into the table, the totals and the drawing counts
// together.
TEST(SimTest, DefaultScenarioBlocksBesideSpawnPointsAndPlantsFarAway) {
    std::string error;
    std::optional<Scenario> scenario = ParseScenario(DefaultScenarioText, error);
    ASSERT_TRUE(scenario) << error;
    SimulationOptions options;
    options.keepAttacks = true;
    SimulationResult result = RunScenario(*scenario, DefaultPluginPath(), options);
    // An assertion, not an expectation: a run that stopped early would make all the later checks
    // fail with misleading messages. The last report line is printed as the context of the stop.
    ASSERT_FALSE(result.serverStopped) << result.lines.back();

    // The report shows the message in quotes with its newline escaped, so this looks for a
    // backslash followed by an n, not for a line break.
    const std::string warning = "\"[ZEK-Plugin] Spawnpoint tripmining is not allowed on this server!\\n\"";
    struct Expected {
        const char *who;
        const char *outcome;
        bool warned;
    };
    // One row per attack, in timeline order; inserting an attack in the scenario shifts every
    // later row. Six rows are blocks and four are plants, which the totals below repeat. Some rows
    // match the reason for a block instead of the word BLOCKED, to pin down which test caught it:
    // the sight line from 36 above the floor, the team spawn point, or the beam. The last two rows
    // differ in zek_beam alone.
    const Expected expected[] = {
        {"alice", "-> BLOCKED", true},                        // beside a spawn point
        {"alice", "-> PLANTED 1 mine", false},                // far from every spawn point
        {"bot1", "-> BLOCKED, no warning (a bot)", false},    // a bot
        {"bot2", "-> BLOCKED, no warning (a bot)", false},    // a bot on the slot bot1 left
        {"alice", "-> PLANTED 1 mine", false},                // zek_on 0
        {"alice", "from 36 above its floor", true},           // the parapet hides the origin only
        {"alice", "-> PLANTED 1 mine", false},                // ctf map: deathmatch spawn point not counted
        {"alice", "ctfs2 at (900 0 36)", true},               // ctf map: beside a team spawn point
        {"alice", "-> PLANTED 1 mine", false},                // its beam crosses ctfs1, zek_beam 0
        {"alice", "its beam crosses the box of ctfs1 at (-900 0 36), 504.8 units away -> BLOCKED (beam)",
         true},                                               // the same, zek_beam 1
    };
    const std::vector<std::string> lines = AttackLines(result);
    // The loop below indexes the table by the report's lines, so a surplus line would read past
    // its end; the sizes must agree before it starts.
    ASSERT_EQ(lines.size(), std::size(expected));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        EXPECT_TRUE(Contains(lines[i], std::string(expected[i].who) + " attacks"));
        EXPECT_TRUE(Contains(lines[i], expected[i].outcome));
        // Compares both ways: a row marked as warned needs the word and the exact message, and a
        // row not marked must lack at least one of them. Bots are thus held to a block without the
        // message.
        EXPECT_EQ(Contains(lines[i], "warned") && Contains(lines[i], warning), expected[i].warned);
    }
    EXPECT_EQ(result.attacks, 10);
    EXPECT_EQ(result.blocked, 6);
    EXPECT_EQ(result.planted, 4);

    // The plugin's banner is in the report's server log, and the beam rule's line.
    EXPECT_TRUE(std::any_of(result.lines.begin(), result.lines.end(),
                            [](const std::string &line) { return Contains(line, ": [ZEK] ZEK -- Veltrane v1.1, "); }));
    // The mine at (-900 504 64) is sqrt(504² + 28²) = 504.8 units from ctfs1 at (-900 0 36). The
    // same plant goes through with zek_beam 0, so the distance alone doesn't block it, and the log
    // has to name the rule as "beam" instead of "near".
    EXPECT_TRUE(std::any_of(result.lines.begin(), result.lines.end(), [](const std::string &line) {
        return Contains(line, "\" triggered \"zek_blocked_tripmine\" (rule \"beam\") (spawn \"ctfs1\") "
                              "(spawn_origin \"-900 0 36\") (mine \"-900 504 64\") (distance \"504.8\") "
                              "(position \"-900 450 36\")");
    }));

    // And the line of each blocked attempt that was warned about, bots included.
    const std::string blocked = ": \"alice<1><STEAM_ID_LAN><1>\" triggered \"zek_blocked_tripmine\" (rule \"near\") "
                                "(spawn \"info_player_deathmatch\") (spawn_origin \"-900 0 36\") (mine \"-1016 0 64\") "
                                "(distance \"119.3\") (position \"-960 0 36\")";
    // The logged distance follows from the logged points: 116 units in x and 28 in z give
    // sqrt(13456 + 784) = 119.3. The count is exact because one held attack is logged once per
    // warning: two log lines here belong to a single attack line, so log lines can't be compared
    // with the number of blocked attacks.
    EXPECT_EQ(std::count_if(result.lines.begin(), result.lines.end(),
                            [&](const std::string &line) { return Contains(line, blocked); }),
              2);  // held for a second: a warning, and another 0.6 s later
    // A bot gets no warning message, yet its blocked attempt must still reach the log.
    EXPECT_TRUE(std::any_of(result.lines.begin(), result.lines.end(),
                            [](const std::string &line) { return Contains(line, ": \"bot1<2><BOT><2>\" triggered "); }));

    // The drawing marks each mine point: a red cross per blocked attack, a green dot per plant.
    const std::string svg = DrawMaps(result.maps, "default");
    // Counts the places where the text starts, searching on from one character after each find.
    // The parts passed in include the attribute's closing quote, so a longer class name that
    // begins the same way isn't counted.
    auto count = [&](const std::string &part) {
        std::size_t n = 0;
        for (std::size_t at = svg.find(part); at != std::string::npos; at = svg.find(part, at + 1)) ++n;
        return n;
    };
    // One mark per attack, matching the totals above: the attack held through two warnings still
    // adds a single cross.
    EXPECT_EQ(count("class=\"blocked\""), 6u);
    EXPECT_EQ(count("class=\"planted\""), 4u);
    EXPECT_EQ(count("class=\"spawn\""), 5u);    // three deathmatch, two team spawn points
    EXPECT_EQ(count("class=\"ignored\""), 1u);  // the deathmatch one on the team map
    // With zek_beam on for the last attack: its beam, and the boxes of the team map's two.
    EXPECT_EQ(count("class=\"beam\""), 1u);
    EXPECT_EQ(count("class=\"box\""), 2u);
}

// Each case pairs a faulty text with the start of the message it must give. Faults in the
// structure are located by a path of keys and array indexes, such as /maps/m/walls/0/min for the
// first wall's lower corner; text that isn't JSON has no such path and is located by line and
// column.
TEST(SimTest, FaultyScenariosSayWhereAndWhat) {
    struct Case {
        const char *what;
        std::string text;
        std::string error;
    };
    // A fragment without its outer braces, so that a case can append its own keys and close the
    // object. Cases whose fault lies in the maps or the start map spell out the whole text
    // instead.
    const std::string map = R"("maps": {"m": {}}, "start": "m")";
    // Keep each text sound apart from its one fault, or the reader may report something else
    // first. Some values sit just past a limit: the count is 2^64 - 1, which no signed 64-bit
    // integer holds, and the random players are 4 humans and 4 bots beside 1 named player, 9 for 8
    // slots.
    const Case cases[] = {
        {"not JSON", "{\n  \"maps\": {},\n}", "line 3, column 1: not valid JSON: "},
        {"not an object", "[1, 2]", "at /: expected an object, found an array"},
        {"no timeline", "{" + map + "}", "at /: missing \"timeline\""},
        {"unknown key", "{" + map + R"(, "timeline": [], "tempo": 2})", "at /tempo: unknown key \"tempo\""},
        {"unknown start map", R"({"maps": {"m": {}}, "start": "n", "timeline": []})",
         "at /start: expected the name of a map in \"maps\""},
        {"wall of two numbers", R"({"maps": {"m": {"walls": [{"min": [0, 0], "max": [1, 1, 1]}]}}, "start": "m", "timeline": []})",
         "at /maps/m/walls/0/min: expected an array of three numbers [x, y, z], found an array"},
        {"inside-out wall", R"({"maps": {"m": {"walls": [{"min": [0, 0, 0], "max": [1, -1, 1]}]}}, "start": "m", "timeline": []})",
         "at /maps/m/walls/0: expected \"min\" below \"max\" on every axis"},
        {"entity without origin", R"({"maps": {"m": {"entities": [{"class": "ctfs1"}]}}, "start": "m", "timeline": []})",
         "at /maps/m/entities/0: missing \"origin\""},
        {"time as text", "{" + map + R"(, "players": [{"name": "a"}], "timeline": [{"at": "soon", "do": "join", "player": "a"}]})",
         "at /timeline/0/at: expected a number, found a string"},
        {"unknown action", "{" + map + R"(, "timeline": [{"at": 1, "do": "jump"}]})",
         "at /timeline/0/do: expected one of join, give, draw, move, attack, disconnect, set, changemap, note; found \"jump\""},
        {"unknown player", "{" + map + R"(, "timeline": [{"at": 1, "do": "join", "player": "zed"}]})",
         "at /timeline/0/player: expected the name of a player in \"players\", found \"zed\""},
        {"unknown weapon", "{" + map + R"(, "players": [{"name": "a"}], "timeline": [{"at": 1, "do": "give", "player": "a", "weapon": "weapon_bfg"}]})",
         "at /timeline/0/weapon: expected a weapon name such as \"weapon_tripmine\", found \"weapon_bfg\""},
        {"attack without duration", "{" + map + R"(, "players": [{"name": "a"}], "timeline": [{"at": 1, "do": "attack", "player": "a"}]})",
         "at /timeline/0: missing \"for\""},
        {"negative time", "{" + map + R"(, "timeline": [{"at": -1, "do": "note", "text": "x"}]})",
         "at /timeline/0/at: expected a time of 0 seconds or later"},
        {"two players of one name", "{" + map + R"(, "players": [{"name": "a"}, {"name": "a"}], "timeline": []})",
         "at /players/1/name: expected a name no other player has"},
        {"a huge count", "{" + map + R"(, "players": [{"name": "a"}], "timeline": [{"at": 1, "do": "give", "player": "a", "weapon": "weapon_tripmine", "count": 18446744073709551615}]})",
         "at /timeline/0/count: expected a whole number of a sensible size"},
        {"no player slots", "{" + map + R"(, "maxplayers": 0, "timeline": []})", "at /maxplayers: expected 1 to 32 player slots"},
        {"more random players than slots",
         "{" + map + R"(, "maxplayers": 8, "players": [{"name": "a"}], "timeline": [], "random": {"from": 0, "for": 1, "humans": 4, "bots": 4, "state": 1, "area": {"min": [0, 0, 0], "max": [1, 1, 1]}}})",
         "at /random: expected at most 8 players with those of \"players\" (maxplayers)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(ParseScenario(c.text, error));
        // Compares only as many characters as the case gives, so a case may stop before wording it
        // doesn't want to fix, as the JSON one does after its last colon. The full message is
        // printed on a mismatch.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
        // The message must stay on one line even when the faulty text spans several, as in the
        // first case.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

// Both attacks aim at the same dividing wall, from opposite sides, so the two mine points differ
// in what can see them and not only in distance.
TEST(SimTest, AScenarioPlaysOnACompiledMapNamedBesideIt) {
    // The entity listed here is added to those in the compiled map. The player first stands north
    // of the wall at y 100 and aims south, then stands at y -100 and aims north; "aim" gives a
    // point to look at, where other scenarios give "angles".
    const std::string text = R"({"maps": {"room": {"bsp": "e2e_room.bsp",
                                   "entities": [{"class": "info_player_deathmatch", "origin": [400, -300, 36]}]}},
                                 "start": "room", "players": [{"name": "a"}],
                                 "timeline": [{"at": 0, "do": "join", "player": "a"},
                                              {"at": 0.1, "do": "give", "player": "a", "weapon": "weapon_tripmine"},
                                              {"at": 0.2, "do": "draw", "player": "a", "weapon": "weapon_tripmine"},
                                              {"at": 0.3, "do": "move", "player": "a", "origin": [-400, 100, 36],
                                               "aim": [-400, -100, 64]},
                                              {"at": 0.4, "do": "attack", "player": "a", "for": 0.1},
                                              {"at": 0.6, "do": "move", "player": "a", "origin": [-400, -100, 36],
                                               "aim": [-400, 100, 64]},
                                              {"at": 0.7, "do": "attack", "player": "a", "for": 0.1}]})";
    std::string error;
    // The third argument is the directory in which the "bsp" name is looked up.
    std::optional<Scenario> scenario = ParseScenario(text, error, ZEK_MAPS_DIR);
    ASSERT_TRUE(scenario) << error;
    SimulationOptions options;
    options.keepAttacks = true;
    const SimulationResult result = RunScenario(*scenario, DefaultPluginPath(), options);
    ASSERT_FALSE(result.serverStopped) << result.lines.back();
    // Three spawn points are the two of the compiled map, which the audit test counts as well, and
    // the one the scenario adds.
    EXPECT_TRUE(std::any_of(result.lines.begin(), result.lines.end(), [](const std::string &line) {
        return Contains(line, "map room starts: compiled map e2e_room.bsp with 5 entities, 3 spawn points");
    }));
    // The dividing wall's north face is beside (-400 200 36); its south face is hidden from it,
    // and the spawn point the scenario adds is beyond the limit.
    const std::vector<std::string> lines = AttackLines(result);
    // Both lines are indexed below, so a missing attack has to end the test here.
    ASSERT_EQ(lines.size(), 2u);
    // The wall's north face is at y 16. The mine point lies 8 units in front of it plus the 1/32
    // at which a trace stops short of a surface: 24.03. It is about 178 units from the spawn point
    // at (-400 200 36), well within the default limit of 392.
    EXPECT_TRUE(Contains(lines[0], "mine point (-400 24.03 64)")) << lines[0];
    EXPECT_TRUE(Contains(lines[0], "-> BLOCKED")) << lines[0];
    // This point is about 226 units from (-400 200 36), also within 392, so only the wall between
    // them lets the mine through. The added spawn point at (400 -300 36) is about 847 units away
    // and doesn't count either.
    EXPECT_TRUE(Contains(lines[1], "mine point (-400 -24.03 64)")) << lines[1];
    EXPECT_TRUE(Contains(lines[1], "-> PLANTED")) << lines[1];
    // The drawing shows the map's faces at standing height.
    ASSERT_EQ(result.maps.size(), 1u);
    EXPECT_GT(result.maps[0].outline.size(), 8u);

    // A missing map file is a fault of the scenario, found while reading it and not when the run
    // starts. The message joins the path of the key with the full path of the file that was tried.
    EXPECT_FALSE(ParseScenario(R"({"maps": {"m": {"bsp": "nowhere.bsp"}}, "start": "m", "timeline": []})", error,
                               ZEK_MAPS_DIR));
    EXPECT_EQ(error, "at /maps/m/bsp: " + std::string(ZEK_MAPS_DIR) + "/nowhere.bsp: cannot be read");
}

// The runner's account of a mine names the spawn points the guard counts, by the rules of their
// classes: Adrenaline Gamer's team spawn points beside the others, the deathmatch ones not where
// Opposing Force's replace them. The player stands 60 units from the west wall, facing it.
TEST(SimTest, TheAccountOfAMineNamesTeamSpawnPoints) {
    // Shared by both maps, so the same stance and view give the same mine point, (-1016 0 64), in
    // front of the wall face at x -1024. What changes between the two attacks is the set of
    // entities.
    const std::string room = R"("walls": [{"min": [-1024, -512, -64], "max": [1024, 512, 0]},
                                          {"min": [-1056, -512, 0], "max": [-1024, 512, 256]}])";
    // On the second map the deathmatch spawn point is placed nearer to the mine than the team one,
    // so counting it by mistake would change the name and distance in the report. The ctfs1 entity
    // stands at the far end of the room, where it is too distant to cause the block itself.
    const std::string text = R"({"maps": {
        "ag": {)" + room + R"(, "entities": [{"class": "info_player_team1", "origin": [-900, 0, 36]},
                                             {"class": "info_player_deathmatch", "origin": [900, 0, 36]}]},
        "opfor_ag": {)" + room + R"(, "entities": [{"class": "ctfs1", "origin": [900, 300, 36]},
                                                   {"class": "info_player_deathmatch", "origin": [-900, 0, 36]},
                                                   {"class": "info_player_team2", "origin": [-900, 100, 36]}]}},
        "start": "ag", "players": [{"name": "a"}],
        "timeline": [{"at": 0, "do": "join", "player": "a"},
                     {"at": 0.1, "do": "give", "player": "a", "weapon": "weapon_tripmine", "count": 3},
                     {"at": 0.2, "do": "draw", "player": "a", "weapon": "weapon_tripmine"},
                     {"at": 0.3, "do": "move", "player": "a", "origin": [-960, 0, 36], "angles": [0, 180]},
                     {"at": 0.4, "do": "attack", "player": "a", "for": 0.1},
                     {"at": 1.0, "do": "changemap", "map": "opfor_ag"},
                     {"at": 1.1, "do": "give", "player": "a", "weapon": "weapon_tripmine", "count": 3},
                     {"at": 1.2, "do": "draw", "player": "a", "weapon": "weapon_tripmine"},
                     {"at": 1.3, "do": "move", "player": "a", "origin": [-960, 0, 36], "angles": [0, 180]},
                     {"at": 1.4, "do": "attack", "player": "a", "for": 0.1}]})";
    std::string error;
    std::optional<Scenario> scenario = ParseScenario(text, error);
    ASSERT_TRUE(scenario) << error;
    // Default options are enough here: the attack lines are expected in the report without
    // keepAttacks.
    const SimulationResult result = RunScenario(*scenario, DefaultPluginPath(), {});
    ASSERT_FALSE(result.serverStopped) << result.lines.back();
    const std::vector<std::string> lines = AttackLines(result);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(Contains(lines[0], "nearest spawn point that sees it: info_player_team1 at (-900 0 36), 119.3 units"))
        << lines[0];
    EXPECT_TRUE(Contains(lines[0], "-> BLOCKED")) << lines[0];
    // From (-1016 0 64) to (-900 100 36) is sqrt(116² + 100² + 28²) = 155.7 units. The deathmatch
    // spawn point is only 119.3 away, so this distance shows that it was passed over.
    EXPECT_TRUE(Contains(lines[1], "nearest spawn point that sees it: info_player_team2 at (-900 100 36), 155.7 units"))
        << lines[1];
    EXPECT_TRUE(Contains(lines[1], "-> BLOCKED")) << lines[1];
    // The account above is the runner's; this line is the plugin's own, and the two must name the
    // same spawn point.
    EXPECT_TRUE(std::any_of(result.lines.begin(), result.lines.end(), [](const std::string &line) {
        return Contains(line, "(spawn \"info_player_team2\") (spawn_origin \"-900 100 36\")");
    }));
    // Every spawn point is drawn; the deathmatch one on the second map as not counted.
    ASSERT_EQ(result.maps.size(), 2u);
    EXPECT_EQ(result.maps[0].spawnPoints.size(), 2u);
    // Draws the second map by itself, so the label searched for can't come from the first, where
    // the deathmatch spawn point does count.
    const std::string svg = DrawMaps({result.maps[1]}, "opfor_ag");
    EXPECT_TRUE(Contains(svg, "info_player_deathmatch (not counted here)")) << svg;
    EXPECT_FALSE(Contains(svg, "info_player_team2 (not counted here)"));
}

// A server of two player slots: the third player finds it full; at a map change the bot is dropped
// and made again, and the human comes back.
TEST(SimTest, AScenarioServerHasItsPlayerSlotsAndMakesItsBotsAgainAtAMapChange) {
    // All three join at time 0, in the order listed, so a and the bot b take the two slots and c
    // is the one turned away. The map change half a second later needs no further steps: the
    // server itself has to bring the players back.
    const std::string text = R"({"maxplayers": 2, "maps": {"one": {}, "two": {}}, "start": "one",
                                 "players": [{"name": "a"}, {"name": "b", "bot": true}, {"name": "c"}],
                                 "timeline": [{"at": 0, "do": "join", "player": "a"},
                                              {"at": 0, "do": "join", "player": "b"},
                                              {"at": 0, "do": "join", "player": "c"},
                                              {"at": 0.5, "do": "changemap", "map": "two"}]})";
    std::string error;
    std::optional<Scenario> scenario = ParseScenario(text, error);
    ASSERT_TRUE(scenario) << error;
    const SimulationResult result = RunScenario(*scenario, DefaultPluginPath(), SimulationOptions{});
    ASSERT_FALSE(result.serverStopped) << result.lines.back();
    for (const char *expected : {"c finds the server full", "a enters the map", "b (a bot, made again) enters the map"}) {
        SCOPED_TRACE(expected);
        EXPECT_TRUE(std::any_of(result.lines.begin(), result.lines.end(),
                                [&](const std::string &line) { return Contains(line, expected); }));
    }
}

// Runs the audit twice on one map, with the default limit and with one that disables the guard,
// and then once with a setting that doesn't exist.
TEST(SimTest, TheAuditCountsWhatThePluginDecidedNearEachSpawnPoint) {
    std::string error;
    std::optional<BspMap> loaded = LoadBspFile(std::string(ZEK_MAPS_DIR) + "/e2e_room.bsp", error);
    ASSERT_TRUE(loaded) << error;
    // Held as a shared pointer to a const map, so the file is loaded once and no run can alter
    // what the next one sees.
    const auto map = std::make_shared<const BspMap>(std::move(*loaded));
    struct Case {
        const char *limit;
        bool anyBlocked;
    };
    const Case cases[] = {
        {"392", true},   // the default: each spawn point guards the walls and floor around it
        {"-1", false},   // a negative limit lets everything through
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.limit);
        std::vector<std::string> lines;
        AuditOptions options;
        options.grid = 64;
        options.cvars = {{"zek_min_distance", c.limit}};
        // The sink refers to the local vector, which has to outlive the AuditMap call; it is
        // declared before the options for each case, so the cases don't mix their lines.
        options.sink = [&](const std::string &line) { lines.push_back(line); };
        const AuditResult result = AuditMap(map, DefaultPluginPath(), options);
        ASSERT_FALSE(result.failed) << result.failure;
        long blocked = 0, planted = 0;
        // The conditional picks one of the two counters itself, so the increment lands in that
        // variable.
        for (const AuditedMinePoint &mine : result.drawing.minePoints) (mine.blocked ? blocked : planted) += 1;
        EXPECT_EQ(blocked > 0, c.anyBlocked);
        // Holds for both limits: even at 392 some of the mine points must be far enough from the
        // spawn points, or hidden from them, to go through.
        EXPECT_GT(planted, 0);
        EXPECT_GT(result.drawing.standingPlaces.size(), 100u);
        EXPECT_EQ(result.drawing.spawnPoints.size(), 2u);
        // Every standing place is on the floor of the room (or the crate's top), its box clear of
        // the walls.
        for (const vec3_t &place : result.drawing.standingPlaces) {
            // Heights fall into two groups: an origin 36 above the floor is near 36, and one on
            // the crate's top at 40 is near 76. Any threshold between them, such as 60, tells
            // which surface the player stands on.
            const float floor = place.z > 60 ? 40.0f : 0.0f;
            EXPECT_NEAR(place.z, floor + 36.0f + 1.0f / 32, 1e-4f);
            // The player's box reaches 16 units to each side of its origin, so with walls at 512
            // the origin may go no further than 496.
            EXPECT_LE(std::fabs(place.x), 512.0f - 16.0f);
            // The dividing wall is 16 units thick on either side of y 0 and ends at x 256. Adding
            // the box's 16, an origin must be at least 32 from y 0, or at x 272 or beyond, where
            // the way round the wall is open.
            EXPECT_TRUE(place.y >= 16.0f + 16.0f || place.y <= -16.0f - 16.0f || place.x >= 256.0f + 16.0f);
        }
        // One row per spawn point and one for the rest; the rows add up to the totals.
        const std::string totals = std::to_string(result.drawing.minePoints.size()) + " mine points, " +
                                   std::to_string(blocked) + " blocked, " + std::to_string(planted) + " let through";
        // Compares the summary with counts made here from the drawing's mine points, so the
        // printed report and the data behind the drawing can't drift apart.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string &l) { return Contains(l, totals); }));
        // A reverse search limited to position 0 finds the text only at the start of the line,
        // which singles out the table row of this spawn point from lines that merely mention it.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string &l) {
            return l.rfind("info_player_deathmatch (0 400 36) ", 0) == 0;
        }));
    }

    // An unknown console variable must be refused with a message that repeats the setting as it
    // was given, and flagged as a bad setting so that a caller can tell it from a failed run.
    AuditOptions options;
    options.cvars = {{"zek_nonsense", "1"}};
    const AuditResult refused = AuditMap(map, DefaultPluginPath(), options);
    EXPECT_TRUE(refused.badSetting);
    EXPECT_EQ(refused.failure, "--set zek_nonsense=1: there is no console variable zek_nonsense");
}

}  // namespace
