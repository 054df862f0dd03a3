// The audit's picture on zek_tower: each mine point in the colour of what it is to each spawn
// point, each level apart, the walls where line traces meet them, and nothing outside its frame.
#include <gtest/gtest.h>

#include <cmath>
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

struct Circle {
    double x, y, r;
};

// The circles of a class within `part`, in the order drawn.
std::vector<Circle> CirclesIn(const std::string &part, const std::string &className) {
    std::vector<Circle> circles;
    for (std::size_t at = part.find("<circle "); at != std::string::npos; at = part.find("<circle ", at + 1)) {
        const std::size_t end = part.find("/>", at);
        if (part.substr(at, end - at).find("class=\"" + className + "\"") == std::string::npos) continue;
        circles.push_back({Attribute(part, at, "cx"), Attribute(part, at, "cy"), Attribute(part, at, "r")});
    }
    return circles;
}

// Where in `part` the path drawn in `colour` starts, npos for none.
std::size_t PathOf(const std::string &part, const char *colour) {
    const std::size_t style = part.find(std::string("stroke=\"") + colour + "\"");
    return style == std::string::npos ? style : part.rfind("<path d=\"", style);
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

// Spawn points close together keep their marks apart: each disc off the others and off every
// other spawn point, moved aside on a line from its point where it must, the points exact.
TEST_F(AuditPictureTest, SpawnPointMarksNeverCoverEachOther) {
    picture.spawnPoints.push_back({"info_player_deathmatch", {-480, 300, 36}, 64});  // 20 from the first
    picture.spawnPoints.push_back({"info_player_deathmatch", {-500, 316, 36}, 64});  // 16 from the first
    picture.places.push_back({{4000, -3000, 36}, false});  // a map from above as large as a real one
    const std::string svg = DrawAuditPicture(picture, server.engine);
    for (const char *part : {"<g clip-path=\"url(#overview)\">", "<g clip-path=\"url(#panel1)\">"}) {
        SCOPED_TRACE(part);
        const std::string drawn = Between(svg, part, "</g>");
        const std::vector<Circle> discs = CirclesIn(drawn, "spawn"), dots = CirclesIn(drawn, "spawn-point");
        ASSERT_EQ(discs.size(), 4u);
        for (std::size_t i = 0; i < discs.size(); ++i) {
            for (std::size_t k = i + 1; k < discs.size(); ++k) {
                EXPECT_GE(std::hypot(discs[i].x - discs[k].x, discs[i].y - discs[k].y), discs[i].r + discs[k].r)
                    << i << " and " << k;
            }
            // No disc over another spawn point's dot.
            for (const Circle &dot : dots) {
                EXPECT_GT(std::hypot(discs[i].x - dot.x, discs[i].y - dot.y), discs[i].r) << i;
            }
        }
        // The three close ones moved aside, each with its point as a dot and a line to it; the
        // far one on its point.
        EXPECT_EQ(dots.size(), 3u);
        EXPECT_NE(drawn.find("class=\"leader\""), std::string::npos);
        for (std::size_t i = 0; i < dots.size(); ++i) {
            for (std::size_t k = i + 1; k < dots.size(); ++k) {
                EXPECT_GT(std::hypot(dots[i].x - dots[k].x, dots[i].y - dots[k].y), 0) << i << " and " << k;
            }
        }
    }
}

// The lethal ones are drawn over the rest, on their rims; where the classes are mixed, every
// point is drawn smaller so that each class still shows between the others.
TEST_F(AuditPictureTest, LethalMinePointsAreDrawnOverTheRest) {
    struct Case {
        const char *what;
        float apart;    // units between neighbouring mine points along a row
        bool smaller;   // drawn smaller than the full size
    };
    const Case cases[] = {{"in patches of one class", 40, false}, {"mixed on neighbouring pixels", 3, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        picture.mines.clear();
        for (int k = 0; k < 60; ++k) {
            const float x = -600 + static_cast<float>(k) * c.apart;
            // Five classes in turn at the ground floor's spawn point.
            const bool blocked = k % 5 >= 3;
            const float damage = k % 5 == 0 ? 120.0f : k % 5 == 1 ? 30.0f : k % 5 == 3 ? 10.0f : 0.0f;
            picture.mines.push_back({{x, 250, 64}, blocked, {damage, 0}});
        }
        const std::string svg = DrawAuditPicture(picture, server.engine);
        const std::string panel = Between(svg, "<g clip-path=\"url(#panel1)\">", "</g>");
        const std::size_t lethal = PathOf(panel, LetThroughLethal), rim = PathOf(panel, "#000000");
        ASSERT_NE(lethal, std::string::npos);
        ASSERT_NE(rim, std::string::npos);
        EXPECT_LT(rim, lethal);
        for (const char *colour : {LetThroughHurting, LetThroughHarmless, BlockedHarmful, BlockedHarmless}) {
            SCOPED_TRACE(colour);
            const std::size_t other = PathOf(panel, colour);
            ASSERT_NE(other, std::string::npos);
            EXPECT_LT(other, rim);
        }
        const double side = Attribute(panel, lethal, "stroke-width"), rimSide = Attribute(panel, rim, "stroke-width");
        EXPECT_GT(rimSide, side);
        if (c.smaller) {
            EXPECT_LT(side, 4.5);
            EXPECT_LT(rimSide, 7);
        } else {
            EXPECT_EQ(side, 4.5);
            EXPECT_EQ(rimSide, 7);
        }
    }
}

// A spawn point above the floor around it shows that floor in a paler tone and the edge of what it
// stands on; one on the ground floor shows neither.
TEST_F(AuditPictureTest, ARaisedSpawnPointShowsTheFloorBelowIt) {
    const std::string svg = DrawAuditPicture(picture, server.engine);
    const std::string ground = Between(svg, "<g clip-path=\"url(#panel1)\">", "</g>");
    const std::string upper = Between(svg, "<g clip-path=\"url(#panel2)\">", "</g>");
    constexpr const char *Below = "#eeedec";
    EXPECT_EQ(PointsIn(upper, Below), 2);  // the ground floor's standing and ducking places
    EXPECT_NE(upper.find("class=\"block\""), std::string::npos);
    EXPECT_EQ(PointsIn(ground, Below), 0);
    EXPECT_EQ(ground.find("class=\"block\""), std::string::npos);
}

}  // namespace
