// Writes the maps that zek-sim's audit is tried on beside the compiled ones, each made from one
// compiled map by changing what the engines look at: a version 29 copy (which both engines load),
// one whose surface edges name edges the map lacks (which they refuse or crash on), one whose
// world reaches 1e20 units out, and one whose non-solid brush entities (func_ladder,
// func_illusionary) have their box hulls marked empty as the compilers mark them, by the
// clipnode count (which both engines load).
//   derive_maps <map.bsp> <directory>   writes <name>_v29.bsp, <name>_scrambled_edges.bsp,
//                                       <name>_absurd_bounds.bsp and <name>_empty_hulls.bsp into
//                                       the directory
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

std::int32_t Int32At(const Bytes &bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
    return static_cast<std::int32_t>(value);
}

void PutInt32(Bytes &bytes, std::size_t at, std::int32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
}

void PutFloat(Bytes &bytes, std::size_t at, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    PutInt32(bytes, at, static_cast<std::int32_t>(bits));
}

// The models ("*N") of the entity blocks of the classes, read from the entities lump's text.
std::vector<int> ModelsOf(const std::string &entities, const std::vector<std::string> &classes) {
    std::vector<int> models;
    for (std::size_t open = entities.find('{'); open != std::string::npos; open = entities.find('{', open + 1)) {
        const std::string block = entities.substr(open, entities.find('}', open) - open);
        bool wanted = false;
        for (const std::string &name : classes) wanted |= block.find("\"classname\" \"" + name + "\"") != std::string::npos;
        const std::size_t model = block.find("\"model\" \"*");
        if (wanted && model != std::string::npos) models.push_back(std::atoi(block.c_str() + model + 10));
    }
    return models;
}

bool Write(const std::string &path, const Bytes &bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (file) return true;
    std::fprintf(stderr, "derive_maps: %s: cannot be written\n", path.c_str());
    return false;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fputs("usage: derive_maps <map.bsp> <directory>\n", stderr);
        return 2;
    }
    const std::string source = argv[1];
    std::ifstream file(source, std::ios::binary);
    const Bytes map{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (map.size() < 124) {
        std::fprintf(stderr, "derive_maps: %s: not a map\n", source.c_str());
        return 2;
    }
    std::string name = source.substr(source.find_last_of("/\\") + 1);
    name = name.substr(0, name.rfind('.'));
    const std::string prefix = std::string(argv[2]) + "/" + name;
    auto lump = [&](int index) {
        return std::make_pair(static_cast<std::size_t>(Int32At(map, 4 + 8 * index)),
                              static_cast<std::size_t>(Int32At(map, 8 + 8 * index)));
    };

    Bytes v29 = map;
    PutInt32(v29, 0, 29);

    // Every surface edge names one far past the edges, alternately as a large index and as a
    // large reversed one.
    Bytes scrambled = map;
    const auto [surfaceEdges, surfaceEdgesLength] = lump(13);
    for (std::size_t i = 0; i < surfaceEdgesLength / 4; ++i) {
        const std::int32_t index = static_cast<std::int32_t>(i % 1000);
        PutInt32(scrambled, surfaceEdges + 4 * i, i % 2 == 0 ? 2147483647 - index : -1000000 - index);
    }

    Bytes absurd = map;
    const std::size_t world = lump(14).first;
    for (int axis = 0; axis < 3; ++axis) {
        PutFloat(absurd, world + 4 * static_cast<std::size_t>(axis), -1e20f);
        PutFloat(absurd, world + 12 + 4 * static_cast<std::size_t>(axis), 1e20f);
    }

    // Hulls 1 to 3 of each non-solid brush entity: the clipnode count, one past the table.
    Bytes emptyHulls = map;
    const auto [entities, entitiesLength] = lump(0);
    const std::string text(reinterpret_cast<const char *>(map.data()) + entities, entitiesLength);
    const std::int32_t clipnodes = static_cast<std::int32_t>(lump(9).second / 8);
    for (int model : ModelsOf(text, {"func_ladder", "func_illusionary"})) {
        for (int hull = 1; hull < 4; ++hull) PutInt32(emptyHulls, world + 64 * static_cast<std::size_t>(model) + 36 + 4 * hull, clipnodes);
    }

    const bool written = Write(prefix + "_v29.bsp", v29) && Write(prefix + "_scrambled_edges.bsp", scrambled) &&
                         Write(prefix + "_absurd_bounds.bsp", absurd) && Write(prefix + "_empty_hulls.bsp", emptyHulls);
    return written ? 0 : 1;
}
