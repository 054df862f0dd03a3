// Traces through the hulls of a compiled map's models, as the engines' SV_RecursiveHullCheck makes
// them, in float, and the point and box contents tests beside them. Hull 0 traces a point (a line
// trace); hulls 1 to 3 a box, as the point at its origin.
#pragma once

#include "host/engine_abi.h"
#include "sim/map/bsp_file.h"

// Stops a crossing this far short of the plane it meets (DIST_EPSILON).
constexpr float DistEpsilon = 1.0f / 32.0f;

// What a trace through one model found, in the model's own space, as the engine's trace_t holds it.
struct HullTrace {
    bool allSolid = true;  // until a leaf that is not solid is met
    bool startSolid = false;
    bool inOpen = false;
    bool inWater = false;
    float fraction = 1.0f;
    vec3_t endPos{};
    vec3_t normal{};
    float planeDist = 0.0f;
};

// The tree of a hull: the nodes for hull 0, the clipnodes for hulls 1 to 3.
const std::vector<BspNode> &HullTree(const BspMap &map, int hull);

// The contents at a point below a node of a hull (ContentsSolid, ContentsEmpty, ...).
int HullPointContents(const BspMap &map, int hull, int node, const vec3_t &point);
// The same below model N's head node of the hull, the point in the model's own space.
int ModelPointContents(const BspMap &map, int model, int hull, const vec3_t &point);

// Traces the segment from start to end through the hull's tree below `headnode`. endPos is where
// it stopped (the end when it met nothing), still in the model's space.
HullTrace TraceHull(const BspMap &map, int hull, int headnode, const vec3_t &start, const vec3_t &end);
// The same through model N's hull.
HullTrace TraceModel(const BspMap &map, int model, int hull, const vec3_t &start, const vec3_t &end);

// Traces the segment through a solid box from mins to maxs as the engines' box hull (six
// clipnodes, SV_HullForBox) makes it: the same recursive check, so the trace stops 1/32 unit short
// of the face it meets, as against the world.
HullTrace TraceBox(const vec3_t &mins, const vec3_t &maxs, const vec3_t &start, const vec3_t &end);

// Whether any part of the box from mins to maxs lies in a solid leaf below `headnode` of hull 0.
// A box that only touches a solid leaf's face from outside does not.
bool BoxTouchesSolid(const BspMap &map, int headnode, const vec3_t &mins, const vec3_t &maxs);

// The corners of a face where it crosses the height z, as a segment seen from above; false when
// the face does not cross it.
bool FaceAtHeight(const BspFace &face, float z, float &x1, float &y1, float &x2, float &y2);
