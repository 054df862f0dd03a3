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
constexpr float TraceGap = 1.0f / 32;  // the engines' traces stop this far short (DIST_EPSILON)
constexpr float LongJumpRange = 1024.0f;  // how far along a long jump's arc the flood looks
constexpr int MaxPathCorners = 64;        // a train's path followed this far, loops cut

constexpr int SF_TRIGGER_NOCLIENTS = 2;  // a trigger_teleport that leaves players alone
constexpr int SF_DOOR_PASSABLE = 8;      // doors' and trains' spawnflag: nothing stands on them

// The layers of the flood: how a player got to a place.
constexpr int Plain = 1;     // without the long-jump module
constexpr int LongJump = 2;  // with it

int HullOf(bool ducking) { return ducking ? HullDucking : HullStanding; }
float HalfHeight(bool ducking) { return ducking ? DuckingHalfHeight : StandingHalfHeight; }

// Doors open when a player walks into them, so they do not keep him out.
bool IsDoor(const std::string &className) {
    return className == "func_door" || className == "func_door_rotating" || className == "momentary_door";
}

// The direction an entity's angles face, as the game's MakeVectors gives it.
vec3_t Forward(const vec3_t &angles) {
    constexpr float Radians = 3.14159265358979f / 180.0f;
    const float pitch = angles.x * Radians, yaw = angles.y * Radians;
    return {std::cos(pitch) * std::cos(yaw), std::cos(pitch) * std::sin(yaw), -std::sin(pitch)};
}

float KeyNumber(const BspEntity &block, const char *key) {
    return static_cast<float>(std::atof(BspMap::Value(block, key).c_str()));
}

// Whether boxes a and b overlap once each is grown by one unit, as the engine grows entities'
// bounds for touching.
bool BoxesTouch(const vec3_t &amins, const vec3_t &amaxs, const vec3_t &bmins, const vec3_t &bmaxs) {
    return amins.x - 2 <= bmaxs.x && amaxs.x + 2 >= bmins.x && amins.y - 2 <= bmaxs.y && amaxs.y + 2 >= bmins.y &&
           amins.z - 2 <= bmaxs.z && amaxs.z + 2 >= bmins.z;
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
        // The map's block of each brush model, for the keys the engine does not keep.
        std::vector<int> blockOfModel(map_.models.size(), -1);
        for (std::size_t b = 0; b < map_.entities.size(); ++b) {
            const int model = map_.entities[b].model;
            if (model > 0 && static_cast<std::size_t>(model) < blockOfModel.size()) {
                blockOfModel[static_cast<std::size_t>(model)] = static_cast<int>(b);
            }
        }
        for (int number = engine.MaxPlayers() + 1; number < engine.EntitiesInUse(); ++number) {
            edict_t *entity = engine.Edict(number);
            if (entity->free) continue;
            entvars_t &v = entity->v;
            const std::string className = engine.String(v.classname);
            if (className == "item_longjump") LongJumpItem(v.origin);
            const int model = engine.BrushModelOf(entity);
            if (model <= 0) continue;
            const int block = blockOfModel[static_cast<std::size_t>(model)];
            const BspEntity *keys = block >= 0 ? &map_.entities[static_cast<std::size_t>(block)] : nullptr;
            const vec3_t &o = v.origin;
            const Brush brush{model, o, {o.x + v.mins.x, o.y + v.mins.y, o.z + v.mins.z},
                              {o.x + v.maxs.x, o.y + v.maxs.y, o.z + v.maxs.z},
                              v.angles.x != 0 || v.angles.y != 0 || v.angles.z != 0};
            // A lift stands at every one of its stops, so the flood does not meet it where the
            // engine holds it.
            const bool lift = v.solid == SolidBsp && keys && Lift(className, *keys, model);
            if (v.solid == SolidBsp && (lift || IsDoor(className))) {
                opened_.push_back({entity, v.solid});
                v.solid = SolidNot;
            } else if (v.solid == SolidBsp) {
                solids_.push_back(brush);
            }
            if (className == "func_ladder") ladders_.push_back(brush);
            if (className == "trigger_teleport" && TakesPlayers(v, keys)) Teleport(v, brush);
        }
    }

    ~Reach() {
        for (const auto &[entity, solid] : opened_) entity->v.solid = solid;
    }

    ReachResult Run(const std::vector<vec3_t> &spawnOrigins) {
        FindPlaces();
        ReachResult result;
        result.openPlaces = columnFirst_.back();
        layer_ = Plain;
        for (const vec3_t &o : spawnOrigins) {
            const vec3_t start{o.x, o.y, o.z + 1.0f};
            const vec3_t rest = Fall(start, false);
            result.landings.push_back(rest);
            Enter(AddAnchor(rest, false));
        }
        // Every way without the module first: then a long jump is tried only where it could find
        // a place that no other way reaches.
        for (;;) {
            std::deque<int> &queue = !plainQueue_.empty() ? plainQueue_ : longJumpQueue_;
            if (queue.empty()) break;
            layer_ = &queue == &plainQueue_ ? Plain : LongJump;
            const int place = queue.front();
            queue.pop_front();
            Expand(place);
        }
        for (std::size_t i = 0; i < order_.size(); ++i) {
            result.places.push_back(places_[static_cast<std::size_t>(order_[i])]);
        }
        long gridReached = 0;
        for (std::size_t i = 0; i < static_cast<std::size_t>(result.openPlaces); ++i) gridReached += reached_[i] != 0;
        result.unreachable = result.openPlaces - gridReached;
        return result;
    }

private:
    SimEngine &engine_;
    const BspMap &map_;
    float grid_;
    const edict_t *mover_;  // the player the traces pass through
    std::vector<std::pair<edict_t *, int>> opened_;  // doors and lifts made passable, and their solid
    float x0_, y0_, top_, bottom_;
    int columnsX_ = 0, columnsY_ = 0;
    std::vector<Brush> solids_, ladders_;
    struct TeleportTrigger {
        Brush brush;
        vec3_t landing;
        int anchor = -1;
    };
    std::vector<TeleportTrigger> teleports_;
    // A brush entity that carries players standing on it between its stops.
    struct Carrier {
        int model;
        std::vector<vec3_t> stops;  // the entity's origin at each
        std::vector<int> places;    // on it, at every stop
        int layers = 0;             // of the flood that have reached it
    };
    std::vector<Carrier> lifts_;
    struct Item {
        vec3_t mins, maxs;
    };
    std::vector<Item> longJumps_;
    std::vector<ReachPlace> places_;      // the grid's, column by column, then the anchors
    std::vector<int> columnFirst_;        // per column, its first place; one more for the end
    std::vector<int> placeColumn_;        // per place, the column it stands in line with, or -1
    std::vector<int> placeLift_;          // per place, the lift it stands on, or -1
    std::vector<std::vector<int>> liftPlacesAt_;  // per column, the lifts' places (none without lifts)
    std::vector<char> reached_;           // per place, the layers that have reached it
    std::vector<int> order_;
    std::deque<int> plainQueue_, longJumpQueue_;  // places to expand, by the layer that reached them
    int layer_ = Plain;                           // of the place being expanded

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

    // The first block the game's FIND_ENTITY_BY_TARGETNAME finds by the name.
    const BspEntity *Named(const std::string &name) const {
        for (const BspEntity &block : map_.entities) {
            if (BspMap::Value(block, "targetname") == name) return &block;
        }
        return nullptr;
    }

    // Whether a trigger_teleport ever takes a player: not when flagged for no clients, nor when
    // its master can never be on. As UTIL_IsMasterTriggered: a master that names no entity, or one
    // that is no master, lets the trigger work; a multisource is on once every entity that targets
    // it has fired (players fire buttons and triggers), and its global state is on when it names
    // one, which only an env_global sets.
    bool TakesPlayers(const entvars_t &trigger, const BspEntity *keys) const {
        if (trigger.spawnflags & SF_TRIGGER_NOCLIENTS) return false;
        const std::string master = keys ? BspMap::Value(*keys, "master") : "";
        if (master.empty()) return true;
        const BspEntity *named = Named(master);
        if (!named || named->className != "multisource") return true;
        const std::string state = BspMap::Value(*named, "globalstate");
        if (state.empty()) return true;
        for (const BspEntity &block : map_.entities) {
            if (block.className == "env_global" && BspMap::Value(block, "globalstate") == state) return true;
        }
        return false;
    }

    // The stops of a brush entity that carries players, from its keys and its model as compiled.
    bool Lift(const std::string &className, const BspEntity &keys, int model) {
        const BspModel &m = map_.models[static_cast<std::size_t>(model)];
        const int head = m.headnode[HullStanding];
        if (head >= static_cast<int>(map_.clipnodes.size())) return false;
        const vec3_t size{m.maxs.x - m.mins.x, m.maxs.y - m.mins.y, m.maxs.z - m.mins.z};
        const vec3_t &o = keys.origin;
        Carrier lift{model, {}, {}};
        if (className == "func_plat" || className == "func_platrot") {
            // CFuncPlat::Setup: the top as compiled, the bottom `height` below it (without one,
            // its height less 8).
            const float height = KeyNumber(keys, "height");
            lift.stops = {o, {o.x, o.y, o.z - (height != 0 ? height : size.z - 8)}};
        } else if (className == "func_door") {
            // CBaseDoor::Spawn: closed as compiled, open along its direction by its size less 2
            // and its lip; a door that moves up or down carries who stands on it.
            const vec3_t dir = Forward(keys.angles);
            if (std::fabs(dir.z) < MinFloorNormal) return false;
            const float travel = std::fabs(dir.x * (size.x - 2)) + std::fabs(dir.y * (size.y - 2)) +
                                 std::fabs(dir.z * (size.z - 2)) - KeyNumber(keys, "lip");
            lift.stops = {o, {o.x + dir.x * travel, o.y + dir.y * travel, o.z + dir.z * travel}};
        } else if (className == "func_train") {
            // CFuncTrain: its centre goes to each path_corner in turn, from its target on.
            const vec3_t centre{(m.mins.x + m.maxs.x) / 2, (m.mins.y + m.maxs.y) / 2, (m.mins.z + m.maxs.z) / 2};
            std::string target = BspMap::Value(keys, "target");
            for (int k = 0; k < MaxPathCorners && !target.empty(); ++k) {
                const BspEntity *corner = Named(target);
                if (!corner) break;
                const vec3_t stop{corner->origin.x - centre.x, corner->origin.y - centre.y, corner->origin.z - centre.z};
                const auto same = [&stop](const vec3_t &s) { return s.x == stop.x && s.y == stop.y && s.z == stop.z; };
                if (std::any_of(lift.stops.begin(), lift.stops.end(), same)) break;  // round again
                lift.stops.push_back(stop);
                target = BspMap::Value(*corner, "target");
            }
        }
        if (lift.stops.size() < 2) return false;
        lifts_.push_back(std::move(lift));
        return true;
    }

    // An item_longjump where the game's DROP_TO_FLOOR leaves it: its box (-16 -16 0) to
    // (16 16 16) moved down up to 256 units by the engine's hull of its size (the ducking one, 18
    // below the box's centre line); one that finds no floor, or starts in a wall, is removed.
    void LongJumpItem(const vec3_t &o) {
        constexpr float Up = DuckingHalfHeight;  // from the item's origin to the hull's centre
        const TraceResult t = engine_.TraceHull({o.x, o.y, o.z + Up}, {o.x, o.y, o.z + Up - 256.0f}, 1, HullDucking, nullptr);
        if (t.fAllSolid || t.flFraction >= 1.0f) return;
        const vec3_t at{t.vecEndPos.x, t.vecEndPos.y, t.vecEndPos.z - Up};
        longJumps_.push_back({{at.x - 16, at.y - 16, at.z}, {at.x + 16, at.y + 16, at.z + 16}});
    }

    bool TouchesLongJump(const ReachPlace &place) const {
        const vec3_t &o = place.origin;
        const float half = HalfHeight(place.ducking);
        for (const Item &item : longJumps_) {
            if (BoxesTouch({o.x - 16, o.y - 16, o.z - half}, {o.x + 16, o.y + 16, o.z + half}, item.mins, item.maxs)) return true;
        }
        return false;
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
        placeLift_.assign(places_.size(), -1);
        placeColumn_.assign(places_.size(), -1);
        for (std::size_t column = 0; column + 1 < columnFirst_.size(); ++column) {
            for (int p = columnFirst_[column]; p < columnFirst_[column + 1]; ++p) placeColumn_[static_cast<std::size_t>(p)] = static_cast<int>(column);
        }
        for (TeleportTrigger &teleport : teleports_) teleport.anchor = AddAnchor(Fall(teleport.landing, false), false);
        PlaceLifts();
    }

    // A standing place over each column a lift's box rests on at each of its stops: the top of
    // its model's hull 1 there; the grid's own place where a floor of the map is level with it.
    void PlaceLifts() {
        if (lifts_.empty()) return;
        liftPlacesAt_.assign(static_cast<std::size_t>(columnsX_ * columnsY_), {});
        const auto first = [this](float low, float x0) { return std::max(0, static_cast<int>(std::ceil((low - x0) / grid_ - 0.5f))); };
        const auto last = [this](float high, float x0, int count) {
            return std::min(count - 1, static_cast<int>(std::floor((high - x0) / grid_ - 0.5f)));
        };
        for (std::size_t l = 0; l < lifts_.size(); ++l) {
            Carrier &lift = lifts_[l];
            const BspModel &m = map_.models[static_cast<std::size_t>(lift.model)];
            for (const vec3_t &s : lift.stops) {
                const int i1 = last(s.x + m.maxs.x + 16, x0_, columnsX_), j1 = last(s.y + m.maxs.y + 16, y0_, columnsY_);
                for (int j = first(s.y + m.mins.y - 16, y0_); j <= j1; ++j) {
                    for (int i = first(s.x + m.mins.x - 16, x0_); i <= i1; ++i) {
                        std::vector<Span> runs;
                        OpenRuns(map_.clipnodes, m.headnode[HullStanding], ColumnX(i) - s.x, ColumnY(j) - s.y, bottom_ - s.z,
                                 top_ - s.z, runs);
                        // Open above the lift and solid below that.
                        if (runs.empty() || runs.front().high < top_ - s.z || runs.front().low <= bottom_ - s.z) continue;
                        const vec3_t origin{ColumnX(i), ColumnY(j), runs.front().low + s.z + TraceGap};
                        if (ModelPointContents(map_, 0, HullStanding, origin) == ContentsSolid) continue;
                        const int column = Column(i, j);
                        int place = PlaceAt(column, false, origin);
                        if (place < 0) {
                            place = AddAnchor(origin, false);
                            placeColumn_[static_cast<std::size_t>(place)] = column;
                        }
                        placeLift_[static_cast<std::size_t>(place)] = static_cast<int>(l);
                        lift.places.push_back(place);
                        liftPlacesAt_[static_cast<std::size_t>(column)].push_back(place);
                    }
                }
            }
        }
    }

    int AddAnchor(const vec3_t &origin, bool ducking) {
        places_.push_back({origin, ducking});
        reached_.push_back(0);
        placeLift_.push_back(-1);
        placeColumn_.push_back(-1);
        return static_cast<int>(places_.size()) - 1;
    }

    // Whether the place is reached in the layer being expanded; one reached with the long-jump
    // module counts for both, as he can do with it all he can without.
    bool Reached(int place) const { return (reached_[static_cast<std::size_t>(place)] & (LongJump | layer_)) != 0; }

    void Enter(int place) {
        if (place < 0 || Reached(place)) return;
        char &reached = reached_[static_cast<std::size_t>(place)];
        if (!reached) order_.push_back(place);
        reached = static_cast<char>(reached | layer_);
        (layer_ == Plain ? plainQueue_ : longJumpQueue_).push_back(place);
        // On a lift: he rides it to every stop, and walks about on it there.
        const int lift = placeLift_[static_cast<std::size_t>(place)];
        if (lift < 0 || (lifts_[static_cast<std::size_t>(lift)].layers & layer_)) return;
        lifts_[static_cast<std::size_t>(lift)].layers |= layer_;
        for (const int on : lifts_[static_cast<std::size_t>(lift)].places) Enter(on);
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
            if (!Reached(p) && place.ducking == ducking && place.origin.z <= highest) return true;
        }
        return false;
    }

    // Whether the column holds a place that nobody has reached yet, by any way, of that hull, at
    // most `highest` up.
    bool Unvisited(int column, bool ducking, float highest) const {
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

    // Whether a player at `from` gets onto the lift's place `on`: up to its height by a step or
    // a jump (63 for the feet with a duck), or down onto it, and across to it clear of walls.
    bool Boards(const ReachPlace &from, const ReachPlace &on) {
        const float feet = from.origin.z - HalfHeight(from.ducking);
        const float rise = on.origin.z - StandingHalfHeight - feet;
        const float duckJump = JumpHeight + StandingHalfHeight - DuckingHalfHeight;
        if (rise > (from.ducking ? JumpHeight : duckJump) + LandTolerance) return false;
        const bool tucks = !from.ducking && rise > JumpHeight;  // ducks in the jump
        const float up = std::max(0.0f, std::min(rise, JumpHeight));
        const vec3_t top = Rise(from.origin, from.ducking, up);
        if (top.z < from.origin.z + up - LandTolerance) return false;  // a ceiling holds him down
        const Move across = Trace(HullOf(from.ducking || tucks), top, {on.origin.x, on.origin.y, top.z});
        return across.fraction >= 1.0f && !across.startSolid;
    }

    // The column whose line is nearest the point, or -1 off the grid.
    int NearestColumn(const vec3_t &p) const {
        return Column(static_cast<int>(std::lround((p.x - x0_) / grid_ - 0.5f)),
                      static_cast<int>(std::lround((p.y - y0_) / grid_ - 0.5f)));
    }

    // Long jumps from a standing place along the grid's eight directions: the ducked box's arc
    // (560 forward, up at sqrt(2 * 800 * 56), gravity 800), traced a column at a time. Air
    // control lets him end the leap over any column it passes, and it ends where it meets a wall
    // or a floor; from there he drops onto the column's place. Only along a direction that passes
    // over a place nobody has reached yet, low enough to land on: elsewhere walking takes the
    // module as far.
    void LongJumps(const ReachPlace &from) {
        const vec3_t &a = from.origin;
        const float up = std::sqrt(2.0f * Gravity * LongJumpHeight);
        const float apex = a.z + LongJumpHeight + LandTolerance;
        constexpr float D = 0.70710678f;
        constexpr float directions[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {D, D}, {D, -D}, {-D, D}, {-D, -D}};
        for (const auto &d : directions) {
            const float step = d[0] != 0 && d[1] != 0 ? grid_ * 1.41421356f : grid_;
            bool worth = false;
            for (int k = 2; !worth && static_cast<float>(k) * step <= LongJumpRange; ++k) {
                const float run = static_cast<float>(k) * step;
                const int column = NearestColumn({a.x + d[0] * run, a.y + d[1] * run, a.z});
                worth = column >= 0 && Unvisited(column, true, apex);
            }
            if (!worth) continue;
            vec3_t last = a;
            for (int k = 1; static_cast<float>(k) * step <= LongJumpRange; ++k) {
                const float run = static_cast<float>(k) * step, t = run / LongJumpSpeed;
                const vec3_t next{a.x + d[0] * run, a.y + d[1] * run, a.z + up * t - 0.5f * Gravity * t * t};
                const Move leg = Trace(HullDucking, last, next);
                if (leg.startSolid) break;
                const int column = NearestColumn(leg.end);
                if (column >= 0 && Unreached(column, true, top_)) Enter(Across(leg.end, column, true));
                if (leg.fraction < 1.0f || next.z < bottom_) break;
                last = next;
            }
        }
    }

    void Expand(int index) {
        const ReachPlace from = places_[static_cast<std::size_t>(index)];
        // Touching the long-jump module: from here on with it.
        if (layer_ == Plain && !longJumps_.empty() && TouchesLongJump(from)) {
            layer_ = LongJump;
            Enter(index);
            return;
        }
        const vec3_t &a = from.origin;
        const float fi = (a.x - x0_) / grid_ - 0.5f, fj = (a.y - y0_) / grid_ - 0.5f;
        const int self = placeColumn_[static_cast<std::size_t>(index)];
        std::vector<int> next;
        if (self >= 0) {
            const int ci = self % columnsX_, cj = self / columnsX_;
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
            for (float half = 2.0f; half >= 1.0f / 16; half *= 0.5f) {
                if (InWater({a.x, a.y, surface + half})) surface += half;
            }
            // Waist deep at the edge he jumps out: his origin rises this far over the surface.
            for (const int column : next) Climb(from, column, surface + WaterJumpRise);
        }
        for (const TeleportTrigger &teleport : teleports_) {
            if (Touches(from, teleport.brush)) Enter(teleport.anchor);
        }
        if (!liftPlacesAt_.empty()) {
            next.push_back(self);
            for (const int column : next) {
                if (column < 0) continue;
                for (const int on : liftPlacesAt_[static_cast<std::size_t>(column)]) {
                    const Carrier &lift = lifts_[static_cast<std::size_t>(placeLift_[static_cast<std::size_t>(on)])];
                    if ((lift.layers & (LongJump | layer_)) || !Boards(from, places_[static_cast<std::size_t>(on)])) continue;
                    Enter(on);
                }
            }
        }
        if (layer_ == LongJump && !from.ducking) LongJumps(from);
    }
};

}  // namespace

ReachResult FindReachablePlaces(SimEngine &engine, const edict_t *mover, float grid,
                                const std::vector<vec3_t> &spawnOrigins) {
    Reach reach(engine, mover, grid);
    return reach.Run(spawnOrigins);
}
