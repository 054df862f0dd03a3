// The slab test of a beam against a spawn point's standing box. Each bound is the float sum the
// engine would form; the fractions are double quotients of exact float differences, with no
// library function, so every target agrees on every answer.
#include "guard/beam_crossing.h"

#include "guard/world_math.h"

namespace {

float Component(const vec3_t &v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

}  // namespace

StandingBox StandingBoxAt(const vec3_t &origin) {
    const vec3_t centre = Add(origin, {0.0f, 0.0f, 1.0f});
    return {Add(centre, {-16.0f, -16.0f, -36.0f}), Add(centre, {16.0f, 16.0f, 36.0f})};
}

bool SegmentMeetsBox(const vec3_t &start, const vec3_t &end, const StandingBox &box, double &entry) {
    double enter = 0.0;
    double leave = 1.0;
    for (int axis = 0; axis < 3; ++axis) {
        const double from = Component(start, axis);
        const double delta = double{Component(end, axis)} - from;
        const double low = Component(box.Mins, axis);
        const double high = Component(box.Maxs, axis);
        if (delta == 0.0) {
            // Parallel to this pair of faces: inside them or on one, or nowhere.
            if (!(from >= low && from <= high)) return false;
            continue;
        }
        double near = (low - from) / delta;
        double far = (high - from) / delta;
        if (delta < 0.0) {
            const double swap = near;
            near = far;
            far = swap;
        }
        // Written so that a NaN on this axis ends the test.
        if (!(near <= far)) return false;
        if (near > enter) enter = near;
        if (far < leave) leave = far;
        if (!(enter <= leave)) return false;
    }
    entry = enter;
    return true;
}
