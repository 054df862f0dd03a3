// The audit's picture on zek_tower: each mine point in the colour of what it is to each spawn
// point, each level apart, the walls where line traces meet them, and nothing outside its frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "audit_picture.h"
#include "host_checks.h"
#include "map_outline.h"
#include "sim/game/map_entities.h"
#include "sim/server/sim_server.h"

namespace {

const std::string MapsDir = ZEK_MAPS_DIR;

// The colours of the five classes, as the legend names them.
constexpr const char *LetThroughLethal = "#d55e00";
constexpr const char *LetThroughHurting = "#e69f00";
constexpr const char *LetThroughHarmless = "#009e73";
constexpr const char *BlockedHarmful = "#0072b2";
constexpr const char *BlockedHarmless = "#56b4e9";

// The text between the opening of the first element that holds `start` and the next `end`.
std::string Between(const std::string &text, const std::string &start, const std::string &end) {
    const std::size_t from = text.find(start);
    if (from == std::string::npos) return {};
    const std::size_t to = text.find(end, from);
    return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// How many points the path drawn in `colour` holds within `part`.
int PointsIn(const std::string &part, const char *colour) {
    const std::size_t style = part.find(std::string("stroke=\"") + colour + "\"");
    if (style == std::string::npos) return 0;
    const std::size_t open = part.rfind("<path d=\"", style);
    int points = 0;
    for (std::size_t at = open; at < style; ++at) points += part[at] == 'M' || part[at] == 'm';
    return points;
}

// A number attribute of the element that starts at `at`.
double Attribute(const std::string &svg, std::size_t at, const std::string &name) {
    const std::size_t value = svg.find(" " + name + "=\"", at);
    return std::strtod(svg.c_str() + value + name.size() + 3, nullptr);
}

class AuditPictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.Start()) << server.failure();
        std::string error;
        std::optional<BspMap> loaded = LoadBspFile(MapsDir + "/zek_tower.bsp", error);
        ASSERT_TRUE(loaded) << error;
        picture.map = std::make_shared<const BspMap>(std::move(*loaded));
        MapSpec compiled;
        compiled.compiled = picture.map;
        server.StartMap(compiled);

        // The ground floor's spawn point and the upper floor's, 192 above it.
        picture.title = "zek_tower.bsp";
        picture.minDistance = 392;
        picture.spawnPoints = {{"info_player_deathmatch", {-500, 300, 36}, 64},
                               {"info_player_deathmatch", {-900, 0, 228}, 256}};
        picture.places = {{{-500, 200, 36}, false}, {{-900, 100, 228}, false}, {{-468, 200, 18}, true}};
    }
    void TearDown() override { ExpectNoHostFaults(server); }

    edict_t *Entity(const char *className) {
        return server.engine.Functions().known.pfnFindEntityByString(nullptr, "classname", className);
    }

    SimServer server;
    AuditPicture picture;
};

// A mine point is coloured by what the plugin did and by its blast at that spawn point, and shown
// in a panel only at that spawn point's level, unless its blast reaches that spawn point.
TEST_F(AuditPictureTest, EachMinePointInTheColourOfWhatItIsToEachSpawnPoint) {
    struct Case {
        const char *what;
        AuditMine mine;
        const char *first;   // its colour in the ground floor's panel, null for not shown
        const char *second;  // in the upper floor's
    };
    const Case cases[] = {
        {"let through, lethal here, harmless there", {{-500, 420, 64}, false, {120, 0}}, LetThroughLethal, nullptr},
        {"exactly lethal", {{-520, 420, 64}, false, {LethalDamage, 0}}, LetThroughLethal, nullptr},
        {"let through, hurting", {{-400, 420, 64}, false, {30, 0}}, LetThroughHurting, nullptr},
        {"let through, harmless", {{-300, 420, 64}, false, {0, 0}}, LetThroughHarmless, nullptr},
        {"blocked, harmful", {{-500, 150, 64}, true, {0.5f, 0}}, BlockedHarmful, nullptr},
        {"blocked, harmless", {{-400, 150, 64}, true, {0, 0}}, BlockedHarmless, nullptr},
        // On the upper floor, within both panels' squares: drawn on the ground floor's only
        // where its blast reaches down there.
        {"upper floor, harmless to both", {{-800, 100, 236}, false, {0, 0}}, nullptr, LetThroughHarmless},
        {"upper floor, hurting below too", {{-800, 150, 236}, false, {10, 90}}, LetThroughHurting, LetThroughHurting},
        {"far from both", {{900, -400, 64}, false, {0, 0}}, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        picture.mines = {c.mine};
        const std::string svg = DrawAuditPicture(picture, server.engine);
        const std::string panels[] = {Between(svg, "<g clip-path=\"url(#panel1)\">", "</g>"),
                                      Between(svg, "<g clip-path=\"url(#panel2)\">", "</g>")};
        const char *expected[] = {c.first, c.second};
        for (int panel = 0; panel < 2; ++panel) {
            SCOPED_TRACE(panel == 0 ? "ground floor's panel" : "upper floor's panel");
            ASSERT_FALSE(panels[panel].empty());
            for (const char *colour :
                 {LetThroughLethal, LetThroughHurting, LetThroughHarmless, BlockedHarmful, BlockedHarmless}) {
                EXPECT_EQ(PointsIn(panels[panel], colour), expected[panel] == colour ? 1 : 0) << colour;
            }
        }
        // The lethal ones stand out by shape too: a dark rim under each.
        EXPECT_EQ(PointsIn(panels[0], "#000000"), c.first == LetThroughLethal ? 1 : 0);
    }
}

// Each panel shows the places on its own floor only; the map from above shows them all.
TEST_F(AuditPictureTest, EachPanelShowsTheFloorOfItsSpawnPoint) {
    const std::string svg = DrawAuditPicture(picture, server.engine);
    const std::string overview = Between(svg, "<g clip-path=\"url(#overview)\">", "</g>");
    const std::string ground = Between(svg, "<g clip-path=\"url(#panel1)\">", "</g>");
    const std::string upper = Between(svg, "<g clip-path=\"url(#panel2)\">", "</g>");
    int overviewPlaces = 0;
    for (const char *colour : {"#fde725", "#7ad151", "#22a884", "#2a788e", "#414487", "#440154"}) {
        overviewPlaces += PointsIn(overview, colour);
    }
    EXPECT_EQ(overviewPlaces, 3);
    EXPECT_EQ(PointsIn(ground, "#d6d3d1"), 1);  // standing
    EXPECT_EQ(PointsIn(ground, "#e4dff0"), 1);  // ducking
    EXPECT_EQ(PointsIn(upper, "#d6d3d1"), 1);
    EXPECT_EQ(PointsIn(upper, "#e4dff0"), 0);
    // Both spawn points marked on the map from above, numbered as their panels.
    EXPECT_NE(overview.find(">1</text>"), std::string::npos);
    EXPECT_NE(overview.find(">2</text>"), std::string::npos);
}

// Every panel and the map from above are clipped to their frames, and every text starts inside
// the picture, at a readable size, cut with "..." where even that size does not fit.
TEST_F(AuditPictureTest, EverythingStaysInItsFrame) {
    picture.title = std::string(400, 'T');
    picture.spawnPoints[1].className = std::string(200, 'c');
    picture.mines = {{{-500, 420, 64}, false, {120, 0}}};
    const std::string svg = DrawAuditPicture(picture, server.engine);
    for (const char *id : {"overview", "panel1", "panel2"}) {
        SCOPED_TRACE(id);
        EXPECT_NE(svg.find(std::string("<clipPath id=\"") + id + "\">"), std::string::npos);
        EXPECT_NE(svg.find(std::string("<g clip-path=\"url(#") + id + ")\">"), std::string::npos);
    }
    const std::string box = Between(svg, "viewBox=\"", "\">");
    double width = 0, height = 0;
    ASSERT_EQ(std::sscanf(box.c_str(), "viewBox=\"0 0 %lf %lf", &width, &height), 2);
    int texts = 0;
    for (std::size_t at = svg.find("<text "); at != std::string::npos; at = svg.find("<text ", at + 1)) {
        ++texts;
        const std::string element = svg.substr(at, svg.find("</text>", at) - at);
        SCOPED_TRACE(element);
        EXPECT_GE(Attribute(svg, at, "x"), 0);
        EXPECT_LT(Attribute(svg, at, "x"), width);
        EXPECT_GT(Attribute(svg, at, "y"), 0);
        EXPECT_LT(Attribute(svg, at, "y"), height);
        EXPECT_GE(Attribute(svg, at, "font-size"), 8);
        EXPECT_LT(element.size(), 300u);  // the long title and class name were cut
    }
    EXPECT_GT(texts, 10);
    EXPECT_NE(svg.find(std::string(20, 'T') + "...</text>"), std::string::npos);
    EXPECT_NE(svg.find(std::string(20, 'c') + "...</text>"), std::string::npos);
}

// The walls are the faces line traces meet: a brush entity the game makes not solid (a ladder, a
// trigger) draws none, and a turned one is drawn where it stands.
TEST_F(AuditPictureTest, WallsAreCutFromWhatLineTracesMeet) {
    // Whether any wall segment crosses the box x0 y0 .. x1 y1 at the height z.
    auto wallIn = [&](float z, float x0, float y0, float x1, float y1) {
        for (const WallSegment &s : OutlineAt(server.engine, z)) {
            const float mx = (s.x1 + s.x2) / 2, my = (s.y1 + s.y2) / 2;
            if (mx > x0 && mx < x1 && my > y0 && my < y1) return true;
        }
        return false;
    };
    // The func_wall (-48 -400 0 .. 48 -384 48) is a wall at z 24, not at z 64 above it.
    EXPECT_TRUE(wallIn(24, -49, -401, 49, -383));
    EXPECT_FALSE(wallIn(64, -49, -401, 49, -383));

    // The func_ladder (144 416 .. 160 480, against the ledge at x 160: its face at x 144) and the
    // trigger_teleport (-176 384 .. -112 448), which the game spawns not solid; the ladder's face
    // is there to be drawn once it is.
    ASSERT_EQ(Entity("func_ladder")->v.solid, SolidNot);
    EXPECT_FALSE(wallIn(64, 143, 415, 150, 481));
    EXPECT_FALSE(wallIn(64, -177, 383, -111, 449));
    Entity("func_ladder")->v.solid = SolidBsp;
    EXPECT_TRUE(wallIn(64, 143, 415, 150, 481));

    // The func_wall turned a quarter about the origin: its long sides now run along y.
    edict_t *wall = Entity("func_wall");
    wall->v.angles = {0, 90, 0};
    EXPECT_FALSE(wallIn(24, -49, -401, 49, -383));
    EXPECT_TRUE(wallIn(24, 383, -49, 401, 49));
}

}  // namespace
