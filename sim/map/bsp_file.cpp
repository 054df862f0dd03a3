// Reading compiled GoldSrc maps: header, lumps, the records a trace needs, and the entities.
#include "sim/map/bsp_file.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <strings.h>

namespace {

// Turns the bytes of a compiled map into a BspMap, or into one line of error text. LoadBspFile
// reads the file and hands it to ReadBsp, which runs a Reader once: Header checks the lump
// directory, then one stage per lump decodes records through Bytes and checks each index against
// the tables decoded before it. The order of the stages therefore matters. Entities come last,
// split by EntityTokens and given their fields by Describe. The first stage to fail records its
// reason through Fail and ends the reading.
constexpr int LumpCount = 15;
// 4 bytes of version, then an offset and a length of 4 bytes each per lump: 4 + 15 * 8 = 124.
constexpr int HeaderSize = 4 + LumpCount * 8;

// Places in the header's lump directory, which also index LumpShapes and lumps_. Lumps without a
// name here are still checked for range and record size by Header, but their contents are not
// decoded.
enum Lump {
    LumpEntities = 0,
    LumpPlanes = 1,
    LumpVertices = 3,
    LumpNodes = 5,
    LumpFaces = 7,
    LumpClipnodes = 9,
    LumpLeaves = 10,
    LumpEdges = 12,
    LumpSurfaceEdges = 13,
    LumpModels = 14,
};

// Each lump's name and record size (0: not read as records, so any length).
struct LumpShape {
    const char *name;
    int recordSize;
};
// In directory order: entry i describes lump i, so an entry moved or left out would check the
// wrong record size.
constexpr LumpShape LumpShapes[LumpCount] = {
    {"entities", 0}, {"planes", 20},   {"textures", 0},     {"vertices", 12},       {"visibility", 0},
    {"nodes", 24},   {"texinfo", 40},  {"faces", 20},       {"lighting", 0},        {"clipnodes", 8},
    {"leaves", 28},  {"mark-surfaces", 2}, {"edges", 4},    {"surface edges", 4},   {"models", 64},
};

// Little-endian reads from a range already checked to lie inside the file.
class Bytes {
public:
    // Keeps only a pointer, so the vector must outlive this object and must not be resized
    // meanwhile. No read checks its offset; Header's range checks are what keep the reads in
    // bounds.
    explicit Bytes(const std::vector<std::uint8_t> &bytes) : data_(bytes.data()) {}

    std::int32_t Int32(std::size_t at) const {
        // Put together from unsigned bytes, so the result does not depend on the host's byte order
        // or alignment, and no shift reaches a sign bit.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(data_[at]) | static_cast<std::uint32_t>(data_[at + 1]) << 8 |
                                         static_cast<std::uint32_t>(data_[at + 2]) << 16 |
                                         static_cast<std::uint32_t>(data_[at + 3]) << 24);
    }
    std::int16_t Int16(std::size_t at) const {
        // The last cast brings the sign back: bytes FF FF read as -1, which is how node and
        // clipnode children mark something other than a node.
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(data_[at] | data_[at + 1] << 8));
    }
    std::uint16_t UInt16(std::size_t at) const { return static_cast<std::uint16_t>(data_[at] | data_[at + 1] << 8); }
    float Float(std::size_t at) const {
        const std::uint32_t bits = static_cast<std::uint32_t>(Int32(at));
        float value;
        // Copies the bit pattern rather than converting the number, and without reading an integer
        // through a float pointer.
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    vec3_t Vector(std::size_t at) const { return {Float(at), Float(at + 4), Float(at + 8)}; }
    // The text is not bound to end in a NUL inside its lump, so it must be used together with the
    // lump's length.
    const char *Text(std::size_t at) const { return reinterpret_cast<const char *>(data_ + at); }

private:
    const std::uint8_t *data_;
};

// In bytes, the offset counted from the start of the file.
struct LumpRange {
    std::size_t offset, length;
};

// Splits the entities lump into tokens as the engine's COM_Parse does: quoted texts, braces, and
// bare words; whitespace and // comments between them.
class EntityTokens {
public:
    EntityTokens(const char *text, std::size_t length) : text_(text), end_(text + length) {
        // The lump ends at its first NUL, as the engine reads it as a C string.
        if (const void *nul = std::memchr(text, 0, length)) end_ = static_cast<const char *>(nul);
    }

    // Word stands for quoted and bare text alike, so a quoted brace is a Word and never opens or
    // closes an entity. Fault carries its message in the token's text; End, Open and Close carry
    // none.
    enum Kind { End, Open, Close, Word, Fault };
    struct Token {
        Kind kind;
        std::string text;
    };

    Token Next() {
        // Goes round again after each comment, as more blanks or another comment may follow it.
        for (;;) {
            while (at_ < end_ && static_cast<unsigned char>(*at_) <= ' ') ++at_;
            // Looked for only where a token would start, so // inside a quoted text or in the
            // middle of a bare word belongs to that text.
            if (end_ - at_ >= 2 && at_[0] == '/' && at_[1] == '/') {
                while (at_ < end_ && *at_ != '\n') ++at_;
                continue;
            }
            break;
        }
        if (at_ == end_) return {End, {}};
        // The comparison reads the brace and steps past it in one go.
        if (*at_ == '{' || *at_ == '}') return {*at_++ == '{' ? Open : Close, {}};
        if (*at_ == '"') {
            const char *from = ++at_;
            while (at_ < end_ && *at_ != '"') ++at_;
            // The end came before the quote. Reported as a Fault, since a Word here would silently
            // swallow the rest of the lump.
            if (at_ == end_) return {Fault, "a quoted text without its closing quote"};
            // The text stops before the closing quote while at_ moves past it. An empty pair of
            // quotes gives a Word with empty text, which is a valid value.
            return {Word, std::string(from, at_++)};
        }
        // A bare word also ends at a brace or a quote, so classname{ splits into a Word and an
        // Open. At least one character is taken, because blanks, braces and quotes were dealt with
        // above.
        const char *from = at_;
        while (at_ < end_ && static_cast<unsigned char>(*at_) > ' ' && *at_ != '{' && *at_ != '}' && *at_ != '"') ++at_;
        return {Word, std::string(from, at_)};
    }

private:
    const char *text_;
    const char *end_;
    // Set from text_, which is declared first and so already has its value.
    const char *at_ = text_;
};

// A text from the file as an error shows it: on one line, control bytes escaped, long ones cut.
std::string Shown(const std::string &text) {
    constexpr std::size_t Longest = 40;
    std::string shown;
    // Counts bytes of the input, not of the output, so escapes can make the shown text longer than
    // 40 characters.
    for (std::size_t i = 0; i < text.size() && i < Longest; ++i) {
        // Unsigned, so bytes from 0x80 up do not turn negative and pass for control bytes.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            shown += escaped;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return text.size() > Longest ? shown + "..." : shown;
}

// Three numbers as the engine reads an "origin" or "angles" value: what is missing stays 0.
vec3_t ParseVector(const std::string &text) {
    float v[3] = {0, 0, 0};
    // Stops at the first thing that is not a number: "0 90" gives 0 90 0, and an empty text gives
    // 0 0 0.
    std::sscanf(text.c_str(), "%f %f %f", &v[0], &v[1], &v[2]);
    return {v[0], v[1], v[2]};
}

// Good for one Read: the map is moved out at the end. It refers to the caller's bytes without
// copying them, so they must stay alive until Read returns.
class Reader {
public:
    Reader(const std::vector<std::uint8_t> &bytes, const std::string &name) : bytes_(bytes), read_(bytes) {
        map_.name = name;
    }

    std::optional<BspMap> Read(std::string &error) {
        // && stops at the first failure and fixes the order. Nodes need planes and leaves; edges
        // need vertices, surface edges need edges, and faces need planes and surface edges; models
        // need nodes, clipnodes and faces; entities need the model count.
        const bool ok = Header() && Planes() && Leaves() && Nodes() && Clipnodes() && Vertices() && Edges() && SurfaceEdges() &&
                        Faces() && Models() && Entities();
        if (!ok) {
            error = map_.name + ": " + fault_;
            return std::nullopt;
        }
        // Moved explicitly, since a member is not moved on return by itself and the map's tables
        // would be copied.
        return std::move(map_);
    }

private:
    // Returns false so that a check can record its reason and leave its stage in one statement.
    bool Fail(std::string what) {
        fault_ = std::move(what);
        return false;
    }

    // Only for lumps with a record size, as 0 would divide by zero. Header has made sure the
    // division leaves no remainder.
    std::size_t Count(int lump) const { return lumps_[lump].length / LumpShapes[lump].recordSize; }
    // Offset in the file of a record. The index is not checked, so callers keep it below Count.
    std::size_t Record(int lump, std::size_t index) const {
        return lumps_[lump].offset + index * static_cast<std::size_t>(LumpShapes[lump].recordSize);
    }

    static std::string Of(std::size_t count, const char *what) { return std::to_string(count) + " " + what; }

    bool Header() {
        const std::size_t size = bytes_.size();
        // Comes before any read, because the version and directory reads below have no bounds
        // check of their own.
        if (size < HeaderSize) {
            return Fail(std::to_string(size) + " bytes, too short for the header of a map (" + std::to_string(HeaderSize) +
                        " bytes)");
        }
        // Version 29 (Quake's layout) has the same lumps in the same order and the same collision
        // records; both engines run it.
        const std::int32_t version = read_.Int32(0);
        if (version != BspVersion && version != BspQuakeVersion) {
            return Fail("version " + std::to_string(version) + ", not a GoldSrc map (version " +
                        std::to_string(BspVersion) + " or " + std::to_string(BspQuakeVersion) + ")");
        }
        for (int lump = 0; lump < LumpCount; ++lump) {
            // Entry 1, the planes, has its offset at byte 12 and its length at byte 16.
            const std::int32_t offset = read_.Int32(4 + lump * 8);
            const std::int32_t length = read_.Int32(8 + lump * 8);
            const std::string named = "lump " + std::to_string(lump) + " (" + LumpShapes[lump].name + ")";
            // Must come before the casts below, where a negative number would turn into a huge
            // unsigned one.
            if (offset < 0 || length < 0) {
                return Fail(named + " has offset " + std::to_string(offset) + " and length " + std::to_string(length));
            }
            // Added as unsigned sizes: two values near 2^31 would overflow a 32-bit signed sum and
            // could slip under the file size.
            if (static_cast<std::size_t>(offset) + static_cast<std::size_t>(length) > size) {
                return Fail(named + " runs past the end of the file: offset " + std::to_string(offset) + ", length " +
                            std::to_string(length) + ", file " + std::to_string(size) + " bytes");
            }
            const int recordSize = LumpShapes[lump].recordSize;
            // A partial record at the end would be dropped by Count without a word, so the file is
            // refused instead.
            if (recordSize != 0 && length % recordSize != 0) {
                return Fail(named + " is " + std::to_string(length) + " bytes long, not a whole number of " +
                            std::to_string(recordSize) + "-byte records");
            }
            lumps_[lump] = {static_cast<std::size_t>(offset), static_cast<std::size_t>(length)};
        }
        return true;
    }

    bool Planes() {
        for (std::size_t i = 0; i < Count(LumpPlanes); ++i) {
            const std::size_t at = Record(LumpPlanes, i);
            // A 20-byte record: three floats, one more float at 12 and an integer at 16.
            map_.planes.push_back({read_.Vector(at), read_.Float(at + 12), read_.Int32(at + 16)});
        }
        return true;
    }

    bool Leaves() {
        if (Count(LumpLeaves) == 0) return Fail("no leaves (leaf 0 is the shared solid leaf)");
        // Only the first 4 bytes of each 28-byte record, the contents, are kept. Nodes copies them
        // into its children.
        for (std::size_t i = 0; i < Count(LumpLeaves); ++i) map_.leafContents.push_back(read_.Int32(Record(LumpLeaves, i)));
        return true;
    }

    // Compilers write a node before the nodes below it, each below one node; a child that comes
    // first would make a loop, one below two nodes a graph whose paths a trace could take
    // exponentially many times.
    bool NodeChild(const std::string &named, std::size_t index, int child, std::vector<bool> &hasParent) {
        // hasParent has one entry per node, so its size is the node count.
        const std::size_t nodes = hasParent.size();
        if (static_cast<std::size_t>(child) >= nodes) {
            return Fail(named + " has child node " + std::to_string(child) + ", but the map has " + Of(nodes, "nodes"));
        }
        // With every child index above its parent's, a walk down only climbs in index and must
        // end. Node 5 may have child 6 but not 5 or 3, and node 0 can be nobody's child.
        if (static_cast<std::size_t>(child) <= index) {
            return Fail(named + " has child node " + std::to_string(child) + ", which does not come after it");
        }
        if (hasParent[static_cast<std::size_t>(child)]) {
            return Fail(named + " has child node " + std::to_string(child) + ", which is below another node");
        }
        // Marked only after all checks pass. A node naming the same child on both sides fails on
        // its second side.
        hasParent[static_cast<std::size_t>(child)] = true;
        return true;
    }

    // Shared by nodes and clipnodes, and valid only once Planes has filled the table.
    bool PlaneOf(const std::string &named, std::int32_t plane) {
        if (plane < 0 || static_cast<std::size_t>(plane) >= map_.planes.size()) {
            return Fail(named + " names plane " + std::to_string(plane) + ", but the map has " + Of(map_.planes.size(), "planes"));
        }
        return true;
    }

    bool Nodes() {
        const std::size_t nodes = Count(LumpNodes);
        std::vector<bool> hasParent(nodes, false);
        for (std::size_t i = 0; i < nodes; ++i) {
            const std::size_t at = Record(LumpNodes, i);
            const std::int32_t plane = read_.Int32(at);
            const std::string named = "node " + std::to_string(i);
            if (!PlaneOf(named, plane)) return false;
            BspNode node{plane, {0, 0}};
            for (int side = 0; side < 2; ++side) {
                // The two children are 16-bit numbers at bytes 4 and 6; what follows in the record
                // is not used.
                const int child = read_.Int16(at + 4 + side * 2);
                if (child >= 0) {
                    if (!NodeChild(named, i, child, hasParent)) return false;
                    node.children[side] = child;
                } else {
                    // Leaves are stored as -(leaf + 1), so that leaf 0 can be told from node 0: -1
                    // is leaf 0 and -3 is leaf 2.
                    const std::size_t leaf = static_cast<std::size_t>(-(child + 1));
                    if (leaf >= map_.leafContents.size()) {
                        return Fail(named + " has child leaf " + std::to_string(leaf) + ", but the map has " +
                                    Of(map_.leafContents.size(), "leaves"));
                    }
                    // A leaf child becomes its contents; a value that reads as a node index is
                    // taken as empty, as only solid matters to a trace.
                    const int contents = map_.leafContents[leaf];
                    // From here on a negative child is a contents value in nodes as well as in
                    // clipnodes, so both tables can be walked by the same rule.
                    node.children[side] = contents < 0 ? contents : ContentsEmpty;
                }
            }
            map_.nodes.push_back(node);
        }
        return true;
    }

    // The hulls for boxes: a child >= 0 is a clipnode, a child < 0 the contents itself. Compilers
    // share identical subtrees between parents, in any order, so the clipnodes form a graph, not a
    // tree: it must have no loop (a trace would never end), and no head may lead to more leaves
    // than a tree of the engines' clipnode limit could hold, or a trace could take exponentially
    // many paths through it.
    bool Clipnodes() {
        const std::size_t count = Count(LumpClipnodes);
        // How many child slots name each clipnode. A parent with the same child on both sides
        // counts twice, and is taken off twice in the ordering below.
        std::vector<int> parents(count, 0);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t at = Record(LumpClipnodes, i);
            const std::int32_t plane = read_.Int32(at);
            const std::string named = "clipnode " + std::to_string(i);
            if (!PlaneOf(named, plane)) return false;
            BspNode node{plane, {0, 0}};
            for (int side = 0; side < 2; ++side) {
                const int child = read_.Int16(at + 4 + side * 2);
                if (child >= 0) {
                    if (static_cast<std::size_t>(child) >= count) {
                        return Fail(named + " has child clipnode " + std::to_string(child) + ", but the map has " +
                                    Of(count, "clipnodes"));
                    }
                    ++parents[static_cast<std::size_t>(child)];
                }
                // Negative values are stored as they are, since here they are contents already and
                // need no leaf lookup.
                node.children[side] = child;
            }
            map_.clipnodes.push_back(node);
        }
        // Parents before children (Kahn's order); what is left over lies on a loop.
        std::vector<int> order;
        order.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            // The clipnodes that no other names start the order.
            if (parents[i] == 0) order.push_back(static_cast<int>(i));
        }
        // order serves as its own queue: it grows while it is walked, so its size is read anew on
        // each pass.
        for (std::size_t next = 0; next < order.size(); ++next) {
            for (int child : map_.clipnodes[static_cast<std::size_t>(order[next])].children) {
                // A child joins only when its last parent has been placed, which puts every parent
                // before all of its children.
                if (child >= 0 && --parents[static_cast<std::size_t>(child)] == 0) order.push_back(child);
            }
        }
        if (order.size() != count) {
            // A clipnode left out of the order still has a parent count above 0, so this search
            // stops inside the table.
            std::size_t looped = 0;
            while (parents[looped] == 0) ++looped;
            return Fail("clipnode " + std::to_string(looped) + " lies on a loop of clipnodes");
        }
        // Leaves below each clipnode, children first.
        constexpr std::uint64_t MostLeaves = std::uint64_t{1} << 20;
        std::vector<std::uint64_t> leaves(count, 0);
        // Walking the order backwards means both children's totals are final before a parent adds
        // them.
        for (std::size_t k = count; k-- > 0;) {
            const std::size_t i = static_cast<std::size_t>(order[k]);
            for (int child : map_.clipnodes[i].children) leaves[i] += child < 0 ? 1 : leaves[static_cast<std::size_t>(child)];
            // Checked at each clipnode, so a sum is at most twice the limit and cannot overflow.
            // In a chain where both children of each clipnode are the next one, the count doubles
            // per link: 20 links give 2^20 and pass, 21 are refused.
            if (leaves[i] > MostLeaves) {
                return Fail("clipnode " + std::to_string(i) + " leads to more than " + std::to_string(MostLeaves) +
                            " leaves through its shared subtrees");
            }
        }
        return true;
    }

    bool Vertices() {
        for (std::size_t i = 0; i < Count(LumpVertices); ++i) vertices_.push_back(read_.Vector(Record(LumpVertices, i)));
        return true;
    }

    bool Edges() {
        for (std::size_t i = 0; i < Count(LumpEdges); ++i) {
            const std::size_t at = Record(LumpEdges, i);
            // Unsigned, unlike node children: vertex numbers use the full range up to 65535.
            const std::uint16_t from = read_.UInt16(at), to = read_.UInt16(at + 2);
            if (from >= vertices_.size() || to >= vertices_.size()) {
                // When both ends are out of range, the message names the first.
                return Fail("edge " + std::to_string(i) + " names vertex " + std::to_string(from >= vertices_.size() ? from : to) +
                            ", but the map has " + Of(vertices_.size(), "vertices"));
            }
            edges_.push_back({from, to});
        }
        return true;
    }

    bool SurfaceEdges() {
        for (std::size_t i = 0; i < Count(LumpSurfaceEdges); ++i) {
            const std::int32_t edge = read_.Int32(Record(LumpSurfaceEdges, i));
            // Widened before the sign is dropped, because the lowest 32-bit value has no positive
            // counterpart in 32 bits.
            const long long index = edge < 0 ? -static_cast<long long>(edge) : edge;
            if (static_cast<std::size_t>(index) >= edges_.size()) {
                return Fail("surface edge " + std::to_string(i) + " names edge " + std::to_string(edge) +
                            ", but the map has " + Of(edges_.size(), "edges"));
            }
            // Kept with its sign, which Faces needs to tell the direction of the edge.
            surfaceEdges_.push_back(edge);
        }
        return true;
    }

    bool Faces() {
        for (std::size_t i = 0; i < Count(LumpFaces); ++i) {
            const std::size_t at = Record(LumpFaces, i);
            const std::string named = "face " + std::to_string(i);
            const std::uint16_t plane = read_.UInt16(at);
            // The face's corners are a run of count entries in the surface edges, starting here.
            const std::int32_t first = read_.Int32(at + 4);
            const std::int16_t count = read_.Int16(at + 8);
            if (plane >= map_.planes.size()) {
                return Fail(named + " names plane " + std::to_string(plane) + ", but the map has " +
                            Of(map_.planes.size(), "planes"));
            }
            // The signs are tested first so that the casts cannot wrap. A count of 0 passes and
            // gives a face without corners.
            if (first < 0 || count < 0 || static_cast<std::size_t>(first) + static_cast<std::size_t>(count) > surfaceEdges_.size()) {
                return Fail(named + " names surface edges " + std::to_string(first) + " to " +
                            std::to_string(static_cast<long long>(first) + count - 1) + ", but the map has " +
                            Of(surfaceEdges_.size(), "surface edges"));
            }
            BspFace face{plane, {}};
            for (int e = 0; e < count; ++e) {
                const std::int32_t edge = surfaceEdges_[static_cast<std::size_t>(first) + static_cast<std::size_t>(e)];
                // One corner per edge, the end at which it is entered; the next edge supplies the
                // other end. A negative number walks the edge backwards: if edge 5 joins vertices
                // 3 and 7, then 5 gives corner 3 and -5 gives corner 7.
                face.corners.push_back(edge >= 0 ? vertices_[edges_[static_cast<std::size_t>(edge)].first]
                                                 : vertices_[edges_[static_cast<std::size_t>(-static_cast<long long>(edge))].second]);
            }
            map_.faces.push_back(std::move(face));
        }
        return true;
    }

    bool Models() {
        if (Count(LumpModels) == 0) return Fail("no models (model 0 is the world)");
        for (std::size_t i = 0; i < Count(LumpModels); ++i) {
            const std::size_t at = Record(LumpModels, i);
            const std::string named = "model " + std::to_string(i);
            // Three vectors, four hull heads from byte 36, then the first face and the face count.
            // The integer at byte 52 is skipped.
            BspModel model{read_.Vector(at),
                           read_.Vector(at + 12),
                           read_.Vector(at + 24),
                           {read_.Int32(at + 36), read_.Int32(at + 40), read_.Int32(at + 44), read_.Int32(at + 48)},
                           read_.Int32(at + 56),
                           read_.Int32(at + 60)};
            // The point hull is walked through the nodes, so its head must be a real node; unlike
            // the box hulls' heads, it may not be a contents value.
            if (model.headnode[HullPoint] < 0 || static_cast<std::size_t>(model.headnode[HullPoint]) >= map_.nodes.size()) {
                return Fail(named + " has headnode " + std::to_string(model.headnode[HullPoint]) + ", but the map has " +
                            Of(map_.nodes.size(), "nodes"));
            }
            // A box hull's head is a clipnode, or a contents value for a hull with no planes. The
            // compilers write the clipnode count, one past the table, for a hull they left empty
            // (as they do for non-solid brush entities): the engines load such a map, and nothing
            // traces that hull of a non-solid entity. It is kept here as an empty hull, so no trace
            // reads past the table.
            for (int hull = HullStanding; hull < HullCount; ++hull) {
                // A reference, so the replacement below lands in the model itself.
                int &head = model.headnode[hull];
                // With 812 clipnodes, head 812 becomes an empty hull and 813 is refused. In a map
                // with no clipnodes at all, head 0 becomes empty in the same way.
                if (head >= 0 && static_cast<std::size_t>(head) == map_.clipnodes.size()) head = ContentsEmpty;
                if (head >= 0 && static_cast<std::size_t>(head) >= map_.clipnodes.size()) {
                    return Fail(named + " has hull " + std::to_string(hull) + " headnode " + std::to_string(head) +
                                ", but the map has " + Of(map_.clipnodes.size(), "clipnodes"));
                }
            }
            // The end of the range is worked out in size_t, as for a face's surface edges, so a
            // large first and count cannot overflow.
            if (model.firstFace < 0 || model.faceCount < 0 ||
                static_cast<std::size_t>(model.firstFace) + static_cast<std::size_t>(model.faceCount) > map_.faces.size()) {
                return Fail(named + " names faces " + std::to_string(model.firstFace) + " to " +
                            std::to_string(static_cast<long long>(model.firstFace) + model.faceCount - 1) +
                            ", but the map has " + Of(map_.faces.size(), "faces"));
            }
            // Only model 0 is held to these bounds.
            if (i == 0 && !WorldBoundsSane(model)) return false;
            map_.models.push_back(model);
        }
        return true;
    }

    // The engines refuse a world that reaches past their coordinate range; a tool that walks the
    // world's box must not be handed one of 1e20 units or of NaN.
    bool WorldBoundsSane(const BspModel &world) {
        constexpr float Farthest = 65536.0f;
        constexpr const char *Axes[] = {"x", "y", "z"};
        for (int axis = 0; axis < 3; ++axis) {
            for (const vec3_t *bound : {&world.mins, &world.maxs}) {
                const float value = axis == 0 ? bound->x : axis == 1 ? bound->y : bound->z;
                // Must precede the range test: a comparison with NaN is false, so NaN would pass
                // it.
                if (!std::isfinite(value)) {
                    return Fail(std::string("model 0 (the world) has bounds that are not finite on the ") + Axes[axis] + " axis");
                }
                // Exactly 65536 on either side is still accepted.
                if (std::fabs(value) > Farthest) {
                    return Fail(std::string("model 0 (the world) has bounds beyond -65536 to 65536 on the ") + Axes[axis] +
                                " axis");
                }
            }
        }
        return true;
    }

    bool Entities() {
        EntityTokens tokens(read_.Text(lumps_[LumpEntities].offset), lumps_[LumpEntities].length);
        for (;;) {
            // The number of entities finished so far is the index of the one about to be read, so
            // messages count from 0.
            const std::string named = "entities: entity " + std::to_string(map_.entities.size());
            EntityTokens::Token token = tokens.Next();
            // The text may end only here, between entities; inside the braces an End is an error.
            if (token.kind == EntityTokens::End) break;
            if (token.kind == EntityTokens::Fault) return Fail(named + ": " + token.text);
            if (token.kind != EntityTokens::Open) {
                // Text from the file goes through Shown, so that the error stays on one line.
                return Fail(named + ": found " + (token.kind == EntityTokens::Close ? "}" : "\"" + Shown(token.text) + "\"") +
                            " where { was expected");
            }
            BspEntity entity;
            for (;;) {
                // Takes keys and values in pairs until the closing brace. A brace is accepted only
                // where a key could stand.
                EntityTokens::Token key = tokens.Next();
                if (key.kind == EntityTokens::Close) break;
                if (key.kind == EntityTokens::End) return Fail(named + " has no closing brace");
                if (key.kind == EntityTokens::Fault) return Fail(named + ": " + key.text);
                if (key.kind == EntityTokens::Open) return Fail(named + ": found { inside an entity");
                EntityTokens::Token value = tokens.Next();
                if (value.kind == EntityTokens::End) return Fail(named + " has no closing brace");
                if (value.kind == EntityTokens::Fault) return Fail(named + ": " + value.text);
                // A brace where the value should be: the entity closed, or another opened, after a
                // lone key.
                if (value.kind != EntityTokens::Word) return Fail(named + ": key \"" + Shown(key.text) + "\" has no value");
                // Pairs keep their order and their repeats, as Value and Describe both let the
                // later one win.
                entity.keys.emplace_back(key.text, value.text);
            }
            // Runs before the entity is stored, so an entity with a bad model reference never
            // enters the map.
            if (!Describe(entity, named)) return false;
            map_.entities.push_back(std::move(entity));
        }
        // Must come before front() below, which needs at least one entity.
        if (map_.entities.empty()) return Fail("entities: none, not even worldspawn");
        // Letter case is ignored here, while Value matches key names exactly.
        if (strcasecmp(map_.entities.front().className.c_str(), "worldspawn") != 0) {
            return Fail("entities: the first is \"" + Shown(map_.entities.front().className) + "\", not worldspawn");
        }
        return true;
    }

    bool Describe(BspEntity &entity, const std::string &named) {
        // A missing key gives an empty text, so an entity without a classname is kept with an
        // empty name, and one without an origin stands at 0 0 0.
        entity.className = BspMap::Value(entity, "classname");
        entity.origin = ParseVector(BspMap::Value(entity, "origin"));
        // "angle" is the engines' short form of "angles": it sets the yaw and keeps the pitch and
        // roll set so far, except -1 (straight up, "-90 0 0") and other negatives (straight down,
        // "90 0 0"). Whichever key comes last counts.
        for (const auto &[key, value] : entity.keys) {
            // Walked in file order, since the two keys build on each other. "angles" "10 20 30"
            // followed by "angle" "90" gives 10 90 30; the other way round it gives 10 20 30.
            if (key == "angles") entity.angles = ParseVector(value);
            if (key != "angle") continue;
            const float yaw = ParseVector(value).x;
            if (yaw >= 0) {
                entity.angles.y = yaw;
            } else {
                // The cast drops the fraction, so -1.5 also counts as -1 and looks up, while -2
                // and -0.5 look down.
                entity.angles = {static_cast<int>(yaw) == -1 ? -90.0f : 90.0f, 0.0f, 0.0f};
            }
        }
        const std::string model = BspMap::Value(entity, "model");
        // Only "*" and a number names a model inside this map. Any other text leaves entity.model
        // as it was and is not checked.
        if (model.size() >= 2 && model[0] == '*') {
            char *end = nullptr;
            const long number = std::strtol(model.c_str() + 1, &end, 10);
            // The whole rest of the text must be the number, so "*3x" is refused. A number too
            // large for long comes back as the largest long and fails the range test.
            if (*end != '\0' || number < 0 || static_cast<std::size_t>(number) >= map_.models.size()) {
                return Fail(named + " (" + Shown(entity.className) + ") names model " + Shown(model) + ", but the map has " +
                            Of(map_.models.size(), "models"));
            }
            entity.model = static_cast<int>(number);
        }
        return true;
    }

    // Held by reference; its size is what Header measures the lumps against.
    const std::vector<std::uint8_t> &bytes_;
    Bytes read_;
    // Filled by Header alone. Count and Record mean nothing before it has run.
    LumpRange lumps_[LumpCount]{};
    // These three tables only serve to build the faces' corners and are not part of the returned
    // map.
    std::vector<vec3_t> vertices_;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> edges_;
    std::vector<std::int32_t> surfaceEdges_;
    BspMap map_;
    // The reason for the first failure, without the map's name, which Read puts in front.
    std::string fault_;
};

}  // namespace

// Gives an empty text both for a key that is absent and for one whose value is empty; callers
// cannot tell these apart.
std::string BspMap::Value(const BspEntity &entity, const std::string &key) {
    // The last of repeated keys wins, as each one overwrites the field in the engine.
    std::string value;
    for (const auto &[k, v] : entity.keys) {
        if (k == key) value = v;
    }
    return value;
}

// The bytes are needed only during the call. error is written only on failure, so success must be
// judged by the returned optional.
std::optional<BspMap> ReadBsp(const std::vector<std::uint8_t> &bytes, const std::string &name, std::string &error) {
    return Reader(bytes, name).Read(error);
}

std::optional<BspMap> LoadBspFile(const std::string &path, std::string &error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        // Covers a file that does not open. One that opens but yields no bytes is refused later by
        // the header's length check.
        error = path + ": cannot be read";
        return std::nullopt;
    }
    // Stream buffer iterators take the bytes as they are, without skipping whitespace as formatted
    // reads would.
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // The path serves as the map's name, so it leads every error message.
    return ReadBsp(bytes, path, error);
}
