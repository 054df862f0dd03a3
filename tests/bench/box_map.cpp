// Compiled maps from solid boxes: an axis-aligned tree split at the boxes' faces.
#include "bench/box_map.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

namespace {

// The third return stands for any axis other than 0 or 1, so an index outside 0..2 quietly reads
// z. The overload below returns a reference, which lets the builder assign one coordinate of a
// vector it has copied.
float Axis(const vec3_t &v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
float &Axis(vec3_t &v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// Builds the tree of one hull by recursive splitting. Nodes go into the caller's tree, numbered
// from wherever it starts, while planes go straight into the map, so a node's plane number is
// already final and its child numbers may still need shifting. It keeps references to both, so
// they must outlive it.
class TreeBuilder {
public:
    TreeBuilder(BspMap &map, std::vector<BspNode> &tree) : map_(map), tree_(tree) {}

    // The node (or contents, below 0) for the region lo..hi holding those of the boxes that reach
    // into it.
    int Build(const std::vector<SolidBox> &boxes, const std::vector<int> &candidates, vec3_t lo, vec3_t hi) {
        std::vector<int> inside;
        for (const int b : candidates) {
            const SolidBox &box = boxes[static_cast<std::size_t>(b)];
            bool overlaps = true, covers = true;
            for (int a = 0; a < 3; ++a) {
                // Strict comparisons: a box that merely touches the region's face does not overlap
                // it, so neighbours sharing a split plane are not carried into each other's half.
                overlaps = overlaps && Axis(box.maxs, a) > Axis(lo, a) && Axis(box.mins, a) < Axis(hi, a);
                covers = covers && Axis(box.mins, a) <= Axis(lo, a) && Axis(box.maxs, a) >= Axis(hi, a);
            }
            // One box filling the region settles it, whatever the others do. Past this test each
            // box in the list overlaps without covering, so it has a face strictly inside the
            // region on some axis, and the search below always finds a split.
            if (overlaps && covers) return ContentsSolid;
            if (overlaps) inside.push_back(b);
        }
        if (inside.empty()) return ContentsEmpty;
        // Split at the middle one of the faces inside the region, across its longest side that has one.
        int axis = -1;
        float split = 0.0f, longest = -1.0f;
        for (int a = 0; a < 3; ++a) {
            std::vector<float> faces;
            for (const int b : inside) {
                const SolidBox &box = boxes[static_cast<std::size_t>(b)];
                for (const float f : {Axis(box.mins, a), Axis(box.maxs, a)}) {
                    if (f > Axis(lo, a) && f < Axis(hi, a)) faces.push_back(f);
                }
            }
            // With <=, equal sides go to the earlier axis. Sides without a face inside are passed
            // over however long they are.
            if (faces.empty() || Axis(hi, a) - Axis(lo, a) <= longest) continue;
            std::sort(faces.begin(), faces.end());
            axis = a;
            // Faces at -16 and 16 give index 1, so the split is at 16; the back half then has just
            // -16 left to split at. Since the chosen face lies strictly inside, both halves are
            // smaller and the recursion ends.
            split = faces[faces.size() / 2];
            longest = Axis(hi, a) - Axis(lo, a);
        }
        // The node takes its place before its children are built, so a tree that starts empty has
        // its root at 0. The children are filled in by index afterwards, because the recursion
        // grows the vector and would invalidate a reference to the node.
        const int node = static_cast<int>(tree_.size());
        tree_.push_back({Plane(axis, split), {0, 0}});
        vec3_t frontLo = lo, backHi = hi;
        Axis(frontLo, axis) = split;
        Axis(backHi, axis) = split;
        // Front is the side above the split, where the plane's positive normal points; it must
        // stay child 0.
        const int front = Build(boxes, inside, frontLo, hi);
        const int back = Build(boxes, inside, lo, backHi);
        tree_[static_cast<std::size_t>(node)].children[0] = front;
        tree_[static_cast<std::size_t>(node)].children[1] = back;
        return node;
    }

private:
    BspMap &map_;
    std::vector<BspNode> &tree_;
    // Planes already made by this builder, by axis and distance. Another builder on the same map
    // starts without them and adds its own.
    std::map<std::pair<int, float>, int> planes_;

    int Plane(int axis, float dist) {
        // The size is read as the number the plane would get if new; when the key exists, emplace
        // leaves the old number in place and nothing is pushed.
        const auto [found, added] = planes_.emplace(std::make_pair(axis, dist), static_cast<int>(map_.planes.size()));
        if (added) {
            vec3_t normal{0, 0, 0};
            Axis(normal, axis) = 1.0f;
            map_.planes.push_back({normal, dist, axis});
        }
        return found->second;
    }
};

}  // namespace

namespace {

// A model of the boxes: the four hulls' trees appended to the map's, and the model's bounds.
BspModel AddBoxModel(BspMap &map, const std::vector<SolidBox> &boxes) {
    // Needs at least one box, since front() of an empty vector is undefined. The bounds come from
    // the boxes as given, not the grown ones.
    vec3_t mins = boxes.front().mins, maxs = boxes.front().maxs;
    for (const SolidBox &box : boxes) {
        for (int a = 0; a < 3; ++a) {
            Axis(mins, a) = std::min(Axis(mins, a), Axis(box.mins, a));
            Axis(maxs, a) = std::max(Axis(maxs, a), Axis(box.maxs, a));
        }
    }
    BspModel model{mins, maxs, {0, 0, 0}, {0, 0, 0, 0}, 0, 0};
    // Hull 0 traces points; the player hulls are the boxes grown by the player's box.
    const vec3_t grow[HullCount] = {{0, 0, 0}, {16, 16, 36}, {32, 32, 32}, {16, 16, 18}};
    std::vector<int> all(boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) all[i] = static_cast<int>(i);
    // The root region, which has to reach well past all grown boxes: faces outside it are never
    // split on.
    const vec3_t far{1e5f, 1e5f, 1e5f};
    std::vector<BspNode> scratch;
    for (int hull = 0; hull < HullCount; ++hull) {
        std::vector<SolidBox> grown;
        const vec3_t &g = grow[hull];
        for (const SolidBox &box : boxes) {
            grown.push_back({{box.mins.x - g.x, box.mins.y - g.y, box.mins.z - g.z},
                             {box.maxs.x + g.x, box.maxs.y + g.y, box.maxs.z + g.z}});
        }
        std::vector<BspNode> &tree = hull == HullPoint ? map.nodes : map.clipnodes;
        // The three player hulls share clipnodes, across all models too, so each tree starts where
        // the last one ended.
        const int offset = static_cast<int>(tree.size());
        scratch.clear();
        TreeBuilder builder(map, scratch);
        const int root = builder.Build(grown, all, {-far.x, -far.y, -far.z}, far);
        for (BspNode node : scratch) {
            // With 40 nodes already there, child 3 becomes 43. Negative values are contents, not
            // indices, and must stay as they are.
            for (int &child : node.children) child = child >= 0 ? child + offset : child;
            tree.push_back(node);
        }
        model.headnode[hull] = root >= 0 ? root + offset : root;
    }
    return model;
}

}  // namespace

BspMap BuildBoxMap(const std::string &name, const std::vector<SolidBox> &boxes, const std::vector<BspEntity> &entities,
                   const std::vector<BoxBrushEntity> &brushEntities) {
    BspMap map;
    map.name = name;
    // The world has to be model 0, so it is added before the brush entities' models.
    map.models.push_back(AddBoxModel(map, boxes));
    map.entities.push_back(MapEntity("worldspawn", {0, 0, 0}));
    map.entities.insert(map.entities.end(), entities.begin(), entities.end());
    for (const BoxBrushEntity &brush : brushEntities) {
        BspEntity entity = brush.entity;
        // Read before the model is appended, so it is that model's index: the first brush entity
        // gets 1 and the key "*1".
        entity.model = static_cast<int>(map.models.size());
        entity.keys.emplace_back("model", "*" + std::to_string(entity.model));
        map.models.push_back(AddBoxModel(map, brush.boxes));
        map.entities.push_back(std::move(entity));
    }
    return map;
}

// Lays out 5 by 5 rooms centred on the origin, so -x0 and -y0 are the far edges. Sizes inside a
// room are fixed: for a flight to rest wholly on the floor below, half a room's inner width must
// be at least 288 + 160 = 448.
BspMap BuildLevelsMap(float width, float depth, int spawnPoints) {
    constexpr int Rooms = 5;        // across and along
    constexpr float Wall = 16.0f;
    constexpr float Ceiling = 800.0f;
    constexpr float Level = 144.0f;  // between floors: 9 steps of 16
    constexpr float Door = 128.0f;
    const float x0 = -width / 2, y0 = -depth / 2, roomW = width / Rooms, roomD = depth / Rooms;
    std::vector<SolidBox> boxes;
    // The shell.
    boxes.push_back({{x0 - Wall, y0 - Wall, -Wall}, {-x0 + Wall, -y0 + Wall, 0}});
    boxes.push_back({{x0 - Wall, y0 - Wall, Ceiling}, {-x0 + Wall, -y0 + Wall, Ceiling + Wall}});
    boxes.push_back({{x0 - Wall, y0 - Wall, 0}, {x0, -y0 + Wall, Ceiling}});
    boxes.push_back({{-x0, y0 - Wall, 0}, {-x0 + Wall, -y0 + Wall, Ceiling}});
    boxes.push_back({{x0, y0 - Wall, 0}, {-x0, y0, Ceiling}});
    boxes.push_back({{x0, -y0, 0}, {-x0, -y0 + Wall, Ceiling}});
    // The walls between the rooms, a doorway into each neighbour on the ground floor.
    for (int k = 1; k < Rooms; ++k) {
        const float x = x0 + roomW * static_cast<float>(k), y = y0 + roomD * static_cast<float>(k);
        for (int r = 0; r < Rooms; ++r) {
            const float ya = y0 + roomD * static_cast<float>(r), yb = ya + roomD, ym = (ya + yb) / 2;
            // Each stretch of wall is three boxes: one on either side of the doorway and one above
            // it. Door serves as both the opening's width and its height.
            boxes.push_back({{x - Wall / 2, ya, 0}, {x + Wall / 2, ym - Door / 2, Ceiling}});
            boxes.push_back({{x - Wall / 2, ym + Door / 2, 0}, {x + Wall / 2, yb, Ceiling}});
            boxes.push_back({{x - Wall / 2, ym - Door / 2, Door}, {x + Wall / 2, ym + Door / 2, Ceiling}});
            const float xa = x0 + roomW * static_cast<float>(r), xb = xa + roomW, xm = (xa + xb) / 2;
            boxes.push_back({{xa, y - Wall / 2, 0}, {xm - Door / 2, y + Wall / 2, Ceiling}});
            boxes.push_back({{xm + Door / 2, y - Wall / 2, 0}, {xb, y + Wall / 2, Ceiling}});
            boxes.push_back({{xm - Door / 2, y - Wall / 2, Door}, {xm + Door / 2, y + Wall / 2, Ceiling}});
        }
    }
    std::vector<BspEntity> spawns;
    for (int j = 0; j < Rooms; ++j) {
        for (int i = 0; i < Rooms; ++i) {
            const float rx0 = x0 + roomW * static_cast<float>(i) + Wall / 2, rx1 = rx0 + roomW - Wall;
            const float ry0 = y0 + roomD * static_cast<float>(j) + Wall / 2, ry1 = ry0 + roomD - Wall;
            const float rxm = (rx0 + rx1) / 2;
            // Floors 1 and 3 over the east half, 2 and 4 over the west half, each reached by
            // stairs on the floor below that rise to its edge, clear of the doorways.
            for (int level = 1; level <= 4; ++level) {
                const float top = Level * static_cast<float>(level), below = top - Level;
                const bool east = level % 2 == 1;
                // The slab keeps 160 units off the room's walls and ends at the middle line, where
                // its stairs arrive. The first one's underside is at 144 - 16 = 128, level with
                // the top of the doorways.
                boxes.push_back({{east ? rxm : rx0 + 160, ry0 + 160, top - Wall}, {east ? rx1 - 160 : rxm, ry1 - 160, top}});
                // Odd floors' stairs along the south side, even ones' along the north, so that
                // each flight ends where the next one's foot can be walked to.
                const float band0 = east ? ry0 + 176 : ry1 - 304, band1 = band0 + 128;
                for (int s = 1; s <= 9; ++s) {
                    const float run = 32.0f * static_cast<float>(10 - s);  // from the upper floor's edge
                    // For an east floor, step 1 starts 288 units west of the middle and step 9
                    // ends on it; for a west floor the flight is mirrored. Step 9 is 9 * 16 = 144
                    // high, flush with the slab.
                    const float xa = east ? rxm - run : rxm + run - 32.0f;
                    boxes.push_back({{xa, band0, below}, {xa + 32.0f, band1, below + 16.0f * static_cast<float>(s)}});
                }
            }
            boxes.push_back({{rx0 + 96, ry1 - 128, 0}, {rx0 + 160, ry1 - 64, Ceiling}});  // a pillar
            const int room = j * Rooms + i;
            // Rooms are filled row by row, one spawn point each, so asking for more than 25 still
            // gives 25.
            if (room < spawnPoints) {
                const int level = room % 5;
                const bool east = level % 2 == 1;
                // On the ground the point stands west of the upper floors' edge at rx0 + 160; on a
                // floor it is at the slab's centre. Adding 36 to the height puts the player's feet
                // on the surface, for example 288 + 36 = 324 on floor 2.
                const float x = level == 0 ? rx0 + 96 : east ? (rxm + rx1 - 160) / 2 : (rx0 + 160 + rxm) / 2;
                spawns.push_back(MapEntity("info_player_deathmatch", {x, (ry0 + ry1) / 2, Level * static_cast<float>(level) + 36}));
            }
        }
    }
    return BuildBoxMap("levels.bsp", boxes, spawns);
}

// The origin is kept in its field alone; the key list starts with just the class name.
BspEntity MapEntity(const std::string &className, const vec3_t &origin) {
    BspEntity entity;
    entity.className = className;
    entity.origin = origin;
    entity.keys = {{"classname", className}};
    return entity;
}
