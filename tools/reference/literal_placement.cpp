// The literal placement test. One trace record serves every trace, zeroed before the two traces
// of the floor sight test, as the procedure says.
#include "reference/literal_placement.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "guard/spawn_classes.h"

float GuardDistance(const vec3_t &a, const vec3_t &b) {
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    const double dz = a.z - b.z;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
}

float GuardHorizontalDistance(const vec3_t &a, const vec3_t &b) {
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

// The range of fractions inside each pair of faces, narrowed axis by axis.
std::optional<double> SegmentEntersStandingBox(const vec3_t &a, const vec3_t &b, const vec3_t &origin) {
    const float lows[3] = {origin.x + 0.0f + -16.0f, origin.y + 0.0f + -16.0f, origin.z + 1.0f + -36.0f};
    const float highs[3] = {origin.x + 0.0f + 16.0f, origin.y + 0.0f + 16.0f, origin.z + 1.0f + 36.0f};
    const float from[3] = {a.x, a.y, a.z};
    const float to[3] = {b.x, b.y, b.z};
    double first = 0.0, last = 1.0;
    for (int axis = 0; axis < 3; ++axis) {
        const double start = from[axis], step = double{to[axis]} - from[axis];
        const double low = lows[axis], high = highs[axis];
        if (step == 0.0) {
            if (start < low || start > high || std::isnan(start) || std::isnan(low) || std::isnan(high)) {
                return std::nullopt;
            }
            continue;
        }
        const double atLow = (low - start) / step, atHigh = (high - start) / step;
        if (std::isnan(atLow) || std::isnan(atHigh)) return std::nullopt;
        first = std::max(first, std::min(atLow, atHigh));
        last = std::min(last, std::max(atLow, atHigh));
    }
    if (first > last) return std::nullopt;
    return first;
}

bool LiteralIsMineNearSpawn(const enginefuncs_t &engine, const globalvars_t &globals, const cvar_t &minDistance,
                            edict_t *player, LiteralPlacementTrail *trail, bool beamRule) {
    const entvars_t &v = player->v;
    TraceResult tr{};

    // Prediction of the mine point.
    const vec3_t angles{v.v_angle.x + v.punchangle.x, v.v_angle.y + v.punchangle.y, v.v_angle.z + v.punchangle.z};
    engine.pfnMakeVectors(&angles.x);
    const vec3_t eye{v.origin.x + v.view_ofs.x, v.origin.y + v.view_ofs.y, v.origin.z + v.view_ofs.z};
    const vec3_t &forward = globals.v_forward;
    const vec3_t viewEnd{eye.x + forward.x * 128.0f, eye.y + forward.y * 128.0f, eye.z + forward.z * 128.0f};
    engine.pfnTraceLine(&eye.x, &viewEnd.x, 0, player, &tr);
    if (!(tr.flFraction < 1.0f)) return false;
    const vec3_t mine{tr.vecEndPos.x + tr.vecPlaneNormal.x * 8.0f, tr.vecEndPos.y + tr.vecPlaneNormal.y * 8.0f,
                      tr.vecEndPos.z + tr.vecPlaneNormal.z * 8.0f};
    if (trail) {
        trail->viewHit = true;
        trail->mine = mine;
        trail->normal = tr.vecPlaneNormal;
    }

    // A sight test from `from`: clear sight, an end not short of the mine point, and the mine
    // point within the limit.
    auto sightBlocks = [&](const vec3_t &from) {
        engine.pfnTraceLine(&from.x, &mine.x, 1, nullptr, &tr);
        if (tr.flFraction < 1.0f) return false;
        const float dMine = GuardDistance(from, mine);
        const float dEnd = GuardDistance(from, tr.vecEndPos);
        if (dEnd < dMine) return false;
        if (dMine > minDistance.value) return false;
        return true;
    };

    const vec3_t normal = tr.vecPlaneNormal;
    // The origins walked, for the beam rule; kept between calls so that a run allocates only once
    // and the benchmarks' allocation counts stay the plugin's.
    static std::vector<vec3_t> walked;
    walked.clear();

    // The beam rule, after a search that found no spawn point near: the whole beam traced, then
    // every walked spawn point's box against the stopped beam.
    auto beamBlocks = [&]() {
        if (!beamRule) return false;
        const vec3_t beamEnd{mine.x + normal.x * 2048.0f, mine.y + normal.y * 2048.0f, mine.z + normal.z * 2048.0f};
        std::memset(&tr, 0, sizeof tr);
        engine.pfnTraceLine(&mine.x, &beamEnd.x, 1, nullptr, &tr);
        const vec3_t stopped = tr.vecEndPos;
        bool meetsABox = false;
        std::optional<double> firstEntry;
        vec3_t firstSpawn{};
        for (const vec3_t &origin : walked) {
            meetsABox = meetsABox || SegmentEntersStandingBox(mine, beamEnd, origin).has_value();
            const std::optional<double> entry = SegmentEntersStandingBox(mine, stopped, origin);
            if (entry && (!firstEntry || *entry < *firstEntry)) {
                firstEntry = entry;
                firstSpawn = origin;
            }
        }
        if (trail) {
            trail->beamTested = true;
            trail->beamMeetsABox = meetsABox;
            trail->beamBlocked = firstEntry.has_value();
            trail->beamEnd = stopped;
            trail->beamSpawn = firstSpawn;
        }
        return firstEntry.has_value();
    };

    // Search of the spawn points: class by class in the guard's order, each only where its rule
    // lets it count (the deathmatch ones only where the map has none of a class replacing them).
    bool deathmatchReplaced = false;
    for (const SpawnClass &spawnClass : SpawnClasses) {
        if (!SpawnClassCounts(spawnClass, deathmatchReplaced)) continue;
        edict_t *spawn = nullptr;
        for (;;) {
            spawn = engine.pfnFindEntityByString(spawn, "classname", spawnClass.Name);
            if (!spawn || engine.pfnEntOffsetOfPEntity(spawn) == 0) break;
            if (spawnClass.Rule == SpawnRule::ReplacesDeathmatch) deathmatchReplaced = true;
            const vec3_t origin = spawn->v.origin;
            if (beamRule) walked.push_back(origin);

            if (trail) trail->looks.push_back({origin, false, {}});

            // Origin sight test.
            if (sightBlocks(origin)) return true;

            // Floor sight test.
            std::memset(&tr, 0, sizeof tr);
            const vec3_t probeEnd{origin.x + 0.0f, origin.y + 0.0f, origin.z + -128.0f};
            engine.pfnTraceLine(&origin.x, &probeEnd.x, 1, nullptr, &tr);
            const vec3_t raised{tr.vecEndPos.x + 0.0f, tr.vecEndPos.y + 0.0f, tr.vecEndPos.z + 36.0f};
            std::memset(&tr, 0, sizeof tr);
            if (trail) trail->looks.back() = {origin, true, raised};
            if (sightBlocks(raised)) return true;
        }
    }
    return beamBlocks();
}
