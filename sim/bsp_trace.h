// Line traces through hull 0 of a compiled map's models, as the engines' SV_RecursiveHullCheck
// makes them, in float, and the point and box contents tests beside them.
#pragma once

#include "host/engine_abi.h"
#include "sim/bsp_file.h"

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

// The contents at a point below a node (ContentsSolid, ContentsEmpty, ...).
int HullPointContents(const BspMap &map, int node, const vec3_t &point);

// Traces the segment from start to end through the tree below `headnode`. endPos is where it
// stopped (the end when it met nothing), still in the model's space.
HullTrace TraceHull(const BspMap &map, int headnode, const vec3_t &start, const vec3_t &end);

// Whether any part of the box from mins to maxs lies in a solid leaf below `headnode`. A box that
// only touches a solid leaf's face from outside does not.
bool BoxTouchesSolid(const BspMap &map, int headnode, const vec3_t &mins, const vec3_t &maxs);

// The corners of a face where it crosses the height z, as a segment seen from above; false when
// the face does not cross it.
bool FaceAtHeight(const BspFace &face, float z, float &x1, float &y1, float &x2, float &y2);
