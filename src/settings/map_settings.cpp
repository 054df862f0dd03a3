// Per-map settings. The engines run the server's configs for a map after the game's
// ServerActivate: ReHLDS queues mapchangecfgfile at the end of SV_ActivateServer and runs it as
// soon as the map's command returns, the command buffer going on (server.cfg runs once, before
// the first map); Xash3D FWGS queues mapchangecfgfile and maps/<map>_load.cfg in SV_SpawnServer
// and runs them at the start of the next host frame. Both come before the next server frame. The
// frames that SV_ActivateServer runs to let the world settle call StartFrame before them, at the
// activation's server time, and the time moves on only once a server frame has run. So the map's
// file is read at the first StartFrame whose time differs from the activation's: after every
// config, before any player can have joined the new map.
//
// The file holds lines `zek_name value` or `zek_name "value"`, comments and blank lines. Nothing
// from it reaches the engine's command buffer: each value goes into the plugin's own variable
// through pfnCvar_DirectSet, so it reads as every variable does. What the server's configs gave
// is kept, and restored at the next map start where the file's value is still in place.
#include "settings/map_settings.h"

#include <cstdio>
#include <cstring>

#include "host/hook_convention.h"
#include "host/plugin_info.h"
#include "settings/console_vars.h"

namespace {

constexpr int SettingMax = 16;     // rows of ConsoleSettings kept; there are far fewer
constexpr int TextMax = 1023;      // a value's text; the engines' console lines are no longer
constexpr int LineMax = 255;       // bytes of a line of the file, its line end not counted
constexpr int MapNameMax = 48;     // keeps the file's path within a console line of the zek command
constexpr int IgnoredLogMax = 16;  // lines named in the log; a hostile file gets one more line
constexpr char Folder[] = "addons/zek/maps/";
constexpr char Extension[] = ".cfg";
constexpr int PathSize = sizeof Folder - 1 + MapNameMax + sizeof Extension;

struct SettingMemory {
    char ServerText[TextMax + 1];  // what the server's configs left, taken before the file applied
    char FileText[TextMax + 1];    // what the file set, as the engine keeps it
    bool FromFile;                 // the file set it on this map
};
SettingMemory Memory[SettingMax];

char Path[PathSize];
MapFileReport Report{MapFileState::Pending, "", 0, 0};
bool FileDue = false;
float ActivationTime = 0.0f;  // server time at the game's ServerActivate

int KeptSettings() { return ConsoleSettingCount < SettingMax ? ConsoleSettingCount : SettingMax; }

void CopyText(char (&out)[TextMax + 1], const char *text) {
    std::snprintf(out, sizeof out, "%s", text ? text : "");
}

const char *CurrentText(const ConsoleSetting &setting) {
    const char *text = (*setting.Live)->string;
    return text ? text : "";
}

void SetValue(const ConsoleSetting &setting, cvar_t *record, const char *value) {
    if (Host.Engine.pfnCvar_DirectSet) {
        Host.Engine.pfnCvar_DirectSet(record, value);
    } else {
        Host.Engine.pfnCVarSetString(setting.Fallback->name, value);
    }
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The engine finds variables by name whatever the case of the letters.
bool SameName(const char *text, int length, const char *name) {
    for (int i = 0; i < length; ++i) {
        if (name[i] == '\0' || LowerAscii(text[i]) != LowerAscii(name[i])) return false;
    }
    return name[length] == '\0';
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsControl(char c) {
    const unsigned char byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

bool IsNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Windows opens these as devices whatever follows them after a dot: "con.cfg" is the console.
bool IsDeviceName(const char *name) {
    struct Device {
        const char *Name;
        bool Numbered;  // com1 to com9, lpt1 to lpt9
    };
    constexpr Device Devices[] = {{"con", false}, {"prn", false}, {"aux", false},
                                  {"nul", false}, {"com", true},  {"lpt", true}};
    for (const Device &device : Devices) {
        if (!SameName(name, 3, device.Name)) continue;
        const char *rest = name + 3;
        if (device.Numbered) {
            if (*rest < '0' || *rest > '9') continue;
            ++rest;
        }
        if (*rest == '\0' || *rest == '.') return true;
    }
    return false;
}

// A map's name as a file's name: letters, digits and a few marks that no file system or path
// reads as anything else; no separators, quotes, semicolons, colons, wildcards or control
// characters, no "..", and no name that Windows reads as a device.
bool IsPlainFileName(const char *name) {
    constexpr char Marks[] = "_-.+()[]{}!~@#$&=,";
    int length = 0;
    for (; name[length]; ++length) {
        const char c = name[length];
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           std::strchr(Marks, c) != nullptr;
        if (!plain || length == MapNameMax) return false;
        if (c == '.' && length > 0 && name[length - 1] == '.') return false;
    }
    return length > 0 && !IsDeviceName(name);
}

// The refused name for the log line: printable ASCII, every other byte and a quote as '?', cut.
void LogRefusedName(const char *name) {
    constexpr int Shown = 64;
    char text[Shown + 4];
    int length = 0;
    for (; name[length] && length < Shown; ++length) {
        const unsigned char c = static_cast<unsigned char>(name[length]);
        text[length] = c < 0x20 || c > 0x7E || c == '"' ? '?' : static_cast<char>(c);
    }
    if (name[length]) {
        std::memcpy(text + length, "...", 3);
        length += 3;
    }
    text[length] = '\0';
    Host.MetaUtil->pfnLogMessage(&PluginInfo, "map name \"%s\" is not a plain file name; no map settings read", text);
}

// One line of the file, without its line end. Null when it is a setting that was applied (then
// `applied` is set), a comment or blank; otherwise why it was ignored.
const char *ReadLine(const char *line, int length, bool &applied) {
    for (int i = 0; i < length; ++i) {
        if (line[i] == '\0') return "holds a NUL byte";
    }
    if (length > LineMax) return "longer than 255 bytes";
    const char *at = line;
    const char *const end = line + length;
    while (at < end && IsBlank(*at)) ++at;
    if (at == end) return nullptr;
    if (end - at >= 2 && at[0] == '/' && at[1] == '/') return nullptr;

    const char *name = at;
    while (at < end && !IsBlank(*at)) ++at;
    const int nameLength = static_cast<int>(at - name);
    for (int i = 0; i < nameLength; ++i) {
        if (!IsNameCharacter(name[i])) return "not a zek_ setting";
    }
    if (nameLength < 4 || !SameName(name, 4, "zek_")) return "not a zek_ setting";
    const ConsoleSetting *setting = nullptr;
    for (int i = 0; i < ConsoleSettingCount && !setting; ++i) {
        if (SameName(name, nameLength, ConsoleSettings[i].Fallback->name)) setting = &ConsoleSettings[i];
    }
    if (!setting) return "no such setting";

    while (at < end && IsBlank(*at)) ++at;
    if (at == end) return "no value";
    const char *value;
    int valueLength;
    if (*at == '"') {
        value = ++at;
        while (at < end && *at != '"') ++at;
        if (at == end) return "no closing quote";
        valueLength = static_cast<int>(at - value);
        ++at;
    } else {
        value = at;
        while (at < end && !IsBlank(*at)) {
            if (*at == '"' || *at == ';') return "not a plain value";
            if (end - at >= 2 && at[0] == '/' && at[1] == '/') break;
            ++at;
        }
        valueLength = static_cast<int>(at - value);
    }
    while (at < end && IsBlank(*at)) ++at;
    if (at < end && !(end - at >= 2 && at[0] == '/' && at[1] == '/')) return "text after the value";
    for (int i = 0; i < valueLength; ++i) {
        if (IsControl(value[i])) return "control character in the value";
    }

    cvar_t *record = EngineRecordOf(*setting);
    if (!record) return "the engine has no such variable";
    char text[LineMax + 1];
    std::memcpy(text, value, valueLength);
    text[valueLength] = '\0';
    SetValue(*setting, record, text);
    const int index = static_cast<int>(setting - ConsoleSettings);
    if (index < SettingMax) {
        CopyText(Memory[index].FileText, CurrentText(*setting));
        Memory[index].FromFile = true;
    }
    applied = true;
    return nullptr;
}

void ReadSettings(const char *file, int length) {
    int start = 0;
    // A byte-order mark, as Windows editors write one, is not part of the first line.
    if (length >= 3 && std::memcmp(file, "\xEF\xBB\xBF", 3) == 0) start = 3;
    for (int number = 1; start < length; ++number) {
        int end = start;
        while (end < length && file[end] != '\n') ++end;
        int lineLength = end - start;
        if (lineLength > 0 && file[start + lineLength - 1] == '\r') --lineLength;
        bool applied = false;
        const char *why = ReadLine(file + start, lineLength, applied);
        if (applied) ++Report.Applied;
        if (why) {
            ++Report.Ignored;
            if (Report.Ignored <= IgnoredLogMax) {
                Host.MetaUtil->pfnLogMessage(&PluginInfo, "%s line %d ignored: %s", Path, number, why);
            }
        }
        start = end + 1;
    }
    if (Report.Ignored > IgnoredLogMax) {
        Host.MetaUtil->pfnLogMessage(&PluginInfo, "%s: %d more lines ignored", Path, Report.Ignored - IgnoredLogMax);
    }
}

void ApplyMapFile() {
    FileDue = false;
    // Whatever the variables hold now is what the server's configs and the console gave this map.
    for (int i = 0; i < KeptSettings(); ++i) {
        CopyText(Memory[i].ServerText, CurrentText(ConsoleSettings[i]));
        Memory[i].FromFile = false;
    }
    const char *map = Host.Globals->pStringBase + Host.Globals->mapname;
    if (!IsPlainFileName(map)) {
        Report = {MapFileState::Refused, "", 0, 0};
        if (*map) LogRefusedName(map);
        return;
    }
    std::snprintf(Path, sizeof Path, "%s%s%s", Folder, map, Extension);
    Report = {MapFileState::Missing, Path, 0, 0};
    int length = 0;
    byte *file = Host.Engine.pfnLoadFileForMe(Path, &length);
    if (!file) return;
    Report.State = MapFileState::Read;
    ReadSettings(reinterpret_cast<const char *>(file), length > 0 ? length : 0);
    Host.Engine.pfnFreeFile(file);
    Host.MetaUtil->pfnLogMessage(&PluginInfo, "map settings from %s: %d applied, %d ignored", Path,
                                 Report.Applied, Report.Ignored);
}

// A value the file set goes back to the server's, unless someone set it since: then that is the
// server's now. (One set to the very text the file gave cannot be told from it, and goes back.)
HookResult MapActivated() {
    for (int i = 0; i < KeptSettings(); ++i) {
        SettingMemory &memory = Memory[i];
        if (!memory.FromFile) continue;
        memory.FromFile = false;
        cvar_t *record = EngineRecordOf(ConsoleSettings[i]);
        if (record && std::strcmp(CurrentText(ConsoleSettings[i]), memory.FileText) == 0) {
            SetValue(ConsoleSettings[i], record, memory.ServerText);
        }
    }
    Report = {MapFileState::Pending, "", 0, 0};
    FileDue = true;
    ActivationTime = Host.Globals->time;
    return HookResult::Handled;
}

HookResult FrameStarts() {
    if (!FileDue || Host.Globals->time == ActivationTime) return HookResult::Ignored;
    ApplyMapFile();
    return HookResult::Handled;
}

}  // namespace

SettingOrigin OriginOf(int setting) {
    const ConsoleSetting &row = ConsoleSettings[setting];
    const char *text = CurrentText(row);
    if (setting < SettingMax && Memory[setting].FromFile && std::strcmp(text, Memory[setting].FileText) == 0) {
        return SettingOrigin::MapFile;
    }
    return std::strcmp(text, row.Fallback->string) == 0 ? SettingOrigin::Default : SettingOrigin::ServerConfig;
}

const MapFileReport &MapFileStatus() { return Report; }

void HookPost_ServerActivate(edict_t *, int, int) { RunHook<MapActivated>(); }

void Hook_StartFrame() { RunHook<FrameStarts>(); }
