// Traces through a compiled map's hulls, step by step as the engines make them.
#include "sim/map/bsp_trace.h"

#include <cmath>

namespace {

float Axis(const vec3_t &v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// The signed distance of a point from a plane, in float as the engine has it: the coordinate for
// an axis plane, the dot product otherwise.
float PlaneDistance(const BspPlane &plane, const vec3_t &p) {
    if (plane.type >= 0 && plane.type < 3) return Axis(p, plane.type) - plane.dist;
    return plane.normal.x * p.x + plane.normal.y * p.y + plane.normal.z * p.z - plane.dist;
}

vec3_t Lerp(const vec3_t &p1, const vec3_t &p2, float frac) {
    return {p1.x + frac * (p2.x - p1.x), p1.y + frac * (p2.y - p1.y), p1.z + frac * (p2.z - p1.z)};
}

int TreePointContents(const BspMap &map, const std::vector<BspNode> &tree, int node, const vec3_t &point) {
    while (node >= 0) {
        const BspNode &n = tree[static_cast<std::size_t>(node)];
        node = PlaneDistance(map.planes[static_cast<std::size_t>(n.plane)], point) < 0 ? n.children[1] : n.children[0];
    }
    return node;
}

struct Tracer {
    const BspMap &map;
    const std::vector<BspNode> &tree;
    int headnode;
    HullTrace &trace;

    // True while the segment may go on; false once it stopped (an impact, or a NaN).
    bool Check(int num, float p1f, float p2f, const vec3_t &p1, const vec3_t &p2) {
        if (num < 0) {
            if (num != ContentsSolid) {
                trace.allSolid = false;
                if (num == ContentsEmpty) {
                    trace.inOpen = true;
                } else if (num != ContentsTranslucent) {
                    trace.inWater = true;
                }
            } else {
                trace.startSolid = true;
            }
            return true;
        }
        const BspNode &node = tree[static_cast<std::size_t>(num)];
        const BspPlane &plane = map.planes[static_cast<std::size_t>(node.plane)];
        const float t1 = PlaneDistance(plane, p1);
        const float t2 = PlaneDistance(plane, p2);
        if (t1 >= 0 && t2 >= 0) return Check(node.children[0], p1f, p2f, p1, p2);
        if (t1 < 0 && t2 < 0) return Check(node.children[1], p1f, p2f, p1, p2);

        // The crossing, put DIST_EPSILON on the near side.
        float frac = t1 < 0 ? (t1 + DistEpsilon) / (t1 - t2) : (t1 - DistEpsilon) / (t1 - t2);
        if (frac < 0) frac = 0;
        if (frac > 1) frac = 1;
        if (std::isnan(frac)) return false;
        float midf = p1f + (p2f - p1f) * frac;
        vec3_t mid = Lerp(p1, p2, frac);
        const int side = t1 < 0;

        if (!Check(node.children[side], p1f, midf, p1, mid)) return false;
        if (TreePointContents(map, tree, node.children[side ^ 1], mid) != ContentsSolid) {
            return Check(node.children[side ^ 1], midf, p2f, mid, p2);
        }
        if (trace.allSolid) return false;  // never got out of the solid

        // The far side is solid: this is the impact.
        if (side == 0) {
            trace.normal = plane.normal;
            trace.planeDist = plane.dist;
        } else {
            trace.normal = {-plane.normal.x, -plane.normal.y, -plane.normal.z};
            trace.planeDist = -plane.dist;
        }
        // The point can still lie in solid where other planes meet; back off until it does not.
        while (TreePointContents(map, tree, headnode, mid) == ContentsSolid) {
            frac -= 0.1f;
            if (frac < 0) break;
            midf = p1f + (p2f - p1f) * frac;
            mid = Lerp(p1, p2, frac);
        }
        trace.fraction = midf;
        trace.endPos = mid;
        return false;
    }
};

}  // namespace

const std::vector<BspNode> &HullTree(const BspMap &map, int hull) { return hull == HullPoint ? map.nodes : map.clipnodes; }

int HullPointContents(const BspMap &map, int hull, int node, const vec3_t &point) {
    return TreePointContents(map, HullTree(map, hull), node, point);
}

int ModelPointContents(const BspMap &map, int model, int hull, const vec3_t &point) {
    return HullPointContents(map, hull, map.models[static_cast<std::size_t>(model)].headnode[hull], point);
}

HullTrace TraceHull(const BspMap &map, int hull, int headnode, const vec3_t &start, const vec3_t &end) {
    HullTrace trace;
    trace.endPos = end;
    Tracer{map, HullTree(map, hull), headnode, trace}.Check(headnode, 0.0f, 1.0f, start, end);
    return trace;
}

HullTrace TraceModel(const BspMap &map, int model, int hull, const vec3_t &start, const vec3_t &end) {
    return TraceHull(map, hull, map.models[static_cast<std::size_t>(model)].headnode[hull], start, end);
}

HullTrace TraceBox(const vec3_t &mins, const vec3_t &maxs, const vec3_t &start, const vec3_t &end) {
    // The engines' box hull: clipnode i cuts by plane i (+x at maxs.x, +x at mins.x, then y, then z);
    // one side of each is empty, the other leads on to the next, and past the last lies the box.
    static BspMap box = [] {
        BspMap hull;
        for (int i = 0; i < 6; ++i) {
            BspPlane plane{{0, 0, 0}, 0.0f, i >> 1};
            (i >> 1 == 0 ? plane.normal.x : i >> 1 == 1 ? plane.normal.y : plane.normal.z) = 1.0f;
            hull.planes.push_back(plane);
            BspNode node{i, {0, 0}};
            node.children[i & 1] = ContentsEmpty;
            node.children[(i & 1) ^ 1] = i == 5 ? ContentsSolid : i + 1;
            hull.clipnodes.push_back(node);
        }
        return hull;
    }();
    box.planes[0].dist = maxs.x;
    box.planes[1].dist = mins.x;
    box.planes[2].dist = maxs.y;
    box.planes[3].dist = mins.y;
    box.planes[4].dist = maxs.z;
    box.planes[5].dist = mins.z;
    return TraceHull(box, HullStanding, 0, start, end);
}

bool BoxTouchesSolid(const BspMap &map, int node, const vec3_t &mins, const vec3_t &maxs) {
    if (node < 0) return node == ContentsSolid;
    const BspNode &n = map.nodes[static_cast<std::size_t>(node)];
    const BspPlane &plane = map.planes[static_cast<std::size_t>(n.plane)];
    float low, high;
    if (plane.type >= 0 && plane.type < 3) {
        low = Axis(mins, plane.type) - plane.dist;
        high = Axis(maxs, plane.type) - plane.dist;
    } else {
        const vec3_t &nv = plane.normal;
        low = (nv.x >= 0 ? nv.x * mins.x : nv.x * maxs.x) + (nv.y >= 0 ? nv.y * mins.y : nv.y * maxs.y) +
              (nv.z >= 0 ? nv.z * mins.z : nv.z * maxs.z) - plane.dist;
        high = (nv.x >= 0 ? nv.x * maxs.x : nv.x * mins.x) + (nv.y >= 0 ? nv.y * maxs.y : nv.y * mins.y) +
               (nv.z >= 0 ? nv.z * maxs.z : nv.z * mins.z) - plane.dist;
    }
    // A box flush against the plane reaches only the side it lies on.
    if ((high > 0 || low >= 0) && BoxTouchesSolid(map, n.children[0], mins, maxs)) return true;
    return low < 0 && BoxTouchesSolid(map, n.children[1], mins, maxs);
}

bool FaceAtHeight(const BspFace &face, float z, float &x1, float &y1, float &x2, float &y2) {
    float xs[2], ys[2];
    int found = 0;
    const std::size_t count = face.corners.size();
    for (std::size_t k = 0; k < count && found < 2; ++k) {
        const vec3_t &a = face.corners[k];
        const vec3_t &b = face.corners[(k + 1) % count];
        const float da = a.z - z, db = b.z - z;
        if ((da < 0) == (db < 0)) continue;
        const float t = da / (da - db);
        xs[found] = a.x + t * (b.x - a.x);
        ys[found] = a.y + t * (b.y - a.y);
        ++found;
    }
    if (found < 2) return false;
    x1 = xs[0];
    y1 = ys[0];
    x2 = xs[1];
    y2 = ys[1];
    return true;
}
