// Cutting a compiled map's faces at one height.
#include "map_outline.h"

#include <cstring>

#include "sim/bsp_trace.h"

// Turns the live map into a flat plan: every face of the world and of its brush entities is cut at
// one height, and each cut gives a wall segment. StandingHeight picks a height that suits the map,
// the middle of a player on the lowest spawn floor, and its result can be passed to OutlineAt as
// z. Both read the engine's current entities, so the map must be running; with no compiled map the
// outline is empty.
std::vector<WallSegment> OutlineAt(SimEngine &engine, float z) {
    std::vector<WallSegment> outline;
    if (!engine.compiledMap) return outline;
    const BspMap &map = *engine.compiledMap;
    auto cut = [&](const BspModel &model, const vec3_t &offset) {
        for (int f = model.firstFace; f < model.firstFace + model.faceCount; ++f) {
            WallSegment s;
            // The height is taken into the model's own frame and the segment moved back out: an
            // entity raised by 40 and cut at 100 is cut at 60 of its model.
            if (FaceAtHeight(map.faces[static_cast<std::size_t>(f)], z - offset.z, s.x1, s.y1, s.x2, s.y2)) {
                outline.push_back({s.x1 + offset.x, s.y1 + offset.y, s.x2 + offset.x, s.y2 + offset.y});
            }
        }
    };
    cut(map.models[0], {0, 0, 0});
    // Brush entities as they stand; a turned one is drawn unturned, which no map here has.
    for (int number = 1; number < SimEngine::MaxEntities; ++number) {
        const edict_t *entity = engine.Edict(number);
        const int model = engine.BrushModelOf(entity);
        if (entity->free || model <= 0) continue;
        cut(map.models[static_cast<std::size_t>(model)], entity->v.origin);
    }
    return outline;
}

float StandingHeight(SimEngine &engine) {
    float lowest = 0.0f;
    bool found = false;
    for (const char *className : {"ctfs1", "ctfs2", "info_player_deathmatch"}) {
        for (int number = engine.MaxPlayers() + 1; number < SimEngine::MaxEntities; ++number) {
            const edict_t *spawn = engine.Edict(number);
            if (spawn->free || std::strcmp(engine.String(spawn->v.classname), className) != 0) continue;
            const vec3_t &o = spawn->v.origin;
            const TraceResult down = engine.TraceLine(o, {o.x, o.y, o.z - 128.0f}, 1, nullptr);
            if (!(down.flFraction < 1.0f)) continue;  // floating: no floor of its own
            const float floor = down.vecEndPos.z;
            // The found flag lets the first floor replace the starting 0, which would otherwise
            // win over floors that all lie higher.
            if (!found || floor < lowest) lowest = floor;
            found = true;
        }
    }
    // With no spawn point over a floor this is 36.
    return lowest + 36.0f;
}
