// Cutting a compiled map's faces at one height.
#include "map_outline.h"

#include <cstring>

#include "guard/spawn_classes.h"
#include "sim/map/bsp_trace.h"
#include "sim/game/map_entities.h"
#include "sim/map/box_world.h"

std::vector<WallSegment> OutlineAt(SimEngine &engine, float z) {
    std::vector<WallSegment> outline;
    if (!engine.compiledMap) return outline;
    const BspMap &map = *engine.compiledMap;
    WallSegment s;
    for (int f = map.models[0].firstFace; f < map.models[0].firstFace + map.models[0].faceCount; ++f) {
        if (FaceAtHeight(map.faces[static_cast<std::size_t>(f)], z, s.x1, s.y1, s.x2, s.y2)) outline.push_back(s);
    }
    // Brush entities as they stand, and only those a line trace meets: a ladder, water, an
    // illusionary wall or a trigger is no wall. Each face is moved and turned into the world as
    // the engine traces it, so a turned door is drawn where it is.
    BspFace placed;
    for (int number = 1; number < SimEngine::MaxEntities; ++number) {
        const edict_t *entity = engine.Edict(number);
        const int model = engine.BrushModelOf(entity);
        if (entity->free || model <= 0 || entity->v.solid != SolidBsp) continue;
        const entvars_t &v = entity->v;
        vec3_t forward{1, 0, 0}, right{0, -1, 0}, up{0, 0, 1};
        if (v.angles.x != 0 || v.angles.y != 0 || v.angles.z != 0) AngleVectors(&v.angles.x, forward, right, up);
        const BspModel &brush = map.models[static_cast<std::size_t>(model)];
        for (int f = brush.firstFace; f < brush.firstFace + brush.faceCount; ++f) {
            const BspFace &face = map.faces[static_cast<std::size_t>(f)];
            placed.corners.clear();
            for (const vec3_t &c : face.corners) {
                placed.corners.push_back({v.origin.x + forward.x * c.x - right.x * c.y + up.x * c.z,
                                          v.origin.y + forward.y * c.x - right.y * c.y + up.y * c.z,
                                          v.origin.z + forward.z * c.x - right.z * c.y + up.z * c.z});
            }
            if (FaceAtHeight(placed, z, s.x1, s.y1, s.x2, s.y2)) outline.push_back(s);
        }
    }
    return outline;
}

float StandingHeight(SimEngine &engine) {
    float lowest = 0.0f;
    bool found = false;
    bool deathmatchReplaced = false;
    for (const SpawnClass &spawnClass : SpawnClasses) {
        if (!SpawnClassCounts(spawnClass, deathmatchReplaced)) continue;
        for (int number = engine.MaxPlayers() + 1; number < SimEngine::MaxEntities; ++number) {
            const edict_t *spawn = engine.Edict(number);
            if (spawn->free || std::strcmp(engine.String(spawn->v.classname), spawnClass.Name) != 0) continue;
            if (spawnClass.Rule == SpawnRule::ReplacesDeathmatch) deathmatchReplaced = true;
            const vec3_t &o = spawn->v.origin;
            const TraceResult down = engine.TraceLine(o, {o.x, o.y, o.z - 128.0f}, 1, nullptr);
            if (!(down.flFraction < 1.0f)) continue;  // floating: no floor of its own
            const float floor = down.vecEndPos.z;
            if (!found || floor < lowest) lowest = floor;
            found = true;
        }
    }
    return lowest + 36.0f;
}
