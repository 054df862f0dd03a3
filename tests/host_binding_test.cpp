// Loading, version negotiation, attach and detach, the hook-table getters and the console
// variables, through the loaded plugin's exports.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "sim/server/sim_server.h"

namespace {

// Google Test builds a new fixture for each test, so tests share no server state. The helpers
// follow the order in which a plugin is brought up: GiveFnptrsToDll, then Meta_Query, then
// Meta_Attach. Tests that need the whole sequence call server.Start() instead, and the others stop
// at the step they examine.
class HostBindingTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, though TearDown is still called.
    void SetUp() override { ASSERT_TRUE(server.Load()) << server.failure(); }
    // Expects a loaded plugin, so a test that unloads it midway has to load it again before it
    // ends.
    void TearDown() override { EXPECT_TRUE(server.plugin.Unload()) << server.plugin.error(); }

    void GiveFnptrs() { server.plugin.CallGiveFnptrsToDll(&server.metamod.pluginEngine.known, &server.engine.globals); }

    // The record goes into server.metamod.pluginInfo, which ExpectIdentityOnEveryLine later
    // compares with the identity on the log lines. A test that wants to watch the pointer itself
    // calls Meta_Query directly.
    int Query(const char *version) {
        return server.plugin.Meta_Query(version, &server.metamod.pluginInfo, &server.metamod.util);
    }

    // GiveFnptrsToDll and a Meta_Query that accepts, so Metamod's logging is in place.
    void Queried() {
        // The engine functions come first because Meta_Query already logs through them, both for
        // its trace and for its null-table error.
        GiveFnptrs();
        ASSERT_EQ(Query("5:6"), 1);
        // Drops what the two calls logged, the GiveFnptrsToDll trace among it, so that a test can
        // compare whole logs with just the lines it causes.
        server.metamod.log.clear();
        server.engine.alerts.clear();
    }

    // Keeps the order of lines within one kind. The order between kinds is lost, so a test cannot
    // tell from this whether an error came before a message.
    std::vector<std::string> MetaLog(MetaLogLine::Kind kind) const {
        std::vector<std::string> lines;
        for (const MetaLogLine &line : server.metamod.log) {
            if (line.kind == kind) lines.push_back(line.text);
        }
        return lines;
    }

    // Every Metamod log call must carry the record Meta_Query handed out as its identity.
    void ExpectIdentityOnEveryLine() const {
        // Passes on an empty log, so it is paired with checks that say which lines must be there.
        for (const MetaLogLine &line : server.metamod.log) {
            EXPECT_EQ(line.identity, server.metamod.pluginInfo) << line.text;
        }
    }

    SimServer server;
};

using Lines = std::vector<std::string>;
using Slots = std::vector<int>;

// Which slots of a table of function pointers are not null.
// "Mmm d yyyy, hh:mm:ss" at UTC+2 for seconds since 1970, by the C library's calendar.
std::string EetStamp(long long epoch) {
    // Month names come from this table and not from strftime, whose names depend on the locale.
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The two hours are added before the conversion and gmtime applies no zone of its own, so the
    // machine's time zone has no effect. For epoch 0 this gives 7200 seconds and the stamp "Jan 1
    // 1970, 02:00:00".
    const std::time_t local = static_cast<std::time_t>(epoch + 2 * 3600);
    // gmtime returns a pointer to storage that a later call may overwrite, so the fields are used
    // at once.
    const std::tm *t = std::gmtime(&local);
    char stamp[64];
    // tm_mon counts from 0 and so indexes the table directly, while tm_year counts from 1900. The
    // day is not padded but the time fields are.
    std::snprintf(stamp, sizeof stamp, "%s %d %d, %02d:%02d:%02d", months[t->tm_mon], t->tm_mday, t->tm_year + 1900,
                  t->tm_hour, t->tm_min, t->tm_sec);
    return stamp;
}

// Treats the table as a plain run of pointers, whatever its declared type. The caller must pass a
// slot count that fits the table. A table holding null, f, null, g gives {1, 3}.
Slots FilledSlots(const void *table, std::size_t slots) {
    Slots filled;
    for (std::size_t slot = 0; slot < slots; ++slot) {
        void *entry;
        // Copying the bytes reads each function pointer as a void pointer without accessing the
        // struct through another type.
        std::memcpy(&entry, static_cast<const char *>(table) + slot * sizeof(void *), sizeof entry);
        // Slots are added in ascending order, so the expected lists must be ascending too.
        if (entry) filled.push_back(static_cast<int>(slot));
    }
    return filled;
}

// pfnSpawn, pfnClientDisconnect, pfnPlayerPostThink and pfnStartFrame.
const Slots HookedGameSlots = {1, 16, 24, 25};
// pfnSpawn and pfnServerActivate, after the game's own.
const Slots HookedGamePostSlots = {1, 21};
// pfnMessageBegin, pfnMessageEnd, the four integer writers and pfnWriteString, not pfnWriteAngle,
// pfnWriteCoord or pfnWriteEntity; and pfnGetInfoKeyBuffer, where bots are seen entering.
const Slots HookedEngineSlots = {46, 47, 48, 49, 50, 51, 54, 106};
// pfnRegUserMsg.
const Slots HookedEnginePostSlots = {75};

TEST_F(HostBindingTest, StartsUnderCurrentMetamodWithTwoVersionWarnings) {
    ASSERT_TRUE(server.Start()) << server.failure();

    const plugin_info_t *info = server.metamod.pluginInfo;
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->ifvers, "5:6");
    EXPECT_STREQ(info->name, "ZEK -- Veltrane");
    EXPECT_STREQ(info->version, "1.1");
    EXPECT_STREQ(info->logtag, "ZEK");
    // These two fields match the limits tested elsewhere: attaching is refused after PT_STARTUP,
    // and detaching after PT_ANYPAUSE unless it is forced.
    EXPECT_EQ(info->loadable, PT_STARTUP);
    EXPECT_EQ(info->unloadable, PT_ANYPAUSE);
    // Day, month and year without leading zeros, then the order of the fields.
    EXPECT_TRUE(std::regex_match(info->date, std::regex(R"([1-9][0-9]?\.[1-9][0-9]?\.[0-9]{4} \(dd\.mm\.yyyy\))")))
        << info->date;
    EXPECT_TRUE(std::regex_match(info->author, std::regex(R"(.+ <[^ @<>]+@[^ @<>]+>)"))) << info->author;
    EXPECT_TRUE(std::regex_match(info->url, std::regex(R"(https?://\S+)"))) << info->url;

    // Six lines are expected: two version warnings from Meta_Query and the four banner lines of
    // Meta_Attach. The last element is taken from the log itself, so this comparison fixes only
    // its position, and its text is checked separately.
    EXPECT_EQ(MetaLog(MetaLogLine::Message),
              (Lines{"WARNING: meta-interface version mismatch; requested=5:13 ours=5:6",
                     "WARNING: metamod version is newer than expected; consider finding a newer version of this plugin",
                     std::string(info->name) + " v" + info->version + ", " + info->date,
                     std::string("by ") + info->author,
                     std::string("   ") + info->url,
                     MetaLog(MetaLogLine::Message).back()}));
    // The time of the build, in UTC+2 as the label says, whatever the build machine's zone.
    EXPECT_EQ(MetaLog(MetaLogLine::Message).back(), "compiled: " + EetStamp(ZEK_BUILD_EPOCH) + " EET");
    EXPECT_TRUE(MetaLog(MetaLogLine::Error).empty());
    // Only the two game getters show up here. The engine getters write nothing to Metamod's log,
    // as their own test checks.
    EXPECT_EQ(MetaLog(MetaLogLine::Developer),
              (Lines{"called: GetEntityAPI2; version=140", "called: GetEntityAPI2_Post; version=140"}));
    ExpectIdentityOnEveryLine();

    // The server log as the engine writes it, Metamod's tag on its lines.
    Lines logged = server.engine.LoggedLines();
    // Stops the test before the indexing below could run past the end of the list.
    ASSERT_GE(logged.size(), 3u);
    EXPECT_EQ(logged[0], "[ZEK] dev: called: GiveFnptrsToDll\n");
    EXPECT_EQ(logged[1], "[ZEK] WARNING: meta-interface version mismatch; requested=5:13 ours=5:6\n");

    // The number after each name is the getter's result, so all four tables were accepted, the
    // game's before the engine's.
    EXPECT_EQ(server.metamod.collected,
              (Lines{"GetEntityAPI2=1", "GetEntityAPI2_Post=1", "GetEngineFunctions=1", "GetEngineFunctions_Post=1"}));
}

TEST_F(HostBindingTest, MetaFunctionTableNamesTheFourGetters) {
    ASSERT_TRUE(server.Start()) << server.failure();
    const META_FUNCTIONS &f = server.metamod.pluginFunctions;
    // The null entries are as much a part of the contract as the filled ones: the plugin offers
    // hooks only through the four getters compared here, and each entry must be the very function
    // the library exports.
    EXPECT_EQ(f.pfnGetEntityAPI, nullptr);
    EXPECT_EQ(f.pfnGetEntityAPI_Post, nullptr);
    EXPECT_EQ(f.pfnGetEntityAPI2, server.plugin.GetEntityAPI2);
    EXPECT_EQ(f.pfnGetEntityAPI2_Post, server.plugin.GetEntityAPI2_Post);
    EXPECT_EQ(f.pfnGetNewDLLFunctions, nullptr);
    EXPECT_EQ(f.pfnGetNewDLLFunctions_Post, nullptr);
    EXPECT_EQ(f.pfnGetEngineFunctions, server.plugin.GetEngineFunctions);
    EXPECT_EQ(f.pfnGetEngineFunctions_Post, server.plugin.GetEngineFunctions_Post);
}

TEST_F(HostBindingTest, GiveFnptrsToDllIsStdcallAndAlwaysTraces) {
    // Zero silences the trace of Meta_Query but not this one, so the line is still expected below.
    server.engine.SetCvar("developer", "0");
    // A cdecl export called as the engine calls it would leave its two arguments on the stack.
    EXPECT_EQ(server.plugin.CallGiveFnptrsToDll(&server.metamod.pluginEngine.known, &server.engine.globals), 0);
    EXPECT_EQ(server.engine.LoggedLines(), Lines{"[ZEK] dev: called: GiveFnptrsToDll\n"});
}

// Metamod passes its own version text; the plugin reads it with "%d:%d" rules whatever it holds.
TEST_F(HostBindingTest, MetaQueryVersionTable) {
    // One call and all it may log. Messages and errors are compared as complete lists, so an extra
    // line fails a case just as a lacking one does.
    struct Case {
        const char *what;
        std::string version;
        int result;
        Lines messages;
        Lines errors;
    };
    // Expected whenever the text is not exactly "5:6", even if it reads as the same two numbers.
    auto mismatch = [](const std::string &version) {
        return "WARNING: meta-interface version mismatch; requested=" + version + " ours=5:6";
    };
    const std::string tooOld = "metamod version is too old for this plugin; update metamod";
    const std::string incompatible =
        "metamod version is incompatible with this plugin; please find a newer version of this plugin";
    const std::string newer =
        "WARNING: metamod version is newer than expected; consider finding a newer version of this plugin";
    // Logged as an error although the query is accepted. It belongs to texts that differ from
    // "5:6" but still read as 5 and 6, and it shows both the raw text and the numbers read from
    // it.
    auto unexpected = [](const std::string &version, int major, int minor) {
        return "unexpected version comparison; metavers=" + version + ", mmajor=" + std::to_string(major) +
               ", mminor=" + std::to_string(minor) + "; plugvers=5:6, pmajor=5, pminor=6";
    };
    const std::string digits(10000, '9');
    // The major number decides first and the minor only on a tie: "4:9" is too old although 9 is
    // above 6, and "5:13" is accepted with a warning because 13 is above 6. A number that cannot
    // be read counts as 0, so "5 :6" becomes 5:0, as the blank does not match the colon, and is
    // too old.
    const Case cases[] = {
        // Our own version: accepted without a word.
        {"ours", "5:6", 1, {}, {}},
        // Same major, newer minor: accepted with a warning.
        {"a newer minor", "5:7", 1, {mismatch("5:7"), newer}, {}},
        {"today's Metamods", "5:13", 1, {mismatch("5:13"), newer}, {}},
        // Older Metamod, or a text that reads as 0:0: refused.
        {"an older minor", "5:5", 0, {mismatch("5:5")}, {tooOld}},
        {"an older major", "4:9", 0, {mismatch("4:9")}, {tooOld}},
        {"empty", "", 0, {mismatch("")}, {tooOld}},
        {"no digits", "metamod", 0, {mismatch("metamod")}, {tooOld}},
        {"no minor", "5", 0, {mismatch("5")}, {tooOld}},
        {"10,000 letters read as 0:0", std::string(10000, 'x'), 0, {mismatch(std::string(10000, 'x'))}, {tooOld}},
        {"a blank before the colon ends the reading", "5 :6", 0, {mismatch("5 :6")}, {tooOld}},
        {"a negative major", "-5:6", 0, {mismatch("-5:6")}, {tooOld}},
        {"a negative minor", "5:-1", 0, {mismatch("5:-1")}, {tooOld}},
        {"the most negative major saturates", "-99999999999:0", 0, {mismatch("-99999999999:0")}, {tooOld}},
        {"hexadecimal reads as 0", "0x5:6", 0, {mismatch("0x5:6")}, {tooOld}},
        {"full-width digits are no digits", "\xEF\xBC\x95:\xEF\xBC\x96", 0, {mismatch("\xEF\xBC\x95:\xEF\xBC\x96")},
         {tooOld}},
        // Newer major: refused.
        {"a newer major", "6:0", 0, {mismatch("6:0")}, {incompatible}},
        // Reads as 5:6 though the text differs: accepted, with the comparison logged.
        {"a leading zero", "5:06", 1, {mismatch("5:06")}, {unexpected("5:06", 5, 6)}},
        {"a leading blank", " 5:6", 1, {mismatch(" 5:6")}, {unexpected(" 5:6", 5, 6)}},
        {"a letter after", "5:6x", 1, {mismatch("5:6x")}, {unexpected("5:6x", 5, 6)}},
        {"5:6 and 10,000 blanks", "5:6" + std::string(10000, ' '), 1, {mismatch("5:6" + std::string(10000, ' '))},
         {unexpected("5:6" + std::string(10000, ' '), 5, 6)}},
        {"bytes beyond ASCII after 5:6", "5:6\xC3\xA9\xFF", 1, {mismatch("5:6\xC3\xA9\xFF")},
         {unexpected("5:6\xC3\xA9\xFF", 5, 6)}},
        {"a newline after 5:6", "5:6\n", 1, {mismatch("5:6\n")}, {unexpected("5:6\n", 5, 6)}},
        {"5:6:7 reads as 5:6", "5:6:7", 1, {mismatch("5:6:7")}, {unexpected("5:6:7", 5, 6)}},
        {"signs before both numbers", "+5:+6", 1, {mismatch("+5:+6")}, {unexpected("+5:+6", 5, 6)}},
        {"a blank after the colon is skipped", "5: 6", 1, {mismatch("5: 6")}, {unexpected("5: 6", 5, 6)}},
        // Numbers beyond int saturate rather than wrap, the same on every target.
        {"a major beyond int", "99999999999:0", 0, {mismatch("99999999999:0")}, {incompatible}},
        {"a minor beyond int", "5:99999999999", 1, {mismatch("5:99999999999"), newer}, {}},
        {"10,000 digits of major", digits + ":6", 0, {mismatch(digits + ":6")}, {incompatible}},
        {"10,000 digits of minor", "5:" + digits, 1, {mismatch("5:" + digits), newer}, {}},
    };
    // Metamod's log buffer holds 1023 characters of a line; the plugin hands over the whole text.
    auto asMetamodLogs = [](Lines lines) {
        // Shortens the expected text just as the log does, and leaves lines of up to 1023
        // characters alone. With 10,000 blanks in the version, the tail that names plugvers falls
        // beyond the cut and is not compared.
        for (std::string &line : lines) line = line.substr(0, 1023);
        return lines;
    };
    // Once is enough for the whole table: the queries run one after another on the same loaded
    // plugin, and only the log is cleared between them.
    GiveFnptrs();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        server.metamod.log.clear();
        // Starts as null in each case, so a non-null value afterwards proves that this very call
        // wrote it, refused or not.
        plugin_info_t *info = nullptr;
        EXPECT_EQ(server.plugin.Meta_Query(c.version.c_str(), &info, &server.metamod.util), c.result);
        EXPECT_NE(info, nullptr);  // written whatever the outcome
        EXPECT_EQ(MetaLog(MetaLogLine::Message), asMetamodLogs(c.messages));
        EXPECT_EQ(MetaLog(MetaLogLine::Error), asMetamodLogs(c.errors));
        for (const MetaLogLine &line : server.metamod.log) EXPECT_EQ(line.identity, info) << line.text;
    }
}

TEST_F(HostBindingTest, MetaQueryTracesOnlyWhenDeveloperTruncatesToNonZero) {
    struct Case {
        const char *developer;
        bool traced;
    };
    // Truncation goes toward zero, so 0.5 and -0.9 both become 0 and stay silent, while -1 stays
    // non-zero and traces.
    const Case cases[] = {{"0", false}, {"0.5", false}, {"-0.9", false}, {"1", true}, {"-1", true}, {"2", true}};
    GiveFnptrs();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("developer ") + c.developer);
        server.engine.SetCvar("developer", c.developer);
        server.engine.alerts.clear();
        // The result is ignored. This version also causes warnings that reach the server log,
        // which is why the loop below picks out the trace lines.
        Query("5:13");
        Lines expected;
        if (c.traced) expected.push_back("[ZEK] dev: called: Meta_Query; version=5:13, ours=5:6\n");
        Lines logged = server.engine.LoggedLines();
        Lines traces;
        for (const std::string &line : logged) {
            if (line.find("called: Meta_Query") != std::string::npos) traces.push_back(line);
        }
        EXPECT_EQ(traces, expected);
    }
}

TEST_F(HostBindingTest, MetaQueryWithoutUtilityTableRefusesAndWritesNothing) {
    GiveFnptrs();
    // Removes the GiveFnptrsToDll trace, so that the error is the only line left to compare.
    server.engine.alerts.clear();
    // Pointing at a real object shows that the pointer was left alone. Starting from null could
    // not tell an untouched pointer from one set to null.
    plugin_info_t sentinel{};
    plugin_info_t *info = &sentinel;
    EXPECT_EQ(server.plugin.Meta_Query("5:6", &info, nullptr), 0);
    EXPECT_EQ(info, &sentinel);
    // With no utility table there is no Metamod log to write to, so the error goes through the
    // engine functions received earlier.
    EXPECT_EQ(server.engine.LoggedLines(), Lines{"[ZEK] ERROR: Meta_Query called with null pMetaUtilFuncs\n"});
    EXPECT_TRUE(server.metamod.log.empty());
}

TEST_F(HostBindingTest, LogToServerCutsAtTheBuffer) {
    GiveFnptrs();
    // The trace is the long line under test, and it is written only when developer is non-zero.
    server.engine.SetCvar("developer", "1");
    server.engine.alerts.clear();
    const std::string version(2000, '7');
    Query(version.c_str());
    // The text before the version is 39 characters long, so a cut at 1023 keeps 984 of the 2000
    // sevens and loses the ending along with its newline.
    const std::string full = "[ZEK] dev: called: Meta_Query; version=" + version + ", ours=5:6\n";
    // The plugin hands the engine what its buffer holds; the engine's log keeps less of it.
    ASSERT_FALSE(server.engine.alerts.empty());
    // The trace is the first alert because it comes before the version warnings.
    EXPECT_EQ(server.engine.alerts[0].text, full.substr(0, 1023));
    Lines logged = server.engine.LoggedLines();
    ASSERT_FALSE(logged.empty());
    // Both sides are shortened to the engine's limit, so only the part that the log is sure to
    // keep is compared.
    EXPECT_EQ(logged[0].substr(0, SimEngine::LogTextMax), full.substr(0, SimEngine::LogTextMax));
}

TEST_F(HostBindingTest, LogToServerPassesPercentSignsThrough) {
    GiveFnptrs();
    server.engine.SetCvar("developer", "1");
    server.engine.alerts.clear();
    // Were this text used as a format string, %s and %n would make the logger read or write
    // through arguments that nobody passed. It must come out unchanged.
    Query("%s%n%d");
    Lines logged = server.engine.LoggedLines();
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged[0], "[ZEK] dev: called: Meta_Query; version=%s%n%d, ours=5:6\n");
}

TEST_F(HostBindingTest, AttachOnlyAtStartup) {
    struct Case {
        PLUG_LOADTIME now;
        int result;
    };
    // The limit is an ordered comparison with PT_STARTUP. PT_NEVER has a lower value in Metamod's
    // enumeration and is therefore accepted. The refused phases come first, before any attach has
    // filled pluginFunctions.
    const Case cases[] = {{PT_CHANGELEVEL, 0}, {PT_ANYTIME, 0}, {PT_ANYPAUSE, 0}, {PT_NEVER, 1}, {PT_STARTUP, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE("now " + std::to_string(c.now));
        // SetUp has already loaded the plugin, so each round unloads it and loads it afresh. The
        // last round leaves it loaded for TearDown.
        ASSERT_TRUE(server.plugin.Unload());
        ASSERT_TRUE(server.Load());
        Queried();
        // Makes the count of variable registrations below belong to this attach alone.
        server.engine.ClearCalls();
        EXPECT_EQ(server.metamod.Attach(server.plugin, c.now), c.result);
        if (c.result == 0) {
            EXPECT_EQ(MetaLog(MetaLogLine::Error), Lines{"Can't load plugin right now"});
            EXPECT_TRUE(MetaLog(MetaLogLine::Message).empty());  // no banner
            // The phase is checked before anything is changed: a refused attach has registered no
            // variables and filled in no function table.
            EXPECT_EQ(server.engine.CallCount("pfnCVarRegister"), 0);
            EXPECT_EQ(server.metamod.pluginFunctions.pfnGetEntityAPI2, nullptr);
        } else {
            // The four banner lines: name with version and date, author, address and build time.
            EXPECT_EQ(MetaLog(MetaLogLine::Message).size(), 4u);
            EXPECT_EQ(server.metamod.pluginFunctions.pfnGetEntityAPI2, server.plugin.GetEntityAPI2);
        }
        ExpectIdentityOnEveryLine();
    }
}

TEST_F(HostBindingTest, AttachRefusesNullArgumentsGlobalsFirst) {
    Queried();
    gamedll_funcs_t gamedll{};
    META_FUNCTIONS functions{};
    meta_globals_t globals{};
    // Both pointers are null here, and the single error names pMGlobals, which shows that it is
    // checked before the function table.
    EXPECT_EQ(server.plugin.Meta_Attach(PT_STARTUP, nullptr, nullptr, &gamedll), 0);
    EXPECT_EQ(server.plugin.Meta_Attach(PT_STARTUP, &functions, nullptr, &gamedll), 0);
    EXPECT_EQ(server.plugin.Meta_Attach(PT_STARTUP, nullptr, &globals, &gamedll), 0);
    EXPECT_EQ(MetaLog(MetaLogLine::Error),
              (Lines{"Meta_Attach called with null pMGlobals", "Meta_Attach called with null pMGlobals",
                     "Meta_Attach called with null pFunctionTable"}));
    EXPECT_TRUE(MetaLog(MetaLogLine::Message).empty());
    EXPECT_EQ(server.engine.CallCount("pfnCVarRegister"), 0);
    // The second call passed a usable table, yet it must stay empty because the globals were null.
    EXPECT_EQ(functions.pfnGetEntityAPI2, nullptr);
    ExpectIdentityOnEveryLine();
}

TEST_F(HostBindingTest, DetachAcceptsEveryDefinedPhase) {
    Queried();
    const PL_UNLOAD_REASON reasons[] = {PNL_NULL, PNL_INI_DELETED, PNL_FILE_NEWER, PNL_COMMAND, PNL_CMD_FORCED,
                                        PNL_DELAYED, PNL_PLUGIN, PNL_PLG_FORCED, PNL_RELOAD};
    // Runs past PT_ANYPAUSE, which is 4, so that 5 and 6 test values beyond the defined phases.
    // The plugin was never attached, and detaching is accepted again and again all the same.
    for (int now = 0; now <= 6; ++now) {
        for (PL_UNLOAD_REASON reason : reasons) {
            SCOPED_TRACE("now " + std::to_string(now) + ", reason " + std::to_string(reason));
            server.metamod.log.clear();
            // Only PNL_CMD_FORCED overrides the phase; PNL_PLG_FORCED does not. Of the 63
            // combinations, 45 pass by phase and 2 more by force, for now at 5 and 6.
            const bool accepted = now <= PT_ANYPAUSE || reason == PNL_CMD_FORCED;
            EXPECT_EQ(server.plugin.Meta_Detach(static_cast<PLUG_LOADTIME>(now), reason), accepted ? 1 : 0);
            EXPECT_EQ(MetaLog(MetaLogLine::Error), accepted ? Lines{} : Lines{"Can't unload plugin right now"});
        }
    }
}

TEST_F(HostBindingTest, GameGettersCheckTableAndVersion) {
    Queried();
    struct Getter {
        const char *name;
        GETENTITYAPI2_FN function;
        const Slots &hooked;
    };
    const Getter getters[] = {{"GetEntityAPI2", server.plugin.GetEntityAPI2, HookedGameSlots},
                              {"GetEntityAPI2_Post", server.plugin.GetEntityAPI2_Post, HookedGamePostSlots}};
    struct Case {
        bool table;
        int version;
        int result;
        // On a version mismatch the getter writes back the version it supports, so 139 becomes
        // 140. The table is checked first, so with a null table a wrong 139 stays as it was and no
        // mismatch is logged.
        int versionAfter;
        Lines errors;  // after the getter's name
    };
    const Case cases[] = {
        {true, 140, 1, 140, {}},
        {true, 139, 0, 140, {" version mismatch; requested=139 ours=140"}},
        {true, 141, 0, 140, {" version mismatch; requested=141 ours=140"}},
        {false, 140, 0, 140, {" called with null\tpFunctionTable"}},
        {false, 139, 0, 139, {" called with null\tpFunctionTable"}},
    };
    for (const Getter &g : getters) {
        ASSERT_NE(g.function, nullptr) << g.name;
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(g.name) + " version " + std::to_string(c.version) + (c.table ? "" : ", no table"));
            server.metamod.log.clear();
            DLL_FUNCTIONS table;
            // The pattern makes each slot non-null beforehand. A slot that the getter failed to
            // write would then appear among the filled ones and break the comparison.
            std::memset(&table, 0xA5, sizeof table);
            // The getter writes through this pointer, so it gets a copy and the case itself stays
            // constant.
            int version = c.version;
            EXPECT_EQ(g.function(c.table ? &table : nullptr, &version), c.result);
            EXPECT_EQ(version, c.versionAfter);
            // The trace is expected for refused calls too, and it shows the version as requested,
            // not the one written back.
            EXPECT_EQ(MetaLog(MetaLogLine::Developer),
                      Lines{std::string("called: ") + g.name + "; version=" + std::to_string(c.version)});
            Lines errors;
            for (const std::string &error : c.errors) errors.push_back(g.name + error);
            EXPECT_EQ(MetaLog(MetaLogLine::Error), errors);
            ExpectIdentityOnEveryLine();
            if (c.result == 1) {
                // The whole table is written: the hooks and null everywhere else.
                EXPECT_EQ(FilledSlots(&table, sizeof table / sizeof(void *)), g.hooked);
            }
        }
    }
}

TEST_F(HostBindingTest, EngineGettersCheckTableAndVersionThroughTheServerLog) {
    Queried();
    using Getter = GET_ENGINE_FUNCTIONS_FN;
    const Getter getters[] = {server.plugin.GetEngineFunctions, server.plugin.GetEngineFunctions_Post};
    struct Case {
        bool table;
        int version;
        int result;
        int versionAfter;
        Lines logged;
    };
    // The same lines are expected from both getters, so the _Post one also calls itself
    // GetEngineFunctions. An accepted call logs nothing, and a null table again wins over a wrong
    // version.
    const Case cases[] = {
        {true, 138, 1, 138, {}},
        {true, 137, 0, 138, {"ZEK: GetEngineFunctions version mismatch; requested=137 ours=138"}},
        {true, 144, 0, 138, {"ZEK: GetEngineFunctions version mismatch; requested=144 ours=138"}},
        {false, 137, 0, 137, {"ZEK: GetEngineFunctions called with null pengfuncsFromEngine"}},
    };
    for (int g = 0; g < 2; ++g) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(g == 0 ? "GetEngineFunctions" : "GetEngineFunctions_Post") + " version " +
                         std::to_string(c.version));
            server.engine.alerts.clear();
            server.metamod.log.clear();
            // Metamod's buffer is 158 slots; the plugin writes its 143 and nothing beyond.
            EngineHookBuffer buffer;
            // Fills the known slots and the space after them, so that both an unwritten slot and a
            // write past the end can be seen.
            std::memset(&buffer, 0xA5, sizeof buffer);
            int version = c.version;
            EXPECT_EQ(getters[g](c.table ? &buffer.known : nullptr, &version), c.result);
            EXPECT_EQ(version, c.versionAfter);
            EXPECT_EQ(server.engine.LoggedLines(), c.logged);
            EXPECT_TRUE(server.metamod.log.empty());
            const unsigned char *beyond = reinterpret_cast<const unsigned char *>(buffer.beyond);
            // Checked for refused calls as well. The fatal assertion reports just the first
            // changed byte instead of one failure for each.
            for (std::size_t i = 0; i < sizeof buffer.beyond; ++i) ASSERT_EQ(beyond[i], 0xA5) << "byte " << i;
            if (c.result == 1) {
                EXPECT_EQ(FilledSlots(&buffer.known, 143), g == 0 ? HookedEngineSlots : HookedEnginePostSlots);
            }
        }
    }
}

TEST_F(HostBindingTest, FourIntegerWritersShareOneHook) {
    ASSERT_TRUE(server.Start()) << server.failure();
    // Comparing the other three with pfnWriteByte is enough to show that all four are equal.
    // FilledSlots shows only that their slots are not null, not that they hold the same function.
    const enginefuncs_t &pre = server.metamod.enginePre.known;
    EXPECT_EQ(pre.pfnWriteChar, pre.pfnWriteByte);
    EXPECT_EQ(pre.pfnWriteShort, pre.pfnWriteByte);
    EXPECT_EQ(pre.pfnWriteLong, pre.pfnWriteByte);
}

TEST_F(HostBindingTest, RegistersTheVariablesThenLooksUpAllButTheVersion) {
    ASSERT_TRUE(server.Start()) << server.failure();
    EXPECT_EQ(server.metamod.cvarRegistrations,
              (Lines{"zek_on", "zek_version", "zek_msg", "zek_min_distance", "zek_log", "zek_beam", "zek_blast"}));
    // The order of the lookups is compared too. They follow the registrations with zek_version
    // left out.
    EXPECT_EQ(server.engine.cvarLookups,
              (Lines{"zek_on", "zek_msg", "zek_min_distance", "zek_log", "zek_beam", "zek_blast"}));

    struct Case {
        const char *name;
        const char *text;
        int flags;
        // The number read from the text. The zek_msg text does not begin with a number, so its
        // value is 0.
        float value;
    };
    const Case cases[] = {
        {"zek_on", "1", FCVAR_EXTDLL, 1.0f},
        {"zek_version", "1.1", FCVAR_EXTDLL | FCVAR_SERVER, 1.1f},
        {"zek_msg", "Spawnpoint tripmining is not allowed on this server!", FCVAR_EXTDLL | FCVAR_SERVER, 0.0f},
        {"zek_min_distance", "392", FCVAR_EXTDLL, 392.0f},
        {"zek_log", "1", FCVAR_EXTDLL, 1.0f},
        {"zek_beam", "0", FCVAR_EXTDLL, 0.0f},
        {"zek_blast", "0", FCVAR_EXTDLL, 0.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const cvar_t *cvar = server.engine.FindCvar(c.name);
        ASSERT_NE(cvar, nullptr);
        EXPECT_STREQ(cvar->string, c.text);
        EXPECT_EQ(cvar->flags, c.flags);
        // An exact comparison holds even for 1.1, because the expected value is rounded to float
        // in the same way.
        EXPECT_EQ(cvar->value, c.value);
    }
    // Ties the variable to the record given to Metamod, so the version cannot be changed in one
    // place only.
    EXPECT_STREQ(server.engine.FindCvar("zek_version")->string, server.metamod.pluginInfo->version);
}

}  // namespace
