// The byte format of a fuzz input: a sequence of host calls, each an operation byte followed by
// its operands, read front to back. InputReader reads it for the driver; InputWriter writes it
// for the starting corpus, so both sides share one description of the format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fuzz {

// One host call each (or a change of the host's state between calls). The operation byte is
// taken modulo Count, so every byte names one.
enum class Op : std::uint8_t {
    MessageBegin,          // dest u8, type u8 (see MessageTypeChoice), target entity
    WriteInteger,          // writer u8 (byte, char, short, long), value i32
    WriteString,           // text
    MessageEnd,            //
    RegisterMessage,       // name text, size i32: the game registers a message, the engine answers
    RegisterWithoutAnswer, // name text: the registration post-hook with no result to read
    EndFrame,              // the engine links the names registered in this frame
    Connect,               // bot u8, name text
    Disconnect,            // entity
    Spawn,                 // world u8; unless it is odd, class text: a new entity of that class
    StartMap,              // walls u8 (each 6 floats), entities u8 (each class text, 3 floats)
    PostThink,             // entity, buttons i32
    Pose,                  // entity, origin, view_ofs, v_angle, punchangle (12 floats)
    EntityFlags,           // entity, deadflag i32, spawnflags i32, flags i32
    Time,                  // u8: the server time advances by that many twentieths of a second
    CvarValue,             // which u8 (zek_on, zek_min_distance, zek_beam, zek_blast), value f32
    CvarMessage,           // text: the new zek_msg
    Deathmatch,            // f32
    EntryPoint,            // which u8 (see EntryPointChoice), then its operands
    Count
};

// The message types a MessageBegin can name; the four watched messages by the ids the engine gave
// them, anything else by a raw id.
enum class MessageTypeChoice : std::uint8_t { CurWeapon, AmmoX, WeaponList, TextMsg, Zero, Raw, Count };

// Entry points and table getters called again after start-up, as a host may.
enum class EntryPointChoice : std::uint8_t {
    MetaQuery,              // version text
    MetaQueryWithoutUtil,   // version text
    MetaAttach,             // now u8, nulls u8 (bit 0 table, bit 1 globals, bit 2 game tables)
    MetaDetach,             // now i32, reason i32
    GetEntityAPI2,          // version i32, null table u8
    GetEngineFunctions,     // version i32, null table u8
    GetEngineFunctionsPost, // version i32, null table u8
    GiveFnptrsToDll,        // null u8
    Count
};

// Entities are named by one byte: NullEntity is a null pointer, any other value v is entity number
// v % EntityNumbers (0 the world, 1 to 32 the client slots, then map entities).
constexpr std::uint8_t NullEntity = 0xFF;
constexpr int EntityNumbers = 48;

// Texts: a length byte and that many bytes; LongText is followed by a u16 length and a pattern
// (u8 length, bytes) repeated to that length; NullText is a null pointer.
constexpr std::uint8_t LongText = 0xFE;
constexpr std::uint8_t NullText = 0xFF;

class InputReader {
public:
    InputReader(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}

    bool AtEnd() const { return at_ >= size_; }

    // Past the end every operand reads as zeros, so a cut input is still a valid one.
    std::uint8_t U8() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint16_t U16() {
        const std::uint8_t low = U8();
        return static_cast<std::uint16_t>(low | U8() << 8);
    }
    std::uint32_t U32() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value |= std::uint32_t{U8()} << (8 * i);
        return value;
    }
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
    float F32() {
        const std::uint32_t bits = U32();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    std::optional<std::string> Text() {
        const std::uint8_t length = U8();
        if (length == NullText) return std::nullopt;
        std::string text;
        if (length == LongText) {
            const std::size_t total = U16();
            const std::string pattern = Bytes(U8());
            if (pattern.empty()) return std::string(total, 'x');
            while (text.size() < total) text += pattern;
            text.resize(total);
            return text;
        }
        return Bytes(length);
    }

private:
    std::string Bytes(std::size_t count) {
        std::string bytes;
        while (count-- > 0 && !AtEnd()) bytes.push_back(static_cast<char>(U8()));
        return bytes;
    }

    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

class InputWriter {
public:
    InputWriter &U8(std::uint8_t value) {
        bytes_.push_back(value);
        return *this;
    }
    InputWriter &U16(std::uint16_t value) { return U8(value & 0xFF).U8(value >> 8); }
    InputWriter &I32(std::int32_t value) {
        const auto bits = static_cast<std::uint32_t>(value);
        for (int i = 0; i < 4; ++i) U8(static_cast<std::uint8_t>(bits >> (8 * i)));
        return *this;
    }
    InputWriter &F32(float value) {
        std::int32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return I32(bits);
    }
    InputWriter &Op(fuzz::Op op) { return U8(static_cast<std::uint8_t>(op)); }
    // At most 253 bytes; longer texts are written as a repeated pattern.
    InputWriter &Text(const std::string &text) {
        if (text.size() >= LongText) throw std::length_error("a text of " + std::to_string(text.size()) + " bytes");
        U8(static_cast<std::uint8_t>(text.size()));
        for (char c : text) U8(static_cast<std::uint8_t>(c));
        return *this;
    }
    InputWriter &RepeatedText(std::uint16_t length, const std::string &pattern) {
        U8(LongText).U16(length).U8(static_cast<std::uint8_t>(pattern.size()));
        for (char c : pattern) U8(static_cast<std::uint8_t>(c));
        return *this;
    }
    InputWriter &NoText() { return U8(NullText); }

    const std::vector<std::uint8_t> &bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace fuzz
