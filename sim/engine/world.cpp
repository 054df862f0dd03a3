// The world as ReHLDS world.cpp makes it: traces combined over the map and its entities, point
// contents, where a player fits, and where a brush entity lies.

#include "sim/engine/sim_engine.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "sim/map/bsp_trace.h"

namespace {

// The boxes of the engines' hulls (gHullMins, gHullMaxs): a hull trace moves this box.
constexpr vec3_t HullMins[HullCount] = {{0, 0, 0}, {-16, -16, -36}, {-32, -32, -32}, {-16, -16, -18}};
constexpr vec3_t HullMaxs[HullCount] = {{0, 0, 0}, {16, 16, 36}, {32, 32, 32}, {16, 16, 18}};

bool Passes(const edict_t *entity, const edict_t *skip) {
    if (!skip) return false;
    return entity == skip || entity->v.owner == skip || skip->v.owner == entity;
}

// Traces meet neither passable entities nor triggers (the engines keep triggers on lists of their
// own), nor the monster clips that only monsters' own moves meet.
bool Traceable(const edict_t *entity, const edict_t *skip) {
    const int solid = entity->v.solid;
    return !entity->free && solid != SolidNot && solid != SolidTrigger && !(entity->v.flags & FL_MONSTERCLIP) &&
           !Passes(entity, skip);
}

vec3_t Plus(const vec3_t &a, const vec3_t &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
vec3_t Minus(const vec3_t &a, const vec3_t &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const vec3_t &a, const vec3_t &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A box as a moving box of the hull meets it: grown by the hull's box, so the mover is a point.
Box Grown(const vec3_t &mins, const vec3_t &maxs, int hull) {
    return {Minus(mins, HullMaxs[hull]), Minus(maxs, HullMins[hull])};
}

bool Rotated(const entvars_t &v) { return v.angles.x != 0 || v.angles.y != 0 || v.angles.z != 0; }

// Where a brush entity lies, as the game's SetObjectCollisionBox puts it for the engine: a turned
// solid one anywhere within a cube about its origin whose half size is the largest single
// component of its bounds. (The game's unit more all round is the `apart` test's slack.)
Box BrushBounds(const entvars_t &v) {
    if (v.solid != SolidBsp || !Rotated(v)) return {Plus(v.origin, v.mins), Plus(v.origin, v.maxs)};
    const float half = std::max({std::fabs(v.mins.x), std::fabs(v.maxs.x), std::fabs(v.mins.y), std::fabs(v.maxs.y),
                                 std::fabs(v.mins.z), std::fabs(v.maxs.z)});
    return {Plus(v.origin, {-half, -half, -half}), Plus(v.origin, {half, half, half})};
}

// Traces that ignore monsters still meet what is solid as a brush, and a func_pushable
// (SV_ClipToLinks skips no MOVETYPE_PUSHSTEP entity).
bool IgnoredAsMonster(const entvars_t &v, int noMonsters) {
    return (noMonsters & 0xFF) == 1 && v.solid != SolidBsp && v.movetype != MovetypePushStep;
}

// A point of the world in a brush entity's own space: minus its origin, then turned by its angles.
struct EntitySpace {
    explicit EntitySpace(const entvars_t &v) : origin(v.origin), rotated(Rotated(v)) {
        if (rotated) AngleVectors(&v.angles.x, forward, right, up);
    }
    vec3_t Into(const vec3_t &p) const {
        const vec3_t local = Minus(p, origin);
        return rotated ? vec3_t{Dot(forward, local), -Dot(right, local), Dot(up, local)} : local;
    }
    // A normal back to world space, by the transposed turn.
    vec3_t NormalOut(const vec3_t &n) const {
        if (!rotated) return n;
        return {Dot({forward.x, -right.x, up.x}, n), Dot({forward.y, -right.y, up.y}, n), Dot({forward.z, -right.z, up.z}, n)};
    }
    vec3_t origin;
    bool rotated;
    vec3_t forward{}, right{}, up{};
};

bool Inside(const vec3_t &p, const Box &box) {
    return p.x > box.mins.x && p.x < box.maxs.x && p.y > box.mins.y && p.y < box.maxs.y && p.z > box.mins.z &&
           p.z < box.maxs.z;
}

}  // namespace

TraceResult SimEngine::TraceBoxes(const vec3_t &start, const vec3_t &end, int noMonsters, int hull, const edict_t *skip) {
    std::optional<BoxHit> nearest;
    edict_t *hitEntity = nullptr;
    auto consider = [&](const Box &box, edict_t *entity) {
        std::optional<BoxHit> hit = LineEntersBox(start, end, box);
        if (hit && (!nearest || hit->fraction < nearest->fraction)) {
            nearest = hit;
            hitEntity = entity;
        }
    };
    for (const Box &wall : walls) consider(Grown(wall.mins, wall.maxs, hull), Edict(0));
    for (int number = 1; number <= highestInUse_; ++number) {
        edict_t *entity = Edict(number);
        const entvars_t &v = entity->v;
        if (!Traceable(entity, skip)) continue;
        if (IgnoredAsMonster(v, noMonsters)) continue;
        if (v.mins.x == v.maxs.x && v.mins.y == v.maxs.y && v.mins.z == v.maxs.z) continue;
        consider(Grown(Plus(v.origin, v.mins), Plus(v.origin, v.maxs), hull), entity);
    }

    TraceResult result{};
    if (!nearest) {
        result.flFraction = 1.0f;
        result.vecEndPos = end;
        result.fInOpen = 1;
        return result;
    }
    if (nearest->fraction < 0.0) {
        // Started inside a solid.
        result.fAllSolid = 1;
        result.fStartSolid = 1;
        result.flFraction = 0.0f;
        result.vecEndPos = start;
        result.pHit = hitEntity;
        return result;
    }
    result.flFraction = static_cast<float>(nearest->fraction);
    result.vecEndPos = PointOnFace(start, end, *nearest);
    float *normal = &result.vecPlaneNormal.x;
    normal[nearest->axis] = nearest->normal;
    result.flPlaneDist = nearest->normal * nearest->plane;
    result.pHit = hitEntity;
    result.fInOpen = 1;
    return result;
}

namespace {

// The engine's trace_t of one model as pfnTraceLine hands it out, the end point computed again in
// world space from the world start and end.
TraceResult FromHull(const HullTrace &hull, const vec3_t &start, const vec3_t &end, edict_t *entity) {
    TraceResult result{};
    result.fAllSolid = hull.allSolid;
    result.fStartSolid = hull.startSolid;
    result.fInOpen = hull.inOpen;
    result.fInWater = hull.inWater;
    result.flFraction = hull.fraction;
    const float f = hull.fraction;
    result.vecEndPos = f != 1.0f ? vec3_t{start.x + f * (end.x - start.x), start.y + f * (end.y - start.y),
                                          start.z + f * (end.z - start.z)}
                                 : end;
    result.vecPlaneNormal = hull.normal;
    result.flPlaneDist = hull.planeDist;
    if (f < 1.0f || hull.startSolid) result.pHit = entity;
    return result;
}

}  // namespace

TraceResult SimEngine::TraceLine(const vec3_t &start, const vec3_t &end, int noMonsters, const edict_t *skip) {
    return Trace(start, end, noMonsters, HullPoint, skip);
}

TraceResult SimEngine::TraceHull(const vec3_t &start, const vec3_t &end, int noMonsters, int hull, const edict_t *skip) {
    return Trace(start, end, noMonsters, hull >= 0 && hull < HullCount ? hull : HullPoint, skip);
}

TraceResult SimEngine::Trace(const vec3_t &start, const vec3_t &end, int noMonsters, int hull, const edict_t *skip) {
    if (!compiledMap) return TraceBoxes(start, end, noMonsters, hull, skip);
    const BspMap &map = *compiledMap;

    // The world first, over the whole segment; a trace that cannot leave its start meets nothing
    // else.
    TraceResult result = FromHull(TraceModel(map, 0, hull, start, end), start, end, Edict(0));
    if (result.flFraction == 0.0f) return result;
    // Then each entity, as SV_ClipToLinks takes them, only as far as the world let the trace go:
    // one that started in solid, or is nearer, wins. Its fraction is of that shorter segment.
    const float worldFraction = result.flFraction;
    const vec3_t stop = result.vecEndPos;
    result.flFraction = 1.0f;
    auto take = [&result](const TraceResult &candidate) {
        if (!candidate.fAllSolid && !candidate.fStartSolid && !(candidate.flFraction < result.flFraction)) return;
        const bool startSolid = result.fStartSolid;
        result = candidate;
        if (startSolid) result.fStartSolid = 1;
    };

    // The box the segment sweeps, one unit larger all round, as SV_MoveBounds makes it.
    const vec3_t sweptMins = Plus({std::min(start.x, stop.x) - 1, std::min(start.y, stop.y) - 1, std::min(start.z, stop.z) - 1},
                                  HullMins[hull]);
    const vec3_t sweptMaxs = Plus({std::max(start.x, stop.x) + 1, std::max(start.y, stop.y) + 1, std::max(start.z, stop.z) + 1},
                                  HullMaxs[hull]);
    auto apart = [&](const Box &box) {
        return sweptMins.x > box.maxs.x + 1 || sweptMins.y > box.maxs.y + 1 || sweptMins.z > box.maxs.z + 1 ||
               sweptMaxs.x < box.mins.x - 1 || sweptMaxs.y < box.mins.y - 1 || sweptMaxs.z < box.mins.z - 1;
    };
    // Boxes added to a compiled map belong to the world.
    for (const Box &wall : walls) {
        if (result.fAllSolid) break;
        if (apart(wall)) continue;
        const Box grown = Grown(wall.mins, wall.maxs, hull);
        take(FromHull(TraceBox(grown.mins, grown.maxs, start, stop), start, stop, Edict(0)));
    }
    for (int number = 1; number <= highestInUse_ && !result.fAllSolid; ++number) {
        edict_t *entity = Edict(number);
        const entvars_t &v = entity->v;
        if (!Traceable(entity, skip)) continue;
        if (IgnoredAsMonster(v, noMonsters)) continue;
        const int model = brushModels_[static_cast<std::size_t>(number)];
        if (v.solid == SolidBsp && model >= 0) {
            if (apart(BrushBounds(v))) continue;
            const EntitySpace space(v);
            HullTrace traced = TraceModel(map, model, hull, space.Into(start), space.Into(stop));
            if (traced.fraction != 1.0f) traced.normal = space.NormalOut(traced.normal);
            take(FromHull(traced, start, stop, entity));
            continue;
        }
        // Anything else with a size is a box about its origin (players, monsters, a func_pushable).
        if (v.mins.x == v.maxs.x && v.mins.y == v.maxs.y && v.mins.z == v.maxs.z) continue;
        if (apart({Plus(v.origin, v.mins), Plus(v.origin, v.maxs)})) continue;
        const Box grown = Grown(v.mins, v.maxs, hull);
        take(FromHull(TraceBox(grown.mins, grown.maxs, Minus(start, v.origin), Minus(stop, v.origin)), start, stop, entity));
    }
    result.flFraction = worldFraction * result.flFraction;
    return result;
}

bool SimEngine::PlayerFits(const vec3_t &origin, bool ducking) {
    const int hull = ducking ? HullDucking : HullStanding;
    for (const Box &wall : walls) {
        if (Inside(origin, Grown(wall.mins, wall.maxs, hull))) return false;
    }
    if (!compiledMap) return true;
    const BspMap &map = *compiledMap;
    if (ModelPointContents(map, 0, hull, origin) == ContentsSolid) return false;
    for (int number = 1; number <= highestInUse_; ++number) {
        const edict_t *entity = Edict(number);
        const entvars_t &v = entity->v;
        const int model = brushModels_[static_cast<std::size_t>(number)];
        if (model < 0 || !Traceable(entity, nullptr)) continue;
        if (v.solid == SolidBsp) {
            const Box bounds = BrushBounds(v);
            if (!Inside(origin, Grown(bounds.mins, bounds.maxs, hull))) continue;
            if (ModelPointContents(map, model, hull, EntitySpace(v).Into(origin)) == ContentsSolid) return false;
        } else if (Inside(origin, Grown(Plus(v.origin, v.mins), Plus(v.origin, v.maxs), hull))) {
            return false;  // a func_pushable's box
        }
    }
    return true;
}

int SimEngine::PointContents(const vec3_t &point) {
    for (const Box &wall : walls) {
        if (Inside(point, wall)) return ContentsSolid;
    }
    if (!compiledMap) return ContentsEmpty;
    const BspMap &map = *compiledMap;
    int contents = ModelPointContents(map, 0, HullPoint, point);
    if (contents <= ContentsCurrent0 && contents >= ContentsCurrentDown) contents = ContentsWater;
    if (contents == ContentsSolid) return contents;
    // SV_LinkContents: the brush entities that nothing meets and that the engine linked for their
    // contents (a skin below -1), hull 0 of the model moved by the origin and never turned.
    for (int number = 1; number <= highestInUse_; ++number) {
        const edict_t *entity = Edict(number);
        const entvars_t &v = entity->v;
        const int model = brushModels_[static_cast<std::size_t>(number)];
        if (model < 0 || entity->free || v.solid != SolidNot || v.skin >= -1) continue;
        const Box bounds{Plus(v.origin, v.mins), Plus(v.origin, v.maxs)};
        if (point.x < bounds.mins.x - 1 || point.y < bounds.mins.y - 1 || point.z < bounds.mins.z - 1 ||
            point.x > bounds.maxs.x + 1 || point.y > bounds.maxs.y + 1 || point.z > bounds.maxs.z + 1) {
            continue;
        }
        if (ModelPointContents(map, model, HullPoint, Minus(point, v.origin)) != ContentsEmpty) return v.skin;
    }
    return contents;
}
