// SVG drawing of the simulated maps.
#include "map_drawing.h"

#include <algorithm>
#include <cstdio>

#include "guard/spawn_classes.h"
#include "report_text.h"

namespace {

constexpr double PanelSize = 640.0;  // pixels for the longer side of a map
constexpr double Margin = 24.0;
constexpr double TitleHeight = 28.0;

// Gives every number in the drawing one decimal, which keeps the markup short. A negative zero
// compares equal to 0.0 and so prints as 0.0, not -0.0.
std::string Fixed(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value == 0.0 ? 0.0 : value);
    return text;
}

// Starts inside out, with the minimum far above the maximum, so the first Add sets all four sides
// and Empty holds until then.
struct Bounds {
    double minX = 1e30, minY = 1e30, maxX = -1e30, maxY = -1e30;
    // Widens the box to hold the point with `pad` world units on each side of it: into an empty
    // box, Add(100, 50, 16) gives x 84 to 116 and y 34 to 66.
    void Add(double x, double y, double pad) {
        minX = std::min(minX, x - pad);
        minY = std::min(minY, y - pad);
        maxX = std::max(maxX, x + pad);
        maxY = std::max(maxY, y + pad);
    }
    bool Empty() const { return minX > maxX; }
};

// What the panel shows: everything of interest around the spawn points and the attacks; walls
// only where nothing else is (a floor box is far larger than the play).
Bounds Frame(const MapDrawing &map) {
    Bounds bounds;
    // A compiled map is shown whole.
    for (const WallSegment &wall : map.outline) {
        bounds.Add(wall.x1, wall.y1, 16);
        bounds.Add(wall.x2, wall.y2, 16);
    }
    // With an outline present, spawn points, attacks and walls no longer widen the frame.
    if (!bounds.Empty()) return bounds;
    // A negative limit counts as no reach, so it cannot shrink the padding below the 32 units
    // added next.
    const double reach = std::max(0.0, static_cast<double>(map.limit));
    // The cap keeps a huge limit from shrinking the map to a speck: a limit of 10000 pads by 4032,
    // while Draw still gives the circle its full radius, which then runs past the frame.
    for (const auto &spawn : map.spawnPoints) bounds.Add(spawn.second.x, spawn.second.y, std::min(reach, 4000.0) + 32);
    for (const AttackReport &attack : map.attacks) {
        bounds.Add(attack.origin.x, attack.origin.y, 64);
        // Draw shows the mine only when a surface was in reach and the beam only with the beam
        // rule on, so the frame makes room under the same conditions.
        if (attack.analysis.surfaceInReach) bounds.Add(attack.analysis.minePoint.x, attack.analysis.minePoint.y, 64);
        if (attack.analysis.surfaceInReach && attack.beamRule) {
            bounds.Add(attack.analysis.beamEnd.x, attack.analysis.beamEnd.y, 16);
        }
    }
    if (bounds.Empty()) {
        for (const Box &wall : map.walls) {
            bounds.Add(wall.mins.x, wall.mins.y, 0);
            bounds.Add(wall.maxs.x, wall.maxs.y, 0);
        }
    }
    // A map with nothing in it still gets a square of 1024 units around the origin, so Panel has a
    // size to divide by.
    if (bounds.Empty()) bounds.Add(0, 0, 512);
    return bounds;
}

// One map's part of the page, starting `top` pixels down. The constructor fixes the frame and
// scale, so Height is known before anything is drawn. The map is held by reference and must
// outlive the panel.
class Panel {
public:
    Panel(const MapDrawing &map, double top) : map_(map), bounds_(Frame(map)), top_(top) {
        const double width = bounds_.maxX - bounds_.minX;
        const double height = bounds_.maxY - bounds_.minY;
        // One scale serves both axes, so distances keep their proportions and circles stay round.
        // A frame of 2000 by 1000 units gets 0.32 pixels per unit and is drawn 640 by 320.
        scale_ = PanelSize / std::max(width, height);
        width_ = width * scale_;
        height_ = height * scale_;
    }

    double Height() const { return TitleHeight + height_ + Margin; }

    // SVG paints later elements over earlier ones, so the order of the appends is the stacking:
    // ground, boxes, outline, dots, spawn points, and attacks on top.
    std::string Draw() const {
        std::string svg;
        svg += "<text x=\"" + Fixed(Margin) + "\" y=\"" + Fixed(top_ + 18) + "\" class=\"title\">map " +
               Escaped(map_.name) + ", zek_min_distance " + Fixed(map_.limit) + "</text>\n";
        const double y0 = top_ + TitleHeight;
        svg += "<rect x=\"" + Fixed(Margin) + "\" y=\"" + Fixed(y0) + "\" width=\"" + Fixed(width_) + "\" height=\"" +
               Fixed(height_) + "\" class=\"ground\"/>\n";
        // Lower boxes first, so a wall stands above the floor it rises from; the lowest tops are
        // the ground and are drawn light.
        std::vector<Box> walls = map_.walls;
        // Sorts a copy, as the map is const; boxes with equal tops keep their given order.
        std::stable_sort(walls.begin(), walls.end(), [](const Box &a, const Box &b) { return a.maxs.z < b.maxs.z; });
        // Every box sharing the lowest top counts as floor: with tops at 0, 0 and 128, two are
        // drawn as floor and one as wall. The exact float comparison below works because this is
        // one of the compared values itself.
        const float ground = walls.empty() ? 0.0f : walls.front().maxs.z;
        for (const Box &wall : walls) {
            // Cuts each box to the frame, since a floor can reach far beyond it. A box wholly
            // outside ends up with its low edge at or past its high one and is skipped.
            const double x1 = std::max<double>(wall.mins.x, bounds_.minX), x2 = std::min<double>(wall.maxs.x, bounds_.maxX);
            const double y1 = std::max<double>(wall.mins.y, bounds_.minY), y2 = std::min<double>(wall.maxs.y, bounds_.maxY);
            if (x1 >= x2 || y1 >= y2) continue;
            // An SVG rectangle is placed by its upper left corner, and Y turns the axis over, so
            // the larger world y, y2, gives the upper edge.
            svg += "<rect x=\"" + Fixed(X(x1)) + "\" y=\"" + Fixed(Y(y2)) + "\" width=\"" + Fixed((x2 - x1) * scale_) +
                   "\" height=\"" + Fixed((y2 - y1) * scale_) + "\" class=\"" + (wall.maxs.z == ground ? "floor" : "wall") +
                   "\"><title>box up to z " +
                   Fixed(wall.maxs.z) + "</title></rect>\n";
        }
        if (!map_.outline.empty()) {
            std::string path;
            // Each segment starts with its own move, so the walls need not join or come in any
            // order.
            for (const WallSegment &wall : map_.outline) {
                path += "M" + Fixed(X(wall.x1)) + " " + Fixed(Y(wall.y1)) + "L" + Fixed(X(wall.x2)) + " " + Fixed(Y(wall.y2));
            }
            svg += "<path d=\"" + path + "\" class=\"outline\"/>\n";
        }
        svg += Dots(map_.standingPlaces, "place");
        std::vector<vec3_t> blocked, planted;
        // Split by outcome so that each kind becomes one path with its own style; the blocked ones
        // are drawn second and stay visible where points coincide.
        for (const AuditedMinePoint &mine : map_.minePoints) (mine.blocked ? blocked : planted).push_back(mine.point);
        svg += Dots(planted, "mine-planted");
        svg += Dots(blocked, "mine-blocked");
        // A class the guard does not know is drawn as one that always counts.
        auto classOf = [](const std::string &className) {
            const int c = SpawnClassIndex(className.c_str());
            return c == -1 ? SpawnClass{className.c_str(), SpawnRule::Always} : SpawnClasses[c];
        };
        // Settled over the whole list before the first spawn point is drawn, because a deathmatch
        // spawn may be listed ahead of the one that replaces it.
        const bool deathmatchReplaced = std::any_of(map_.spawnPoints.begin(), map_.spawnPoints.end(), [&](const auto &spawn) {
            return classOf(spawn.first).Rule == SpawnRule::ReplacesDeathmatch;
        });
        // With zek_beam on for an attack on this map, the boxes players stand in at the spawn
        // points that count, which a mine's beam must not cross.
        const bool beamRule = std::any_of(map_.attacks.begin(), map_.attacks.end(),
                                          [](const AttackReport &attack) { return attack.beamRule; });
        for (const auto &[className, origin] : map_.spawnPoints) {
            // Where spawn points of a class that replaces them exist, the deathmatch ones are not guarded.
            if (!SpawnClassCounts(classOf(className), deathmatchReplaced)) {
                svg += "<circle cx=\"" + Fixed(X(origin.x)) + "\" cy=\"" + Fixed(Y(origin.y)) +
                       "\" r=\"5\" class=\"ignored\"><title>" + Escaped(className) + " (not counted here)</title></circle>\n";
                continue;
            }
            // With a limit of 0 or less there is no circle, but the spawn point's dot is still
            // drawn. The radius is in world units and must be scaled: 400 units at 0.32 is 128
            // pixels.
            if (map_.limit > 0) {
                svg += "<circle cx=\"" + Fixed(X(origin.x)) + "\" cy=\"" + Fixed(Y(origin.y)) + "\" r=\"" +
                       Fixed(map_.limit * scale_) + "\" class=\"reach\"/>\n";
            }
            if (beamRule) {
                // A square of 32 world units centred on the origin; its upper left corner is 16
                // less in x and 16 more in y, as y grows upwards in the world.
                svg += "<rect x=\"" + Fixed(X(origin.x - 16.0)) + "\" y=\"" + Fixed(Y(origin.y + 16.0)) + "\" width=\"" +
                       Fixed(32.0 * scale_) + "\" height=\"" + Fixed(32.0 * scale_) + "\" class=\"box\"><title>" +
                       Escaped(className) + ": the box a player stands in</title></rect>\n";
            }
            svg += "<circle cx=\"" + Fixed(X(origin.x)) + "\" cy=\"" + Fixed(Y(origin.y)) +
                   "\" r=\"5\" class=\"spawn\"><title>" + Escaped(className) + "</title></circle>\n";
        }
        for (const AttackReport &attack : map_.attacks) {
            const double px = X(attack.origin.x), py = Y(attack.origin.y);
            svg += "<circle cx=\"" + Fixed(px) + "\" cy=\"" + Fixed(py) + "\" r=\"3\" class=\"player\"/>\n";
            // Without a surface in reach there is no mine point to draw, so such an attack shows
            // only the player's dot.
            if (!attack.analysis.surfaceInReach) continue;
            const double mx = X(attack.analysis.minePoint.x), my = Y(attack.analysis.minePoint.y);
            svg += "<line x1=\"" + Fixed(px) + "\" y1=\"" + Fixed(py) + "\" x2=\"" + Fixed(mx) + "\" y2=\"" + Fixed(my) +
                   "\" class=\"view\"/>\n";
            if (attack.beamRule) {
                const vec3_t &end = attack.analysis.beamEnd;
                svg += "<line x1=\"" + Fixed(mx) + "\" y1=\"" + Fixed(my) + "\" x2=\"" + Fixed(X(end.x)) + "\" y2=\"" +
                       Fixed(Y(end.y)) + "\" class=\"beam\"/>\n";
            }
            // A single blocked frame marks the whole attack as blocked.
            const bool blocked = attack.framesBlocked > 0;
            // Player names can hold characters that mean something in markup, so the name is
            // escaped once here for both the tooltip and the visible label.
            const std::string label = Escaped(attack.player) + " " + Fixed(attack.at) + "s";
            if (blocked) {
                // Two crossing strokes, 12 pixels wide and high. Marker sizes are in pixels, not
                // world units, so they stay readable at any map scale.
                svg += "<path d=\"M" + Fixed(mx - 6) + " " + Fixed(my - 6) + "L" + Fixed(mx + 6) + " " + Fixed(my + 6) +
                       "M" + Fixed(mx - 6) + " " + Fixed(my + 6) + "L" + Fixed(mx + 6) + " " + Fixed(my - 6) +
                       "\" class=\"blocked\"><title>" + label + ": blocked</title></path>\n";
            } else {
                svg += "<circle cx=\"" + Fixed(mx) + "\" cy=\"" + Fixed(my) + "\" r=\"6\" class=\"planted\"><title>" +
                       label + ": planted</title></circle>\n";
            }
            svg += "<text x=\"" + Fixed(mx + 9) + "\" y=\"" + Fixed(my - 9) + "\" class=\"label\">" + label + "</text>\n";
        }
        return svg;
    }

private:
    // Many points as one path of round dots, so a map with thousands stays a small file.
    std::string Dots(const std::vector<vec3_t> &points, const char *className) const {
        if (points.empty()) return {};
        std::string path;
        // "h0" is a line of no length, which shows only through its round caps: the style of each
        // class passed in needs stroke-linecap: round, and its stroke-width is the dot's diameter.
        for (const vec3_t &p : points) path += "M" + Fixed(X(p.x)) + " " + Fixed(Y(p.y)) + "h0";
        return "<path d=\"" + path + "\" class=\"" + className + "\"/>\n";
    }

    double X(double x) const { return Margin + (x - bounds_.minX) * scale_; }
    // World y grows upwards and SVG y downwards, so the distance is taken from the top of the
    // frame. With y from -500 to 500 at scale 0.32, 500 lands just below the title strip and -500
    // lands 320 pixels lower.
    double Y(double y) const { return top_ + TitleHeight + (bounds_.maxY - y) * scale_; }

    const MapDrawing &map_;
    Bounds bounds_;
    double top_;
    double scale_ = 1, width_ = 0, height_ = 0;
};

}  // namespace

// Works in two passes: the first places the panels and adds up their heights, because the svg
// element must state the full height before any content; the second draws them.
std::string DrawMaps(const std::vector<MapDrawing> &maps, const std::string &title) {
    std::vector<Panel> panels;
    double top = 56.0;  // below the title and the legend
    for (const MapDrawing &map : maps) {
        panels.emplace_back(map, top);
        // Each panel starts where the one before ends. Two maps drawn 320 pixels high take 372
        // each with title and margin, so they start at 56 and 428 and the page is 800 high.
        top += panels.back().Height();
    }
    const double width = PanelSize + 2 * Margin;
    // The viewBox equals the width and height, so one unit in the drawing is one pixel. With no
    // maps, the page is just the title and legend.
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Fixed(width) + "\" height=\"" + Fixed(top) +
                      "\" viewBox=\"0 0 " + Fixed(width) + " " + Fixed(top) + "\">\n";
    // The class names here must match those Panel::Draw writes, as an element whose class has no
    // rule falls back to SVG's defaults: black fill and no stroke, which would hide the lines.
    svg += "<style>\n"
           "text { font-family: sans-serif; font-size: 12px; fill: #1f2937; }\n"
           ".title { font-size: 15px; font-weight: bold; }\n"
           ".ground { fill: #f8fafc; stroke: #cbd5e1; }\n"
           ".floor { fill: #e2e8f0; stroke: #94a3b8; stroke-width: 1; }\n"
           ".wall { fill: #64748b; fill-opacity: 0.7; stroke: #334155; stroke-width: 1; }\n"
           ".ignored { fill: none; stroke: #64748b; stroke-width: 2; }\n"
           ".reach { fill: #3b82f6; fill-opacity: 0.08; stroke: #2563eb; stroke-dasharray: 6 4; }\n"
           ".spawn { fill: #2563eb; }\n"
           ".player { fill: #111827; }\n"
           ".view { stroke: #6b7280; stroke-dasharray: 2 3; }\n"
           ".box { fill: none; stroke: #2563eb; stroke-width: 1.5; }\n"
           ".beam { stroke: #dc2626; stroke-width: 1.5; stroke-opacity: 0.6; }\n"
           ".blocked { stroke: #dc2626; stroke-width: 3; fill: none; }\n"
           ".planted { fill: #16a34a; stroke: #14532d; }\n"
           ".label { font-size: 11px; }\n"
           ".outline { stroke: #334155; stroke-width: 2; fill: none; }\n"
           ".place { stroke: #94a3b8; stroke-width: 2; stroke-linecap: round; }\n"
           ".mine-planted { stroke: #16a34a; stroke-width: 3; stroke-linecap: round; }\n"
           ".mine-blocked { stroke: #dc2626; stroke-width: 3; stroke-linecap: round; }\n"
           "</style>\n";
    svg += "<text x=\"" + Fixed(Margin) + "\" y=\"22\" class=\"title\">" + Escaped(title) + "</text>\n";
    svg += "<text x=\"" + Fixed(Margin) + "\" y=\"42\">blue: spawn points and zek_min_distance around them "
           "(hollow: not counted); red: blocked; green: planted; with zek_beam on, red lines: beams, squares: "
           "the boxes players spawn in</text>\n";
    for (const Panel &panel : panels) svg += panel.Draw();
    svg += "</svg>\n";
    return svg;
}
