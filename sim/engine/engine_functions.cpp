// The engine's function table as the plugin and the game call it (ReHLDS pr_cmds): every slot a
// recording fake; the engine made and found through it; its call log.

#include "sim/engine/sim_engine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <strings.h>
#include <utility>

namespace {

SimEngine *CurrentEngine = nullptr;

// A slot that nothing should call records the call, so a test sees it, and does nothing.
template <int Slot>
void UnusedSlot() {
    SimEngine::Current().Record(Slot, "(not simulated)");
}

template <std::size_t... Slots>
constexpr std::array<void (*)(), sizeof...(Slots)> MakeUnusedSlots(std::index_sequence<Slots...>) {
    return {UnusedSlot<static_cast<int>(Slots)>...};
}

constexpr auto UnusedSlots = MakeUnusedSlots(std::make_index_sequence<MetamodEngineSlots>{});

std::string Quoted(const char *text) {
    if (!text) return "null";
    std::string quoted = "\"";
    quoted.append(text).push_back('"');
    return quoted;
}

// --- Fakes of the engine functions. Each records its call.

void Fake_AlertMessage(ALERT_TYPE type, const char *format, ...) {
    char text[2048];  // the engine's own buffer size
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    SimEngine &engine = SimEngine::Current();
    engine.Record(61, std::to_string(type) + " " + Quoted(text));
    engine.alerts.push_back({type, text});
}

void Fake_ServerPrint(const char *text) {
    SimEngine &engine = SimEngine::Current();
    engine.Record(81, Quoted(text));
    engine.console.push_back(text ? text : "");
}

void Fake_CVarRegister(cvar_t *record) {
    SimEngine &engine = SimEngine::Current();
    engine.Record(56, record ? Quoted(record->name) : "null");
    engine.RegisterCvar(record);
}

float Fake_CVarGetFloat(const char *name) {
    SimEngine &engine = SimEngine::Current();
    engine.Record(57, Quoted(name));
    const cvar_t *record = name ? engine.FindCvar(name) : nullptr;
    return record ? record->value : 0.0f;
}

const char *Fake_CVarGetString(const char *name) {
    SimEngine &engine = SimEngine::Current();
    engine.Record(58, Quoted(name));
    const cvar_t *record = name ? engine.FindCvar(name) : nullptr;
    return record ? record->string : "";
}

void Fake_CVarSetFloat(const char *name, float value) {
    SimEngine &engine = SimEngine::Current();
    engine.Record(59, Quoted(name));
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    if (name) engine.SetCvar(name, text);
}

void Fake_CVarSetString(const char *name, const char *text) {
    SimEngine &engine = SimEngine::Current();
    engine.Record(60, Quoted(name) + " " + Quoted(text));
    if (name && text) engine.SetCvar(name, text);
}

cvar_t *Fake_CVarGetPointer(const char *name) {
    SimEngine &engine = SimEngine::Current();
    engine.Record(116, Quoted(name));
    engine.cvarLookups.push_back(name ? name : "");
    return name ? engine.FindCvar(name) : nullptr;
}

const char *Fake_SzFromIndex(int offset) {
    SimEngine &engine = SimEngine::Current();
    engine.Record(66, std::to_string(offset));
    return engine.String(offset);
}

int Fake_AllocString(const char *text) {
    SimEngine &engine = SimEngine::Current();
    engine.Record(67, Quoted(text));
    return engine.AllocString(text ? text : "");
}

int Fake_EntOffsetOfPEntity(const edict_t *edict) {
    SimEngine &engine = SimEngine::Current();
    engine.Record(70);
    if (!edict) return 0;
    return static_cast<int>(reinterpret_cast<const char *>(edict) - reinterpret_cast<const char *>(engine.Edicts()));
}

edict_t *Fake_PEntityOfEntOffset(int offset) {
    SimEngine &engine = SimEngine::Current();
    engine.Record(69, std::to_string(offset));
    return reinterpret_cast<edict_t *>(reinterpret_cast<char *>(engine.Edicts()) + offset);
}

int Fake_IndexOfEdict(const edict_t *edict) {
    SimEngine &engine = SimEngine::Current();
    engine.Record(71);
    return edict ? engine.IndexOf(edict) : 0;
}

edict_t *Fake_PEntityOfEntIndex(int index) {
    SimEngine &engine = SimEngine::Current();
    engine.Record(72, std::to_string(index));
    if (index < 0 || index >= SimEngine::MaxEntities) return nullptr;
    return engine.Edict(index);
}

float Fake_Time() {
    SimEngine &engine = SimEngine::Current();
    engine.Record(93);
    return engine.globals.time;
}

int Fake_IsDedicatedServer() {
    SimEngine::Current().Record(115);
    return 1;
}

int Fake_PrecacheSound(const char *path) {
    SimEngine::Current().Record(1, Quoted(path));
    return 0;
}

int Fake_GetPlayerUserId(edict_t *edict) {
    SimEngine &engine = SimEngine::Current();
    engine.Record(113);
    return engine.UserIdOf(edict);
}

// Engines answer their fake-client id for a client they made as a fake one (whatever its entity's
// flags now say), and give nothing for an entity that is no client.
const char *Fake_GetPlayerAuthId(edict_t *edict) {
    SimEngine &engine = SimEngine::Current();
    engine.Record(143);
    SimEngine::Client *client = engine.ClientOf(edict);
    if (!client || !client->connected) return nullptr;
    return client->fake ? engine.fakeClientAuthId.c_str() : client->authId.c_str();
}

char *Fake_GetInfoKeyBuffer(edict_t *edict) {
    SimEngine &engine = SimEngine::Current();
    engine.Record(106);
    SimEngine::Client *client = engine.ClientOf(edict);
    static char empty[1] = "";
    return client ? client->infoBuffer.data() : empty;
}

// The value of a key in an info buffer "\\key\\value\\key\\value"; an empty text when it has none.
char *Fake_InfoKeyValue(char *buffer, const char *key) {
    SimEngine::Current().Record(107, Quoted(key));
    static std::string value;
    value.clear();
    if (buffer && key) {
        const std::string info = buffer;
        for (std::size_t at = 0; at < info.size() && info[at] == '\\';) {
            const std::size_t keyEnd = info.find('\\', at + 1);
            if (keyEnd == std::string::npos) break;
            std::size_t valueEnd = info.find('\\', keyEnd + 1);
            if (valueEnd == std::string::npos) valueEnd = info.size();
            if (info.compare(at + 1, keyEnd - at - 1, key) == 0) {
                value = info.substr(keyEnd + 1, valueEnd - keyEnd - 1);
                break;
            }
            at = valueEnd;
        }
    }
    return value.data();
}

edict_t *Fake_CreateFakeClient(const char *name) {
    SimEngine &engine = SimEngine::Current();
    engine.Record(103, Quoted(name));
    return engine.CreateFakeClient(name ? name : "");
}

int Fake_RegUserMsg(const char *name, int size) {
    SimEngine &engine = SimEngine::Current();
    engine.Record(75, Quoted(name) + " " + std::to_string(size));
    return engine.RegisterUserMessage(name, size);
}

void Fake_MessageBegin(int dest, int type, const float *origin, edict_t *target) {
    SimEngine &engine = SimEngine::Current();
    engine.Record(46, [&] {
        return std::to_string(dest) + " " + std::to_string(type) + " " +
               std::to_string(target ? engine.NumberOf(target) : -1);
    });
    engine.BeginMessage(dest, type, origin, target);
}

void Fake_MessageEnd() {
    SimEngine &engine = SimEngine::Current();
    engine.Record(47);
    engine.EndMessage();
}

template <int Slot, MessageArgument::Kind Kind>
void Fake_WriteInteger(int value) {
    SimEngine &engine = SimEngine::Current();
    engine.Record(Slot, [&] { return std::to_string(value); });
    engine.WriteArgument({.kind = Kind, .integer = value});
}

template <int Slot, MessageArgument::Kind Kind>
void Fake_WriteReal(float value) {
    SimEngine &engine = SimEngine::Current();
    engine.Record(Slot, [&] { return std::to_string(value); });
    engine.WriteArgument({.kind = Kind, .real = value});
}

void Fake_WriteString(const char *text) {
    SimEngine &engine = SimEngine::Current();
    engine.Record(54, [&] { return Quoted(text); });
    engine.WriteArgument({.kind = MessageArgument::String, .text = text ? text : ""});
}

void Fake_MakeVectors(const float *angles) {
    SimEngine &engine = SimEngine::Current();
    engine.Record(19, [&] {
        return std::to_string(angles[0]) + " " + std::to_string(angles[1]) + " " + std::to_string(angles[2]);
    });
    AngleVectors(angles, engine.globals.v_forward, engine.globals.v_right, engine.globals.v_up);
}

void Fake_TraceLine(const float *start, const float *end, int noMonsters, edict_t *skip, TraceResult *result) {
    SimEngine &engine = SimEngine::Current();
    const vec3_t from{start[0], start[1], start[2]};
    const vec3_t to{end[0], end[1], end[2]};
    engine.Record(31, [&] {
        return std::to_string(from.x) + " " + std::to_string(from.y) + " " + std::to_string(from.z) + " -> " +
               std::to_string(to.x) + " " + std::to_string(to.y) + " " + std::to_string(to.z) + " " +
               std::to_string(noMonsters);
    });
    if (engine.traceAnswer && engine.traceAnswer(from, to, noMonsters, *result)) return;
    *result = engine.TraceLine(from, to, noMonsters, skip);
    if (engine.traceOverride) engine.traceOverride(from, to, noMonsters, *result);
}

void Fake_TraceHull(const float *start, const float *end, int noMonsters, int hull, edict_t *skip, TraceResult *result) {
    SimEngine &engine = SimEngine::Current();
    const vec3_t from{start[0], start[1], start[2]};
    const vec3_t to{end[0], end[1], end[2]};
    engine.Record(34, [&] {
        return std::to_string(from.x) + " " + std::to_string(from.y) + " " + std::to_string(from.z) + " -> " +
               std::to_string(to.x) + " " + std::to_string(to.y) + " " + std::to_string(to.z) + " " +
               std::to_string(noMonsters) + " hull " + std::to_string(hull);
    });
    *result = engine.TraceHull(from, to, noMonsters, hull, skip);
}

// As the engines search: every entity after the one given, up to the highest in use, free ones
// passed over, each one's text compared in full; the world when none matches. So a search costs
// what it costs there, a step per entity of the map.
int Fake_PointContents(const float *point) {
    SimEngine &engine = SimEngine::Current();
    engine.Record(45);
    return engine.PointContents({point[0], point[1], point[2]});
}

edict_t *Fake_FindEntityByString(edict_t *after, const char *field, const char *value) {
    SimEngine &engine = SimEngine::Current();
    engine.Record(14, [&] { return Quoted(field) + " " + Quoted(value); });
    if (!field || !value) return engine.findEndsWithNull ? nullptr : engine.Edict(0);
    // The field is named once per search; the engine looks it up before its loop too.
    string_t entvars_t::*member = nullptr;
    if (std::strcmp(field, "classname") == 0) member = &entvars_t::classname;
    else if (std::strcmp(field, "targetname") == 0) member = &entvars_t::targetname;
    else if (std::strcmp(field, "netname") == 0) member = &entvars_t::netname;
    const int end = engine.EntitiesInUse();
    for (int number = after ? engine.IndexOf(after) + 1 : 1; member && number < end; ++number) {
        edict_t *entity = engine.Edict(number);
        if (entity->free) continue;
        const string_t text = entity->v.*member;
        if (text && std::strcmp(engine.String(text), value) == 0) return entity;
    }
    return engine.findEndsWithNull ? nullptr : engine.Edict(0);
}

}  // namespace

SimEngine::SimEngine() : edicts_(MaxEntities), brushModels_(MaxEntities, -1) {
    if (CurrentEngine) throw std::logic_error("one simulated engine at a time");
    CurrentEngine = this;

    void (**slots)() = reinterpret_cast<void (**)()>(&functions_);
    for (int slot = 0; slot < MetamodEngineSlots; ++slot) slots[slot] = UnusedSlots[slot];
    enginefuncs_t &f = functions_.known;
    f.pfnAlertMessage = Fake_AlertMessage;
    f.pfnServerPrint = Fake_ServerPrint;
    f.pfnCVarRegister = Fake_CVarRegister;
    f.pfnCVarGetFloat = Fake_CVarGetFloat;
    f.pfnCVarGetString = Fake_CVarGetString;
    f.pfnCVarSetFloat = Fake_CVarSetFloat;
    f.pfnCVarSetString = Fake_CVarSetString;
    f.pfnCVarGetPointer = Fake_CVarGetPointer;
    f.pfnSzFromIndex = Fake_SzFromIndex;
    f.pfnAllocString = Fake_AllocString;
    f.pfnEntOffsetOfPEntity = Fake_EntOffsetOfPEntity;
    f.pfnPEntityOfEntOffset = Fake_PEntityOfEntOffset;
    f.pfnIndexOfEdict = Fake_IndexOfEdict;
    f.pfnPEntityOfEntIndex = Fake_PEntityOfEntIndex;
    f.pfnTime = Fake_Time;
    f.pfnIsDedicatedServer = Fake_IsDedicatedServer;
    f.pfnPrecacheSound = Fake_PrecacheSound;
    f.pfnMakeVectors = Fake_MakeVectors;
    f.pfnTraceLine = Fake_TraceLine;
    f.pfnPointContents = Fake_PointContents;
    f.pfnTraceHull = Fake_TraceHull;
    f.pfnFindEntityByString = Fake_FindEntityByString;
    f.pfnGetPlayerUserId = Fake_GetPlayerUserId;
    f.pfnGetPlayerAuthId = Fake_GetPlayerAuthId;
    f.pfnGetInfoKeyBuffer = Fake_GetInfoKeyBuffer;
    f.pfnInfoKeyValue = Fake_InfoKeyValue;
    f.pfnRegUserMsg = Fake_RegUserMsg;
    f.pfnCreateFakeClient = Fake_CreateFakeClient;
    f.pfnMessageBegin = Fake_MessageBegin;
    f.pfnMessageEnd = Fake_MessageEnd;
    f.pfnWriteByte = Fake_WriteInteger<48, MessageArgument::Byte>;
    f.pfnWriteChar = Fake_WriteInteger<49, MessageArgument::Char>;
    f.pfnWriteShort = Fake_WriteInteger<50, MessageArgument::Short>;
    f.pfnWriteLong = Fake_WriteInteger<51, MessageArgument::Long>;
    f.pfnWriteAngle = Fake_WriteReal<52, MessageArgument::Angle>;
    f.pfnWriteCoord = Fake_WriteReal<53, MessageArgument::Coord>;
    f.pfnWriteString = Fake_WriteString;
    f.pfnWriteEntity = Fake_WriteInteger<55, MessageArgument::Entity>;
    InstallCommandFunctions(f);
    InstallFileFunctions(f);

    // The pool never grows past its first allocation, so pStringBase stays put. Offset 0 is the
    // empty string, as an unset string_t reads.
    stringPool_.reserve(1 << 20);
    stringPool_.push_back('\0');
    globals.pStringBase = stringPool_.data();
    globals.deathmatch = 1.0f;
    globals.maxClients = MaxClients;
    globals.maxEntities = MaxEntities;
    globals.time = 1.0f;

    Edict(0)->v.classname = AllocString("worldspawn");
    Edict(0)->v.pContainingEntity = Edict(0);
    Edict(0)->v.solid = 4;  // SOLID_BSP
    // Slots no one has taken are free, as in the engine.
    for (int number = 1; number < MaxEntities; ++number) Edict(number)->free = 1;

    developer_ = {"developer", "0", 0, 0.0f, nullptr};
    RegisterCvar(&developer_);
    serverConfigFile_ = {"servercfgfile", "server.cfg", 0, 0.0f, nullptr};
    RegisterCvar(&serverConfigFile_);
    mapChangeConfigFile_ = {"mapchangecfgfile", "", 0, 0.0f, nullptr};
    RegisterCvar(&mapChangeConfigFile_);
    ClearCalls();
}

SimEngine::~SimEngine() { CurrentEngine = nullptr; }

SimEngine &SimEngine::Current() {
    if (!CurrentEngine) {
        std::fputs("a fake engine function was called without a simulated engine\n", stderr);
        std::abort();
    }
    return *CurrentEngine;
}

void SimEngine::Record(int slot, std::string arguments) {
    ++callCounts_[slot];
    if (keepCallLog) calls.push_back({slot, std::move(arguments)});
}

void SimEngine::ClearCalls() {
    calls.clear();
    callCounts_.fill(0);
}

int SimEngine::CallCount(int slot) const {
    return slot >= 0 && slot < MetamodEngineSlots ? callCounts_[slot] : 0;
}

int SimEngine::TotalCallCount() const {
    int total = 0;
    for (int count : callCounts_) total += count;
    return total;
}

int SimEngine::CallCount(const char *slotName) const {
    for (int slot = 0; slot < MetamodEngineSlots; ++slot) {
        if (std::strcmp(EngineSlotNames[slot], slotName) == 0) return CallCount(slot);
    }
    throw std::invalid_argument(std::string("no engine slot named ") + slotName);
}
