// zek-audit's record of a map between its processes, and the pages and configs made from it:
// texts from a map (its file's name) never become markup or a second line of a config.
#include <gtest/gtest.h>

#include <string>

#include "map_record.h"
#include "web_report.h"

namespace {

// Builds the record the tests start from. The name lands in the path, the name field and the first
// report line, so one hostile name reaches several places at once. The middle sweep row (350, with
// 97 and 12) agrees with the recommendation fields below it; change them together.
MapRecord Audited(const std::string &name) {
    MapRecord record;
    record.path = "maps/" + name + ".bsp";
    record.name = name;
    record.report = {"ZEK audit of " + name + ".bsp", "", "a line the audit may add"};
    record.spawnPoints = 6;
    record.places = 702;
    record.inForce = {{"zek_min_distance", "392"}};
    record.lethalMisses = 110;
    record.needlessBlocks = 416;
    record.sweep = {{100, 1200, 9000, 0}, {350, 97, 300, 12}, {600, 97, 200, 1729}};
    record.recommended = {{"zek_min_distance", "350"}};
    record.recommendedLethalMisses = 97;
    record.recommendedNeedlessBlocks = 12;
    record.picture = "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>";
    return record;
}

// MapConfig writes these three texts in the order first, third, second, so the expected strings
// further down depend on each of them.
const AuditRun TheRun{"1.1", "the plugin's defaults", "zek_min_distance 100 to 600 by 250"};

TEST(ZekAuditRecord, ComesBackAsItWentBetweenProcesses) {
    MapRecord sent = Audited("zek_arena");
    const std::optional<MapRecord> back = [&] {
        std::string error;
        auto record = RecordFromJson(RecordToJson(sent), error);
        EXPECT_EQ(error, "");
        return record;
    }();
    // Stops the test here on an empty optional, since the lines after it dereference the record.
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, "zek_arena");
    EXPECT_EQ(back->report, sent.report);
    EXPECT_EQ(back->lethalMisses, 110);
    ASSERT_EQ(back->sweep.size(), 3u);
    // An exact float comparison works because 350 has an exact binary form.
    EXPECT_EQ(back->sweep[1].minDistance, 350.0f);
    EXPECT_EQ(back->sweep[1].needlessBlocks, 12);
    ASSERT_EQ(back->recommended.size(), 1u);
    EXPECT_EQ(back->recommended[0].value, "350");
    EXPECT_EQ(back->picture, sent.picture);

    // A file name that is not UTF-8 still makes a record, its bad bytes replaced.
    sent.name = "bad\xff\xfe";
    std::string error;
    const std::optional<MapRecord> replaced = RecordFromJson(RecordToJson(sent), error);
    ASSERT_TRUE(replaced) << error;
    // Only the valid prefix is checked, which leaves the form of the replacement open.
    EXPECT_EQ(replaced->name.substr(0, 3), "bad");

    // In turn: no text, an array where an object belongs, an object with only a name, and one cut
    // off before its value.
    for (const char *faulty : {"", "[1, 2]", "{\"name\": \"x\"}", "{\"path\": "}) {
        SCOPED_TRACE(faulty);
        EXPECT_FALSE(RecordFromJson(faulty, error));
        EXPECT_NE(error, "");
    }
}

TEST(ZekAuditPages, AMapsNameIsTextAndItsLinksStayInTheFolder) {
    // Holds a tag, quotes, a ready-made entity and a step up the folders. The entity's own
    // ampersand has to be escaped again, giving &amp;amp;, or the page would show a different
    // name.
    const std::string hostile = "<b onclick=\"x\">&amp;../..";
    MapRecord skipped;
    skipped.name = "<i>";
    skipped.skipped = true;
    skipped.failure = "maps/<i>.bsp: entities: entity 2 has no closing brace";
    const std::string index = IndexPage(TheRun, {Audited(hostile), skipped});
    const std::string page = MapPage(TheRun, Audited(hostile));
    for (const std::string &html : {index, page}) {
        // The space after the b keeps this from matching a body tag.
        EXPECT_EQ(html.find("<b "), std::string::npos);
        EXPECT_EQ(html.find("<i>"), std::string::npos);
        EXPECT_NE(html.find("&lt;b onclick=&quot;x&quot;&gt;&amp;amp;../.."), std::string::npos);
        EXPECT_NE(html.find("<meta name=\"viewport\""), std::string::npos);
    }
    // The slash in the name becomes %2F, so the dots cannot climb out of the folder. The name's
    // last two dots and the extension's make the three before html.
    EXPECT_NE(index.find("href=\"maps/%3Cb%20onclick%3D%22x%22%3E%26amp%3B..%2F...html\""), std::string::npos);
    EXPECT_NE(index.find("&lt;i&gt;.bsp: entities: entity 2 has no closing brace"), std::string::npos);
    // No maps/ prefix here, unlike the index's link: the picture is addressed relative to the
    // map's own page.
    EXPECT_NE(page.find("<img src=\"%3Cb%20onclick%3D%22x%22%3E%26amp%3B..%2F...svg\""), std::string::npos);
    // Every report line, those added later too.
    EXPECT_NE(page.find("a line the audit may add\n"), std::string::npos);
}

TEST(ZekAuditPages, SweepPlotMarksTheRecommendedValue) {
    const std::string plot = SweepPlot(Audited("zek_arena"));
    EXPECT_NE(plot.find(">recommended 350</text>"), std::string::npos);
    EXPECT_NE(plot.find(">lethal misses</text>"), std::string::npos);
    EXPECT_NE(plot.find(">needless blocks</text>"), std::string::npos);
    MapRecord unswept = Audited("zek_arena");
    // The recommendation stays in the record, so the empty result comes from the missing sweep
    // rows alone.
    unswept.sweep.clear();
    EXPECT_EQ(SweepPlot(unswept), "");
}

TEST(ZekAuditConfig, OnlyTheRecommendedSettingsAfterOneCommentLine) {
    struct Case {
        const char *name;
        const char *expected;
    };
    // In the second name both the newline and the carriage return turn into question marks. A raw
    // newline would end the comment, and the rest of the name would stand as a line of its own.
    const Case cases[] = {
        {"zek_arena",
         "// recommended for zek_arena by zek-audit 1.1 (sweep of zek_min_distance 100 to 600 by 250), with the "
         "plugin's defaults\nzek_min_distance 350\n"},
        {"two\nlines\r",
         "// recommended for two?lines? by zek-audit 1.1 (sweep of zek_min_distance 100 to 600 by 250), with the "
         "plugin's defaults\nzek_min_distance 350\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MapConfig(TheRun, Audited(c.name)), c.expected);
    }
    // As many settings as an operator may give: the comment is cut to the 255 bytes the plugin
    // reads of a line.
    AuditRun many = TheRun;
    // Adds 350 bytes (ten settings of 17, ten of 18), so the settings alone overrun the limit.
    for (int i = 0; i < 20; ++i) many.settings += ", zek_setting_" + std::to_string(i) + " 1";
    const std::string config = MapConfig(many, Audited("zek_arena"));
    // Bytes 0 to 254 are the comment, its last three the dots; the newline is byte 255 and the
    // setting starts intact at 256.
    EXPECT_EQ(config.find('\n'), 255u);
    EXPECT_EQ(config.substr(252, 4), "...\n");
    EXPECT_EQ(config.substr(256), "zek_min_distance 350\n");

    MapRecord none = Audited("zek_arena");
    none.recommended.clear();
    // With nothing to recommend, not even the comment line is written.
    EXPECT_EQ(MapConfig(TheRun, none), "");
}

}  // namespace
