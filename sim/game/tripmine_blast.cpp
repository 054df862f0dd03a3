// The tripmine's blast, each step as the game takes it.
#include "sim/game/tripmine_blast.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sim/engine/sim_engine.h"
#include "sim/game/player_movement.h"
#include "sim/map/bsp_trace.h"

namespace {

vec3_t Plus(const vec3_t &a, const vec3_t &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
vec3_t Minus(const vec3_t &a, const vec3_t &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
vec3_t Scaled(const vec3_t &a, float s) { return {a.x * s, a.y * s, a.z * s}; }
// Vector::Length: the squares summed in float.
float Length(const vec3_t &a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

// A part of the player that a trace can stop on, about his origin, and what a hit on it multiplies
// the damage by.
struct Part {
    vec3_t mins, maxs;
    bool head;
};

// The hitboxes, standing and ducking. The model whose only hitbox is the player's box has that box.
// A real player model's hitboxes turn with the way he faces and move with his arms, so the lowest
// and the highest are taken over two sets that bound them, both from what a real server dealt:
// - the highest: his body as far out as his arms reach (met up to about 23 in front of his origin
//   at the same height), and his head, wherever the line meets it, times sk_player_head: from the
//   same height a line to a high body target does reach the head past the arms, and from straight
//   above the head's top was met at about 39;
// - the lowest: a compact body (the legs met as little as 6 to 8 in front of his origin from
//   below) with the head on it, whichever the line meets first.
// The head spans the eyes to 4 above the box's top, about 10 to either side of the origin.
constexpr Part StandingBox[] = {{{-16, -16, -36}, {16, 16, 36}, false}};
constexpr Part DuckingBox[] = {{{-16, -16, -18}, {16, 16, 18}, false}};
constexpr Part StandingReach[] = {{{-24, -24, -36}, {24, 24, 36}, false}, {{-10, -10, 28}, {10, 10, 40}, true}};
constexpr Part DuckingReach[] = {{{-24, -24, -18}, {24, 24, 18}, false}, {{-10, -10, 12}, {10, 10, 22}, true}};
constexpr Part StandingCompact[] = {{{-12, -12, -36}, {12, 12, 28}, false}, {{-10, -10, 28}, {10, 10, 40}, true}};
constexpr Part DuckingCompact[] = {{{-12, -12, -18}, {12, 12, 12}, false}, {{-10, -10, 12}, {10, 10, 22}, true}};

struct PartSet {
    const Part *parts;
    int count;
    bool firstMet;  // the first part the line meets deals the damage; otherwise the most any part deals
};

template <int N>
constexpr PartSet SetOf(const Part (&parts)[N], bool firstMet) {
    return {parts, N, firstMet};
}

// The sets for the highest and the lowest.
void PartsOf(const BlastVictim &victim, PartSet &highest, PartSet &lowest) {
    if (victim.body == BlastBody::BoxOnly) {
        highest = lowest = victim.ducking ? SetOf(DuckingBox, true) : SetOf(StandingBox, true);
        return;
    }
    highest = victim.ducking ? SetOf(DuckingReach, false) : SetOf(StandingReach, false);
    lowest = victim.ducking ? SetOf(DuckingCompact, true) : SetOf(StandingCompact, true);
}

// The damage the game deals where its trace stopped `distance` from the centre, on a part that
// multiplies it by `multiplier`: the falloff in float, never below 0, the multiplier of
// CBasePlayer::TraceAttack, and TakeDamage's whole number.
int Dealt(float distance, float multiplier) {
    float damage = TripmineDamage - distance * BlastFalloff;
    if (damage < 0) damage = 0;
    return static_cast<int>(damage * multiplier);
}

// What one sight line deals by a set of parts: -1 when it does not count.
int ByParts(const PartSet &set, const vec3_t &centre, const vec3_t &origin, const TraceResult &world, const vec3_t &target,
            float headMultiplier) {
    // The world's trace, stopped at `world.vecEndPos`; the player's parts are met only before that
    // point, the nearest one winning, as the engine clips a trace to the entities.
    const vec3_t &stop = world.vecEndPos;
    int best = -1;
    float nearest = 2.0f;
    for (int i = 0; i < set.count; ++i) {
        const Part &part = set.parts[i];
        const HullTrace hit = TraceBox(Plus(origin, part.mins), Plus(origin, part.maxs), centre, stop);
        if (!(hit.fraction < 1.0f) && !hit.startSolid) continue;
        const float f = hit.startSolid ? 0.0f : hit.fraction;
        const vec3_t end = Plus(centre, Scaled(Minus(stop, centre), f));
        const float distance = world.fStartSolid || hit.startSolid ? 0.0f : Length(Minus(end, centre));
        const int damage = Dealt(distance, part.head ? headMultiplier : 1.0f);
        if (set.firstMet) {
            if (f < nearest) nearest = f, best = damage;
        } else {
            best = std::max(best, damage);
        }
    }
    if (best >= 0) return best;
    // Nothing of him met: the line counts only where it reaches the target itself.
    if (world.flFraction != 1.0f) return -1;
    return Dealt(world.fStartSolid ? 0.0f : Length(Minus(target, centre)), 1.0f);
}

// The heights above his origin of the body targets the sight lines are drawn to. The game picks one
// at random between 0.5 and 1.1 times view_ofs; the damage a line deals changes along that range
// only where the face of a part it first meets changes (the line through an edge of the part, seen
// in the upright plane through the centre and his origin) or, on an upright face, is least where the
// line is level. So the set holds those heights, for every part of both sets, with the ends and
// evenly spaced heights between them (walls the lines pass close to cut the range anywhere): the
// extremes of the damage over the range in the open, the same set wherever it is computed.
constexpr int EvenHeights = 5;
constexpr int MaxHeights = EvenHeights + 1 + 4 * 4;

int TargetHeights(const vec3_t &centre, const vec3_t &origin, float view, const PartSet &a, const PartSet &b,
                  float (&heights)[MaxHeights]) {
    const float low = view * BodyTargetLow, high = view * BodyTargetHigh;
    int count = 0;
    for (int i = 0; i < EvenHeights; ++i) {
        heights[count++] = low + (high - low) * static_cast<float>(i) / static_cast<float>(EvenHeights - 1);
    }
    const float up = centre.z - origin.z;  // the centre's height above his origin
    auto add = [&](float t) {
        if (t > low && t < high && count < MaxHeights) heights[count++] = t;
    };
    add(up);
    const float dx = origin.x - centre.x, dy = origin.y - centre.y;
    const float across = std::sqrt(dx * dx + dy * dy);  // to the target, seen from above
    if (across > 0.001f) {
        const float ux = dx / across, uy = dy / across;
        for (const PartSet *set : {&a, &b}) {
            for (int i = 0; i < set->count; ++i) {
                const Part &part = set->parts[i];
                // Where the horizontal ray from the centre towards him enters and leaves the part,
                // seen from above, as distances along it.
                float enter = 0.0f, leave = 1e30f;
                bool misses = false;
                const float from[2] = {centre.x - origin.x, centre.y - origin.y};
                const float along[2] = {ux, uy};
                const float mins[2] = {part.mins.x, part.mins.y}, maxs[2] = {part.maxs.x, part.maxs.y};
                for (int k = 0; k < 2; ++k) {
                    if (std::fabs(along[k]) < 1e-6f) {
                        misses = misses || from[k] < mins[k] || from[k] > maxs[k];
                        continue;
                    }
                    float t1 = (mins[k] - from[k]) / along[k], t2 = (maxs[k] - from[k]) / along[k];
                    if (t1 > t2) std::swap(t1, t2);
                    enter = std::max(enter, t1);
                    leave = std::min(leave, t2);
                }
                if (misses || enter > leave) continue;
                for (const float s : {enter, leave}) {
                    if (!(s > 0.001f)) continue;
                    for (const float z : {part.mins.z, part.maxs.z}) add(up + (z - up) * across / s);
                }
            }
        }
    }
    std::sort(heights, heights + count);
    return static_cast<int>(std::unique(heights, heights + count) - heights);
}

bool IsWater(int contents) { return contents == ContentsWater; }

}  // namespace

TripmineBlast TripmineBlastOf(SimEngine &engine, const vec3_t &mine, const vec3_t &facing, const edict_t *skip,
                              const BlastSettings &settings) {
    const vec3_t from = Plus(mine, Scaled(facing, 8.0f));
    const vec3_t to = Minus(mine, Scaled(facing, 64.0f));
    const TraceResult surface = engine.TraceLine(from, to, 0, skip);
    vec3_t centre = mine;
    if (surface.flFraction != 1.0f) {
        const float out = settings.explosionFix ? FixedBlastPushOut : BlastPushOut;
        centre = Plus(surface.vecEndPos, Scaled(surface.vecPlaneNormal, out));
    }
    TripmineBlast blast;
    // Only water counts, not slime or lava, and it is tested before the lift.
    blast.inWater = IsWater(engine.PointContents(centre));
    blast.centre = {centre.x, centre.y, centre.z + 1.0f};
    blast.inSolid = engine.TraceLine(blast.centre, blast.centre, 0, skip).fStartSolid != 0;
    if (const cvar_t *head = engine.FindCvar("sk_player_head"); head && head->string && head->string[0] != '\0') {
        blast.headMultiplier = head->value;
    }
    return blast;
}

BlastDamage BlastDamageTo(SimEngine &engine, const TripmineBlast &blast, const BlastVictim &victim, const edict_t *skip) {
    BlastDamage result;
    const vec3_t &c = blast.centre, &o = victim.origin;
    // FindEntityInSphere: the nearest point of his linked box (his hull grown by one all round).
    const vec3_t half{17.0f, 17.0f, (victim.ducking ? DuckingHalfHeight : StandingHalfHeight) + 1.0f};
    const vec3_t absmin = Minus(o, half), absmax = Plus(o, half);
    float squared = 0.0f;
    for (int k = 0; k < 3; ++k) {
        const float p = (&c.x)[k], lo = (&absmin.x)[k], hi = (&absmax.x)[k];
        const float apart = p < lo ? p - lo : p > hi ? p - hi : 0.0f;
        squared += apart * apart;
    }
    result.inReach = squared <= BlastRadius * BlastRadius;
    if (!result.inReach) return result;
    // Blasts do not pass into or out of water.
    if (blast.inWater ? victim.waterLevel == 0 : victim.waterLevel == 3) {
        result.acrossWater = true;
        return result;
    }

    PartSet highest, lowest;
    PartsOf(victim, highest, lowest);
    const float view = victim.ducking ? DuckingView : StandingView;
    float heights[MaxHeights];
    const int count = TargetHeights(c, o, view, highest, lowest, heights);
    result.lowest = std::numeric_limits<int>::max();
    for (int i = 0; i < count; ++i) {
        // His Center() is his origin: his box lies evenly about it.
        const vec3_t target{o.x, o.y, o.z + heights[i]};
        const TraceResult world = engine.TraceLine(c, target, 0, skip);
        // A trace that cannot leave its start meets nothing else.
        const bool stuck = world.flFraction == 0.0f;
        const int most = stuck ? -1 : ByParts(highest, c, o, world, target, blast.headMultiplier);
        const int least = stuck ? -1 : ByParts(lowest, c, o, world, target, blast.headMultiplier);
        if (most >= 0 || least >= 0) {
            result.inSight = true;
            result.startsInSolid = result.startsInSolid || world.fStartSolid;
        }
        result.highest = std::max(result.highest, std::max(most, 0));
        result.lowest = std::min(result.lowest, std::max(least, 0));
    }
    if (count == 0) result.lowest = 0;
    return result;
}

int WaterLevel(SimEngine &engine, const vec3_t &origin, float eyeHeight) {
    // The points the game's movement code tests: just above the feet, the origin, the eyes.
    auto wet = [&engine](const vec3_t &p) {
        const int contents = engine.PointContents(p);
        return contents <= ContentsWater && contents >= ContentsLava;
    };
    if (!wet({origin.x, origin.y, origin.z - StandingHalfHeight + 1.0f})) return 0;
    if (!wet(origin)) return 1;
    if (!wet({origin.x, origin.y, origin.z + eyeHeight})) return 2;
    return 3;
}
