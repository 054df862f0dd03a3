// The walls of a compiled map as a standing player meets them, for drawing it from above.
#pragma once

#include <vector>

#include "map_drawing_data.h"

// The faces of the compiled map's world and of the brush entities line traces meet, where the
// server has placed and turned them, cut at the height z.
std::vector<WallSegment> OutlineAt(SimEngine &engine, float z);

// Where a player standing on the lowest floor found beneath a spawn point that counts has the
// middle of his box: 36 above it (0 + 36 on a map without such a floor).
float StandingHeight(SimEngine &engine);
