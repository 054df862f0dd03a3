// Vector sums and distances as the guard computes them: every component rounded to a float before
// it is used again, and distances the double-precision root of a double sum, rounded to float, so
// that every target gets the same bits.
#pragma once

#include <cmath>

#include "host/engine_abi.h"

inline vec3_t Add(const vec3_t &a, const vec3_t &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

inline vec3_t Scale(const vec3_t &v, float factor) { return {v.x * factor, v.y * factor, v.z * factor}; }

inline float Distance(const vec3_t &a, const vec3_t &b) {
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    const double dz = a.z - b.z;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
}
