// The tripmine's blast, each step as the game takes it (the mine's detonation, CGrenade::Explode,
// RadiusDamage, CBasePlayer::BodyTarget, TraceAttack and TakeDamage, the engines' sphere test),
// for a player standing at a spawn point whom no other player hides. The engine traces the world
// and its brush entities; the player's parts are met by arithmetic on the same line, through the
// engines' box hull (six axial planes, the crossing put 1/32 unit short), as the engine's trace
// against a client meets them. The arithmetic is float throughout, as the game's vectors are, so
// every target gets the same bits.
#include "guard/mine_blast.h"

#include <algorithm>
#include <cmath>

#include "guard/world_math.h"
#include "host/host_services.h"

namespace {

constexpr float MineDamage = 150.0f;                      // sk_plr_tripmine
constexpr float BlastRadius = MineDamage * 2.5f;          // 375
constexpr float Falloff = MineDamage / BlastRadius;       // 0.4 damage a unit
constexpr float PushOut = (MineDamage - 24.0f) * 0.6f;    // 75.6 out from the surface
constexpr float FixedPushOut = 0.6f;                       // with hlsdk-portable's explosionfix 1
constexpr float HeadDefault = 3.0f;                        // sk_player_head1..3 in the stock skill.cfg
constexpr float BodyTargetLow = 0.5f, BodyTargetHigh = 1.1f;  // RANDOM_FLOAT's range in BodyTarget
constexpr float HalfHeight = 36.0f;                        // the standing box about the origin
constexpr float ViewHeight = 28.0f;                        // view_ofs of a standing player
constexpr float DistEpsilon = 1.0f / 32.0f;                // the hull check's DIST_EPSILON
constexpr int IgnoreMonsters = 1;
constexpr int ContentsEmpty = -1;
constexpr int ContentsSolid = -2;
constexpr int ContentsWater = -3;
constexpr int ContentsLava = -5;

// A part of the player that a line can stop on, about his origin.
struct Part {
    vec3_t Mins, Maxs;
};
// A real player model's hitboxes turn with the way he faces and move with his arms; the game's
// parts lie between these. The most a line deals is dealt at his reach (his body as far out as his
// arms go) or at his head, times sk_player_head, where it meets the head before his torso (which
// reaches up to his shoulders, 4 below the head).
constexpr Part Reach{{-24, -24, -36}, {24, 24, 36}};
constexpr Part Torso{{-12, -12, -36}, {12, 12, 24}};
constexpr Part Head{{-10, -10, 28}, {10, 10, 40}};
constexpr Part Parts[] = {Reach, Torso, Head};

// The heights above his origin of the body targets: five evenly over the range, the centre's own
// height, and where a line through an edge of a part meets the range: at most 4 for each part (4
// parts' worth of room, as the game's simulation keeps).
constexpr int EvenHeights = 5;
constexpr int MaxHeights = EvenHeights + 1 + 4 * 4;

// The game's own settings that change the blast. The game registers them after the plugin is
// attached, so they are looked up at the first blast and kept. Its head multiplier is a skill
// variable: the game reads sk_player_head with its skill level appended (GetSkillCvar), the level
// being `skill` cut to a whole number within 1 to 3.
const cvar_t *SkillLevel = nullptr;          // skill
const cvar_t *HeadMultipliers[3] = {};       // sk_player_head1, sk_player_head2, sk_player_head3
const cvar_t *ExplosionFix = nullptr;        // hlsdk-portable's explosionfix
bool GameVarsLookedUp = false;

void LookUpGameVars() {
    if (GameVarsLookedUp) return;
    SkillLevel = Host.Engine.pfnCVarGetPointer("skill");
    HeadMultipliers[0] = Host.Engine.pfnCVarGetPointer("sk_player_head1");
    HeadMultipliers[1] = Host.Engine.pfnCVarGetPointer("sk_player_head2");
    HeadMultipliers[2] = Host.Engine.pfnCVarGetPointer("sk_player_head3");
    ExplosionFix = Host.Engine.pfnCVarGetPointer("explosionfix");
    GameVarsLookedUp = true;
}

// Where the game has no head multiplier for its skill level, or it holds no value, the stock
// skill's 3 counts.
float HeadScale() {
    LookUpGameVars();
    const float skill = SkillLevel ? SkillLevel->value : 1.0f;
    const cvar_t *head = HeadMultipliers[skill >= 3.0f ? 2 : skill >= 2.0f ? 1 : 0];
    return head && head->string && head->string[0] != '\0' ? head->value : HeadDefault;
}

// explosionfix 1 pulls the blast 0.6 out of its surface, not 75.6; a game without it pulls 75.6.
float PushOutOfSurface() {
    LookUpGameVars();
    return ExplosionFix && ExplosionFix->value != 0.0f ? FixedPushOut : PushOut;
}

vec3_t Minus(const vec3_t &a, const vec3_t &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
// Vector::Length: the squares summed in float.
float Length(const vec3_t &a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
float Axis(const vec3_t &v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// --- The engines' box hull (SV_HullForBox): clipnode i cuts by plane i (+x at maxs.x, +x at
// mins.x, then y, then z); one side of each is empty, the other leads on to the next, and past the
// last lies the box. Traced as SV_RecursiveHullCheck traces it.

struct BoxHull {
    float Dist[6];
};

struct BoxTrace {
    bool AllSolid = true;
    bool StartSolid = false;
    float Fraction = 1.0f;
};

int BoxChild(int node, int side) {
    if (side == (node & 1)) return ContentsEmpty;
    return node == 5 ? ContentsSolid : node + 1;
}

float PlaneDistance(const BoxHull &hull, int node, const vec3_t &p) { return Axis(p, node >> 1) - hull.Dist[node]; }

int BoxPointContents(const BoxHull &hull, int node, const vec3_t &p) {
    while (node >= 0) node = BoxChild(node, PlaneDistance(hull, node, p) < 0 ? 1 : 0);
    return node;
}

vec3_t Lerp(const vec3_t &p1, const vec3_t &p2, float frac) {
    return {p1.x + frac * (p2.x - p1.x), p1.y + frac * (p2.y - p1.y), p1.z + frac * (p2.z - p1.z)};
}

// True while the segment may go on; false once it stopped (an impact, or a NaN).
bool CheckBox(const BoxHull &hull, BoxTrace &trace, int num, float p1f, float p2f, const vec3_t &p1, const vec3_t &p2) {
    if (num < 0) {
        if (num != ContentsSolid) {
            trace.AllSolid = false;
        } else {
            trace.StartSolid = true;
        }
        return true;
    }
    const float t1 = PlaneDistance(hull, num, p1);
    const float t2 = PlaneDistance(hull, num, p2);
    if (t1 >= 0 && t2 >= 0) return CheckBox(hull, trace, BoxChild(num, 0), p1f, p2f, p1, p2);
    if (t1 < 0 && t2 < 0) return CheckBox(hull, trace, BoxChild(num, 1), p1f, p2f, p1, p2);

    // The crossing, put DIST_EPSILON on the near side.
    float frac = t1 < 0 ? (t1 + DistEpsilon) / (t1 - t2) : (t1 - DistEpsilon) / (t1 - t2);
    if (frac < 0) frac = 0;
    if (frac > 1) frac = 1;
    if (std::isnan(frac)) return false;
    float midf = p1f + (p2f - p1f) * frac;
    vec3_t mid = Lerp(p1, p2, frac);
    const int side = t1 < 0;

    if (!CheckBox(hull, trace, BoxChild(num, side), p1f, midf, p1, mid)) return false;
    if (BoxPointContents(hull, BoxChild(num, side ^ 1), mid) != ContentsSolid) {
        return CheckBox(hull, trace, BoxChild(num, side ^ 1), midf, p2f, mid, p2);
    }
    if (trace.AllSolid) return false;  // never got out of the solid

    // The point can still lie in solid where other planes meet; back off until it does not.
    while (BoxPointContents(hull, 0, mid) == ContentsSolid) {
        frac -= 0.1f;
        if (frac < 0) break;
        midf = p1f + (p2f - p1f) * frac;
        mid = Lerp(p1, p2, frac);
    }
    trace.Fraction = midf;
    return false;
}

BoxTrace TraceBox(const vec3_t &mins, const vec3_t &maxs, const vec3_t &start, const vec3_t &end) {
    const BoxHull hull{{maxs.x, mins.x, maxs.y, mins.y, maxs.z, mins.z}};
    BoxTrace trace;
    CheckBox(hull, trace, 0, 0.0f, 1.0f, start, end);
    return trace;
}

// --- The damage

// Where the game's trace stopped `distance` from the centre, on a part that multiplies it by
// `multiplier`: the falloff in float, never below 0, the multiplier of TraceAttack, and
// TakeDamage's whole number. A product no int holds (a head multiplier set absurdly high) is the
// largest one.
int Dealt(float distance, float multiplier) {
    float damage = MineDamage - distance * Falloff;
    if (damage < 0) damage = 0;
    const float dealt = damage * multiplier;
    if (!(dealt < 2147483520.0f)) return dealt > 0 ? 2147483647 : 0;
    return dealt > -1.0f ? static_cast<int>(dealt) : 0;
}

// Where a line from the centre to `stop` meets a part, traced as the engines trace a client's
// hitboxes (box hulls, 1/32 short of the face): the fraction of that segment (2 for not at all)
// and what a stop there deals (-1 for not at all).
struct Meeting {
    float Fraction = 2.0f;
    int Damage = -1;
};

Meeting Meet(const Part &part, const vec3_t &origin, const vec3_t &centre, const vec3_t &stop, bool fromSolid,
             float multiplier) {
    const BoxTrace hit = TraceBox(Add(origin, part.Mins), Add(origin, part.Maxs), centre, stop);
    if (!(hit.Fraction < 1.0f) && !hit.StartSolid) return {};
    const float f = hit.StartSolid ? 0.0f : hit.Fraction;
    const vec3_t end = Add(centre, Scale(Minus(stop, centre), f));
    // A line that started inside a wall and reached him counts its distance as 0.
    const float distance = fromSolid || hit.StartSolid ? 0.0f : Length(Minus(end, centre));
    return {f, Dealt(distance, multiplier)};
}

// The most one sight line deals, stopped by the world as `world` says: -1 when it does not count.
// It counts where it stops on him before the world stopped it, or reaches the target itself.
int HighestAlong(const vec3_t &centre, const vec3_t &origin, const TraceResult &world, const vec3_t &target, float head) {
    const vec3_t &stop = world.vecEndPos;
    const bool fromSolid = world.fStartSolid != 0;
    const Meeting reach = Meet(Reach, origin, centre, stop, fromSolid, 1.0f);
    const Meeting torso = Meet(Torso, origin, centre, stop, fromSolid, 1.0f);
    const Meeting atHead = Meet(Head, origin, centre, stop, fromSolid, head);
    const bool headFirst = atHead.Damage >= 0 && atHead.Fraction < torso.Fraction;
    const int most = std::max(reach.Damage, headFirst ? atHead.Damage : -1);
    if (most >= 0 || world.flFraction != 1.0f) return most;
    // Nothing of him met: the line counts where it reaches the target itself.
    return Dealt(fromSolid ? 0.0f : Length(Minus(target, centre)), 1.0f);
}

// The heights of the body targets for a player at `origin`: the damage along the range changes
// only where the face of a part first met changes, or is least on an upright face where the line
// is level; evenly spaced heights between stand for walls that cut the range anywhere.
int TargetHeights(const vec3_t &centre, const vec3_t &origin, float (&heights)[MaxHeights]) {
    const float low = ViewHeight * BodyTargetLow, high = ViewHeight * BodyTargetHigh;
    int count = 0;
    for (int i = 0; i < EvenHeights; ++i) {
        heights[count++] = low + (high - low) * static_cast<float>(i) / static_cast<float>(EvenHeights - 1);
    }
    const float up = centre.z - origin.z;
    auto add = [&](float t) {
        if (t > low && t < high && count < MaxHeights) heights[count++] = t;
    };
    add(up);
    const float dx = origin.x - centre.x, dy = origin.y - centre.y;
    const float across = std::sqrt(dx * dx + dy * dy);
    if (across > 0.001f) {
        const float ux = dx / across, uy = dy / across;
        const float from[2] = {centre.x - origin.x, centre.y - origin.y};
        const float along[2] = {ux, uy};
        for (const Part &part : Parts) {
            // Where the level ray from the centre towards him enters and leaves the part, seen from
            // above, as distances along it.
            float enter = 0.0f, leave = 1e30f;
            bool misses = false;
            const float mins[2] = {part.Mins.x, part.Mins.y}, maxs[2] = {part.Maxs.x, part.Maxs.y};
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
                for (const float z : {part.Mins.z, part.Maxs.z}) add(up + (z - up) * across / s);
            }
        }
    }
    std::sort(heights, heights + count);
    return static_cast<int>(std::unique(heights, heights + count) - heights);
}

// How far under water he stands, as the game's movement code finds it (water, slime or lava): 0
// dry, 1 feet, 2 waist, 3 eyes.
bool Wet(const vec3_t &point) {
    const int contents = Host.Engine.pfnPointContents(&point.x);
    return contents <= ContentsWater && contents >= ContentsLava;
}

int WaterLevel(const vec3_t &origin) {
    if (!Wet({origin.x, origin.y, origin.z - HalfHeight + 1.0f})) return 0;
    if (!Wet(origin)) return 1;
    if (!Wet({origin.x, origin.y, origin.z + ViewHeight})) return 2;
    return 3;
}

// His origin when he spawns there.
vec3_t StandingOrigin(const vec3_t &spawnOrigin) { return {spawnOrigin.x, spawnOrigin.y, spawnOrigin.z + 1.0f}; }

// The square of the distance from `point` to the nearest point of his linked box (his hull grown by
// one all round), summed in float as the engines' sphere test sums it.
float SquaredToLinkedBox(const vec3_t &point, const vec3_t &origin) {
    const vec3_t half{17.0f, 17.0f, HalfHeight + 1.0f};
    const vec3_t absmin = Minus(origin, half), absmax = Add(origin, half);
    float squared = 0.0f;
    for (int k = 0; k < 3; ++k) {
        const float p = Axis(point, k), lo = Axis(absmin, k), hi = Axis(absmax, k);
        const float apart = p < lo ? p - lo : p > hi ? p - hi : 0.0f;
        squared += apart * apart;
    }
    return squared;
}

// --- What a line could deal at most, before it is traced. Where the hull check stops a line on a
// part, it stops it 1/32 unit in front of the plane it crosses into the part, within the part grown
// by that much on every side; the distance to there is no less than to where the line first enters
// the part grown a little more, less a little for the float sums. The world can only cut the line
// short, so that it meets fewer parts or counts not at all, and the damage falls with the distance,
// so this bounds what the traced line deals.
constexpr double PartSlack = 1.0 / 32.0 + 0.125;  // grown by, and taken off the distance

// The distance along the line from `start` to `end` at which it first enters the box grown by the
// slack, less the slack; -1 where it never does.
double NearestEntry(const vec3_t &start, const vec3_t &end, const vec3_t &mins, const vec3_t &maxs) {
    double enter = 0.0, leave = 1.0;
    for (int axis = 0; axis < 3; ++axis) {
        const double from = Axis(start, axis);
        const double delta = double{Axis(end, axis)} - from;
        const double low = Axis(mins, axis) - PartSlack, high = Axis(maxs, axis) + PartSlack;
        if (delta == 0.0) {
            if (!(from >= low && from <= high)) return -1.0;
            continue;
        }
        double near = (low - from) / delta, far = (high - from) / delta;
        if (delta < 0.0) std::swap(near, far);
        if (!(near <= far)) return -1.0;
        enter = std::max(enter, near);
        leave = std::min(leave, far);
        if (!(enter <= leave)) return -1.0;
    }
    const double dx = double{end.x} - start.x, dy = double{end.y} - start.y, dz = double{end.z} - start.z;
    return std::max(0.0, enter * std::sqrt(dx * dx + dy * dy + dz * dz) - PartSlack);
}

// The most the line from the centre to the target could deal: through any part it could meet, or
// the target itself; with the centre inside a wall, at no distance.
int MostAlong(const vec3_t &centre, const vec3_t &origin, const vec3_t &target, float head, bool inSolid) {
    const vec3_t toTarget = Minus(target, centre);
    const double alone = std::max(0.0, double{Length(toTarget)} - PartSlack);
    int most = Dealt(inSolid ? 0.0f : static_cast<float>(alone), 1.0f);
    for (const Part *part : {&Reach, &Head}) {
        const double entry = NearestEntry(centre, target, Add(origin, part->Mins), Add(origin, part->Maxs));
        if (entry < 0.0) continue;
        most = std::max(most, Dealt(inSolid ? 0.0f : static_cast<float>(entry), part == &Head ? head : 1.0f));
    }
    return most;
}

}  // namespace

MineBlast BlastOf(const vec3_t &mine, const vec3_t &facing) {
    const vec3_t from = Add(mine, Scale(facing, 8.0f));
    const vec3_t to = Minus(mine, Scale(facing, 64.0f));
    TraceResult surface{};
    Host.Engine.pfnTraceLine(&from.x, &to.x, IgnoreMonsters, nullptr, &surface);
    vec3_t centre = mine;
    if (surface.flFraction != 1.0f) centre = Add(surface.vecEndPos, Scale(surface.vecPlaneNormal, PushOutOfSurface()));
    // Only water counts, not slime or lava, and it is tested before the lift.
    const bool inWater = Host.Engine.pfnPointContents(&centre.x) == ContentsWater;
    return {{centre.x, centre.y, centre.z + 1.0f}, inWater};
}

bool SpawnPointMayBeInReach(const vec3_t &mine, const vec3_t &spawnOrigin) {
    // A point beyond this from the mine lies beyond the radius from wherever the blast is centred;
    // in double, with a unit to spare for the float sums of the exact test.
    const double squared = SquaredToLinkedBox(mine, StandingOrigin(spawnOrigin));
    const double reach = double{BlastRadius} + BlastCentreStray + 1.0;
    return !(squared > reach * reach);
}

bool SpawnPointInReach(const MineBlast &blast, const vec3_t &spawnOrigin) {
    return SquaredToLinkedBox(blast.Centre, StandingOrigin(spawnOrigin)) <= BlastRadius * BlastRadius;
}

int HighestBlastDamage(const MineBlast &blast, const vec3_t &spawnOrigin, int above, BlastSearch &search) {
    const vec3_t origin = StandingOrigin(spawnOrigin);
    // Blasts do not pass into or out of water.
    const int waterLevel = WaterLevel(origin);
    if (blast.InWater ? waterLevel == 0 : waterLevel == 3) return 0;
    const float head = HeadScale();
    const vec3_t &centre = blast.Centre;
    float heights[MaxHeights];
    const int count = TargetHeights(centre, origin, heights);
    vec3_t targets[MaxHeights];
    int bounds[MaxHeights];
    for (int i = 0; i < count; ++i) {
        // His Center() is his origin: his box lies evenly about it.
        targets[i] = {origin.x, origin.y, origin.z + heights[i]};
        bounds[i] = MostAlong(centre, origin, targets[i], head, search.StartsInSolid);
    }
    // The lines in the order of what they could deal if the centre is in the open, each traced
    // only while it could still deal more than what is already known.
    int most = 0;
    for (;;) {
        int next = -1;
        for (int i = 0; i < count; ++i) {
            if (bounds[i] >= 0 && (next < 0 || bounds[i] > bounds[next])) next = i;
        }
        // Until one line of the blast is traced, whether they start inside a wall is not known,
        // and with it none of the bounds: the first is traced whatever its bound.
        if (next < 0 || (search.Traced && (bounds[next] <= above || bounds[next] <= most))) break;
        const vec3_t &target = targets[next];
        bounds[next] = -1;
        TraceResult world{};
        Host.Engine.pfnTraceLine(&centre.x, &target.x, IgnoreMonsters, nullptr, &world);
        if (!search.Traced) {
            // Every line starts where the first did: inside a wall for all, or for none.
            search.Traced = true;
            search.StartsInSolid = world.fStartSolid != 0;
            if (search.StartsInSolid) {
                for (int i = 0; i < count; ++i) {
                    if (bounds[i] >= 0) bounds[i] = MostAlong(centre, origin, targets[i], head, true);
                }
            }
        }
        // A trace that cannot leave its start meets nothing else.
        if (world.flFraction == 0.0f) continue;
        most = std::max(most, HighestAlong(centre, origin, world, target, head));
    }
    return most;
}

float MostBlastDamage() {
    const float head = HeadScale();
    return head > 1.0f ? MineDamage * head : MineDamage;
}
