// The tripmine's blast, each step as the game takes it (the mine's DelayDeathThink, the grenade's
// Explode, RadiusDamage, the player's BodyTarget, TraceAttack and TakeDamage, the engines' sphere
// test), for a player standing at a spawn point whom no other player hides. The engine traces the
// world and its brush entities; the player is met by arithmetic, on the same line, as the engine's
// trace against a client meets him. Vector sums are rounded to float at every step, distances are
// double roots rounded to float, so every target gets the same bits.
#include "guard/mine_blast.h"

#include <cmath>

#include "guard/world_math.h"
#include "host/host_services.h"

namespace {

constexpr float MineDamage = 150.0f;                         // sk_plr_tripmine
constexpr float BlastRadius = MineDamage * 2.5f;             // 375
constexpr float Falloff = MineDamage / BlastRadius;          // 0.4 a unit
constexpr float PushOut = (MineDamage - 24.0f) * 0.6f;       // out of the wall along its normal
constexpr float SurfaceAhead = 8.0f;                          // the surface trace starts this far in front
constexpr float SurfaceBehind = 64.0f;                        // and ends this far behind the mine
constexpr float HeadDefault = 3.0f;                           // sk_player_head of the stock skill.cfg
constexpr int IgnoreMonsters = 1;
constexpr int ContentsWater = -3;

// A standing player: origin 1 above the spawn point, the standing box, his view 28 above it.
constexpr vec3_t SpawnLift{0.0f, 0.0f, 1.0f};
constexpr vec3_t StandMins{-16.0f, -16.0f, -36.0f};
constexpr vec3_t StandMaxs{16.0f, 16.0f, 36.0f};
constexpr float ViewHeight = 28.0f;
// The box the engine links him by, one larger all round: what the sphere test measures.
constexpr vec3_t LinkedMins{-17.0f, -17.0f, -37.0f};
constexpr vec3_t LinkedMaxs{17.0f, 17.0f, 37.0f};

// His hitboxes, about his origin: the body up to the head, and the head, at the height measured
// in a real server with the stock player model.
struct Hitbox {
    vec3_t Mins;
    vec3_t Maxs;
    bool Head;
};
constexpr Hitbox Hitboxes[] = {
    {{-16.0f, -16.0f, -36.0f}, {16.0f, 16.0f, 28.0f}, false},
    {{-8.0f, -8.0f, 28.0f}, {8.0f, 8.0f, 38.0f}, true},
};

// The body targets tried: BodyTarget is the centre + view_ofs * RANDOM_FLOAT(0.5, 1.1).
constexpr float TargetScales[] = {0.5f, 1.0f, 1.1f};

const cvar_t *HeadMultiplier = nullptr;
bool HeadMultiplierLookedUp = false;

// The game registers sk_player_head after the plugin is attached, so it is looked up at the first
// blast and kept; a game without it deals the stock skill's head damage.
float HeadScale() {
    if (!HeadMultiplierLookedUp) {
        HeadMultiplier = Host.Engine.pfnCVarGetPointer("sk_player_head");
        HeadMultiplierLookedUp = true;
    }
    return HeadMultiplier ? HeadMultiplier->value : HeadDefault;
}

float Component(const vec3_t &v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// The square of the distance from the point to the nearest point of the box.
double DistanceSquaredToBox(const vec3_t &point, const vec3_t &mins, const vec3_t &maxs) {
    double sum = 0.0;
    for (int axis = 0; axis < 3; ++axis) {
        const double p = Component(point, axis);
        const double low = Component(mins, axis), high = Component(maxs, axis);
        const double gap = p < low ? low - p : p > high ? p - high : 0.0;
        sum += gap * gap;
    }
    return sum;
}

// Where the segment first enters the closed box: the fraction of the segment, or false.
bool SegmentEnters(const vec3_t &start, const vec3_t &end, const vec3_t &mins, const vec3_t &maxs, double &entry) {
    double enter = 0.0, leave = 1.0;
    for (int axis = 0; axis < 3; ++axis) {
        const double from = Component(start, axis);
        const double delta = double{Component(end, axis)} - from;
        const double low = Component(mins, axis), high = Component(maxs, axis);
        if (delta == 0.0) {
            if (!(from >= low && from <= high)) return false;
            continue;
        }
        double near = (low - from) / delta, far = (high - from) / delta;
        if (delta < 0.0) {
            const double swap = near;
            near = far;
            far = swap;
        }
        if (!(near <= far)) return false;
        if (near > enter) enter = near;
        if (far < leave) leave = far;
        if (!(enter <= leave)) return false;
    }
    entry = enter;
    return true;
}

// How far under water the player stands, as the game's movement code finds it: 0 dry, 1 feet,
// 2 waist, 3 eyes.
int WaterLevel(const vec3_t &origin) {
    const vec3_t feet = Add(origin, {0.0f, 0.0f, StandMins.z + 1.0f});
    if (Host.Engine.pfnPointContents(&feet.x) != ContentsWater) return 0;
    if (Host.Engine.pfnPointContents(&origin.x) != ContentsWater) return 1;
    const vec3_t eyes = Add(origin, {0.0f, 0.0f, ViewHeight});
    return Host.Engine.pfnPointContents(&eyes.x) != ContentsWater ? 2 : 3;
}

// The whole part, as TakeDamage casts it; a NaN is nothing and a damage no int holds is the most
// one does (a head multiplier set absurdly high).
int WholeDamage(float damage) {
    if (!(damage >= 1.0f)) return 0;
    if (!(damage < 2147483520.0f)) return 2147483647;
    return static_cast<int>(damage);
}

// The damage of one sight line to the body target, whole, as the player takes it; 0 when the line
// does not reach him.
int DamageAlong(const MineBlast &blast, const vec3_t &origin, const vec3_t &target, float headScale) {
    TraceResult sight{};
    Host.Engine.pfnTraceLine(&blast.Centre.x, &target.x, IgnoreMonsters, nullptr, &sight);
    // The player is met on the part of the line the world let through.
    double nearest = 2.0;
    bool head = false;
    for (const Hitbox &box : Hitboxes) {
        double entry;
        if (!SegmentEnters(blast.Centre, sight.vecEndPos, Add(origin, box.Mins), Add(origin, box.Maxs), entry)) continue;
        if (entry < nearest) {
            nearest = entry;
            head = box.Head;
        }
    }
    const bool metHim = nearest < 1.0 || (nearest == 1.0 && sight.flFraction < 1.0f);
    if (!(sight.flFraction >= 1.0f) && !metHim) return 0;
    vec3_t stop = target;
    if (metHim) {
        const float f = static_cast<float>(nearest);
        stop = Add(blast.Centre, Scale({sight.vecEndPos.x - blast.Centre.x, sight.vecEndPos.y - blast.Centre.y,
                                        sight.vecEndPos.z - blast.Centre.z}, f));
    }
    if (sight.fStartSolid) stop = blast.Centre;
    float damage = MineDamage - Distance(blast.Centre, stop) * Falloff;
    if (damage < 0.0f) damage = 0.0f;
    if (metHim && head) damage *= headScale;
    return WholeDamage(damage);
}

}  // namespace

MineBlast BlastOf(const vec3_t &mine, const vec3_t &facing) {
    const vec3_t from = Add(mine, Scale(facing, SurfaceAhead));
    const vec3_t to = Add(mine, Scale(facing, -SurfaceBehind));
    TraceResult surface{};
    Host.Engine.pfnTraceLine(&from.x, &to.x, IgnoreMonsters, nullptr, &surface);
    vec3_t centre = mine;
    if (surface.flFraction != 1.0f) centre = Add(surface.vecEndPos, Scale(surface.vecPlaneNormal, PushOut));
    const bool inWater = Host.Engine.pfnPointContents(&centre.x) == ContentsWater;
    return {Add(centre, {0.0f, 0.0f, 1.0f}), inWater};
}

bool SpawnPointMayBeInReach(const vec3_t &mine, const vec3_t &spawnOrigin) {
    const vec3_t origin = Add(spawnOrigin, SpawnLift);
    const double reach = double{BlastRadius} + BlastCentreStray;
    return !(DistanceSquaredToBox(mine, Add(origin, LinkedMins), Add(origin, LinkedMaxs)) > reach * reach);
}

bool SpawnPointInReach(const MineBlast &blast, const vec3_t &spawnOrigin) {
    const vec3_t origin = Add(spawnOrigin, SpawnLift);
    const double reach = BlastRadius;
    return !(DistanceSquaredToBox(blast.Centre, Add(origin, LinkedMins), Add(origin, LinkedMaxs)) > reach * reach);
}

int HighestBlastDamage(const MineBlast &blast, const vec3_t &spawnOrigin) {
    const vec3_t origin = Add(spawnOrigin, SpawnLift);
    // Blasts do not pass into or out of water.
    const int waterLevel = WaterLevel(origin);
    if (blast.InWater ? waterLevel == 0 : waterLevel == 3) return 0;
    const float headScale = HeadScale();
    int most = 0;
    for (const float scale : TargetScales) {
        const vec3_t target = Add(origin, {0.0f, 0.0f, ViewHeight * scale});
        const int damage = DamageAlong(blast, origin, target, headScale);
        if (damage > most) most = damage;
    }
    return most;
}

float MostBlastDamage() {
    const float headScale = HeadScale();
    return headScale > 1.0f ? MineDamage * headScale : MineDamage;
}
