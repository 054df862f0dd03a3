// The zek server command. Every line it prints fits an 80-column console: at most 79 characters
// and the newline, texts from the map or the console cut to their column.
#include "host/server_command.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "guard/blocked_counts.h"
#include "guard/spawn_points.h"
#include "host/host_services.h"
#include "host/platform.h"
#include "host/plugin_info.h"
#include "settings/console_vars.h"
#include "settings/map_settings.h"

namespace {

// Answers the zek command on the server console with a status report, a help text or a one-line
// refusal. ServerCommand_Zek chooses by argument count, and PrintStatus gathers the report from
// the live console variables, the map file's report, a walk over the spawn points and the blocked
// counts. Nothing is cached here: each call reads the current state and changes none of the
// settings or counts. All output goes through PrintLine, which enforces the line width, while
// FitText first cuts the texts that come from outside to their columns.
constexpr int LineWidth = 79;    // characters before the newline
constexpr int NameWidth = 18;    // the settings table's first column
// A settings row takes at most 18 + 1 + 40 + 1 + 13 = 73 characters, 13 being the length of
// "server config", so the origin is not cut off.
constexpr int ValueWidth = 40;   // its second; longer values are cut
constexpr int ClassWidth = 24;   // the name column of the counts
constexpr int MapNameShown = 48;
constexpr int ClassMax = 8;      // distinct spawn classes counted; the walk gives five at most

void PrintLine(const char *format, ...) ZEK_PRINTF_FORMAT(1, 2);

void PrintLine(const char *format, ...) {
    // Room for 79 characters, the newline and the terminator.
    char line[LineWidth + 2];
    va_list arguments;
    va_start(arguments, format);
    int length = std::vsnprintf(line, LineWidth + 1, format, arguments);
    va_end(arguments);
    if (length < 0) length = 0;
    // vsnprintf returns the length the whole text would have had, so a 200-character line reports
    // 200 and must be brought back to 79 before it is used as an index.
    if (length > LineWidth) length = LineWidth;
    line[length] = '\n';
    line[length + 1] = '\0';
    Host.Engine.pfnServerPrint(line);
}

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// A text for one column: control characters as '?', and one that is too long cut before a
// whole character and ended with "...".
void FitText(char *out, int width, const char *text) {
    // Counts no further than width + 1, enough to tell a text that fits from one that does not.
    // The caller's buffer must hold width + 1 bytes, and width must be at least 3 for the dots.
    int length = 0;
    while (length <= width && text[length]) ++length;
    const bool cut = length > width;
    if (cut) {
        // text[length] is the first byte dropped. At width 40 the cut starts at 37; if a two-byte
        // UTF-8 character occupies bytes 36 and 37, it moves back to 36 and the result is 39 bytes
        // long.
        length = width - 3;
        while (length > 0 && IsContinuation(text[length])) --length;
    }
    for (int i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        out[i] = c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
    }
    if (cut) {
        std::memcpy(out + length, "...", 3);
        length += 3;
    }
    out[length] = '\0';
}

const char *OriginName(SettingOrigin origin) {
    switch (origin) {
    case SettingOrigin::Default: return "default";
    case SettingOrigin::ServerConfig: return "server config";
    case SettingOrigin::MapFile: return "map file";
    }
    return "";
}

void PrintSettings() {
    PrintLine("%-*s %-*s %s", NameWidth, "Setting", ValueWidth, "Value", "From");
    for (int i = 0; i < ConsoleSettingCount; ++i) {
        const ConsoleSetting &setting = ConsoleSettings[i];
        const char *text = (*setting.Live)->string;
        char value[ValueWidth + 1];
        // An empty or null value is shown as a pair of quotes, so the column is not left blank.
        FitText(value, ValueWidth, text && *text ? text : "\"\"");
        PrintLine("%-*s %-*s %s", NameWidth, setting.Fallback->name, ValueWidth, value, OriginName(OriginOf(i)));
    }
}

void PrintMapFile() {
    const MapFileReport &report = MapFileStatus();
    switch (report.State) {
    case MapFileState::Pending:
        PrintLine("Map file: not read yet; it is read once the server's configs have run");
        return;
    case MapFileState::Refused:
        PrintLine("Map file: none; the map's name is not a plain file name");
        return;
    case MapFileState::Missing:
        PrintLine("Map file: %s (none)", report.Path);
        return;
    case MapFileState::Read:
        // The longest path has 16 + 48 + 4 = 68 characters, which makes 78 with the label.
        PrintLine("Map file: %s", report.Path);
        // Counts lines, not distinct settings: two valid lines for one setting count as two
        // applied. Blank lines and comments count in neither number.
        PrintLine("  %d %s applied, %d %s ignored (the server log names them)", report.Applied,
                  report.Applied == 1 ? "setting" : "settings", report.Ignored, report.Ignored == 1 ? "line" : "lines");
        return;
    }
}

struct ClassCount {
    const char *Name;
    int Count;
};

void PrintSpawnPoints() {
    if (Host.Globals->mapname == 0) {
        PrintLine("Spawn points guarded: none, no map is running");
        return;
    }
    // Rows appear in the order in which the walk first meets each class. The names point into the
    // engine's strings and are used only within this call.
    ClassCount counts[ClassMax];
    int classes = 0;
    int total = 0;
    SpawnPointCursor cursor;
    BeginSpawnPoints(cursor);
    while (edict_t *spawn = NextSpawnPoint(cursor)) {
        const char *name = Host.Globals->pStringBase + spawn->v.classname;
        ++total;
        int c = 0;
        while (c < classes && std::strcmp(counts[c].Name, name) != 0) ++c;
        if (c == classes) {
            // With the table full, a spawn point of a further class still counts in the total but
            // gets no row.
            if (classes == ClassMax) continue;
            // The new row starts at 0 because the increment below counts this spawn point too:
            // classes A, B, A end as A 2, B 1 and a total of 3.
            counts[classes++] = {name, 0};
        }
        ++counts[c].Count;
    }
    PrintLine("Spawn points guarded: %d", total);
    for (int c = 0; c < classes; ++c) {
        char name[ClassWidth + 1];
        FitText(name, ClassWidth, counts[c].Name);
        PrintLine("  %-*s %d", ClassWidth, name, counts[c].Count);
    }
}

void PrintBlockedAttempts() {
    int total = 0;
    // Summed in a pass of its own because the total is printed above the rows.
    for (int r = 0; r < BlockedRuleCount; ++r) total += BlockedByRule[r].Blocked;
    PrintLine("Attempts blocked on this map: %d", total);
    for (int r = 0; r < BlockedRuleCount; ++r) {
        PrintLine("  %-*s %d", ClassWidth, BlockedByRule[r].Name, BlockedByRule[r].Blocked);
    }
}

void PrintStatus() {
    char map[MapNameShown + 1];
    FitText(map, MapNameShown, Host.Globals->pStringBase + Host.Globals->mapname);
    PrintLine("%s v%s on map %s", PluginInfo.name, PluginInfo.version, *map ? map : "(none)");
    PrintSettings();
    PrintMapFile();
    PrintSpawnPoints();
    PrintBlockedAttempts();
}

void PrintHelp() {
    // These texts are themselves printf formats, so a percent sign in one would have to be
    // doubled.
    PrintLine("zek        the version; each zek_ setting with its value and where it came");
    PrintLine("           from (default, server config, map file); the spawn points of this");
    PrintLine("           map by class; the attempts blocked on this map by rule");
    PrintLine("zek help   this list");
    PrintLine("A map's own settings: addons/zek/maps/<map>.cfg, read at each map start.");
}

// The word "help" in any case of its letters, as console commands are typed.
bool IsHelp(const char *word) {
    if (!word) return false;
    const char *help = "help";
    for (; *word && *help; ++word, ++help) {
        const char c = *word >= 'A' && *word <= 'Z' ? static_cast<char>(*word - 'A' + 'a') : *word;
        if (c != *help) return false;
    }
    // Equal only if both words ended together: "hel" stops against 'p', and "helpx" leaves an 'x'
    // against the terminator.
    return *word == *help;
}

void ServerCommand_Zek() {
    // The count includes the command's own name: "zek" gives 1 and "zek help" 2.
    const int count = Host.Engine.pfnCmd_Argc();
    if (count <= 1) {
        PrintStatus();
    } else if (count == 2 && IsHelp(Host.Engine.pfnCmd_Argv(1))) {
        PrintHelp();
    } else {
        PrintLine("zek takes no argument but help; zek help lists what it does");
    }
}

}  // namespace

void RegisterServerCommand() { Host.Engine.pfnAddServerCommand("zek", ServerCommand_Zek); }
