// The tripmine's blast, each step as the game takes it.
#include "mine_blast.h"

#include <cmath>

#include "sim/map/bsp_trace.h"
#include "sim/engine/sim_engine.h"

namespace {

// The contents codes run downwards from water through slime to lava, so water is the upper bound
// of the range and lava the lower.
bool IsWater(int contents) { return contents <= ContentsWater && contents >= ContentsLava; }

}  // namespace

MineBlast BlastOf(SimEngine &engine, const vec3_t &mine, const vec3_t &facing, const edict_t *skip) {
    const vec3_t from{mine.x + facing.x * 8.0f, mine.y + facing.y * 8.0f, mine.z + facing.z * 8.0f};
    const vec3_t to{mine.x - facing.x * 64.0f, mine.y - facing.y * 64.0f, mine.z - facing.z * 64.0f};
    const TraceResult surface = engine.TraceLine(from, to, 0, skip);
    vec3_t centre = mine;
    if (surface.flFraction != 1.0f) {
        const vec3_t &n = surface.vecPlaneNormal;
        // This comes to 126 * 0.6 = 75.6 units, so a mine on a floor at z 0 has its blast centred
        // at z 76.6 once the last unit is added.
        const float out = (BlastDamage - 24.0f) * 0.6f;
        const vec3_t &e = surface.vecEndPos;
        centre = {e.x + n.x * out, e.y + n.y * out, e.z + n.z * out};
    }
    MineBlast blast{{centre.x, centre.y, centre.z + 1.0f}, false};
    // Sampled at the raised centre, not at the mine: a mine under shallow water can have its blast
    // in air, and DamageTo goes by the blast.
    blast.inWater = IsWater(engine.PointContents(blast.centre));
    return blast;
}

int WaterLevel(SimEngine &engine, const vec3_t &origin, float eyeHeight) {
    // The points the game's movement code tests: just above the feet, the origin, the eyes.
    if (!IsWater(engine.PointContents({origin.x, origin.y, origin.z - 36.0f + 1.0f}))) return 0;
    // The points are tested from the feet up and the first dry one decides, so a higher point
    // counts only when those below it are wet.
    if (!IsWater(engine.PointContents(origin))) return 1;
    if (!IsWater(engine.PointContents({origin.x, origin.y, origin.z + eyeHeight}))) return 2;
    return 3;
}

// A blast in water spares only a player with dry feet, and one in air only a player whose eyes are
// under, so a wader at level 1 or 2 can be hurt by both.
float DamageTo(SimEngine &engine, const MineBlast &blast, const vec3_t &centre, int waterLevel, const edict_t *skip) {
    // Blasts do not pass into or out of water.
    if (blast.inWater ? waterLevel == 0 : waterLevel == 3) return 0.0f;
    const double dx = centre.x - blast.centre.x, dy = centre.y - blast.centre.y, dz = centre.z - blast.centre.z;
    if (dx * dx + dy * dy + dz * dz > static_cast<double>(BlastRadius) * BlastRadius) return 0.0f;
    const TraceResult sight = engine.TraceLine(blast.centre, centre, 0, skip);
    if (sight.flFraction != 1.0f) return 0.0f;
    // Tested after the fraction, so a blast that starts in a wall and is then stopped short still
    // gives 0.
    if (sight.fStartSolid) return BlastDamage;
    const vec3_t &e = sight.vecEndPos;
    const double ex = e.x - blast.centre.x, ey = e.y - blast.centre.y, ez = e.z - blast.centre.z;
    // At 100 units this gives 150 - 40 = 110, and at the full radius of 375 it reaches 0.
    const double damage = BlastDamage - 0.4 * std::sqrt(ex * ex + ey * ey + ez * ez);  // 150 / 375 a unit
    return damage > 0 ? static_cast<float>(damage) : 0.0f;
}
