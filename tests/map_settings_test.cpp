// Per-map settings and the zek command, on a simulated server with a game directory on disk: the
// server's configs run as ReHLDS runs them, then the map's addons/zek/maps/<map>.cfg applies to
// that map alone; hostile map names and files change nothing but zek_ settings, and run nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host_checks.h"
#include "test_arena.h"
#include "sim/server/sim_server.h"
#include "web_report.h"

namespace {

namespace fs = std::filesystem;

constexpr char MapFolder[] = "addons/zek/maps/";
constexpr char DefaultMsg[] = "Spawnpoint tripmining is not allowed on this server!";

class MapSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        gameDir = fs::temp_directory_path() / ("zek_map_settings_" + std::to_string(stamp)) / "valve";
        fs::create_directories(gameDir / MapFolder);
        server.engine.gameDirectory = gameDir.string();
        // An engine variable that a hostile file would like to change.
        server.engine.RegisterCvar(&rconPassword);
        ASSERT_TRUE(server.Start()) << server.failure();
    }

    void TearDown() override {
        ExpectNoHostFaults(server);
        EXPECT_EQ(server.engine.FilesHeld(), 0) << "a file the plugin loaded was not freed";
        EXPECT_FALSE(server.engine.quitRequested);
        EXPECT_STREQ(rconPassword.string, "secret");
        std::error_code ignored;
        fs::remove_all(gameDir.parent_path(), ignored);
    }

    void Write(const std::string &relative, const std::string &bytes) {
        std::ofstream(gameDir / relative, std::ios::binary) << bytes;
    }
    void WriteMapFile(const std::string &map, const std::string &bytes) { Write(MapFolder + map + ".cfg", bytes); }

    // The map starts, and its first frame runs: the frame at which the map's file is read.
    void Play(const std::string &map) {
        server.StartMap({.walls = {Floor, WallAt300},
                         .entities = {Deathmatch({40, 0, StandingZ}), Deathmatch({-2000, 0, StandingZ})},
                         .name = map});
        server.Frame();
    }

    std::string Value(const char *name) { return server.engine.FindCvar(name)->string; }

    // What the plugin logged through Metamod since `since`.
    std::vector<std::string> LoggedSince(std::size_t since) {
        std::vector<std::string> lines;
        for (std::size_t i = since; i < server.metamod.log.size(); ++i) lines.push_back(server.metamod.log[i].text);
        return lines;
    }

    bool OpenedAMapFile() {
        for (const std::string &name : server.engine.filesLoaded) {
            if (name.rfind(MapFolder, 0) == 0) return true;
        }
        return false;
    }

    // A miner at x = 240 facing the wall: the mine point is 253.5 units from the spawn point at x = 40.
    bool AttackIsBlocked() {
        if (!miner) {
            miner = server.Connect("miner");
            ArmWithTripmines(server.game, miner, 5);
            miner->v.origin = {240, 0, StandingZ};
            server.Frame();
        }
        const std::size_t planted = server.game.planted.size();
        miner->v.button |= IN_ATTACK;
        server.Frame(1.0f);
        miner->v.button &= ~IN_ATTACK;
        return server.game.planted.size() == planted;
    }

    std::vector<std::string> Zek(const std::string &line) {
        const std::size_t before = server.engine.console.size();
        server.RunConsoleCommand(line);
        return {server.engine.console.begin() + static_cast<std::ptrdiff_t>(before), server.engine.console.end()};
    }

    fs::path gameDir;
    cvar_t rconPassword{"rcon_password", "secret", 0, 0.0f, nullptr};
    SimServer server;
    edict_t *miner = nullptr;
};

// The server's config, the map change config that runs after each map's activation, and the maps'
// own files: each map's file wins for that map; a map without one gets the server's settings back.
TEST_F(MapSettingsTest, AMapsFileAppliesToThatMapAlone) {
    Write("server.cfg", "zek_min_distance 200\nzek_msg \"From server.cfg\"\nmapchangecfgfile mapchange.cfg\n");
    Write("mapchange.cfg", "zek_log 0\n");
    WriteMapFile("dm_wide", "// recommended by zek-audit\nzek_min_distance 300\nzek_beam 1\n");
    WriteMapFile("dm_quiet", "zek_log 1\n");
    struct Step {
        const char *map;
        const char *minDistance;
        const char *beam;
        const char *log;
        bool blocked;  // the mine point 253.5 from a spawn point
    };
    const Step steps[] = {
        {"dm_wide", "300", "1", "0", true},
        {"dm_plain", "200", "0", "0", false},
        {"dm_quiet", "200", "0", "1", false},  // the map change config's value, overridden here
        {"dm_plain", "200", "0", "0", false},
        {"dm_wide", "300", "1", "0", true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.map);
        Play(step.map);
        miner = nullptr;
        EXPECT_EQ(Value("zek_min_distance"), step.minDistance);
        EXPECT_EQ(Value("zek_beam"), step.beam);
        EXPECT_EQ(Value("zek_log"), step.log);
        EXPECT_EQ(Value("zek_msg"), "From server.cfg");
        EXPECT_EQ(server.engine.FindCvar("zek_min_distance")->value, std::stof(step.minDistance));
        EXPECT_EQ(AttackIsBlocked(), step.blocked);
    }
}

// What zek-audit writes for a map, its comment line and the pair it recommends, is what the plugin
// reads: every line taken, none ignored, long map names and long settings texts included.
TEST_F(MapSettingsTest, TheConfigZekAuditWritesIsAppliedWhole) {
    Write("server.cfg", "zek_min_distance 200\n");
    Play("dm_first");
    const AuditRun run{"1.1", "the plugin's defaults, but zek_msg \"" + std::string(120, 'm') + "\"",
                       "zek_min_distance 100 to 600 by 25"};
    MapRecord record;
    record.name = "dm_audited_by_zek_audit_with_a_long_name_0123";
    record.recommended = {{"zek_min_distance", "150"}, {"zek_blast", "100"}};
    const std::string config = MapConfig(run, record);
    ASSERT_EQ(config.rfind("// recommended for " + record.name + " by zek-audit 1.1", 0), 0u) << config;
    WriteMapFile(record.name, config);
    const std::size_t logged = server.metamod.log.size();
    Play(record.name);
    EXPECT_EQ(Value("zek_min_distance"), "150");
    EXPECT_EQ(Value("zek_blast"), "100");
    const std::vector<std::string> lines = LoggedSince(logged);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines.back(), std::string("map settings from ") + MapFolder + record.name + ".cfg: 2 applied, 0 ignored");
}

// The map's file is read only after the map change config has run: the engines run it after the
// game's ServerActivate, and the world's settling frames call StartFrame before that.
TEST_F(MapSettingsTest, TheMapsFileIsReadAfterTheServersConfigs) {
    Write("server.cfg", "mapchangecfgfile mapchange.cfg\n");
    Write("mapchange.cfg", "zek_min_distance 100\n");
    WriteMapFile("dm_wide", "zek_min_distance 300\n");
    server.StartMap({.name = "dm_wide"});
    EXPECT_EQ(Value("zek_min_distance"), "100");
    EXPECT_FALSE(OpenedAMapFile());
    server.Frame();
    EXPECT_EQ(Value("zek_min_distance"), "300");
    EXPECT_EQ(server.engine.CallCount("pfnLoadFileForMe"), 1);
}

// A value set at the console while a map's file is in force is the operator's: it stays at the
// next map, while the values the file set and no one changed go back.
TEST_F(MapSettingsTest, ConsoleChangesOutliveTheMap) {
    Write("server.cfg", "zek_min_distance 200\n");
    WriteMapFile("dm_wide", "zek_min_distance 300\nzek_beam 1\n");
    Play("dm_wide");
    server.RunConsoleCommand("zek_min_distance 350");
    Play("dm_plain");
    EXPECT_EQ(Value("zek_min_distance"), "350");
    EXPECT_EQ(Value("zek_beam"), "0");
}

TEST_F(MapSettingsTest, HostileMapNamesOpenNoFile) {
    Write("server.cfg", "zek_min_distance 200\n");
    // Files where some of these names would lead.
    fs::create_directories(gameDir / "addons/zek");
    Write("addons/zek/evil.cfg", "zek_min_distance 1\n");
    WriteMapFile("plain", "zek_min_distance 300\n");
    struct Case {
        std::string name;
        bool logged;  // the refusal names the map in the log (an empty name is none)
    };
    const Case cases[] = {
        {"../evil", true},
        {"..", true},
        {"a..b", true},
        {"maps/plain", true},
        {"maps\\plain", true},
        {"/etc/passwd", true},
        {"C:plain", true},
        {"plain\"", true},
        {"plain'", true},
        {"plain;quit", true},
        {"plain\n", true},
        {"pla\tin", true},
        {"plain\x7f", true},
        {"plain*", true},
        {"pl\xc3\xa4in", true},
        {"plain ", true},
        {std::string(49, 'a'), true},
        // Windows opens these as devices, whatever follows a dot
        {"con", true},
        {"NUL", true},
        {"aux.x", true},
        {"com1", true},
        {"Lpt9", true},
        {"", false},
    };
    Play("dm_first");
    for (const Case &c : cases) {
        SCOPED_TRACE("map name \"" + c.name + "\"");
        server.engine.filesLoaded.clear();
        const std::size_t logged = server.metamod.log.size();
        Play(c.name);
        EXPECT_FALSE(OpenedAMapFile());
        EXPECT_EQ(Value("zek_min_distance"), "200");
        const std::vector<std::string> lines = LoggedSince(logged);
        if (c.logged) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find("is not a plain file name; no map settings read"), std::string::npos) << lines[0];
            for (char ch : lines[0]) EXPECT_TRUE(ch >= 0x20 && ch < 0x7f) << lines[0];
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
    // The longest plain name, one with every mark allowed, and names that only begin like a
    // device's are looked for.
    for (const std::string &name : {std::string(48, 'a'), std::string("dm_(x)-[1]+{2}!~@#$&=,.v2"),
                                     std::string("console"), std::string("com"), std::string("lpt10")}) {
        SCOPED_TRACE(name);
        server.engine.filesLoaded.clear();
        Play(name);
        EXPECT_EQ(server.engine.filesLoaded, std::vector<std::string>{MapFolder + name + ".cfg"});
    }
}

// Every line that is not a zek_ setting, a comment or blank is ignored with one line in the log
// naming the file and the line; nothing from the file reaches the command buffer.
TEST_F(MapSettingsTest, HostileFilesSetOnlyZekSettings) {
    const std::string path = std::string(MapFolder) + "dm_file.cfg";
    std::string manyLines;
    for (int i = 0; i < 20; ++i) manyLines += "quit\n";
    std::vector<std::string> sixteenIgnored;
    for (int i = 1; i <= 16; ++i) sixteenIgnored.push_back(path + " line " + std::to_string(i) + " ignored: not a zek_ setting");
    sixteenIgnored.push_back(path + ": 4 more lines ignored");
    struct Case {
        const char *what;
        std::string file;
        std::string minDistance;  // zek_min_distance afterwards; the server's is 200
        std::string msg;          // zek_msg afterwards
        std::vector<std::string> ignored;  // the log's lines for ignored lines
    };
    auto Ignored = [&](int line, const char *why) { return path + " line " + std::to_string(line) + " ignored: " + why; };
    const Case cases[] = {
        // Settings as zek-audit writes them, and as editors save them
        {"plain", "zek_min_distance 300\n", "300", DefaultMsg, {}},
        {"no newline at the end", "zek_min_distance 301", "301", DefaultMsg, {}},
        {"CRLF line ends", "zek_min_distance 302\r\nzek_msg hi\r\n", "302", "hi", {}},
        {"byte-order mark", "\xEF\xBB\xBFzek_min_distance 303\n", "303", DefaultMsg, {}},
        {"comments and blanks", "// zek-audit\n\n \t\nzek_min_distance 304 // note\n", "304", DefaultMsg, {}},
        {"quoted, with a semicolon", "zek_msg \"No mines; here\"\n", "200", "No mines; here", {}},
        {"empty quoted value", "zek_msg \"\"\n", "200", "", {}},
        {"name in capitals", "ZEK_MIN_DISTANCE 305\n", "305", DefaultMsg, {}},
        {"the last of two wins", "zek_min_distance 306\nzek_min_distance 307\n", "307", DefaultMsg, {}},
        // Other commands
        {"another command", "rcon_password x; quit\n", "200", DefaultMsg, {Ignored(1, "not a zek_ setting")}},
        {"exec", "exec server.cfg\nzek_min_distance 308\n", "308", DefaultMsg, {Ignored(1, "not a zek_ setting")}},
        {"a command after a value", "zek_min_distance 300; quit\n", "200", DefaultMsg, {Ignored(1, "not a plain value")}},
        {"a command after a blank", "zek_min_distance 300 ;quit\n", "200", DefaultMsg, {Ignored(1, "text after the value")}},
        {"a command after a quote", "zek_msg \"x\"; rcon_password y\n", "200", DefaultMsg,
         {Ignored(1, "text after the value")}},
        {"a command in the name", "zek_on;quit 1\n", "200", DefaultMsg, {Ignored(1, "not a zek_ setting")}},
        {"zek_version", "zek_version 9\n", "200", DefaultMsg, {Ignored(1, "no such setting")}},
        {"no value", "zek_min_distance\n", "200", DefaultMsg, {Ignored(1, "no value")}},
        {"no closing quote", "zek_msg \"open\n", "200", DefaultMsg, {Ignored(1, "no closing quote")}},
        // Bytes no config holds
        {"NUL byte", std::string("zek_min_distance 3") + '\0' + "00\nzek_msg ok\n", "200", "ok",
         {Ignored(1, "holds a NUL byte")}},
        {"control character", "zek_msg \"a\x01quit\"\n", "200", DefaultMsg, {Ignored(1, "control character in the value")}},
        {"long line", "zek_msg \"" + std::string(300, 'a') + "\"\nzek_min_distance 309\n", "309", DefaultMsg,
         {Ignored(1, "longer than 255 bytes")}},
        {"one huge line, no newline", std::string(100000, 'x'), "200", DefaultMsg, {Ignored(1, "longer than 255 bytes")}},
        {"longest line", "zek_msg \"" + std::string(245, 'b') + "\"", "200", std::string(245, 'b'), {}},
        {"many bad lines", manyLines, "200", DefaultMsg, sixteenIgnored},
    };
    Write("server.cfg", "zek_min_distance 200\n");
    Play("dm_first");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WriteMapFile("dm_file", c.file);
        const std::size_t logged = server.metamod.log.size();
        const std::size_t commands = server.engine.commandsRun.size();
        Play("dm_file");
        EXPECT_EQ(Value("zek_min_distance"), c.minDistance);
        EXPECT_EQ(Value("zek_msg"), c.msg);
        EXPECT_EQ(server.engine.commandsRun.size(), commands);
        EXPECT_EQ(server.engine.CallCount("pfnServerCommand"), 0);
        std::vector<std::string> lines = LoggedSince(logged);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().rfind("map settings from " + path + ": ", 0), 0u) << lines.back();
        lines.pop_back();
        EXPECT_EQ(lines, c.ignored);
        // Back to the server's settings for the next row.
        Play("dm_first");
        ASSERT_EQ(Value("zek_min_distance"), "200");
        ASSERT_EQ(Value("zek_msg"), DefaultMsg);
    }
}

// The zek command's output: every line at most 79 characters and its newline.
TEST_F(MapSettingsTest, ZekCommandPrintsWhatThePluginRunsWith) {
    Write("server.cfg", "zek_log 0\n");
    WriteMapFile("dm_cfg", "zek_min_distance 300\nsv_cheats 1\n");
    EXPECT_EQ(server.metamod.commandRegistrations, std::vector<std::string>{"zek"});
    // Typed before any map has started.
    const std::vector<std::string> early = Zek("zek");
    for (const char *line : {"ZEK -- Veltrane v1.1 on map (none)\n", "Spawn points guarded: none, no map is running\n"}) {
        EXPECT_NE(std::find(early.begin(), early.end(), line), early.end()) << line;
    }
    Play("dm_cfg");
    ASSERT_TRUE(AttackIsBlocked());
    const std::vector<std::string> status = {
        "ZEK -- Veltrane v1.1 on map dm_cfg\n",
        "Setting            Value                                    From\n",
        "zek_on             1                                        default\n",
        "zek_min_distance   300                                      map file\n",
        "zek_beam           0                                        default\n",
        "zek_blast          0                                        default\n",
        "zek_log            0                                        server config\n",
        "zek_msg            Spawnpoint tripmining is not allowed ... default\n",
        "Map file: addons/zek/maps/dm_cfg.cfg\n",
        "  1 setting applied, 1 line ignored (the server log names them)\n",
        "Spawn points guarded: 2\n",
        "  info_player_deathmatch   2\n",
        "Attempts blocked on this map: 1\n",
        "  near                     1\n",
        "  beam                     0\n",
        "  blast                    0\n",
    };
    const std::vector<std::string> help = {
        "zek        the version; each zek_ setting with its value and where it came\n",
        "           from (default, server config, map file); the spawn points of this\n",
        "           map by class; the attempts blocked on this map by rule\n",
        "zek help   this list\n",
        "A map's own settings: addons/zek/maps/<map>.cfg, read at each map start.\n",
    };
    const std::vector<std::string> refused = {"zek takes no argument but help; zek help lists what it does\n"};
    struct Case {
        const char *line;
        std::vector<std::string> printed;
    };
    const Case cases[] = {
        {"zek", status},
        {"ZEK", status},
        {"zek help", help},
        {"zek HELP", help},
        {"zek \"help\"", help},
        {"zek helpme", refused},
        {"zek help me", refused},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const std::vector<std::string> printed = Zek(c.line);
        EXPECT_EQ(printed, c.printed);
        for (const std::string &line : printed) EXPECT_LE(line.size(), 80u) << line;
    }
}

// What changes the output at a map start: the counts go back to 0, the file's origin goes with its
// values, long texts are cut to their column and a refused name is said to be one.
TEST_F(MapSettingsTest, ZekCommandFollowsTheMap) {
    WriteMapFile("dm_cfg", "zek_min_distance 300\n");
    Play("dm_cfg");
    ASSERT_TRUE(AttackIsBlocked());
    struct Case {
        std::string map;
        std::string setting;  // a console line run before the command
        std::vector<std::string> expected;  // lines the output holds
    };
    // Cut before the two-byte character that would not fit whole.
    const std::string longMsg = "zek_msg \"" + std::string(36, 'w') + "\xc3\xa4\xc3\xa4" + std::string(10, 'x') + "\"";
    const Case cases[] = {
        {"dm_plain", "", {"zek_min_distance   392                                      default\n",
                          "Map file: addons/zek/maps/dm_plain.cfg (none)\n", "Attempts blocked on this map: 0\n"}},
        {"dm_plain", "zek_min_distance 250", {"zek_min_distance   250                                      server config\n"}},
        {"dm_plain", longMsg, {"zek_msg            " + std::string(36, 'w') + "...  server config\n"}},
        {"dm;quit", "", {"ZEK -- Veltrane v1.1 on map dm;quit\n",
                         "Map file: none; the map's name is not a plain file name\n"}},
        {std::string(60, 'm'), "", {"ZEK -- Veltrane v1.1 on map " + std::string(45, 'm') + "...\n"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.map + " " + c.setting);
        Play(c.map);
        if (!c.setting.empty()) server.RunConsoleCommand(c.setting);
        const std::vector<std::string> printed = Zek("zek");
        for (const std::string &line : c.expected) {
            EXPECT_NE(std::find(printed.begin(), printed.end(), line), printed.end()) << line;
        }
        for (const std::string &line : printed) EXPECT_LE(line.size(), 80u) << line;
    }
    // Before the map's first frame the file is not read yet, and the command says so.
    server.StartMap({.name = "dm_cfg"});
    const std::vector<std::string> printed = Zek("zek");
    EXPECT_NE(std::find(printed.begin(), printed.end(),
                        "Map file: not read yet; it is read once the server's configs have run\n"),
              printed.end());
}

}  // namespace
