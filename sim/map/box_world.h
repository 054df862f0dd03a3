// The simulated world's geometry: solid boxes, line traces against them, and the engine's view
// vectors. Computed the same way on every target, to the last bit.
#pragma once

#include <optional>

#include "host/engine_abi.h"

// A solid axis-aligned box, in world units.
struct Box {
    vec3_t mins;
    vec3_t maxs;
};

// Where a line from start to end first enters a box.
struct BoxHit {
    double fraction;  // 0 to below 1 along the line
    int axis;         // 0, 1, 2: the axis of the face entered
    float normal;     // -1 or +1: the face's outward normal along that axis
    float plane;      // the face's coordinate on that axis
};

// The first entry into the box along the line, if the line enters it before its end. A line that
// starts inside the box gives a fraction below 0; one that only touches a face, or ends on it,
// does not hit.
std::optional<BoxHit> LineEntersBox(const vec3_t &start, const vec3_t &end, const Box &box);

// The point at a fraction of the line, lying exactly on the face that was hit.
vec3_t PointOnFace(const vec3_t &start, const vec3_t &end, const BoxHit &hit);

// The engine's AngleVectors: pitch, yaw and roll in degrees to forward, right and up, with float
// angles and float products as the engine's math library has them.
void AngleVectors(const float *angles, vec3_t &forward, vec3_t &right, vec3_t &up);

// Sine, cosine and the arc tangent from fixed polynomials, so no target's maths library changes
// the last bit.
double PortableSin(double radians);
double PortableCos(double radians);
double PortableAtan2(double y, double x);

// The view angles (pitch, yaw, roll in degrees, pitch positive downwards as the engine has it)
// that look from `eye` at `point`.
vec3_t AnglesToward(const vec3_t &eye, const vec3_t &point);
