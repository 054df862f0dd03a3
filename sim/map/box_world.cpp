// Geometry of the simulated world.
#include "sim/map/box_world.h"

#include <cmath>
#include <limits>

namespace {

// Works out sines, arc tangents, view vectors and line-against-box hits in plain arithmetic,
// keeping no state between calls. PortableSin and PortableCos share one path: Reduce splits the
// angle into a quadrant and a small remainder, and the quadrant picks the series and its sign.
// AngleVectors and AnglesToward build on these to go between degrees and directions. LineEntersBox
// yields the BoxHit that PointOnFace turns into a point, so both need the same start and end.
float Component(const vec3_t &v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

void SetComponent(vec3_t &v, int axis, float value) { (axis == 0 ? v.x : axis == 1 ? v.y : v.z) = value; }

// sin and cos of r in [-pi/4, pi/4] by their Taylor series, to terms below double precision.
double SinNearZero(double r) {
    constexpr double InverseFactorials[] = {1.0 / 355687428096000.0, 1.0 / 1307674368000.0, 1.0 / 6227020800.0,
                                            1.0 / 39916800.0,        1.0 / 362880.0,        1.0 / 5040.0,
                                            1.0 / 120.0,             1.0 / 6.0,             1.0};
    const double r2 = r * r;
    double sum = 0.0;
    // Horner's scheme, highest power first. Subtracting in each pass makes the signs alternate:
    // the result is 1 - r2 * (1/6 - r2 * (1/120 - ...)), and the factor r outside makes the powers
    // odd.
    for (double term : InverseFactorials) sum = term - r2 * sum;
    return r * sum;
}

double CosNearZero(double r) {
    constexpr double InverseFactorials[] = {1.0 / 6402373705728000.0, 1.0 / 20922789888000.0, 1.0 / 87178291200.0,
                                            1.0 / 479001600.0,        1.0 / 3628800.0,        1.0 / 40320.0,
                                            1.0 / 720.0,              1.0 / 24.0,             1.0 / 2.0,
                                            1.0};
    const double r2 = r * r;
    double sum = 0.0;
    for (double term : InverseFactorials) sum = term - r2 * sum;
    return sum;
}

// Reduces x by a whole number of quarter turns: x = k * pi/2 + r. pi/2 in two parts keeps r exact
// for the angles a game uses. An infinite or NaN angle has no quadrant; its sine and cosine are
// NaN, as the engine's maths library gives.
int Reduce(double x, double &r) {
    if (!std::isfinite(x)) {
        // Leaving here also keeps a NaN away from the cast to int below, which would be undefined.
        r = std::numeric_limits<double>::quiet_NaN();
        return 0;
    }
    constexpr double HalfPiHigh = 1.57079632673412561417e+00;
    constexpr double HalfPiLow = 6.07710050650619224932e-11;
    constexpr double TwoOverPi = 6.36619772367581382433e-01;
    // Rounds to the nearest quarter turn, so r stays within about pi/4 of zero. For x = 3.0, 3 *
    // 0.6366 + 0.5 = 2.41 gives k = 2 and r = -0.14159; PortableSin then returns -sin(r) =
    // 0.14112.
    const double k = std::floor(x * TwoOverPi + 0.5);
    r = (x - k * HalfPiHigh) - k * HalfPiLow;
    // Floor brings a negative k into 0 to 3 too: k = -1 gives -1 + 4 = 3.
    const double quadrant = k - 4.0 * std::floor(k / 4.0);
    return static_cast<int>(quadrant);
}

}  // namespace

double PortableSin(double radians) {
    double r;
    switch (Reduce(radians, r)) {
    case 0: return SinNearZero(r);
    case 1: return CosNearZero(r);
    case 2: return -SinNearZero(r);
    default: return -CosNearZero(r);
    }
}

double PortableCos(double radians) {
    double r;
    switch (Reduce(radians, r)) {
    case 0: return CosNearZero(r);
    case 1: return -SinNearZero(r);
    case 2: return -CosNearZero(r);
    default: return SinNearZero(r);
    }
}

namespace {

// atan(t) for t in [0, 1]: reduced to |u| <= tan(pi/12) with atan(t) = pi/6 + atan((t*sqrt3 - 1) /
// (t + sqrt3)), then its series to terms below double precision.
double AtanUnit(double t) {
    constexpr double Pi = 3.14159265358979323846;
    constexpr double Sqrt3 = 1.73205080756887729353;
    constexpr double TanPiOver12 = 0.26794919243112270647;
    double offset = 0.0;
    if (t > TanPiOver12) {
        // At t = 1 this gives 0.7321 / 2.7321 = 0.26795, whose arc tangent is pi/12; with the
        // offset pi/6 the result is pi/4.
        t = (t * Sqrt3 - 1.0) / (t + Sqrt3);
        offset = Pi / 6.0;
    }
    const double t2 = t * t;
    double sum = 0.0;
    for (int n = 29; n >= 1; n -= 2) sum = 1.0 / n - t2 * sum;
    return offset + t * sum;
}

}  // namespace

double PortableAtan2(double y, double x) {
    constexpr double Pi = 3.14159265358979323846;
    // Both zero would divide 0 by 0 below.
    if (x == 0.0 && y == 0.0) return 0.0;
    const double ax = std::fabs(x);
    const double ay = std::fabs(y);
    // atan of the smaller over the larger, then back to the octant.
    double angle = ay <= ax ? AtanUnit(ay / ax) : Pi / 2 - AtanUnit(ax / ay);
    // For y = 1, x = -1 the ratio gives pi/4, and the negative x mirrors it to 3 * pi/4.
    if (x < 0.0) angle = Pi - angle;
    return y < 0.0 ? -angle : angle;
}

vec3_t AnglesToward(const vec3_t &eye, const vec3_t &point) {
    constexpr double RadiansToDegrees = 180.0 / 3.14159265358979323846;
    const double dx = double{point.x} - eye.x;
    const double dy = double{point.y} - eye.y;
    const double dz = double{point.z} - eye.z;
    const double yaw = PortableAtan2(dy, dx) * RadiansToDegrees;
    // Negated because a point above the eye needs a negative pitch: 100 units ahead and 100 up
    // gives -45.
    const double pitch = -PortableAtan2(dz, std::sqrt(dx * dx + dy * dy)) * RadiansToDegrees;
    return {static_cast<float>(pitch), static_cast<float>(yaw), 0.0f};
}

void AngleVectors(const float *angles, vec3_t &forward, vec3_t &right, vec3_t &up) {
    constexpr double DegreesToRadians = 3.14159265358979323846 * 2 / 360;
    float angle = static_cast<float>(angles[1] * DegreesToRadians);
    const float sy = static_cast<float>(PortableSin(angle));
    const float cy = static_cast<float>(PortableCos(angle));
    angle = static_cast<float>(angles[0] * DegreesToRadians);
    const float sp = static_cast<float>(PortableSin(angle));
    const float cp = static_cast<float>(PortableCos(angle));
    angle = static_cast<float>(angles[2] * DegreesToRadians);
    const float sr = static_cast<float>(PortableSin(angle));
    const float cr = static_cast<float>(PortableCos(angle));

    forward = {cp * cy, cp * sy, -sp};
    right = {-1 * sr * sp * cy + -1 * cr * -sy, -1 * sr * sp * sy + -1 * cr * cy, -1 * sr * cp};
    up = {cr * sp * cy + -sr * -sy, cr * sp * sy + -sr * cy, cr * cp};
}

std::optional<BoxHit> LineEntersBox(const vec3_t &start, const vec3_t &end, const Box &box) {
    // The part of the line inside the box is the overlap of its three per-axis intervals: enter is
    // the latest entry, leave the earliest exit.
    double enter = -std::numeric_limits<double>::infinity();
    double leave = std::numeric_limits<double>::infinity();
    BoxHit hit{};
    for (int axis = 0; axis < 3; ++axis) {
        const double from = Component(start, axis);
        const double delta = double{Component(end, axis)} - from;
        const double low = Component(box.mins, axis);
        const double high = Component(box.maxs, axis);
        if (delta == 0.0) {
            // A line parallel to these faces never crosses them, so it must already lie strictly
            // between them; skipping the division also avoids dividing by 0.
            if (from <= low || from >= high) return std::nullopt;
            continue;
        }
        const double toLow = (low - from) / delta;
        const double toHigh = (high - from) / delta;
        const double near = delta > 0 ? toLow : toHigh;
        const double far = delta > 0 ? toHigh : toLow;
        if (near > enter) {
            enter = near;
            hit.axis = axis;
            // Moving up the axis, the line meets the low face, whose outward normal is -1. On a
            // tie the earlier axis is kept.
            hit.normal = delta > 0 ? -1.0f : 1.0f;
            hit.plane = static_cast<float>(delta > 0 ? low : high);
        }
        if (far < leave) leave = far;
    }
    // No overlap, a box wholly behind the start, or an entry at or past the end. From x = -10 to
    // 10 against 0 to 5, enter is 0.5 and leave 0.75, a hit.
    if (enter >= leave || leave <= 0.0 || enter >= 1.0) return std::nullopt;
    hit.fraction = enter;
    return hit;
}

vec3_t PointOnFace(const vec3_t &start, const vec3_t &end, const BoxHit &hit) {
    vec3_t point;
    for (int axis = 0; axis < 3; ++axis) {
        const double from = Component(start, axis);
        const double delta = double{Component(end, axis)} - from;
        SetComponent(point, axis, static_cast<float>(from + delta * hit.fraction));
    }
    // Overwrites the interpolated coordinate, whose rounding could put the point just off the
    // face.
    SetComponent(point, hit.axis, hit.plane);
    return point;
}
