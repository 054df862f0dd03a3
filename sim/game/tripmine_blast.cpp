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

// A part of the player that a trace can stop on, about his origin.
struct Part {
    vec3_t mins, maxs;
};

// The hitboxes, standing and ducking. A model whose only hitbox is the player's box has that box.
// A real player model's hitboxes turn with the way he faces and move with his arms, so its lowest
// and highest are taken from parts that bound them, all from what a real server dealt:
// - his reach: his body as far out as his arms go (met up to about 23 in front of his origin at
//   the height of the origin, wherever he faced);
// - his torso: as little of him as a line from below meets (legs met only 6 to 8 in front of his
//   origin), up to his shoulders, 4 below the head;
// - his head, from the eyes to 4 above the box's top (met from straight above at about 39), about
//   10 to either side; a hit on it times sk_player_head. A line to a high body target reaches it
//   over the shoulders (from the height of the origin too); one that would enter it from below has
//   met the torso first.
// The highest a line deals is the more of what it deals at his reach and at his head, where it meets
// the head before the torso; the lowest, what it deals at the first of the torso and the head.
struct Body {
    Part reach, torso, head;
};
constexpr Part StandingBox{{-16, -16, -36}, {16, 16, 36}};
constexpr Part DuckingBox{{-16, -16, -18}, {16, 16, 18}};
constexpr Body Standing{{{-24, -24, -36}, {24, 24, 36}}, {{-12, -12, -36}, {12, 12, 24}}, {{-10, -10, 28}, {10, 10, 40}}};
constexpr Body Ducking{{{-24, -24, -18}, {24, 24, 18}}, {{-12, -12, -18}, {12, 12, 8}}, {{-10, -10, 12}, {10, 10, 22}}};

// The damage the game deals where its trace stopped `distance` from the centre, on a part that
// multiplies it by `multiplier`: the falloff in float, never below 0, the multiplier of
// CBasePlayer::TraceAttack, and TakeDamage's whole number.
int Dealt(float distance, float multiplier) {
    float damage = TripmineDamage - distance * BlastFalloff;
    if (damage < 0) damage = 0;
    return static_cast<int>(damage * multiplier);
}

// Where a line from the centre to `stop` meets a part: the fraction of that segment (2 for not at
// all) and what a stop there deals.
struct Meeting {
    float fraction = 2.0f;
    int damage = -1;
    bool met() const { return damage >= 0; }
};

Meeting Meet(const Part &part, const vec3_t &origin, const vec3_t &centre, const vec3_t &stop, bool fromSolid,
             float multiplier) {
    // The engines trace a client's hitboxes as box hulls: 1/32 short of the face, as the world.
    const HullTrace hit = TraceBox(Plus(origin, part.mins), Plus(origin, part.maxs), centre, stop);
    if (!(hit.fraction < 1.0f) && !hit.startSolid) return {};
    const float f = hit.startSolid ? 0.0f : hit.fraction;
    const vec3_t end = Plus(centre, Scaled(Minus(stop, centre), f));
    // A line that started inside a wall and reached him counts its distance as 0.
    const float distance = fromSolid || hit.startSolid ? 0.0f : Length(Minus(end, centre));
    return {f, Dealt(distance, multiplier)};
}

// What one sight line, stopped by the world at `stop`, deals at most and at least: -1 when it does
// not count. It counts where it stops on him before that point, or reaches the target itself.
struct LineDamage {
    int most = -1, least = -1;
};

LineDamage ByLine(const BlastVictim &victim, float headMultiplier, const vec3_t &centre, const vec3_t &stop,
                  bool reachedTarget, bool fromSolid, const vec3_t &target) {
    LineDamage line;
    const vec3_t &o = victim.origin;
    if (victim.body == BlastBody::BoxOnly) {
        const Meeting box = Meet(victim.ducking ? DuckingBox : StandingBox, o, centre, stop, fromSolid, 1.0f);
        line.most = line.least = box.damage;
    } else {
        const Body &body = victim.ducking ? Ducking : Standing;
        const Meeting reach = Meet(body.reach, o, centre, stop, fromSolid, 1.0f);
        const Meeting torso = Meet(body.torso, o, centre, stop, fromSolid, 1.0f);
        const Meeting head = Meet(body.head, o, centre, stop, fromSolid, headMultiplier);
        const bool headFirst = head.met() && head.fraction < torso.fraction;
        line.most = std::max(reach.damage, headFirst ? head.damage : -1);
        line.least = headFirst ? head.damage : torso.damage;
    }
    if (reachedTarget) {
        // Nothing of him met: the line counts where it reaches the target itself.
        const int atTarget = Dealt(fromSolid ? 0.0f : Length(Minus(target, centre)), 1.0f);
        if (line.most < 0) line.most = atTarget;
        if (line.least < 0) line.least = atTarget;
    }
    return line;
}

// The heights above his origin of the body targets the sight lines are drawn to. The game picks one
// at random between 0.5 and 1.1 times view_ofs; the damage a line deals changes along that range
// only where the face of a part it first meets changes (the line through an edge of the part, seen
// in the upright plane through the centre and his origin) or, on an upright face, is least where the
// line is level. So the set holds those heights, for every part, with the ends and evenly spaced
// heights between them (walls the lines pass close to cut the range anywhere): the extremes of the
// damage over the range in the open, and the same set wherever it is computed.
constexpr int EvenHeights = 5;
constexpr int MaxHeights = EvenHeights + 1 + 4 * 4;

int TargetHeights(const vec3_t &centre, const BlastVictim &victim, float (&heights)[MaxHeights]) {
    const vec3_t &origin = victim.origin;
    const float view = victim.ducking ? DuckingView : StandingView;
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
        const Body &body = victim.ducking ? Ducking : Standing;
        const Part box = victim.ducking ? DuckingBox : StandingBox;
        const Part boxOnly[] = {box};
        const Part all[] = {body.reach, body.torso, body.head};
        const bool justTheBox = victim.body == BlastBody::BoxOnly;
        const Part *parts = justTheBox ? boxOnly : all;
        const int partCount = justTheBox ? 1 : 3;
        const float from[2] = {centre.x - origin.x, centre.y - origin.y};
        const float along[2] = {dx / across, dy / across};
        for (int i = 0; i < partCount; ++i) {
            const Part &part = parts[i];
            // Where the level ray from the centre towards him enters and leaves the part, seen from
            // above, as distances along it.
            float enter = 0.0f, leave = 1e30f;
            bool misses = false;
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
    std::sort(heights, heights + count);
    return static_cast<int>(std::unique(heights, heights + count) - heights);
}

// What comes before the sight lines: reach and the water. False when no line is drawn.
bool Reaches(const TripmineBlast &blast, const BlastVictim &victim, BlastDamage &result) {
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
    result.inReach = squared <= BlastRadius * BlastRadius;  // ReHLDS takes the edge
    if (!result.inReach) return false;
    // Blasts do not pass into or out of water.
    result.acrossWater = blast.inWater ? victim.waterLevel == 0 : victim.waterLevel == 3;
    return !result.acrossWater;
}

// The sight line to the body target at `height` above his origin, through the world and the
// engine's entities.
LineDamage SightLine(SimEngine &engine, const TripmineBlast &blast, const BlastVictim &victim, float height,
                     const edict_t *skip, bool &startsInSolid) {
    // His Center() is his origin: his box lies evenly about it.
    const vec3_t target{victim.origin.x, victim.origin.y, victim.origin.z + height};
    const TraceResult world = engine.TraceLine(blast.centre, target, 0, skip);
    // A trace that cannot leave its start meets nothing else.
    if (world.flFraction == 0.0f) return {};
    startsInSolid = world.fStartSolid != 0;
    return ByLine(victim, blast.headMultiplier, blast.centre, world.vecEndPos, world.flFraction == 1.0f,
                  world.fStartSolid != 0, target);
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
    // The game's GetSkillCvar: sk_player_head with the skill level appended, `skill` cut to a whole
    // number within 1 to 3.
    const cvar_t *skill = engine.FindCvar("skill");
    const float level = skill ? skill->value : 1.0f;
    const char *headName = level >= 3.0f ? "sk_player_head3" : level >= 2.0f ? "sk_player_head2" : "sk_player_head1";
    if (const cvar_t *head = engine.FindCvar(headName); head && head->string && head->string[0] != '\0') {
        blast.headMultiplier = head->value;
    }
    return blast;
}

BlastDamage BlastDamageTo(SimEngine &engine, const TripmineBlast &blast, const BlastVictim &victim, const edict_t *skip) {
    BlastDamage result;
    if (!Reaches(blast, victim, result)) return result;
    float heights[MaxHeights];
    const int count = TargetHeights(blast.centre, victim, heights);
    result.lowest = std::numeric_limits<int>::max();
    for (int i = 0; i < count; ++i) {
        bool fromSolid = false;
        const LineDamage line = SightLine(engine, blast, victim, heights[i], skip, fromSolid);
        if (line.most >= 0 || line.least >= 0) {
            result.inSight = true;
            result.startsInSolid = result.startsInSolid || fromSolid;
        }
        result.highest = std::max(result.highest, std::max(line.most, 0));
        result.lowest = std::min(result.lowest, std::max(line.least, 0));
    }
    if (count == 0) result.lowest = 0;
    return result;
}

// The most a line in the open could deal: where it enters each part's box, 1/32 short of the face
// it enters by, as the box hull stops it (to within float rounding: the answer is taken one higher),
// the head wherever it is met.
int OpenBound(const BlastVictim &victim, float headMultiplier, const vec3_t &centre, const vec3_t &target, bool fromSolid) {
    auto entry = [&](const Part &part) {
        // The slabs of the box: where the line is inside all three.
        const vec3_t mins = Plus(victim.origin, part.mins), maxs = Plus(victim.origin, part.maxs);
        float enter = 0.0f, leave = 1.0f, across = 0.0f;  // across: how far the entering face's axis runs
        for (int k = 0; k < 3; ++k) {
            const float a = (&centre.x)[k], d = (&target.x)[k] - a, lo = (&mins.x)[k], hi = (&maxs.x)[k];
            if (std::fabs(d) < 1e-9f) {
                if (a < lo || a > hi) return 2.0f;
                continue;
            }
            float t1 = (lo - a) / d, t2 = (hi - a) / d;
            if (t1 > t2) std::swap(t1, t2);
            if (t1 > enter) enter = t1, across = std::fabs(d);
            leave = std::min(leave, t2);
        }
        if (enter > leave) return 2.0f;
        return across > 0.0f ? std::max(0.0f, enter - DistEpsilon / across) : enter;
    };
    auto dealt = [&](float f, float multiplier) {
        return Dealt(fromSolid ? 0.0f : Length(Scaled(Minus(target, centre), f)), multiplier);
    };
    if (victim.body == BlastBody::BoxOnly) {
        const float f = entry(victim.ducking ? DuckingBox : StandingBox);
        return f <= 1.0f ? dealt(f, 1.0f) : dealt(1.0f, 1.0f);
    }
    const Body &body = victim.ducking ? Ducking : Standing;
    const float reach = entry(body.reach), head = entry(body.head);
    int most = dealt(reach <= 1.0f ? reach : 1.0f, 1.0f);
    if (head <= 1.0f) most = std::max(most, dealt(head, headMultiplier));
    return most;
}

int HighestBlastDamage(SimEngine &engine, const TripmineBlast &blast, const BlastVictim &victim, const edict_t *skip) {
    BlastDamage reach;
    if (!Reaches(blast, victim, reach)) return 0;
    // What each line would deal with nothing in the way is the most it can deal: walls only cut it.
    // So the lines are traced from the one that would deal most, until none left could deal more.
    float heights[MaxHeights];
    const int count = TargetHeights(blast.centre, victim, heights);
    struct Candidate {
        int open;
        float height;
    };
    Candidate candidates[MaxHeights];
    const vec3_t &o = victim.origin;
    for (int i = 0; i < count; ++i) {
        const vec3_t target{o.x, o.y, o.z + heights[i]};
        candidates[i] = {OpenBound(victim, blast.headMultiplier, blast.centre, target, blast.inSolid) + 1, heights[i]};
    }
    std::stable_sort(candidates, candidates + count, [](const Candidate &a, const Candidate &b) { return a.open > b.open; });
    int highest = 0;
    for (int i = 0; i < count && candidates[i].open > highest; ++i) {
        bool fromSolid = false;
        highest = std::max(highest, SightLine(engine, blast, victim, candidates[i].height, skip, fromSolid).most);
    }
    return highest;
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
