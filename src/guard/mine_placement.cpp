// The placement test. Every vector component is rounded to a float before it is used again, and
// distances are double-precision roots of double sums, rounded to float: with SSE arithmetic on
// every target the answers agree to the last bit, also at the distance limit.
//
// A trace whose outcome cannot change the answer is not made: the engine's traces change nothing,
// and a sight test whose start lies beyond the limit fails whatever its trace says. The distances
// that decide this are the very ones the tests compare, so the answer is the same bit for bit.
//
// With zek_beam on, the walk that the distance rule makes also finds, by arithmetic alone, the
// spawn point whose standing box the full beam enters first; only when there is one, and the
// distance rule let the mine through, is the beam traced, once, to see whether it gets that far.
//
// With zek_blast above 0 the same walk notes, by arithmetic, whether any spawn point's box lies
// within what a blast of this mine could reach. Only then, and only when neither rule before it
// blocked, is the blast found (its surface trace and point contents), and the spawn points walked
// once more: each whose box the blast reaches costs the traces of its sight lines, no other does.
#include "guard/mine_placement.h"

#include <algorithm>
#include <cmath>

#include "guard/beam_crossing.h"
#include "guard/mine_blast.h"
#include "guard/spawn_points.h"
#include "guard/world_math.h"
#include "host/host_services.h"
#include "settings/console_vars.h"

namespace {

constexpr float ViewReach = 128.0f;      // how far the game looks for a wall to plant on
constexpr float MineStandOff = 8.0f;     // the mine's distance from the surface, along its normal
constexpr float FloorProbeDepth = 128.0f;
constexpr float FloorRaise = 36.0f;      // the floor sight test looks from this high above the floor
constexpr int DontIgnoreMonsters = 0;
constexpr int IgnoreMonsters = 1;

// Distance without its z term, summed in the same order: adding a square never lowers a sum, and
// the root and the rounding keep order, so no point straight above or below `a` is nearer to `b`.
float HorizontalDistance(const vec3_t &a, const vec3_t &b) {
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

TraceResult Trace(const vec3_t &start, const vec3_t &end, int noMonsters, edict_t *skip) {
    TraceResult result{};
    Host.Engine.pfnTraceLine(&start.x, &end.x, noMonsters, skip, &result);
    return result;
}

// Whether the mine point lies no farther than zek_min_distance from `from` and in clear sight of
// it. The distance comes first, so a point beyond the limit costs no trace. A NaN limit prunes
// nothing, as it blocks everything in sight.
bool SeesMineWithinLimit(const vec3_t &from, const vec3_t &mine) {
    const float toMine = Distance(from, mine);
    if (toMine > CvarMinDistance->value) return false;
    const TraceResult sight = Trace(from, mine, IgnoreMonsters, nullptr);
    if (sight.flFraction < 1.0f) return false;
    return !(Distance(from, sight.vecEndPos) < toMine);
}

// From the spawn point itself, then from 36 units above the floor beneath it (at most 128 units
// down), so a ledge in front of a raised spawn origin does not hide the mine.
bool SpawnPointSeesMine(const vec3_t &origin, const vec3_t &mine) {
    // Both looks start on the vertical line through the origin (the floor trace goes straight
    // down, and its end keeps the origin's x and y), so neither is nearer the mine than this.
    if (HorizontalDistance(origin, mine) > CvarMinDistance->value) return false;
    if (SeesMineWithinLimit(origin, mine)) return true;
    const TraceResult floor = Trace(origin, Add(origin, {0.0f, 0.0f, -FloorProbeDepth}), IgnoreMonsters, nullptr);
    return SeesMineWithinLimit(Add(floor.vecEndPos, {0.0f, 0.0f, FloorRaise}), mine);
}

// The beam as it would be cast if nothing stood in its way, and the spawn point whose standing
// box it enters first. Of two entered at the same fraction the one walked first is kept.
struct BeamCandidate {
    vec3_t Start;
    vec3_t End;
    edict_t *SpawnPoint;  // null while no box lies in the beam's path
    double Entry;         // fraction of the full beam where it enters that box
};

void ConsiderForBeam(BeamCandidate &beam, edict_t *spawn) {
    double entry;
    if (!SegmentMeetsBox(beam.Start, beam.End, StandingBoxAt(spawn->v.origin), entry)) return;
    if (beam.SpawnPoint && !(entry < beam.Entry)) return;
    beam.SpawnPoint = spawn;
    beam.Entry = entry;
}

// The beam stops at the first surface of the world or of a brush entity; bodies move, and what
// counts is where it lies when nobody stands in it. It crosses the box when the stopped beam
// still meets it.
bool BeamReachesCandidate(const BeamCandidate &beam) {
    const TraceResult cast = Trace(beam.Start, beam.End, IgnoreMonsters, nullptr);
    double entry;
    return SegmentMeetsBox(beam.Start, cast.vecEndPos, StandingBoxAt(beam.SpawnPoint->v.origin), entry);
}

// zek_blast is on when it is a number above 0 (not NaN). A value above what any blast can deal
// blocks nothing, and is not worth a trace.
bool BlastRuleOn() {
    const float threshold = CvarBlast->value;
    return threshold > 0.0f && !(threshold > MostBlastDamage());
}

// The least whole damage that is at least zek_blast: 0.5 is met by 1, 100 by 100.
int LeastBlocking(float threshold) {
    const float whole = std::ceil(threshold);
    return whole < 2147483520.0f ? static_cast<int>(whole) : 2147483647;
}

// The spawn point that the blast of this mine hurts most, with the most it can deal there; false
// when that is below the threshold (then `block` is left alone). A spawn point is asked only for
// more than the threshold's last miss and than the most found before it, which a later one must
// beat to be named.
bool BlastHurtsSpawnPoint(const vec3_t &mine, const vec3_t &facing, MineBlock &block) {
    const MineBlast blast = BlastOf(mine, facing);
    const int least = LeastBlocking(CvarBlast->value);
    const edict_t *worst = nullptr;
    int most = -1;
    BlastSearch search;
    SpawnPointCursor spawnPoints;
    BeginSpawnPoints(spawnPoints);
    while (edict_t *spawn = NextSpawnPoint(spawnPoints)) {
        if (!SpawnPointInReach(blast, spawn->v.origin)) continue;
        const int damage = HighestBlastDamage(blast, spawn->v.origin, std::max(most, least - 1), search);
        if (damage > most) {
            most = damage;
            worst = spawn;
        }
    }
    if (!worst || most < least) return false;
    block = {.Rule = BlockRule::Blast, .SpawnPoint = worst, .MinePoint = mine, .Damage = most};
    return true;
}

}  // namespace

bool IsMineNearSpawn(edict_t *player, MineBlock &block) {
    const entvars_t &v = player->v;
    const vec3_t angles = Add(v.v_angle, v.punchangle);
    Host.Engine.pfnMakeVectors(&angles.x);
    const vec3_t eye = Add(v.origin, v.view_ofs);
    const vec3_t viewEnd = Add(eye, Scale(Host.Globals->v_forward, ViewReach));
    const TraceResult view = Trace(eye, viewEnd, DontIgnoreMonsters, player);
    if (!(view.flFraction < 1.0f)) return false;
    const vec3_t mine = Add(view.vecEndPos, Scale(view.vecPlaneNormal, MineStandOff));

    const bool beamRule = TruncatesToNonZero(CvarBeam->value);
    const bool blastRule = BlastRuleOn();
    bool blastMayReach = false;
    BeamCandidate beam{mine, Add(mine, Scale(view.vecPlaneNormal, BeamReach)), nullptr, 0.0};
    SpawnPointCursor spawnPoints;
    BeginSpawnPoints(spawnPoints);
    while (edict_t *spawn = NextSpawnPoint(spawnPoints)) {
        if (SpawnPointSeesMine(spawn->v.origin, mine)) {
            block = {.Rule = BlockRule::Near, .SpawnPoint = spawn, .MinePoint = mine, .Damage = 0};
            return true;
        }
        if (beamRule) ConsiderForBeam(beam, spawn);
        if (blastRule && !blastMayReach) blastMayReach = SpawnPointMayBeInReach(mine, spawn->v.origin);
    }
    if (beam.SpawnPoint && BeamReachesCandidate(beam)) {
        block = {.Rule = BlockRule::Beam, .SpawnPoint = beam.SpawnPoint, .MinePoint = mine, .Damage = 0};
        return true;
    }
    return blastMayReach && BlastHurtsSpawnPoint(mine, view.vecPlaneNormal, block);
}
