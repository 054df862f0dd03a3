// Reading compiled GoldSrc maps (BSP version 30, and 29): the entities, and what traces through the
// four hulls need, every count, offset and index checked before anything is kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/engine_abi.h"

constexpr int BspVersion = 30;
constexpr int BspQuakeVersion = 29;  // read alike: the same lumps and collision records
constexpr int ContentsEmpty = -1;
constexpr int ContentsSolid = -2;
constexpr int ContentsWater = -3;
constexpr int ContentsLava = -5;      // water, slime and lava are -3 to -5: players swim in them
constexpr int ContentsCurrent0 = -9;  // the currents, -9 to -14, are water that pushes
constexpr int ContentsCurrentDown = -14;
constexpr int ContentsTranslucent = -15;  // neither open nor water to a trace
constexpr int ContentsLadder = -16;       // what a func_ladder holds

// The engines' hull numbers: hull 0 traces points (the node tree), hulls 1 to 3 boxes (the
// clipnodes), each the world grown by its box.
constexpr int HullPoint = 0;
constexpr int HullStanding = 1;  // (-16 -16 -36) to (16 16 36): a standing player
constexpr int HullLarge = 2;     // (-32 -32 -32) to (32 32 32): large monsters
constexpr int HullDucking = 3;   // (-16 -16 -18) to (16 16 18): a ducking player
constexpr int HullCount = 4;

struct BspPlane {
    vec3_t normal;
    float dist;
    int type;  // 0, 1, 2: the normal is the x, y or z axis; otherwise any direction
};

// A node of a hull in the engine's clipnode form: a child >= 0 is a node of the same hull, a child
// < 0 is the contents there. Hull 0's nodes are put in this form as the engine's Mod_MakeHull0
// does; hulls 1 to 3 are clipnodes in the file.
struct BspNode {
    int plane;
    int children[2];
};

struct BspModel {
    vec3_t mins, maxs, origin;
    int headnode[HullCount];  // hull 0: a node; hulls 1 to 3: a clipnode, or a contents value when < 0
    int firstFace, faceCount;
};

// A face as the polygon of its corners, in the model's own space.
struct BspFace {
    int plane;
    std::vector<vec3_t> corners;
};

// One block of the entities lump.
struct BspEntity {
    std::vector<std::pair<std::string, std::string>> keys;  // in the file's order
    std::string className;
    vec3_t origin{};
    vec3_t angles{};
    int model = -1;  // the N of a "model" "*N"; -1 for none
};

struct BspMap {
    std::string name;  // the file, as it was named to the reader
    std::vector<BspPlane> planes;
    std::vector<BspNode> nodes;      // hull 0
    std::vector<BspNode> clipnodes;  // hulls 1 to 3
    std::vector<int> leafContents;
    std::vector<BspModel> models;  // model 0 is the world
    std::vector<BspFace> faces;
    std::vector<BspEntity> entities;  // the first is worldspawn

    // The value of a key of an entity, or an empty text.
    static std::string Value(const BspEntity &entity, const std::string &key);
};

// Reads a map from the bytes of its file. On a fault it returns nothing and sets `error` to one
// line naming the file and what is wrong.
std::optional<BspMap> ReadBsp(const std::vector<std::uint8_t> &bytes, const std::string &name, std::string &error);
// The same from a file on disk.
std::optional<BspMap> LoadBspFile(const std::string &path, std::string &error);
