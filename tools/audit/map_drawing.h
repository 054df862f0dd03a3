// The maps of a simulation drawn from above, as SVG: walls, spawn points with a circle of
// zek_min_distance, and each predicted mine point, blocked or planted.
#pragma once

#include <string>
#include <vector>

#include "map_drawing_data.h"

std::string DrawMaps(const std::vector<MapDrawing> &maps, const std::string &title);
