// The places players reach on a compiled map, found with the engines' hull traces.
#include "map_reach.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <string>

#include "sim/bsp_trace.h"

namespace {

constexpr float StepHeight = 18.0f;   // sv_stepsize
constexpr float JumpHeight = 45.0f;   // gravity 800, jump speed sqrt(2 * 800 * 45)
constexpr float ClimbStep = 16.0f;    // heights tried on a ladder or in water
constexpr float LandTolerance = 0.5f;  // a landing this close to a place is that place
constexpr float MinFloorNormal = 0.7f;  // steeper than this a player slides off

int HullOf(bool ducking) { return ducking ? HullDucking : HullStanding; }
float HalfHeight(bool ducking) { return ducking ? DuckingHalfHeight : StandingHalfHeight; }

int SpawnFlags(const BspEntity &entity) { return std::atoi(BspMap::Value(entity, "spawnflags").c_str()); }

// Whether a brush entity of this class stops a player, as the game spawns it. Doors do not: a
// player walking into one opens it.
bool StopsPlayers(const BspEntity &entity) {
    const std::string &c = entity.className;
    const int flags = SpawnFlags(entity);
    if (c == "func_wall" || c == "func_breakable" || c == "func_button" || c == "func_plat" || c == "func_platrot" ||
        c == "func_guntarget" || c == "func_healthcharger" || c == "func_recharge" || c == "func_tank" ||
        c == "func_pushable") {
        return true;
    }
    if (c == "func_train" || c == "func_tracktrain" || c == "func_pendulum") return !(flags & 8);
    if (c == "func_rot_button" || c == "momentary_rot_button" || c == "func_wall_toggle") return !(flags & 1);
    if (c == "func_conveyor") return !(flags & 2);
    if (c == "func_rotating") return !(flags & 64);
    return false;
}

struct Brush {
    int model;
    vec3_t origin;
    vec3_t mins, maxs;  // in the world
};

struct Anchor {
    vec3_t origin;  // off the grid: where a spawned or teleported player comes to rest
};

// What one move through the world and the brush entities that stop players found.
struct Move {
    float fraction;
    vec3_t end;
    vec3_t normal;
    bool startSolid;
};

class Reach {
public:
    Reach(const BspMap &map, float grid) : map_(map), grid_(grid) {
        const BspModel &world = map.models[0];
        x0_ = world.mins.x;
        y0_ = world.mins.y;
        top_ = world.maxs.z + 64.0f;
        bottom_ = world.mins.z - 64.0f;
        for (; x0_ + grid * (static_cast<float>(columnsX_) + 0.5f) < world.maxs.x; ++columnsX_) {}
        for (; y0_ + grid * (static_cast<float>(columnsY_) + 0.5f) < world.maxs.y; ++columnsY_) {}
        for (const BspEntity &entity : map.entities) {
            if (entity.model <= 0 || static_cast<std::size_t>(entity.model) >= map.models.size()) continue;
            const BspModel &m = map.models[static_cast<std::size_t>(entity.model)];
            const vec3_t &o = entity.origin;
            const Brush brush{entity.model, o, {m.mins.x + o.x, m.mins.y + o.y, m.mins.z + o.z},
                              {m.maxs.x + o.x, m.maxs.y + o.y, m.maxs.z + o.z}};
            if (StopsPlayers(entity)) solids_.push_back(brush);
            if (entity.className == "func_ladder") ladders_.push_back(brush);
            if (entity.className == "trigger_teleport") Teleport(entity, brush);
        }
    }

    ReachResult Run(const std::vector<vec3_t> &spawnOrigins) {
        FindPlaces();
        ReachResult result;
        result.openPlaces = columnFirst_.back();
        for (const vec3_t &o : spawnOrigins) {
            const vec3_t start{o.x, o.y, o.z + 1.0f};
            const vec3_t rest = Fall(start, false);
            result.landings.push_back(rest);
            Enter(AddAnchor(rest, false));
        }
        while (!queue_.empty()) {
            const int place = queue_.front();
            queue_.pop_front();
            Expand(place);
        }
        for (std::size_t i = 0; i < order_.size(); ++i) {
            result.places.push_back(places_[static_cast<std::size_t>(order_[i])]);
        }
        long gridReached = 0;
        for (std::size_t i = 0; i < static_cast<std::size_t>(result.openPlaces); ++i) gridReached += reached_[i];
        result.unreachable = result.openPlaces - gridReached;
        return result;
    }

private:
    const BspMap &map_;
    float grid_;
    float x0_, y0_, top_, bottom_;
    int columnsX_ = 0, columnsY_ = 0;
    std::vector<Brush> solids_, ladders_;
    struct TeleportTrigger {
        Brush brush;
        vec3_t landing;
        int anchor = -1;
    };
    std::vector<TeleportTrigger> teleports_;
    std::vector<ReachPlace> places_;      // the grid's, column by column, then the anchors
    std::vector<int> columnFirst_;        // per column, its first place; one more for the end
    std::vector<char> reached_;
    std::vector<int> order_;
    std::deque<int> queue_;

    float ColumnX(int i) const { return x0_ + grid_ * (static_cast<float>(i) + 0.5f); }
    float ColumnY(int j) const { return y0_ + grid_ * (static_cast<float>(j) + 0.5f); }

    void Teleport(const BspEntity &trigger, const Brush &brush) {
        const std::string target = BspMap::Value(trigger, "target");
        if (target.empty()) return;
        for (const BspEntity &entity : map_.entities) {
            if (BspMap::Value(entity, "targetname") != target) continue;
            // The game puts the player's feet on the target and one unit up.
            const vec3_t &o = entity.origin;
            teleports_.push_back({brush, {o.x, o.y, o.z + StandingHalfHeight + 1.0f}});
            return;
        }
    }

    // The move from a to b of a player's box, through the world and then each brush entity that
    // stops players, from a to the world's end, as the engines combine them.
    Move Trace(int hull, const vec3_t &a, const vec3_t &b) const {
        const HullTrace world = TraceModel(map_, 0, hull, a, b);
        Move move{world.fraction, world.fraction == 1.0f ? b : Along(a, b, world.fraction), world.normal,
                  world.startSolid};
        if (world.allSolid || solids_.empty()) return move;
        const float half = hull == HullDucking ? DuckingHalfHeight : StandingHalfHeight;
        const vec3_t end = move.end;
        for (const Brush &brush : solids_) {
            if (std::min(a.x, end.x) - 17 > brush.maxs.x || std::max(a.x, end.x) + 17 < brush.mins.x ||
                std::min(a.y, end.y) - 17 > brush.maxs.y || std::max(a.y, end.y) + 17 < brush.mins.y ||
                std::min(a.z, end.z) - half - 1 > brush.maxs.z || std::max(a.z, end.z) + half + 1 < brush.mins.z) {
                continue;
            }
            const vec3_t &o = brush.origin;
            const HullTrace t = TraceModel(map_, brush.model, hull, {a.x - o.x, a.y - o.y, a.z - o.z},
                                           {end.x - o.x, end.y - o.y, end.z - o.z});
            const float f = t.fraction * world.fraction;
            if (t.startSolid) move.startSolid = true;
            if (t.allSolid || f < move.fraction) {
                move.fraction = t.allSolid ? 0.0f : f;
                move.end = move.fraction == 1.0f ? b : Along(a, b, move.fraction);
                move.normal = t.normal;
            }
        }
        return move;
    }

    static vec3_t Along(const vec3_t &a, const vec3_t &b, float f) {
        return {a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), a.z + f * (b.z - a.z)};
    }

    // Where a box let go at p comes to rest; p itself when nothing is below it.
    vec3_t Fall(const vec3_t &p, bool ducking) const {
        const Move down = Trace(HullOf(ducking), p, {p.x, p.y, bottom_});
        return down.fraction < 1.0f && !down.startSolid ? down.end : p;
    }

    // --- The places: each run of open hull down a column that has solid below it is a floor.
    struct Span {
        float low, high;
    };

    // The open runs of a column through the hull's tree below `node`, from the top down.
    void OpenRuns(const std::vector<BspNode> &tree, int node, float x, float y, float low, float high,
                  std::vector<Span> &runs) const {
        while (node >= 0) {
            const BspNode &n = tree[static_cast<std::size_t>(node)];
            const BspPlane &plane = map_.planes[static_cast<std::size_t>(n.plane)];
            if (plane.type == 0 || plane.type == 1) {
                node = (plane.type == 0 ? x : y) - plane.dist < 0 ? n.children[1] : n.children[0];
                continue;
            }
            float crossing;  // z where the plane crosses the column; above it lies `upper`
            int upper;
            if (plane.type == 2) {
                crossing = plane.dist;
                upper = 0;
            } else if (plane.normal.z == 0.0f) {
                node = plane.normal.x * x + plane.normal.y * y - plane.dist < 0 ? n.children[1] : n.children[0];
                continue;
            } else {
                crossing = (plane.dist - plane.normal.x * x - plane.normal.y * y) / plane.normal.z;
                upper = plane.normal.z > 0 ? 0 : 1;
            }
            if (crossing <= low) {
                node = n.children[upper];
            } else if (crossing >= high) {
                node = n.children[upper ^ 1];
            } else {
                OpenRuns(tree, n.children[upper], x, y, crossing, high, runs);
                OpenRuns(tree, n.children[upper ^ 1], x, y, low, crossing, runs);
                return;
            }
        }
        if (node == ContentsSolid) return;
        if (!runs.empty() && runs.back().low == high) {
            runs.back().low = low;
        } else {
            runs.push_back({low, high});
        }
    }

    // Removes from the runs what a brush entity's hull fills in the column.
    void CutBrush(const Brush &brush, int hull, float x, float y, std::vector<Span> &runs) const {
        const vec3_t &o = brush.origin;
        std::vector<Span> open;
        const int head = map_.models[static_cast<std::size_t>(brush.model)].headnode[hull];
        OpenRuns(map_.clipnodes, head, x - o.x, y - o.y, bottom_ - o.z, top_ - o.z, open);
        // What is solid in the brush: the gaps between its open runs.
        std::vector<Span> solid;
        float above = top_;
        for (const Span &r : open) {
            if (r.high + o.z < above) solid.push_back({r.high + o.z, above});
            above = r.low + o.z;
        }
        if (bottom_ < above) solid.push_back({bottom_, above});
        std::vector<Span> cut;
        for (const Span &r : runs) {
            std::vector<Span> pieces{r};
            for (const Span &s : solid) {
                std::vector<Span> next;
                for (const Span &p : pieces) {
                    if (s.high <= p.low || s.low >= p.high) {
                        next.push_back(p);
                        continue;
                    }
                    if (s.high < p.high) next.push_back({s.high, p.high});
                    if (s.low > p.low) next.push_back({p.low, s.low});
                }
                pieces = std::move(next);
            }
            cut.insert(cut.end(), pieces.begin(), pieces.end());
        }
        runs = std::move(cut);
    }

    void PlacesInColumn(float x, float y, bool ducking) {
        const int hull = HullOf(ducking);
        std::vector<Span> runs;
        OpenRuns(map_.clipnodes, map_.models[0].headnode[hull], x, y, bottom_, top_, runs);
        for (const Brush &brush : solids_) {
            if (x < brush.mins.x - 17 || x > brush.maxs.x + 17 || y < brush.mins.y - 17 || y > brush.maxs.y + 17) continue;
            CutBrush(brush, hull, x, y, runs);
        }
        for (const Span &run : runs) {
            if (run.low <= bottom_ || run.high - run.low < 1.0f / 16) continue;
            // From within the run straight down: where the engine's trace stops is where the
            // origin rests.
            const float start = run.high - std::min(0.5f, (run.high - run.low) * 0.5f);
            const Move down = Trace(hull, {x, y, start}, {x, y, run.low - 1.0f});
            if (!(down.fraction < 1.0f) || down.startSolid || down.normal.z < MinFloorNormal) continue;
            places_.push_back({down.end, ducking});
        }
    }

    void FindPlaces() {
        for (int j = 0; j < columnsY_; ++j) {
            for (int i = 0; i < columnsX_; ++i) {
                columnFirst_.push_back(static_cast<int>(places_.size()));
                PlacesInColumn(ColumnX(i), ColumnY(j), false);
                PlacesInColumn(ColumnX(i), ColumnY(j), true);
            }
        }
        columnFirst_.push_back(static_cast<int>(places_.size()));
        reached_.assign(places_.size(), 0);
        for (TeleportTrigger &teleport : teleports_) teleport.anchor = AddAnchor(Fall(teleport.landing, false), false);
    }

    int AddAnchor(const vec3_t &origin, bool ducking) {
        places_.push_back({origin, ducking});
        reached_.push_back(0);
        return static_cast<int>(places_.size()) - 1;
    }

    void Enter(int place) {
        if (place < 0 || reached_[static_cast<std::size_t>(place)]) return;
        reached_[static_cast<std::size_t>(place)] = 1;
        order_.push_back(place);
        queue_.push_back(place);
    }

    int Column(int i, int j) const {
        return i < 0 || j < 0 || i >= columnsX_ || j >= columnsY_ ? -1 : j * columnsX_ + i;
    }

    // The place of the column that a box landing at `at` rests on, or -1.
    int PlaceAt(int column, bool ducking, const vec3_t &at) const {
        for (int p = columnFirst_[static_cast<std::size_t>(column)]; p < columnFirst_[static_cast<std::size_t>(column) + 1]; ++p) {
            const ReachPlace &place = places_[static_cast<std::size_t>(p)];
            if (place.ducking == ducking && std::fabs(place.origin.z - at.z) < LandTolerance) return p;
        }
        return -1;
    }

    // Whether the column holds a place not reached yet, of that hull, at most `highest` up.
    bool Unreached(int column, bool ducking, float highest) const {
        for (int p = columnFirst_[static_cast<std::size_t>(column)]; p < columnFirst_[static_cast<std::size_t>(column) + 1]; ++p) {
            const ReachPlace &place = places_[static_cast<std::size_t>(p)];
            if (!reached_[static_cast<std::size_t>(p)] && place.ducking == ducking && place.origin.z <= highest) return true;
        }
        return false;
    }

    // From p straight across to the column's line, then down: the place landed on, or -1.
    int Across(const vec3_t &p, int column, bool ducking) {
        const vec3_t to{ColumnX(column % columnsX_), ColumnY(column / columnsX_), p.z};
        const int hull = HullOf(ducking);
        const Move across = Trace(hull, p, to);
        if (across.fraction < 1.0f || across.startSolid) return -1;
        const Move down = Trace(hull, to, {to.x, to.y, bottom_});
        if (!(down.fraction < 1.0f) || down.startSolid) return -1;
        return PlaceAt(column, ducking, down.end);
    }

    // Up by `height` (less where something is above), then across and down.
    vec3_t Rise(const vec3_t &a, bool ducking, float height) const {
        if (height <= 0.0f) return a;
        return Trace(HullOf(ducking), a, {a.x, a.y, a.z + height}).end;
    }

    void TryColumn(const ReachPlace &from, int column) {
        if (column < 0) return;
        const vec3_t &a = from.origin;
        const bool ducking = from.ducking;
        // Walking on the level, stepping up, jumping: each only while it could still find a
        // place nobody has reached yet.
        const float heights[] = {0.0f, StepHeight, JumpHeight};
        float lastTop = -1e30f;
        for (const float height : heights) {
            if (!Unreached(column, ducking, a.z + height + LandTolerance)) continue;
            const vec3_t top = Rise(a, ducking, height);
            if (top.z == lastTop) continue;  // held down by a ceiling: the same move again
            lastTop = top.z;
            Enter(Across(top, column, ducking));
        }
        // Ducking in the jump: the feet come up by the difference of the boxes.
        if (!ducking && Unreached(column, true, a.z + JumpHeight + LandTolerance)) {
            Enter(Across(Rise(a, false, JumpHeight), column, true));
        }
    }

    // On a ladder or in water: up to any height below `highest`, then across.
    void Climb(const ReachPlace &from, int column, float highest) {
        if (column < 0 || !Unreached(column, from.ducking, highest + LandTolerance)) return;
        const vec3_t top = Rise(from.origin, from.ducking, highest - from.origin.z);
        for (float z = from.origin.z;; z += ClimbStep) {
            const float at = std::min(z, top.z);
            Enter(Across({from.origin.x, from.origin.y, at}, column, from.ducking));
            if (at >= top.z) break;
        }
    }

    bool Touches(const ReachPlace &place, const Brush &brush) const {
        const vec3_t &o = place.origin;
        const float half = HalfHeight(place.ducking);
        return o.x + 17 >= brush.mins.x && o.x - 17 <= brush.maxs.x && o.y + 17 >= brush.mins.y &&
               o.y - 17 <= brush.maxs.y && o.z + half + 1 >= brush.mins.z && o.z - half - 1 <= brush.maxs.z;
    }

    bool InWater(const vec3_t &p) const {
        const int contents = ModelPointContents(map_, 0, HullPoint, p);
        return contents <= -3 && contents >= -5;
    }

    void Expand(int index) {
        const ReachPlace from = places_[static_cast<std::size_t>(index)];
        const vec3_t &a = from.origin;
        const float fi = (a.x - x0_) / grid_ - 0.5f, fj = (a.y - y0_) / grid_ - 0.5f;
        const int ci = static_cast<int>(std::lround(fi)), cj = static_cast<int>(std::lround(fj));
        const bool onGrid = index < columnFirst_.back();
        std::vector<int> next;
        if (onGrid) {
            const int self = Column(ci, cj);
            // Ducking and standing up where he is.
            const float floor = a.z - HalfHeight(from.ducking);
            const vec3_t other{a.x, a.y, floor + HalfHeight(!from.ducking)};
            Enter(PlaceAt(self, !from.ducking, other));
            next = {Column(ci + 1, cj), Column(ci - 1, cj), Column(ci, cj + 1), Column(ci, cj - 1)};
        } else {
            // Off the grid: the four columns around him.
            const int i0 = static_cast<int>(std::floor(fi)), j0 = static_cast<int>(std::floor(fj));
            next = {Column(i0, j0), Column(i0 + 1, j0), Column(i0, j0 + 1), Column(i0 + 1, j0 + 1)};
        }
        for (const int column : next) TryColumn(from, column);

        for (const Brush &ladder : ladders_) {
            if (!Touches(from, ladder)) continue;
            const float highest = ladder.maxs.z + HalfHeight(from.ducking) + StepHeight;
            for (const int column : next) Climb(from, column, highest);
        }
        if (InWater(a)) {
            float surface = a.z;
            while (surface < top_ && InWater({a.x, a.y, surface + 4.0f})) surface += 4.0f;
            // At the surface a swimmer hops out over an edge as high as a jump.
            for (const int column : next) Climb(from, column, surface + JumpHeight);
        }
        for (const TeleportTrigger &teleport : teleports_) {
            if (Touches(from, teleport.brush)) Enter(teleport.anchor);
        }
    }
};

}  // namespace

ReachResult FindReachablePlaces(const BspMap &map, float grid, const std::vector<vec3_t> &spawnOrigins) {
    Reach reach(map, grid);
    return reach.Run(spawnOrigins);
}
