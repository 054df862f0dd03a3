// How zek-sim's reports and pictures write numbers, points and texts, the same on every target.
#pragma once

#include <string>

#include "host/engine_abi.h"

// Coordinates to two decimals, without trailing zeros or a sign on zero: "292", "77.05".
std::string Number(float value);
// "(x y z)" with each coordinate as Number writes it.
std::string Point(const vec3_t &p);
// A text as SVG holds it: <, >, & and " written as entities.
std::string Escaped(const std::string &text);
