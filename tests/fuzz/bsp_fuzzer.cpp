// The libFuzzer target of the compiled-map reader: any bytes as a map file. A file it refuses
// gets one line naming it; a map it accepts has a world within the engines' range, and is traced
// through every hull, point-tested and box-tested in every model, and none of that may leave the
// records it read.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/map/bsp_file.h"
#include "sim/map/bsp_trace.h"

namespace {

void Broken(const std::string &what) {
    std::fprintf(stderr, "broken promise: %s\n", what.c_str());
    std::abort();
}

vec3_t Middle(const vec3_t &a, const vec3_t &b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    std::string error;
    const std::optional<BspMap> map = ReadBsp(bytes, "fuzzed.bsp", error);
    if (!map) {
        if (error.rfind("fuzzed.bsp: ", 0) != 0 || error.find('\n') != std::string::npos || error.size() > 400) {
            Broken("the error is not one line naming the file: " + error);
        }
        return 0;
    }
    if (map->models.empty() || map->entities.empty()) Broken("a map without a world or worldspawn was accepted");
    const BspModel &world = map->models[0];
    for (const float bound : {world.mins.x, world.mins.y, world.mins.z, world.maxs.x, world.maxs.y, world.maxs.z}) {
        if (!(std::fabs(bound) <= 65536.0f)) Broken("a world beyond 65536 units, or not finite, was accepted");
    }
    // A few models, each traced along its diagonals and tested at its middle.
    for (std::size_t m = 0; m < map->models.size() && m < 8; ++m) {
        const BspModel &model = map->models[m];
        const vec3_t middle = Middle(model.mins, model.maxs);
        const vec3_t lines[][2] = {{model.mins, model.maxs},
                                   {model.maxs, model.mins},
                                   {{model.mins.x, model.maxs.y, middle.z}, {model.maxs.x, model.mins.y, middle.z}},
                                   {middle, {middle.x, middle.y, model.mins.z - 64}}};
        for (int hull = HullPoint; hull < HullCount; ++hull) {
            for (const auto &line : lines) {
                const HullTrace trace = TraceModel(*map, static_cast<int>(m), hull, line[0], line[1]);
                if (!(trace.fraction >= 0.0f && trace.fraction <= 1.0f) && !std::isnan(trace.fraction)) {
                    Broken("a fraction outside 0 to 1");
                }
            }
            ModelPointContents(*map, static_cast<int>(m), hull, middle);
        }
        // The model's box as the engines' box hull, as a box entity of its bounds is traced.
        for (const auto &line : lines) {
            const HullTrace trace = TraceBox(model.mins, model.maxs, line[0], line[1]);
            if (!(trace.fraction >= 0.0f && trace.fraction <= 1.0f) && !std::isnan(trace.fraction)) {
                Broken("a box trace's fraction outside 0 to 1");
            }
        }
        BoxTouchesSolid(*map, model.headnode[HullPoint], {middle.x - 16, middle.y - 16, middle.z - 36},
                        {middle.x + 16, middle.y + 16, middle.z + 36});
        for (int f = model.firstFace; f < model.firstFace + model.faceCount && f < model.firstFace + 64; ++f) {
            float x1, y1, x2, y2;
            FaceAtHeight(map->faces[static_cast<std::size_t>(f)], middle.z, x1, y1, x2, y2);
        }
    }
    return 0;
}
