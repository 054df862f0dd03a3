// The log line of a blocked attempt. Everything in it that comes from players or the map (the
// name, the auth id, the model, the class name) is copied as text, never used as a format, and its
// control characters are written as spaces, so no name can end the line early or forge another.
#include "guard/blocked_attempt_log.h"

#include <cmath>
#include <cstdio>

#include "guard/world_math.h"
#include "host/host_services.h"

namespace {

// The engines' log keeps a line whole only up to LogLineMax bytes with its newline: ReHLDS's
// Log_Printf formats its 25-byte "L MM/DD/YYYY - HH:MM:SS: " prefix and the text into 1024 bytes
// with the terminator, and cuts the rest, the newline too, so the next line would run on
// (Xash3D FWGS's prefix is 23 bytes). Each text from outside is cut to TextMax bytes, so that even
// the longest texts and numbers leave a line that fits: a line is always complete, whatever a
// name or a map holds. (The engines keep names far shorter.)
constexpr int LogLineMax = 1024 - 25 - 1;
constexpr int LineSize = 1024;
constexpr int TextMax = 100;

// The longest line: the name, auth id, model and spawn point's class at TextMax, the integers
// three times (the user id twice, the blast's damage), three points and the distance at their
// longest, and the line's own words with the longest rule name.
constexpr int IntegerMax = 11;     // "-2147483648"
constexpr int CoordinateMax = 40;  // a sign and the 39 digits of the largest float, as "%.0f" writes it
constexpr int DistanceMax = 41;    // the largest float as "%.1f" writes it
constexpr int PointMax = 3 * CoordinateMax + 2;
constexpr int OwnWords = sizeof("\"<><><>\" triggered \"zek_blocked_tripmine\" (rule \"blast\") (spawn \"\") "
                                "(spawn_origin \"\") (mine \"\") (distance \"\") (damage \"\") (position \"\")") - 1;
constexpr int LongestLine = 4 * TextMax + 3 * IntegerMax + 3 * PointMax + DistanceMax + OwnWords;
static_assert(LongestLine + 1 <= LogLineMax, "the longest line and its newline must fit the engines' log buffer");
static_assert(LongestLine + 2 <= LineSize, "the longest line, its newline and its terminator must fit");

struct LogLine {
    char text[LineSize];
    int length;
};

// At most `count` bytes of the text, control characters as spaces; a null text is written as empty.
void AppendText(LogLine &line, const char *text, int count = LineSize) {
    if (!text) return;
    for (int i = 0; i < count && text[i] && line.length < LineSize - 2; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        line.text[line.length++] = c < 0x20 ? ' ' : static_cast<char>(c);
    }
}

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// A text from a player or the map: at most TextMax bytes of it, cut before a UTF-8 character that
// would not fit whole.
void AppendOutsideText(LogLine &line, const char *text) {
    if (!text) return;
    int length = 0;
    while (length < TextMax && text[length]) ++length;
    if (length == TextMax && IsContinuation(text[length])) {
        while (length > 0 && IsContinuation(text[length - 1])) --length;
        if (length > 0) --length;  // the lead byte of the character that was cut
    }
    AppendText(line, text, length);
}

void AppendInteger(LogLine &line, long long value) {
    char number[24];
    std::snprintf(number, sizeof number, "%lld", value);
    AppendText(line, number);
}

// A coordinate as a whole number of units, rounded to the nearest (halves away from zero). Values
// no int can hold (and NaN) are written as printf writes them, without converting.
void AppendCoordinate(LogLine &line, float value) {
    if (std::fabs(value) < 2.0e9f) {
        const double nearest = double{value} + (value < 0.0f ? -0.5 : 0.5);
        return AppendInteger(line, static_cast<long long>(nearest));
    }
    char number[64];
    std::snprintf(number, sizeof number, "%.0f", value);
    AppendText(line, number);
}

void AppendPoint(LogLine &line, const vec3_t &point) {
    AppendCoordinate(line, point.x);
    AppendText(line, " ");
    AppendCoordinate(line, point.y);
    AppendText(line, " ");
    AppendCoordinate(line, point.z);
}

// The game's player field: "name<userid><authid><team>", where the team is the model in teamplay
// and the user id again otherwise. An auth id the engine cannot give is the engine's UNKNOWN.
void AppendPlayer(LogLine &line, edict_t *player, int userId) {
    const enginefuncs_t &engine = Host.Engine;
    const char *base = Host.Globals->pStringBase;
    const char *authId = engine.pfnGetPlayerAuthId ? engine.pfnGetPlayerAuthId(player) : nullptr;
    AppendText(line, "\"");
    AppendOutsideText(line, base ? base + player->v.netname : nullptr);
    AppendText(line, "<");
    AppendInteger(line, userId);
    AppendText(line, "><");
    AppendOutsideText(line, authId ? authId : "UNKNOWN");
    AppendText(line, "><");
    if (Host.Globals->teamplay != 0.0f) {
        char *info = engine.pfnGetInfoKeyBuffer ? engine.pfnGetInfoKeyBuffer(player) : nullptr;
        AppendOutsideText(line, info && engine.pfnInfoKeyValue ? engine.pfnInfoKeyValue(info, "model") : nullptr);
    } else {
        AppendInteger(line, userId);
    }
    AppendText(line, ">\"");
}

const char *RuleName(BlockRule rule) {
    switch (rule) {
    case BlockRule::Near: return "near";
    case BlockRule::Beam: return "beam";
    case BlockRule::Blast: return "blast";
    }
    return "near";
}

}  // namespace

void LogBlockedAttempt(edict_t *player, int userId, const MineBlock &block) {
    static LogLine line;
    line.length = 0;
    const entvars_t &spawn = block.SpawnPoint->v;
    const char *base = Host.Globals->pStringBase;
    AppendPlayer(line, player, userId);
    AppendText(line, " triggered \"zek_blocked_tripmine\" (rule \"");
    AppendText(line, RuleName(block.Rule));
    AppendText(line, "\") (spawn \"");
    AppendOutsideText(line, base ? base + spawn.classname : nullptr);
    AppendText(line, "\") (spawn_origin \"");
    AppendPoint(line, spawn.origin);
    AppendText(line, "\") (mine \"");
    AppendPoint(line, block.MinePoint);
    AppendText(line, "\") (distance \"");
    char distance[64];
    std::snprintf(distance, sizeof distance, "%.1f", Distance(spawn.origin, block.MinePoint));
    AppendText(line, distance);
    if (block.Rule == BlockRule::Blast) {
        AppendText(line, "\") (damage \"");
        AppendInteger(line, block.Damage);
    }
    AppendText(line, "\") (position \"");
    AppendPoint(line, player->v.origin);
    AppendText(line, "\")");
    line.text[line.length++] = '\n';
    line.text[line.length] = '\0';
    Host.Engine.pfnAlertMessage(at_logged, "%s", line.text);
}
