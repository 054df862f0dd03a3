// The audit's picture: the places players reach from above, then one panel per spawn point.
#include "audit_picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <map>
#include <set>
#include <utility>

#include "map_outline.h"
#include "report_text.h"
#include "sim/engine/sim_engine.h"

namespace {

constexpr double Margin = 24;          // pixels around everything
constexpr double Gap = 24;             // between panels
constexpr double PanelSize = 320;      // a panel's square frame
constexpr double CaptionHeight = 38;   // two lines above a frame
constexpr double NumbersHeight = 52;   // three lines below it
constexpr double OverviewHeight = 960; // at most, for the map from above
constexpr double SmallestFont = 8;

constexpr float StandingEyes = 64;   // a standing player's eyes above his floor: 36 to his origin, 28 more
constexpr float StandingOrigin = 36; // his origin above his floor; 18 ducking
constexpr float DuckingOrigin = 18;
// What belongs to a spawn point's level: places whose floor is this close to its floor, and mine
// points from this far below it (the edge of a drop) to this far above (what its players reach
// looking up); a mine that hurts a player there is drawn wherever it is.
constexpr float PlaceBand = 48;
constexpr float MinesBelow = 48, MinesAbove = 144;
constexpr float KneeHeight = 20;    // above the floor, where a panel's low walls are cut
constexpr float PanelBeyond = 128;  // a panel shows zek_min_distance and this much more around its spawn point
constexpr float BlockCut = 8;       // below the floor, where a raised spawn point's block is cut
constexpr const char *BelowColour = "#eeedec";  // places below a spawn point's level, paler than its own

// Floor heights in the map from above, lowest first.
constexpr std::array<const char *, 6> HeightColours = {"#fde725", "#7ad151", "#22a884", "#2a788e", "#414487", "#440154"};

// A number for the SVG: rounded to a tenth first, so the file stays small; Number writes it the
// same on every target.
std::string N(double value) { return Number(static_cast<float>(std::round(value * 10.0) / 10.0)); }

// A width no sans-serif font the viewer picks exceeds: each character at the widest such fonts
// give its kind (DejaVu Sans, the widest common one, with room to spare), bold a tenth wider.
double TextWidth(const std::string &text, double size, bool bold) {
    double em = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) == 0x80) continue;  // the rest of a UTF-8 character
        if (c == ' ') em += 0.33;
        else if (c == 'm' || c == 'w' || c == 'M' || c == 'W' || c == '@' || c >= 0x80) em += 1.0;
        else if (c >= 'A' && c <= 'Z') em += 0.8;
        else if (c == 'i' || c == 'j' || c == 'l' || c == '.' || c == ',' || c == ':' || c == ';' || c == '\'' ||
                 c == '!' || c == '|' || c == '(' || c == ')') {
            em += 0.4;
        } else em += 0.64;
    }
    return em * size * (bold ? 1.12 : 1.0);
}

enum class Anchor { Start, Middle };

// A line of text that fits `width` pixels: smaller down to SmallestFont, then cut with "...".
std::string Text(double x, double y, double width, double size, const std::string &text, const char *className,
                 bool bold = false, Anchor anchor = Anchor::Start) {
    std::string shown = text;
    while (size > SmallestFont && TextWidth(shown, size, bold) > width) size -= 0.5;
    if (TextWidth(shown, size, bold) > width) {
        while (!shown.empty() && TextWidth(shown + "...", size, bold) > width) {
            // Back to the start of the last character, never into the middle of one.
            while (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xC0) == 0x80) shown.pop_back();
            if (!shown.empty()) shown.pop_back();
        }
        shown += "...";
    }
    const char *anchors[] = {"", " text-anchor=\"middle\""};
    return "<text x=\"" + N(x) + "\" y=\"" + N(y) + "\" font-size=\"" + N(size) + "\" class=\"" + className + "\"" +
           anchors[static_cast<int>(anchor)] + ">" + Escaped(shown) + "</text>\n";
}

// Words set in lines that fit `width`, the first line's baseline at `y`; moves `y` to the last one's.
std::string Wrapped(double x, double &y, double width, double size, const std::string &text, const char *className) {
    std::string svg, line;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && TextWidth(line + " " + word, size, false) > width) {
            svg += Text(x, y, width, size, line, className);
            y += size * 1.4;
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) svg += Text(x, y, width, size, line, className);
    return svg;
}

// Points as one path, so thousands of them stay a small file: round dots (a zero-length line
// with round caps), or squares of a given side (a line as long as the stroke is wide; zero-length
// lines with square caps are not drawn alike by every viewer).
struct Dots {
    double side = 0;                        // 0 for round dots
    std::set<std::pair<long, long>> points;  // whole pixels, x then y
    // Each point on its nearest whole pixel; one that lands where another is (at a panel's scale
    // most do) is drawn once. The file stays small, the picture the same.
    void Add(double x, double y) { points.emplace(std::lround(x), std::lround(y)); }
    // Row by row, each point a short move from the last.
    std::string Draw(const std::string &style) const {
        if (points.empty()) return {};
        std::string path;
        // The side to a tenth, as written, so that the moves add up to the points exactly.
        const double side = std::round(this->side * 10) / 10;
        double cx = 0, cy = 0;
        bool first = true;
        for (const auto &[px, py] : points) {
            const double x = static_cast<double>(px) - side / 2, y = static_cast<double>(py);
            path += first ? "M" + N(x) + " " + N(y) : "m" + N(x - cx) + " " + N(y - cy);
            path += "h" + N(side);
            first = false;
            cx = x + side;
            cy = y;
        }
        return "<path d=\"" + path + "\" " + style + "/>\n";
    }
};

// The five things a mine point can be to one spawn point, in the order they are drawn: the ones
// that matter most last, on top.
enum MineClass { BlockedHarmless, PassedHarmless, BlockedHarmful, PassedHurting, PassedLethal, MineClasses };

MineClass ClassOf(const AuditMine &mine, std::size_t spawn) {
    const float damage = spawn < mine.damage.size() ? mine.damage[spawn] : 0.0f;
    if (mine.blocked) return damage > 0 ? BlockedHarmful : BlockedHarmless;
    return damage >= LethalDamage ? PassedLethal : damage > 0 ? PassedHurting : PassedHarmless;
}

// The style of each class's dots at a panel's scale; the lethal ones are squares with a dark rim,
// told apart by shape as well as colour.
struct ClassLook {
    const char *colour;
    const char *label;
};
constexpr ClassLook Looks[MineClasses] = {
    {"#56b4e9", "blocked, would hurt no one there"},
    {"#009e73", "let through, would hurt no one there"},
    {"#0072b2", "blocked, would hurt a player there"},
    {"#e69f00", "let through, would hurt a player there"},
    {"#d55e00", "let through, would kill a player there"},
};

// Sizes in pixels where the points lie apart; closer than that they shrink, down to half, so that
// each still shows its colour between its neighbours and no lethal one's rim hides the rest.
constexpr double LethalSide = 4.5, RimSide = 7;
constexpr double DotSize = 3, HarmlessDotSize = 2.4;

std::string MineStyle(int c, bool rim, double shrink) {
    if (c == PassedLethal) {
        return rim ? "stroke=\"#000000\" stroke-width=\"" + N(RimSide * shrink) + "\""
                   : std::string("stroke=\"") + Looks[c].colour + "\" stroke-width=\"" + N(LethalSide * shrink) + "\"";
    }
    return std::string("stroke=\"") + Looks[c].colour + "\" stroke-width=\"" +
           N((c == BlockedHarmless || c == PassedHarmless ? HarmlessDotSize : DotSize) * shrink) +
           "\" stroke-linecap=\"round\"";
}

// How much a panel's points shrink: not at all where each class lies in patches of its own, down
// to half where the classes are mixed (levels over one another, scattered mines), by the share of
// points with one of another class on their pixel or next to it.
double ShrinkFor(const std::array<Dots, MineClasses> &classes) {
    std::map<std::pair<long, long>, unsigned> seen;  // the classes on each pixel
    for (int c = 0; c < MineClasses; ++c) {
        for (const auto &point : classes[c].points) seen[point] |= 1u << c;
    }
    long points = 0, mixed = 0;
    for (int c = 0; c < MineClasses; ++c) {
        for (const auto &[px, py] : classes[c].points) {
            ++points;
            bool other = false;
            for (long dx = -1; dx <= 1 && !other; ++dx) {
                for (long dy = -1; dy <= 1 && !other; ++dy) {
                    const auto near = seen.find({px + dx, py + dy});
                    other = near != seen.end() && (near->second & ~(1u << c)) != 0;
                }
            }
            mixed += other;
        }
    }
    if (points == 0) return 1;
    const double share = static_cast<double>(mixed) / static_cast<double>(points);
    return std::clamp(1.25 - share, 0.5, 1.0);
}

// A mine whose blast starts inside a wall: a wide round dot under its own.
constexpr const char *InWallColour = "#cc79a7";
const std::string InWallStyle = std::string("stroke=\"") + InWallColour + "\" stroke-width=\"11\" stroke-linecap=\"round\"";

float FloorOf(const AuditPlace &place) { return place.origin.z - (place.ducking ? DuckingOrigin : StandingOrigin); }

// The grid the places lie on: the commonest step between neighbouring x coordinates (a spawn
// point's own place may lie off the grid).
double GridOf(const std::vector<AuditPlace> &places) {
    std::vector<float> xs;
    for (const AuditPlace &place : places) xs.push_back(place.origin.x);
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::map<long, int> steps;  // in halves of a unit
    for (std::size_t i = 1; i < xs.size(); ++i) ++steps[std::lround((static_cast<double>(xs[i]) - xs[i - 1]) * 2)];
    long commonest = 64;
    int seen = 0;
    for (const auto &[step, count] : steps) {
        if (step > 0 && count > seen) commonest = step, seen = count;
    }
    return static_cast<double>(commonest) / 2;
}

// Spawn points' marks: a white disc with the spawn point's number, on the point itself where
// nothing else is near; where another spawn point is, the disc moves aside, joined to its point by
// a line, and the point stays where it is as a dot. No disc overlaps another or covers another
// spawn point.
constexpr double MarkRadius = 8.5;

struct SpawnMark {
    double x, y;            // the spawn point, in pixels
    std::size_t number;     // from 0, as the panels count them
    double labelX = 0, labelY = 0;  // the disc's centre
};

// Each mark's disc, in the order given, at the first free place of rings farther and farther out,
// inside the frame where it fits.
void PlaceMarks(std::vector<SpawnMark> &marks, double left, double top, double width, double height) {
    constexpr double Apart = 2 * MarkRadius + 1;     // between discs' centres
    constexpr double Clear = MarkRadius + 3;         // from a disc's centre to another's point
    constexpr double Directions[][2] = {{0.7071, -0.7071}, {0.7071, 0.7071}, {-0.7071, -0.7071}, {-0.7071, 0.7071},
                                        {0, -1},           {0, 1},           {1, 0},             {-1, 0}};
    for (std::size_t i = 0; i < marks.size(); ++i) {
        auto free = [&](double cx, double cy) {
            for (std::size_t k = 0; k < marks.size(); ++k) {
                if (k == i) continue;
                if (std::hypot(cx - marks[k].x, cy - marks[k].y) < Clear) return false;
                if (k < i && std::hypot(cx - marks[k].labelX, cy - marks[k].labelY) < Apart) return false;
            }
            return true;
        };
        auto inside = [&](double cx, double cy) {
            return cx >= left + MarkRadius && cx <= left + width - MarkRadius && cy >= top + MarkRadius &&
                   cy <= top + height - MarkRadius;
        };
        SpawnMark &mark = marks[i];
        mark.labelX = mark.x, mark.labelY = mark.y;
        if (free(mark.x, mark.y)) continue;
        bool placed = false;
        for (int ring = 0; ring < 40 && !placed; ++ring) {
            const double distance = Apart + 2 + ring * MarkRadius;
            // Inside the frame first; a mark too crowded for that goes where it is free at all.
            for (const bool needInside : {true, false}) {
                for (const auto &d : Directions) {
                    const double cx = mark.x + d[0] * distance, cy = mark.y + d[1] * distance;
                    if ((!needInside || inside(cx, cy)) && free(cx, cy)) {
                        mark.labelX = cx, mark.labelY = cy;
                        placed = true;
                        break;
                    }
                }
                if (placed) break;
            }
        }
    }
}

std::string DrawMarks(const std::vector<SpawnMark> &marks) {
    std::string svg;
    for (const SpawnMark &mark : marks) {
        const double dx = mark.labelX - mark.x, dy = mark.labelY - mark.y, d = std::hypot(dx, dy);
        if (d > 0) {
            const double ex = mark.labelX - dx / d * MarkRadius, ey = mark.labelY - dy / d * MarkRadius;
            svg += "<path d=\"M" + N(mark.x) + " " + N(mark.y) + "L" + N(ex) + " " + N(ey) + "\" class=\"leader\"/>\n";
        }
    }
    for (const SpawnMark &mark : marks) {
        svg += "<circle cx=\"" + N(mark.labelX) + "\" cy=\"" + N(mark.labelY) + "\" r=\"" + N(MarkRadius) +
               "\" class=\"spawn\"/>\n" +
               Text(mark.labelX, mark.labelY + 3.5, 15, 10, std::to_string(mark.number + 1), "mark", true, Anchor::Middle);
    }
    // The points last, over everything.
    for (const SpawnMark &mark : marks) {
        if (mark.labelX != mark.x || mark.labelY != mark.y) {
            svg += "<circle cx=\"" + N(mark.x) + "\" cy=\"" + N(mark.y) + "\" r=\"2.5\" class=\"spawn-point\"/>\n";
        }
    }
    return svg;
}

std::string Rect(double x, double y, double w, double h, const char *className) {
    return "<rect x=\"" + N(x) + "\" y=\"" + N(y) + "\" width=\"" + N(w) + "\" height=\"" + N(h) + "\" class=\"" +
           className + "\"/>\n";
}

std::string ClipTo(const std::string &id, double x, double y, double w, double h) {
    return "<clipPath id=\"" + id + "\"><rect x=\"" + N(x) + "\" y=\"" + N(y) + "\" width=\"" + N(w) + "\" height=\"" +
           N(h) + "\"/></clipPath>\n";
}

// The whole map from above: every reachable place, shaded by its floor's height, and the spawn
// points numbered as their panels.
std::string Overview(const AuditPicture &picture, double left, double top, double width, double height,
                     double scale, double minX, double maxY, float lowest, float highest) {
    std::string svg = ClipTo("overview", left, top, width, height);
    svg += Rect(left, top, width, height, "ground");
    svg += "<g clip-path=\"url(#overview)\">\n";
    auto x = [&](double wx) { return left + (wx - minX) * scale; };
    auto y = [&](double wy) { return top + (maxY - wy) * scale; };
    // A little over the grid, so that the squares, each on a whole pixel, leave no seams.
    const double side = std::max(1.5, GridOf(picture.places) * scale + 1);
    std::array<Dots, HeightColours.size()> bands;
    for (Dots &band : bands) band.side = side;
    const double range = std::max(1.0f, highest - lowest);
    // Each band of floor heights a path of its own, the lowest drawn first, so that a floor above
    // another hides it as it does seen from above.
    for (const AuditPlace &place : picture.places) {
        const std::size_t band = std::min(HeightColours.size() - 1,
                                          static_cast<std::size_t>((FloorOf(place) - lowest) / range * HeightColours.size()));
        bands[band].Add(x(place.origin.x), y(place.origin.y));
    }
    for (std::size_t band = 0; band < bands.size(); ++band) {
        svg += bands[band].Draw(std::string("stroke=\"") + HeightColours[band] + "\" stroke-width=\"" + N(side) + "\"");
    }
    std::vector<SpawnMark> marks;
    for (std::size_t i = 0; i < picture.spawnPoints.size(); ++i) {
        marks.push_back({x(picture.spawnPoints[i].origin.x), y(picture.spawnPoints[i].origin.y), i});
    }
    PlaceMarks(marks, left, top, width, height);
    svg += DrawMarks(marks);
    svg += "</g>\n";
    svg += Rect(left, top, width, height, "frame");
    return svg;
}

// Wall segments as one path, each cut to the square `reach` around `centre`, so that nothing of
// them lies outside the frame.
template <typename ToX, typename ToY>
std::string Walls(const std::vector<WallSegment> &segments, const vec3_t &centre, double reach, ToX x, ToY y,
                  const char *className) {
    std::string path;
    for (const WallSegment &wall : segments) {
        double t0 = 0, t1 = 1;
        const double dx = wall.x2 - wall.x1, dy = wall.y2 - wall.y1;
        auto keep = [&](double p, double q) {  // the part where p * t <= q
            if (p == 0) return q >= 0;
            const double t = q / p;
            if (p < 0) t0 = std::max(t0, t);
            else t1 = std::min(t1, t);
            return t0 <= t1;
        };
        if (!keep(-dx, wall.x1 - (centre.x - reach)) || !keep(dx, centre.x + reach - wall.x1) ||
            !keep(-dy, wall.y1 - (centre.y - reach)) || !keep(dy, centre.y + reach - wall.y1)) {
            continue;
        }
        path += "M" + N(x(wall.x1 + t0 * dx)) + " " + N(y(wall.y1 + t0 * dy)) + "L" + N(x(wall.x1 + t1 * dx)) + " " +
                N(y(wall.y1 + t1 * dy));
    }
    return path.empty() ? std::string() : "<path d=\"" + path + "\" class=\"" + className + "\"/>\n";
}

// One spawn point's panel: its level's walls, places and mine points out to zek_min_distance + 128.
std::string Panel(const AuditPicture &picture, SimEngine &engine, std::size_t index, double left, double top) {
    const AuditSpawnPoint &spawn = picture.spawnPoints[index];
    const float floor = spawn.eyeHeight - StandingEyes;
    const double reach = std::max(0.0f, picture.minDistance) + PanelBeyond;
    const double scale = PanelSize / (2 * reach);
    const double frameTop = top + CaptionHeight;
    auto x = [&](double wx) { return left + PanelSize / 2 + (wx - spawn.origin.x) * scale; };
    auto y = [&](double wy) { return frameTop + PanelSize / 2 - (wy - spawn.origin.y) * scale; };
    auto inView = [&](double wx, double wy, double pad) {
        return std::fabs(wx - spawn.origin.x) <= reach + pad && std::fabs(wy - spawn.origin.y) <= reach + pad;
    };

    // A group named after its number, so that a viewer can find one spawn point's panel.
    std::string svg = "<g id=\"spawn" + std::to_string(index + 1) + "\">\n";
    svg += Text(left, top + 14, PanelSize, 13, std::to_string(index + 1) + "  " + spawn.className, "caption", true);
    svg += Text(left, top + 30, PanelSize, 11, "origin " + Point(spawn.origin) + ", walls cut at z " + Number(spawn.eyeHeight),
                "small");
    const std::string id = "panel" + std::to_string(index + 1);
    svg += ClipTo(id, left, frameTop, PanelSize, PanelSize);
    svg += Rect(left, frameTop, PanelSize, PanelSize, "ground");
    svg += "<g clip-path=\"url(#" + id + ")\">\n";

    const double grid = GridOf(picture.places);
    const double side = std::max(1.5, grid * scale + 1);  // as in the map from above
    // Places below its level (the floor around a block or a tower it stands on) in a paler tone
    // under its own, so that one sees where it stands above them.
    Dots standing{.side = side}, ducking{.side = side}, below{.side = side};
    for (const AuditPlace &place : picture.places) {
        if (!inView(place.origin.x, place.origin.y, 0)) continue;
        if (FloorOf(place) < floor - PlaceBand) below.Add(x(place.origin.x), y(place.origin.y));
        if (std::fabs(FloorOf(place) - floor) > PlaceBand) continue;
        (place.ducking ? ducking : standing).Add(x(place.origin.x), y(place.origin.y));
    }
    const bool raised = !below.points.empty();
    svg += below.Draw("stroke=\"" + std::string(BelowColour) + "\" stroke-width=\"" + N(side) + "\"");
    svg += ducking.Draw("stroke=\"#e4dff0\" stroke-width=\"" + N(side) + "\"");
    svg += standing.Draw("stroke=\"#d6d3d1\" stroke-width=\"" + N(side) + "\"");

    std::array<Dots, MineClasses> classes;
    Dots inWall;
    for (const AuditMine &mine : picture.mines) {
        if (!inView(mine.point.x, mine.point.y, 0)) continue;
        const MineClass c = ClassOf(mine, index);
        const bool harmful = c == BlockedHarmful || c == PassedHurting || c == PassedLethal;
        if (!harmful && (mine.point.z < floor - MinesBelow || mine.point.z > floor + MinesAbove)) continue;
        classes[c].Add(x(mine.point.x), y(mine.point.y));
        if (harmful && mine.blastInWall) inWall.Add(x(mine.point.x), y(mine.point.y));
    }
    // The lethal ones last, over the rest, each on a dark rim.
    const double shrink = ShrinkFor(classes);
    classes[PassedLethal].side = LethalSide * shrink;
    Dots rims = classes[PassedLethal];
    rims.side = RimSide * shrink;
    // Under the points, a halo round those whose blast starts inside a wall: why a mine the spawn
    // point cannot see still hurts there.
    svg += inWall.Draw(InWallStyle);
    for (int c = 0; c < MineClasses; ++c) {
        if (c == PassedLethal) svg += rims.Draw(MineStyle(c, true, shrink));
        svg += classes[c].Draw(MineStyle(c, false, shrink));
    }
    // Over the points, so that they show through the densest of them: the walls at the eyes, under
    // them in a lighter line those at the knees (a parapet, a low wall a blast may rise over), and
    // the circle.
    // Under its floor, the edges of what it stands on: a block's or a tower's outline over the
    // floor below.
    if (raised) svg += Walls(OutlineAt(engine, floor - BlockCut), spawn.origin, reach, x, y, "block");
    svg += Walls(OutlineAt(engine, floor + KneeHeight), spawn.origin, reach, x, y, "low-wall");
    svg += Walls(OutlineAt(engine, spawn.eyeHeight), spawn.origin, reach, x, y, "wall");
    if (picture.minDistance > 0) {
        svg += "<circle cx=\"" + N(x(spawn.origin.x)) + "\" cy=\"" + N(y(spawn.origin.y)) + "\" r=\"" +
               N(picture.minDistance * scale) + "\" class=\"reach\"/>\n";
    }
    // Its own mark first, so that it keeps its place on the point where it can; then the other
    // spawn points in the frame.
    std::vector<SpawnMark> marks = {{x(spawn.origin.x), y(spawn.origin.y), index}};
    for (std::size_t k = 0; k < picture.spawnPoints.size(); ++k) {
        const vec3_t &other = picture.spawnPoints[k].origin;
        if (k != index && inView(other.x, other.y, 0)) marks.push_back({x(other.x), y(other.y), k});
    }
    PlaceMarks(marks, left, frameTop, PanelSize, PanelSize);
    svg += DrawMarks(marks);
    svg += "</g>\n";
    svg += Rect(left, frameTop, PanelSize, PanelSize, "frame");

    const double numbersTop = frameTop + PanelSize;
    svg += Text(left, numbersTop + 15, PanelSize, 11, "mine points that would hurt a player here: " + std::to_string(spawn.hurting),
                "small");
    svg += Text(left, numbersTop + 30, PanelSize, 11,
                "blocked " + std::to_string(spawn.blocked) + ", let through " + std::to_string(spawn.letThrough), "small");
    svg += Text(left, numbersTop + 45, PanelSize, 11,
                "lethal and let through: " + std::to_string(spawn.lethalMisses),
                spawn.lethalMisses > 0 ? "miss" : "small", spawn.lethalMisses > 0);
    svg += "</g>\n";
    return svg;
}

// The legend, in rows as wide as the picture; returns the svg and moves `y` below it.
std::string Legend(double width, double &y) {
    struct Item {
        std::string swatch;  // drawn with its left edge at 0 and its middle at 0, moved into place
        std::string label;
    };
    std::vector<Item> items;
    // The swatches larger than the points they stand for, each class in its own shape and colour.
    for (int c = MineClasses - 1; c >= 0; --c) {
        const std::string swatch =
            c == PassedLethal ? std::string("<rect x=\"1\" y=\"-5\" width=\"10\" height=\"10\" fill=\"") + Looks[c].colour +
                                    "\" stroke=\"#000000\" stroke-width=\"1.5\"/>"
                              : std::string("<circle cx=\"6\" cy=\"0\" r=\"") + (c == BlockedHarmless || c == PassedHarmless ? "3.5" : "4.5") +
                                    "\" fill=\"" + Looks[c].colour + "\"/>";
        items.push_back({swatch, Looks[c].label});
    }
    items.push_back({std::string("<circle cx=\"6\" cy=\"0\" r=\"5\" fill=\"none\" stroke=\"") + InWallColour +
                         "\" stroke-width=\"2.5\"/>",
                     "its blast starts inside a wall: full damage wherever its line comes out"});
    items.push_back({"<path d=\"M0 0h12\" class=\"wall\"/>", "walls at the spawn point's eye height"});
    items.push_back({"<path d=\"M0 0h12\" class=\"low-wall\"/>", "and 20 units above its floor"});
    items.push_back({"<circle cx=\"6\" cy=\"0\" r=\"5.5\" class=\"reach\"/>", "zek_min_distance"});
    items.push_back({"<rect x=\"0\" y=\"-6\" width=\"12\" height=\"12\" fill=\"#d6d3d1\"/>", "places stood on at its level"});
    items.push_back({"<rect x=\"0\" y=\"-6\" width=\"12\" height=\"12\" fill=\"#e4dff0\"/>", "room only for a ducking player"});
    items.push_back({std::string("<rect x=\"0\" y=\"-6\" width=\"12\" height=\"12\" fill=\"") + BelowColour + "\"/>",
                     "floors below its level"});
    items.push_back({"<path d=\"M0 0h12\" class=\"block\"/>", "edge of the block or floor it stands on"});

    std::string svg;
    double x = Margin;
    constexpr double Size = 11, Row = 18;
    for (const Item &item : items) {
        const double w = 18 + TextWidth(item.label, Size, false) + 18;
        if (x > Margin && x + w > width - Margin) {
            x = Margin;
            y += Row;
        }
        svg += "<g transform=\"translate(" + N(x) + " " + N(y - 4) + ")\">" + item.swatch + "</g>\n";
        svg += Text(x + 18, y, width - Margin - x - 18, Size, item.label, "small");
        x += w;
    }
    y += Row;
    return svg;
}

}  // namespace

std::string DrawAuditPicture(const AuditPicture &picture, SimEngine &engine) {
    const std::size_t count = picture.spawnPoints.size();
    const std::size_t columns = count >= 10 ? 4 : 3;
    const double width = 2 * Margin + static_cast<double>(columns) * PanelSize + static_cast<double>(columns - 1) * Gap;
    const double inner = width - 2 * Margin;

    std::string body;
    double y = Margin + 16;
    body += Text(Margin, y, inner, 17, "ZEK audit of " + picture.title, "title", true);
    y += 20;
    body += Wrapped(Margin, y, inner, 12,
                    "zek_min_distance " + Number(picture.minDistance) + ". Above: the places players can reach, seen "
                    "from above and shaded from the lowest floor to the highest, the spawn points numbered. Below: each "
                    "spawn point at its own level, out to zek_min_distance + 128, with every mine point there coloured "
                    "by what the plugin did and by what the mine's blast would do to a player who has just spawned there.",
                    "small");
    y += 24;
    body += Legend(width, y);
    y += 8;

    // The map from above, as large as the width allows and no taller than OverviewHeight.
    double minX = 1e30, minY = 1e30, maxX = -1e30, maxY = -1e30;
    float lowest = 0, highest = 0;
    bool any = false;
    auto add = [&](const vec3_t &p) {
        minX = std::min<double>(minX, p.x);
        minY = std::min<double>(minY, p.y);
        maxX = std::max<double>(maxX, p.x);
        maxY = std::max<double>(maxY, p.y);
    };
    for (const AuditPlace &place : picture.places) {
        add(place.origin);
        lowest = any ? std::min(lowest, FloorOf(place)) : FloorOf(place);
        highest = any ? std::max(highest, FloorOf(place)) : FloorOf(place);
        any = true;
    }
    for (const AuditSpawnPoint &spawn : picture.spawnPoints) add(spawn.origin);
    if (minX > maxX) minX = minY = -512, maxX = maxY = 512;
    minX -= 64;
    minY -= 64;
    maxX += 64;
    maxY += 64;
    const double scale = std::min(inner / (maxX - minX), OverviewHeight / (maxY - minY));
    const double overviewWidth = (maxX - minX) * scale, overviewHeight = (maxY - minY) * scale;
    // The key to the shading: the lowest floor's colour to the highest's.
    const std::string reachable = std::to_string(picture.places.size()) + " places players can reach; floors from z " +
                                  Number(lowest);
    const std::string to = "to z " + Number(highest);
    const double keyWidth = static_cast<double>(HeightColours.size()) * 14 + 16;
    const double textRoom = inner - keyWidth - TextWidth(to, 12, false);
    body += Text(Margin, y + 12, textRoom, 12, reachable, "small");
    double keyLeft = Margin + std::min(textRoom, TextWidth(reachable, 12, false)) + 8;
    for (const char *colour : HeightColours) {
        body += "<rect x=\"" + N(keyLeft) + "\" y=\"" + N(y + 2) + "\" width=\"14\" height=\"12\" fill=\"" + colour + "\"/>\n";
        keyLeft += 14;
    }
    body += Text(keyLeft + 8, y + 12, TextWidth(to, 12, false), 12, to, "small");
    y += 22;
    const double overviewLeft = Margin + (inner - overviewWidth) / 2;
    body += Overview(picture, overviewLeft, y, overviewWidth, overviewHeight, scale, minX, maxY, lowest, highest);
    y += overviewHeight + Gap;

    for (std::size_t i = 0; i < count; ++i) {
        const double left = Margin + static_cast<double>(i % columns) * (PanelSize + Gap);
        const double top = y + static_cast<double>(i / columns) * (CaptionHeight + PanelSize + NumbersHeight + Gap);
        body += Panel(picture, engine, i, left, top);
    }
    const std::size_t rows = (count + columns - 1) / columns;
    y += static_cast<double>(rows) * (CaptionHeight + PanelSize + NumbersHeight + Gap);
    if (count == 0) {
        body += Text(Margin, y + 14, inner, 12, "The map has no spawn point the guard looks at.", "small");
        y += 24;
    }
    const double height = y + Margin - Gap;

    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + N(width) + "\" height=\"" + N(height) +
                      "\" viewBox=\"0 0 " + N(width) + " " + N(height) + "\">\n";
    svg += "<style>\n"
           "text { font-family: sans-serif; fill: #1f2937; }\n"
           ".title { font-weight: bold; }\n"
           ".caption { font-weight: bold; }\n"
           ".mark { font-weight: bold; fill: #111827; }\n"
           ".miss { font-weight: bold; fill: #b91c1c; }\n"
           ".ground { fill: #f8fafc; }\n"
           ".frame { fill: none; stroke: #64748b; stroke-width: 1; }\n"
           ".wall { stroke: #1f2937; stroke-width: 2; fill: none; stroke-linecap: round; }\n"
           ".block { stroke: #44403c; stroke-width: 2; fill: none; stroke-dasharray: 5 3; }\n"
           ".low-wall { stroke: #94a3b8; stroke-width: 1.5; fill: none; stroke-linecap: round; }\n"
           ".reach { fill: none; stroke: #111827; stroke-width: 2; stroke-dasharray: 7 4; }\n"
           ".spawn { fill: #ffffff; stroke: #111827; stroke-width: 2; }\n"
           ".spawn-point { fill: #111827; stroke: #ffffff; stroke-width: 1; }\n"
           ".leader { stroke: #111827; stroke-width: 1.5; fill: none; }\n"
           "</style>\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    svg += body;
    svg += "</svg>\n";
    return svg;
}
