// The simulator's own account of a mine point and the spawn points that see it.
#include "placement_analysis.h"

#include <cstring>

#include "guard/spawn_classes.h"
#include "reference/literal_placement.h"

namespace {

vec3_t Add(const vec3_t &a, const vec3_t &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
vec3_t Scale(const vec3_t &v, float factor) { return {v.x * factor, v.y * factor, v.z * factor}; }

// The distance from `from` when it sees the mine point.
std::optional<float> SightDistance(SimEngine &engine, const vec3_t &from, const vec3_t &mine) {
    const TraceResult sight = engine.TraceLine(from, mine, 1, nullptr);
    if (sight.flFraction < 1.0f) return std::nullopt;
    const float toMine = GuardDistance(from, mine);
    // A full fraction is not enough: the trace must also end no nearer than the mine point, or the
    // sight does not count.
    if (GuardDistance(from, sight.vecEndPos) < toMine) return std::nullopt;
    return toMine;
}

}  // namespace

PlacementAnalysis AnalysePlacement(SimEngine &engine, edict_t *player) {
    PlacementAnalysis analysis;
    const entvars_t &v = player->v;
    // The punch angle is added because recoil turns the aim away from the view angles alone.
    const vec3_t angles = Add(v.v_angle, v.punchangle);
    vec3_t forward, right, up;
    AngleVectors(&angles.x, forward, right, up);
    const vec3_t eye = Add(v.origin, v.view_ofs);
    const TraceResult view = engine.TraceLine(eye, Add(eye, Scale(forward, 128.0f)), 0, player);
    // With nothing in reach the defaults go back, so minePoint and beamEnd mean something only
    // when surfaceInReach is true.
    if (!(view.flFraction < 1.0f)) return analysis;
    analysis.surfaceInReach = true;
    // A wall at x 100 with normal (-1 0 0) puts the mine point at x 92, clear of the surface the
    // later traces start beside.
    analysis.minePoint = Add(view.vecEndPos, Scale(view.vecPlaneNormal, 8.0f));
    const vec3_t &mine = analysis.minePoint;
    analysis.beamEnd = engine.TraceLine(mine, Add(mine, Scale(view.vecPlaneNormal, 2048.0f)), 1, nullptr).vecEndPos;
    // Kept outside both loops so that the earliest crossing is found across all the classes, not
    // within one.
    std::optional<double> firstEntry;

    for (const SpawnClass &spawnClass : SpawnClasses) {
        // teamSpawns is filled in by this same loop, so the order of SpawnClasses matters: a
        // replacing class affects only the classes that come after it.
        if (!SpawnClassCounts(spawnClass, analysis.teamSpawns)) continue;
        const char *className = spawnClass.Name;
        // Entity 0 is the world, so the search starts at 1.
        for (int number = 1; number < SimEngine::MaxEntities; ++number) {
            edict_t *spawn = engine.Edict(number);
            if (spawn->free || std::strcmp(engine.String(spawn->v.classname), className) != 0) continue;
            if (spawnClass.Rule == SpawnRule::ReplacesDeathmatch) analysis.teamSpawns = true;
            const vec3_t &origin = spawn->v.origin;
            const std::optional<double> entry = SegmentEntersStandingBox(mine, analysis.beamEnd, origin);
            // Compared by the entry along the beam, while the distance stored is from the spawn
            // origin to the mine; on a tie the earlier one found stays.
            if (entry && (!firstEntry || *entry < *firstEntry)) {
                firstEntry = entry;
                analysis.beamCrossing = BeamCrossing{className, origin, GuardDistance(origin, mine)};
            }
            std::optional<SpawnSight> best;
            if (std::optional<float> d = SightDistance(engine, origin, analysis.minePoint)) {
                best = SpawnSight{className, origin, false, *d};
            }
            const TraceResult floor = engine.TraceLine(origin, Add(origin, {0.0f, 0.0f, -128.0f}), 1, nullptr);
            // An origin 40 units above the floor is tried again 4 units lower. With no floor
            // within 128 units the trace ends in the air and the point lies 92 below the origin.
            const vec3_t raised = Add(floor.vecEndPos, {0.0f, 0.0f, 36.0f});
            if (std::optional<float> d = SightDistance(engine, raised, analysis.minePoint)) {
                // Only a strictly shorter distance replaces the sight from the origin, so each
                // spawn point enters the list once at most, with its nearer view.
                if (!best || *d < best->distance) best = SpawnSight{className, origin, true, *d};
            }
            if (!best) continue;
            analysis.seeing.push_back(*best);
            if (!analysis.nearest || best->distance < analysis.nearest->distance) analysis.nearest = best;
        }
    }
    return analysis;
}
