// The places players reach on a compiled map, found with the engines' hull traces.
#include "map_reach.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <string>

#include "sim/map/bsp_trace.h"
#include "sim/game/map_entities.h"
#include "sim/engine/sim_engine.h"
#include "sim/game/player_movement.h"

namespace {

constexpr float ClimbStep = 16.0f;    // heights tried on a ladder or in water
constexpr float LandTolerance = 0.5f;  // a landing this close to a place is that place

int HullOf(bool ducking) { return ducking ? HullDucking : HullStanding; }
float HalfHeight(bool ducking) { return ducking ? DuckingHalfHeight : StandingHalfHeight; }

// Doors open when a player walks into them, so they do not keep him out.
bool IsDoor(const std::string &className) {
    return className == "func_door" || className == "func_door_rotating" || className == "momentary_door";
}

struct Brush {
    int model;
    vec3_t origin;
    vec3_t mins, maxs;  // in the world
    bool turned;        // by its angles: the columns leave it to the engine's fit test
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
    Reach(SimEngine &engine, const edict_t *mover, float grid)
        : engine_(engine), map_(*engine.compiledMap), grid_(grid), mover_(mover) {
        const BspModel &world = map_.models[0];
        x0_ = world.mins.x;
        y0_ = world.mins.y;
        top_ = world.maxs.z + 64.0f;
        bottom_ = world.mins.z - 64.0f;
        for (; x0_ + grid * (static_cast<float>(columnsX_) + 0.5f) < world.maxs.x; ++columnsX_) {}
        for (; y0_ + grid * (static_cast<float>(columnsY_) + 0.5f) < world.maxs.y; ++columnsY_) {}
        for (int number = engine.MaxPlayers() + 1; number < engine.EntitiesInUse(); ++number) {
            edict_t *entity = engine.Edict(number);
            const int model = engine.BrushModelOf(entity);
            if (entity->free || model <= 0) continue;
            entvars_t &v = entity->v;
            const std::string className = engine.String(v.classname);
            const vec3_t &o = v.origin;
            const Brush brush{model, o, {o.x + v.mins.x, o.y + v.mins.y, o.z + v.mins.z},
                              {o.x + v.maxs.x, o.y + v.maxs.y, o.z + v.maxs.z},
                              v.angles.x != 0 || v.angles.y != 0 || v.angles.z != 0};
            if (v.solid == SolidBsp && IsDoor(className)) {
                opened_.push_back({entity, v.solid});
                v.solid = SolidNot;
            } else if (v.solid == SolidBsp) {
                solids_.push_back(brush);
            }
            if (className == "func_ladder") ladders_.push_back(brush);
            if (className == "trigger_teleport") Teleport(v, brush);
        }
    }

    ~Reach() {
        for (const auto &[entity, solid] : opened_) entity->v.solid = solid;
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
    SimEngine &engine_;
    const BspMap &map_;
    float grid_;
    const edict_t *mover_;  // the player the traces pass through
    std::vector<std::pair<edict_t *, int>> opened_;  // doors made passable, and their solid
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

    void Teleport(const entvars_t &trigger, const Brush &brush) {
        const std::string target = engine_.String(trigger.target);
        if (target.empty()) return;
        for (int number = engine_.MaxPlayers() + 1; number < engine_.EntitiesInUse(); ++number) {
            const edict_t *entity = engine_.Edict(number);
            if (entity->free || target != engine_.String(entity->v.targetname)) continue;
            // The game puts the player's feet on the target and one unit up.
            const vec3_t &o = entity->v.origin;
            teleports_.push_back({brush, {o.x, o.y, o.z + StandingHalfHeight + 1.0f}});
            return;
        }
    }

    // The move from a to b of a player's box, through the world and the brush entities that
    // stop players, as the engines combine them.
    Move Trace(int hull, const vec3_t &a, const vec3_t &b) const {
        const TraceResult t = engine_.TraceHull(a, b, 1, hull, mover_);
        return {t.flFraction, t.vecEndPos, t.vecPlaneNormal, t.fStartSolid != 0 || t.fAllSolid != 0};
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
            if (brush.turned) continue;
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
            if (!engine_.PlayerFits(down.end, ducking)) continue;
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

    // The world's water and a func_water's, as the engine's point contents give them.
    bool InWater(const vec3_t &p) const {
        const int contents = engine_.PointContents(p);
        return contents <= ContentsWater && contents >= ContentsLava;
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

ReachResult FindReachablePlaces(SimEngine &engine, const edict_t *mover, float grid,
                                const std::vector<vec3_t> &spawnOrigins) {
    Reach reach(engine, mover, grid);
    return reach.Run(spawnOrigins);
}
