// The simulated engine's fakes and bookkeeping.
#include "sim/sim_engine.h"

#include "sim/bsp_trace.h"
#include "sim/game_entities.h"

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

// Simulates the engine that a plugin talks to: a table of engine functions in front of bookkeeping
// for entities, cvars, strings, clients, messages and traces. The table holds plain functions, so
// each fake finds the one live SimEngine through this pointer, records the call under its slot
// number and hands the work to a method. Messages pass through BeginMessage, WriteArgument and
// EndMessage in that order, and broken rules are collected in fatalErrors instead of stopping the
// program. Traces run against a compiled map when one is set, otherwise against plain boxes. An
// engine must exist before a table function is called.
SimEngine *CurrentEngine = nullptr;

// A slot that nothing should call records the call, so a test sees it, and does nothing.
template <int Slot>
void UnusedSlot() {
    SimEngine::Current().Record(Slot, "(not simulated)");
}

// Expands to one UnusedSlot instantiation per index, so a function called without arguments still
// knows which slot it sits in.
template <std::size_t... Slots>
constexpr std::array<void (*)(), sizeof...(Slots)> MakeUnusedSlots(std::index_sequence<Slots...>) {
    return {UnusedSlot<static_cast<int>(Slots)>...};
}

constexpr auto UnusedSlots = MakeUnusedSlots(std::make_index_sequence<MetamodEngineSlots>{});

// A null pointer gives the bare word null while the text "null" comes out in quotes, so the two
// stay apart in the call log.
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
    // Longer output is cut to 2047 characters and a terminator, and both the call log and the
    // alert list get the cut text.
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    SimEngine &engine = SimEngine::Current();
    // 61 is this function's index in the engine table. Every fake passes such a number, and
    // CallCount looks calls up by it, so it has to agree with the table's layout.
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
    // The null test comes first because FindCvar takes a std::string, which cannot be built from a
    // null pointer. An unknown cvar reads as 0.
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
    // %g keeps six significant digits: 0.1 is stored as "0.1", but 1234567 becomes "1.23457e+06"
    // and reads back as 1234570.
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
    // These names have a list of their own, which ClearCalls does not empty and keepCallLog does
    // not switch off.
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
    // The offset counts bytes, not entities: entity 3 lies at 3 * sizeof(edict_t). Null gives 0,
    // the same answer as the world.
    return static_cast<int>(reinterpret_cast<const char *>(edict) - reinterpret_cast<const char *>(engine.Edicts()));
}

edict_t *Fake_PEntityOfEntOffset(int offset) {
    SimEngine &engine = SimEngine::Current();
    engine.Record(69, std::to_string(offset));
    // The inverse of Fake_EntOffsetOfPEntity. The offset is not range-checked, so it must be one
    // that function could have returned.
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
    // The limit is the size of the entity array, not the number in use, so a free entity is still
    // handed out.
    if (index < 0 || index >= SimEngine::MaxEntities) return nullptr;
    return engine.Edict(index);
}

float Fake_Time() {
    SimEngine &engine = SimEngine::Current();
    engine.Record(93);
    return engine.globals.time;
}

void Fake_GetGameDir(char *directory) {
    SimEngine::Current().Record(99);
    // The caller's buffer needs room for six bytes, the terminator included.
    std::strcpy(directory, "valve");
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

// Engines answer BOT for a client they made as a fake one (whatever its entity's flags now say),
// and give nothing for an entity that is no client.
const char *Fake_GetPlayerAuthId(edict_t *edict) {
    SimEngine &engine = SimEngine::Current();
    engine.Record(143);
    SimEngine::Client *client = engine.ClientOf(edict);
    if (!client || !client->connected) return nullptr;
    return client->fake ? "BOT" : client->authId.c_str();
}

char *Fake_GetInfoKeyBuffer(edict_t *edict) {
    SimEngine &engine = SimEngine::Current();
    engine.Record(106);
    SimEngine::Client *client = engine.ClientOf(edict);
    static char empty[1] = "";
    // The pointer leads into the client's own buffer, so writing through it changes the client's
    // info. A disconnected slot still answers with its buffer; an entity that is no client gets
    // the shared empty text, not null.
    return client ? client->infoBuffer.data() : empty;
}

// The value of a key in an info buffer "\\key\\value\\key\\value"; an empty text when it has none.
char *Fake_InfoKeyValue(char *buffer, const char *key) {
    SimEngine::Current().Record(107, Quoted(key));
    // Static because the caller receives a pointer into it. The next call overwrites the text, so
    // a value needed for longer must be copied.
    static std::string value;
    value.clear();
    if (buffer && key) {
        const std::string info = buffer;
        // at stands on the backslash before a key. Looking for team in "\name\Bob\team\red", the
        // first pass finds keyEnd 5 and valueEnd 9 and moves on to 9; the second finds keyEnd 14
        // and no further backslash, so valueEnd is the size, 18, and the value is "red".
        for (std::size_t at = 0; at < info.size() && info[at] == '\\';) {
            const std::size_t keyEnd = info.find('\\', at + 1);
            // A last key without a value ends the search with an empty result.
            if (keyEnd == std::string::npos) break;
            std::size_t valueEnd = info.find('\\', keyEnd + 1);
            if (valueEnd == std::string::npos) valueEnd = info.size();
            // Compares the whole key, so "tea" does not match "team".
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
    // One body serves bytes, chars, shorts, longs and entities; Kind decides how many bytes
    // WriteArgument puts in the body. The argument list keeps the full integer: a byte written as
    // 300 is listed as 300 while the body holds 44.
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
    // A null text is sent as an empty one, since std::string cannot hold null.
    engine.WriteArgument({.kind = MessageArgument::String, .text = text ? text : ""});
}

void Fake_MakeVectors(const float *angles) {
    SimEngine &engine = SimEngine::Current();
    engine.Record(19, [&] {
        return std::to_string(angles[0]) + " " + std::to_string(angles[1]) + " " + std::to_string(angles[2]);
    });
    // The answer goes into the shared globals, so the next call replaces the vectors of this one.
    AngleVectors(angles, engine.globals.v_forward, engine.globals.v_right, engine.globals.v_up);
}

void Fake_TraceLine(const float *start, const float *end, int noMonsters, edict_t *skip, TraceResult *result) {
    SimEngine &engine = SimEngine::Current();
    // Both ends are copied before the result is written, because a caller may pass the end point
    // of that same result as the start of its next trace.
    const vec3_t from{start[0], start[1], start[2]};
    const vec3_t to{end[0], end[1], end[2]};
    engine.Record(31, [&] {
        return std::to_string(from.x) + " " + std::to_string(from.y) + " " + std::to_string(from.z) + " -> " +
               std::to_string(to.x) + " " + std::to_string(to.y) + " " + std::to_string(to.z) + " " +
               std::to_string(noMonsters);
    });
    // A traceAnswer that returns true has filled in the result itself, and the real trace is
    // skipped. traceOverride comes after the real trace and may amend what it found. Hull traces
    // consult neither.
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
    // Callers can meet either of two end markers: null when findEndsWithNull is set, otherwise the
    // world entity, which the search itself does not look at because it starts at number 1.
    if (!field || !value) return engine.findEndsWithNull ? nullptr : engine.Edict(0);
    // The field is named once per search; the engine looks it up before its loop too.
    string_t entvars_t::*member = nullptr;
    if (std::strcmp(field, "classname") == 0) member = &entvars_t::classname;
    else if (std::strcmp(field, "targetname") == 0) member = &entvars_t::targetname;
    else if (std::strcmp(field, "netname") == 0) member = &entvars_t::netname;
    const int end = engine.EntitiesInUse();
    // An unsupported field leaves member null, so the loop does not run and the search ends as if
    // nothing matched.
    for (int number = after ? engine.IndexOf(after) + 1 : 1; member && number < end; ++number) {
        edict_t *entity = engine.Edict(number);
        if (entity->free) continue;
        const string_t text = entity->v.*member;
        // Offset 0 means the field was never set. Such an entity is passed over without a
        // comparison, even in a search for an empty text.
        if (text && std::strcmp(engine.String(text), value) == 0) return entity;
    }
    return engine.findEndsWithNull ? nullptr : engine.Edict(0);
}

}  // namespace

SimEngine::SimEngine() : edicts_(MaxEntities), brushModels_(MaxEntities, -1) {
    // Thrown before the pointer is taken. A constructor that throws runs no destructor, so the
    // engine already alive stays the current one.
    if (CurrentEngine) throw std::logic_error("one simulated engine at a time");
    CurrentEngine = this;

    // Views the table as a flat array of function pointers to fill each slot with its recording
    // placeholder. This has to precede the named assignments below, which would otherwise be
    // overwritten.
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
    f.pfnGetGameDir = Fake_GetGameDir;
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
    // The first template argument must be the table index of the slot being assigned, as nothing
    // else ties the recorded number to the member.
    f.pfnWriteByte = Fake_WriteInteger<48, MessageArgument::Byte>;
    f.pfnWriteChar = Fake_WriteInteger<49, MessageArgument::Char>;
    f.pfnWriteShort = Fake_WriteInteger<50, MessageArgument::Short>;
    f.pfnWriteLong = Fake_WriteInteger<51, MessageArgument::Long>;
    f.pfnWriteAngle = Fake_WriteReal<52, MessageArgument::Angle>;
    f.pfnWriteCoord = Fake_WriteReal<53, MessageArgument::Coord>;
    f.pfnWriteString = Fake_WriteString;
    f.pfnWriteEntity = Fake_WriteInteger<55, MessageArgument::Entity>;

    // The pool never grows past its first allocation, so pStringBase stays put. Offset 0 is the
    // empty string, as an unset string_t reads.
    stringPool_.reserve(1 << 20);
    // One byte is now taken, so the first text allotted lands at offset 1 and no real text shares
    // offset 0 with an unset field.
    stringPool_.push_back('\0');
    globals.pStringBase = stringPool_.data();
    globals.deathmatch = 1.0f;
    globals.maxClients = MaxClients;
    globals.maxEntities = MaxEntities;
    globals.time = 1.0f;

    // Needs the string pool set up above. Entity 0 is the world; its free flag stays 0, unlike the
    // other entities' below.
    Edict(0)->v.classname = AllocString("worldspawn");
    Edict(0)->v.pContainingEntity = Edict(0);
    Edict(0)->v.solid = 4;  // SOLID_BSP
    // Slots no one has taken are free, as in the engine.
    for (int number = 1; number < MaxEntities; ++number) Edict(number)->free = 1;

    // The record is a member because the cvar list keeps a pointer to it, not a copy.
    developer_ = {"developer", "0", 0, 0.0f, nullptr};
    RegisterCvar(&developer_);
    ClearCalls();
}

// Lets a later engine be constructed. From here on a call through the old table ends in the abort
// in Current.
SimEngine::~SimEngine() { CurrentEngine = nullptr; }

SimEngine &SimEngine::Current() {
    if (!CurrentEngine) {
        std::fputs("a fake engine function was called without a simulated engine\n", stderr);
        std::abort();
    }
    return *CurrentEngine;
}

void SimEngine::Record(int slot, std::string arguments) {
    // Counted even when the log is off, so CallCount works without keepCallLog. The slot is used
    // as an index unchecked and must lie within the table.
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
    // A misspelt name throws rather than reading as zero calls, which a test could mistake for a
    // pass.
    throw std::invalid_argument(std::string("no engine slot named ") + slotName);
}

std::vector<std::string> SimEngine::LoggedLines() const {
    std::vector<std::string> lines;
    for (const AlertLine &line : alerts) {
        if (line.type == at_logged) lines.push_back(line.text);
    }
    return lines;
}

void SimEngine::RegisterCvar(cvar_t *record) {
    if (!record || !record->name) return;
    // The first registration wins. The second record is left untouched, so its own value and
    // string do not follow later changes.
    if (FindCvar(record->name)) {
        console.push_back(std::string("Can't register variable ") + record->name + ", already defined\n");
        return;
    }
    // The engine keeps its own copy of the text, held through a pointer: a short std::string
    // stores its characters inside itself, so keeping it directly in the growing vector would move
    // them and leave record->string dangling.
    auto text = std::make_unique<std::string>(record->string ? record->string : "");
    record->flags |= FCVAR_EXTDLL;
    record->string = text->c_str();
    // Parses as much of the text as is a number: "12abc" gives 12 and "on" gives 0.
    record->value = static_cast<float>(std::strtod(text->c_str(), nullptr));
    // Links to the record registered before this one, so the chain runs from the newest back to
    // the first.
    record->next = cvars_.empty() ? nullptr : cvars_.back().record;
    cvars_.push_back({record, std::move(text)});
}

cvar_t *SimEngine::FindCvar(const std::string &name) const {
    for (const EngineCvar &cvar : cvars_) {
        // Case is ignored, so "SV_Gravity" finds "sv_gravity". The name is read from the
        // registrant's own record, which must therefore outlive the lookups.
        if (strcasecmp(cvar.record->name, name.c_str()) == 0) return cvar.record;
    }
    return nullptr;
}

bool SimEngine::SetCvar(const std::string &name, const std::string &text) {
    for (EngineCvar &cvar : cvars_) {
        if (strcasecmp(cvar.record->name, name.c_str()) != 0) continue;
        *cvar.text = text;
        // The assignment may have moved the characters, so the pointer is taken again. A string
        // pointer that a caller kept from before the change may no longer be valid.
        cvar.record->string = cvar.text->c_str();
        cvar.record->value = static_cast<float>(std::strtod(cvar.text->c_str(), nullptr));
        return true;
    }
    return false;
}

string_t SimEngine::AllocString(const std::string &text) {
    // Equal texts share one offset, so setting the same name over and over uses no more of the
    // pool.
    if (auto known = interned_.find(text); known != interned_.end()) return known->second;
    // The text and its terminator must fit the reserved room. Growing would move the buffer and
    // leave pStringBase pointing at freed memory. "worldspawn" at offset 1 takes 11 bytes, so the
    // next text starts at 12.
    if (stringPool_.size() + text.size() + 1 > stringPool_.capacity()) throw std::length_error("string pool full");
    string_t offset = static_cast<string_t>(stringPool_.size());
    stringPool_.insert(stringPool_.end(), text.begin(), text.end());
    stringPool_.push_back('\0');
    interned_.emplace(text, offset);
    return offset;
}

// Plain subtraction without a check: the pointer must lead into the entity array. NumberOf is the
// checked form.
int SimEngine::IndexOf(const edict_t *edict) const { return static_cast<int>(edict - edicts_.data()); }

int SimEngine::NumberOf(const edict_t *edict) const {
    if (!edict) return -1;
    std::ptrdiff_t number = edict - edicts_.data();
    // The subtraction drops any remainder, so adding the number back exposes a pointer into the
    // middle of an entity.
    if (number < 0 || number >= MaxEntities || edicts_.data() + number != edict) return -1;
    return static_cast<int>(number);
}

void SimEngine::SetMaxPlayers(int players) {
    // Numbers 1 to maxPlayers_ belong to clients and CreateEntity starts just after them, so the
    // limit should be set before a map's entities are made. Values outside 1 to MaxClients are
    // pulled to the nearer end.
    maxPlayers_ = std::clamp(players, 1, MaxClients);
    globals.maxClients = maxPlayers_;
    globals.maxEntities = EntityRoom(maxPlayers_);
}

edict_t *SimEngine::TakeClientSlot(const std::string &name) {
    // Takes the lowest slot without a connected client; slot 0 belongs to entity 1, because entity
    // 0 is the world. Null means that all slots are taken.
    for (int slot = 0; slot < maxPlayers_; ++slot) {
        Client &client = clients[slot];
        if (client.connected) continue;
        // The client record starts afresh with a new user id, which counts up and is not reused
        // when a slot is. The entity is merely marked as taken, so its old variables remain until
        // something clears them.
        client = Client{.connected = true, .userId = nextUserId_++, .name = name};
        edict_t *player = Edict(slot + 1);
        player->free = 0;
        highestInUse_ = std::max(highestInUse_, slot + 1);
        return player;
    }
    return nullptr;
}

edict_t *SimEngine::ConnectClient(const std::string &name) { return TakeClientSlot(name); }

void SimEngine::SpawnClient(edict_t *player) {
    const int number = NumberOf(player);
    // Wipes whatever the slot's last occupant left, so the lines below must come after it. The
    // player has to be a client's entity, as its number indexes clients without a check.
    player->v = entvars_t{};
    player->v.colormap = number;
    player->v.netname = AllocString(clients[number - 1].name);
    // Every entity's variables point back at it; the engine links them again after clearing.
    player->v.pContainingEntity = player;
}

edict_t *SimEngine::CreateFakeClient(const std::string &name) {
    edict_t *player = TakeClientSlot(name);
    if (!player) return nullptr;
    ClientOf(player)->fake = true;
    player->v.netname = AllocString(name);
    player->v.pContainingEntity = player;
    // Replaces the flags as a whole. Apart from name, flags and the back pointer, the variables
    // are those of the last occupant, as SpawnClient's wipe is not done here.
    player->v.flags = FL_FAKECLIENT | FL_CLIENT;
    return player;
}

void SimEngine::DropClient(edict_t *player) {
    Client *client = ClientOf(player);
    if (!client || !client->connected) return;
    // The rest of the record, such as the name, stays until the slot is taken again, but UserIdOf
    // answers -1 from now on. A second drop returns above without effect.
    client->connected = false;
    // Keeps the dormant bit and clears all others, the client and bot flags among them. The entity
    // is not marked free, since its number is reserved for clients.
    player->v.flags &= FL_DORMANT;
    player->v.takedamage = 0.0f;
    player->v.solid = 0;
}

SimEngine::Client *SimEngine::ClientOf(const edict_t *edict) {
    int number = NumberOf(edict);
    // Answers for a slot whether or not someone is connected, so callers test connected
    // themselves. The world and map entities give null.
    return number >= 1 && number <= maxPlayers_ ? &clients[number - 1] : nullptr;
}

int SimEngine::UserIdOf(const edict_t *edict) const {
    int number = NumberOf(edict);
    if (number < 1 || number > maxPlayers_) return -1;
    const Client &client = clients[number - 1];
    return client.connected ? client.userId : -1;
}

int SimEngine::RegisterUserMessage(const char *name, int size) {
    if (!name) return 0;
    for (const UserMessage &message : userMessages) {
        // A name is found again only after EndFrame has linked it. Registering "Foo" twice within
        // one frame gives two ids, say 64 and 65; in a later frame it gives the first of them, 64.
        if (message.linked && message.name == name) return message.id;
    }
    // The engine refuses long names, bodies over its limit, and more ids than a byte holds.
    if (std::strlen(name) >= 15 || size > 192 || nextMessageId_ >= 256) return 0;
    // A size of -1 stands for a body of varying length. The longest accepted name has 14
    // characters, and the last id handed out is 255.
    userMessages.push_back({name, size, nextMessageId_, false});
    return nextMessageId_++;
}

void SimEngine::EndFrame() {
    for (UserMessage &message : userMessages) message.linked = true;
}

const UserMessage *SimEngine::UserMessageById(int id) const {
    for (const UserMessage &message : userMessages) {
        if (message.id == id) return &message;
    }
    return nullptr;
}

// Notes the error and returns, so the simulation runs on. Callers use "return Fatal(...)" to give
// up their own step.
void SimEngine::Fatal(std::string what) { fatalErrors.push_back(std::move(what)); }

void SimEngine::BeginMessage(int dest, int type, const float *, edict_t *target) {
    const bool toOne = dest == MSG_ONE || dest == 8;  // MSG_ONE_UNRELIABLE
    // The message already open stays open and receives the arguments that follow.
    if (building_) return Fatal("MessageBegin while a message is still open");
    if (toOne && !target) return Fatal("MessageBegin to one client without an entity");
    if (!toOne && target) return Fatal("MessageBegin with an entity for a destination that takes none");
    // 0 is what RegisterUserMessage returns on refusal, so this catches a message sent after a
    // failed registration.
    if (type == 0) return Fatal("MessageBegin with message type 0");
    // Types below 64 need no registration; they are the engine's own and get an empty name below.
    if (type >= 64 && !UserMessageById(type)) return Fatal("MessageBegin with unregistered type " + std::to_string(type));
    const UserMessage *user = UserMessageById(type);
    building_ = EngineMessage{.dest = dest, .type = type, .name = user ? user->name : "",
                              .target = target ? NumberOf(target) : -1};
}

void SimEngine::WriteArgument(MessageArgument argument) {
    // After a refused MessageBegin nothing is open, so each argument that follows adds an error of
    // its own.
    if (!building_) return Fatal("a message argument written outside a message");
    std::vector<unsigned char> &body = building_->body;
    auto put = [&](unsigned value, int bytes) {
        // Low byte first: 300 written as a short gives 44, then 1. Higher bits are dropped, so -1
        // as a char becomes 255.
        for (int i = 0; i < bytes; ++i) body.push_back(static_cast<unsigned char>(value >> (8 * i)));
    };
    switch (argument.kind) {
    case MessageArgument::Byte:
    case MessageArgument::Char: put(static_cast<unsigned>(argument.integer), 1); break;
    case MessageArgument::Short:
    case MessageArgument::Entity: put(static_cast<unsigned>(argument.integer), 2); break;
    case MessageArgument::Long: put(static_cast<unsigned>(argument.integer), 4); break;
    case MessageArgument::Angle:
        // A turn is divided into 256 steps: 90 degrees gives 64, 450 wraps to the same, and -90
        // gives -64, which is stored as 192. The step through long long matters because converting
        // a negative double straight to unsigned is undefined.
        put(static_cast<unsigned>(static_cast<long long>(std::fmod(double{argument.real}, 360.0) * 256.0 / 360.0)), 1);
        break;
    // Sent in eighths of a unit, cut toward zero: 100.3 becomes 802, which reads back as 100.25.
    // Sixteen signed bits cover about -4096 to 4096.
    case MessageArgument::Coord: put(static_cast<unsigned>(static_cast<int>(argument.real * 8.0f)), 2); break;
    case MessageArgument::String:
        body.insert(body.end(), argument.text.begin(), argument.text.end());
        body.push_back(0);
        break;
    }
    // Moved last, because the String case above still reads the argument's text.
    building_->arguments.push_back(std::move(argument));
}

void SimEngine::EndMessage() {
    if (!building_) return Fatal("MessageEnd with no message open");
    EngineMessage message = std::move(*building_);
    // Closed and added to sent before the checks, so a message that fails one of them is still
    // visible there and the next MessageBegin finds none open.
    building_.reset();
    sent.push_back(message);
    if (message.body.size() > 512) return Fatal("message buffer overflow in " + message.name);
    edict_t *target = message.target >= 0 ? Edict(message.target) : nullptr;
    // Messages to bots never reach the wire, whatever their size.
    if (target && (target->v.flags & FL_FAKECLIENT)) return;
    if (const UserMessage *user = UserMessageById(message.type)) {
        const int size = static_cast<int>(message.body.size());
        if (user->size == -1 && size > 192) {
            return Fatal("Refusing to send user message " + user->name + " of " + std::to_string(size) +
                         " bytes to client, user message size limit is 192 bytes");
        }
        // A registered fixed size must match exactly. Bodies of varying length are held to the 192
        // byte limit above, and engine types, which have no registration, to neither.
        if (user->size != -1 && size != user->size) {
            return Fatal("user message " + user->name + " of " + std::to_string(size) + " bytes, registered as " +
                         std::to_string(user->size));
        }
    }
    if (message.dest == MSG_ONE || message.dest == 8) {
        Client *client = ClientOf(target);
        if (!client) return Fatal("a message to one client sent to an entity that is not a client");
        // A message to a slot whose client has left is dropped without an error.
        if (client->connected) client->received.push_back(std::move(message));
        return;
    }
    // All other destinations reach every connected human alike; position and visibility are not
    // weighed.
    for (int slot = 0; slot < MaxClients; ++slot) {
        if (clients[slot].connected && !(Edict(slot + 1)->v.flags & FL_FAKECLIENT)) clients[slot].received.push_back(message);
    }
}

namespace {

// The boxes of the engines' hulls (gHullMins, gHullMaxs): a hull trace moves this box.
constexpr vec3_t HullMins[HullCount] = {{0, 0, 0}, {-16, -16, -36}, {-32, -32, -32}, {-16, -16, -18}};
constexpr vec3_t HullMaxs[HullCount] = {{0, 0, 0}, {16, 16, 36}, {32, 32, 32}, {16, 16, 18}};

bool Passes(const edict_t *entity, const edict_t *skip) {
    // Needed because most comparisons below would go wrong without it: an entity with no owner has
    // a null owner, which would equal a null skip and be passed through.
    if (!skip) return false;
    // Besides skip itself, what it owns and what owns it are passed through, so a projectile's
    // trace does not meet its shooter.
    return entity == skip || entity->v.owner == skip || skip->v.owner == entity;
}

// Traces meet neither passable entities nor triggers (the engines keep triggers on lists of their
// own), nor the monster clips that only monsters' own moves meet.
bool Traceable(const edict_t *entity, const edict_t *skip) {
    const int solid = entity->v.solid;
    return !entity->free && solid != SolidNot && solid != SolidTrigger && !(entity->v.flags & FL_MONSTERCLIP) &&
           !Passes(entity, skip);
}

vec3_t Plus(const vec3_t &a, const vec3_t &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
vec3_t Minus(const vec3_t &a, const vec3_t &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const vec3_t &a, const vec3_t &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A box as a moving box of the hull meets it: grown by the hull's box, so the mover is a point.
Box Grown(const vec3_t &mins, const vec3_t &maxs, int hull) {
    // The hull's upper reach moves the lower faces and its lower reach the upper ones. A wall from
    // 0 to 10 in x becomes -16 to 26 for the standing hull; the point hull leaves it as it is.
    return {Minus(mins, HullMaxs[hull]), Minus(maxs, HullMins[hull])};
}

bool Rotated(const entvars_t &v) { return v.angles.x != 0 || v.angles.y != 0 || v.angles.z != 0; }

// Where a brush entity lies, as SV_LinkEdict has it: a turned one anywhere within the radius of
// its bounds (the farthest corner, as the engine's RadiusFromBounds finds it).
Box BrushBounds(const entvars_t &v) {
    if (!Rotated(v)) return {Plus(v.origin, v.mins), Plus(v.origin, v.maxs)};
    const vec3_t far{std::max(std::fabs(v.mins.x), std::fabs(v.maxs.x)), std::max(std::fabs(v.mins.y), std::fabs(v.maxs.y)),
                     std::max(std::fabs(v.mins.z), std::fabs(v.maxs.z))};
    // Bounds (-10, -20, 0) to (20, 20, 10) have the farthest corner (20, 20, 10), so the radius is
    // 30 and the box reaches 30 from the origin on each axis, whatever the turn.
    const float radius = std::sqrt(far.x * far.x + far.y * far.y + far.z * far.z);
    return {Plus(v.origin, {-radius, -radius, -radius}), Plus(v.origin, {radius, radius, radius})};
}

// A point of the world in a brush entity's own space: minus its origin, then turned by its angles.
struct EntitySpace {
    explicit EntitySpace(const entvars_t &v) : origin(v.origin), rotated(Rotated(v)) {
        if (rotated) AngleVectors(&v.angles.x, forward, right, up);
    }
    vec3_t Into(const vec3_t &p) const {
        const vec3_t local = Minus(p, origin);
        // The right vector points along negative y when nothing is turned, so its product is
        // negated to give the local y.
        return rotated ? vec3_t{Dot(forward, local), -Dot(right, local), Dot(up, local)} : local;
    }
    // A normal back to world space, by the transposed turn.
    vec3_t NormalOut(const vec3_t &n) const {
        if (!rotated) return n;
        // Each component uses one column of the matrix whose rows Into applies, which undoes a
        // pure rotation. A normal is a direction, so the origin is not added back.
        return {Dot({forward.x, -right.x, up.x}, n), Dot({forward.y, -right.y, up.y}, n), Dot({forward.z, -right.z, up.z}, n)};
    }
    vec3_t origin;
    bool rotated;
    vec3_t forward{}, right{}, up{};
};

bool Inside(const vec3_t &p, const Box &box) {
    // Strict comparisons leave a point on a face outside. A standing player with its origin 36
    // above a floor only touches the grown box and therefore still fits.
    return p.x > box.mins.x && p.x < box.maxs.x && p.y > box.mins.y && p.y < box.maxs.y && p.z > box.mins.z &&
           p.z < box.maxs.z;
}

}  // namespace

TraceResult SimEngine::TraceBoxes(const vec3_t &start, const vec3_t &end, int noMonsters, int hull, const edict_t *skip) {
    std::optional<BoxHit> nearest;
    edict_t *hitEntity = nullptr;
    auto consider = [&](const Box &box, edict_t *entity) {
        std::optional<BoxHit> hit = LineEntersBox(start, end, box);
        // On a tie the first one considered stays: walls come before entities and lower numbers
        // before higher ones.
        if (hit && (!nearest || hit->fraction < nearest->fraction)) {
            nearest = hit;
            hitEntity = entity;
        }
    };
    // Walls have no entity of their own, so a hit on one is reported as the world.
    for (const Box &wall : walls) consider(Grown(wall.mins, wall.maxs, hull), Edict(0));
    for (int number = 1; number <= highestInUse_; ++number) {
        edict_t *entity = Edict(number);
        const entvars_t &v = entity->v;
        if (!Traceable(entity, skip)) continue;
        // Only the low byte holds the choice, so 0x101 counts as 1 here. With it set, nothing but
        // brush entities can be met.
        if ((noMonsters & 0xFF) == 1 && v.solid != SolidBsp) continue;
        // An entity without a size is a point and cannot stop a trace.
        if (v.mins.x == v.maxs.x && v.mins.y == v.maxs.y && v.mins.z == v.maxs.z) continue;
        consider(Grown(Plus(v.origin, v.mins), Plus(v.origin, v.maxs), hull), entity);
    }

    TraceResult result{};
    if (!nearest) {
        result.flFraction = 1.0f;
        result.vecEndPos = end;
        result.fInOpen = 1;
        return result;
    }
    // A negative fraction marks a start inside the box. Being below any real entry fraction, it
    // also wins over every box met farther along.
    if (nearest->fraction < 0.0) {
        // Started inside a solid.
        result.fAllSolid = 1;
        result.fStartSolid = 1;
        result.flFraction = 0.0f;
        result.vecEndPos = start;
        result.pHit = hitEntity;
        return result;
    }
    result.flFraction = static_cast<float>(nearest->fraction);
    result.vecEndPos = PointOnFace(start, end, *nearest);
    float *normal = &result.vecPlaneNormal.x;
    // axis picks x, y or z of the normal, and the other two stay 0 from the initialisation.
    normal[nearest->axis] = nearest->normal;
    // The distance is measured along the normal: a face at x = -16 with normal -1 has distance 16.
    result.flPlaneDist = nearest->normal * nearest->plane;
    result.pHit = hitEntity;
    result.fInOpen = 1;
    return result;
}

namespace {

// The engine's trace_t of one model as pfnTraceLine hands it out, the end point computed again in
// world space from the world start and end.
TraceResult FromHull(const HullTrace &hull, const vec3_t &start, const vec3_t &end, edict_t *entity) {
    TraceResult result{};
    result.fAllSolid = hull.allSolid;
    result.fStartSolid = hull.startSolid;
    result.fInOpen = hull.inOpen;
    result.fInWater = hull.inWater;
    result.flFraction = hull.fraction;
    const float f = hull.fraction;
    // A trace that met nothing ends exactly at the given end, without the rounding of the
    // interpolation.
    result.vecEndPos = f != 1.0f ? vec3_t{start.x + f * (end.x - start.x), start.y + f * (end.y - start.y),
                                          start.z + f * (end.z - start.z)}
                                 : end;
    result.vecPlaneNormal = hull.normal;
    result.flPlaneDist = hull.planeDist;
    // pHit stays null when the trace ran its full length and did not start in solid.
    if (f < 1.0f || hull.startSolid) result.pHit = entity;
    return result;
}

}  // namespace

TraceResult SimEngine::TraceLine(const vec3_t &start, const vec3_t &end, int noMonsters, const edict_t *skip) {
    return Trace(start, end, noMonsters, HullPoint, skip);
}

TraceResult SimEngine::TraceHull(const vec3_t &start, const vec3_t &end, int noMonsters, int hull, const edict_t *skip) {
    // A hull number outside the table is traced as a point, which keeps the index into the hull
    // boxes within bounds.
    return Trace(start, end, noMonsters, hull >= 0 && hull < HullCount ? hull : HullPoint, skip);
}

TraceResult SimEngine::Trace(const vec3_t &start, const vec3_t &end, int noMonsters, int hull, const edict_t *skip) {
    if (!compiledMap) return TraceBoxes(start, end, noMonsters, hull, skip);
    const BspMap &map = *compiledMap;

    // The world first, over the whole segment; a trace that cannot leave its start meets nothing
    // else.
    TraceResult result = FromHull(TraceModel(map, 0, hull, start, end), start, end, Edict(0));
    if (result.flFraction == 0.0f) return result;
    // Then each entity, as SV_ClipToLinks takes them, only as far as the world let the trace go:
    // one that started in solid, or is nearer, wins. Its fraction is of that shorter segment.
    const float worldFraction = result.flFraction;
    // Entities are traced from start to this point, so those behind the world's surface are not
    // met. Setting the fraction to 1 makes an entity win by stopping short of it; the world's
    // other fields stay in place in case none does.
    const vec3_t stop = result.vecEndPos;
    result.flFraction = 1.0f;
    auto take = [&result](const TraceResult &candidate) {
        if (!candidate.fAllSolid && !candidate.fStartSolid && !(candidate.flFraction < result.flFraction)) return;
        // Carried over because a later, nearer hit replaces the whole result, and the fact that
        // the trace began in solid would be lost with it.
        const bool startSolid = result.fStartSolid;
        result = candidate;
        if (startSolid) result.fStartSolid = 1;
    };

    // The box the segment sweeps, one unit larger all round, as SV_MoveBounds makes it.
    const vec3_t sweptMins = Plus({std::min(start.x, stop.x) - 1, std::min(start.y, stop.y) - 1, std::min(start.z, stop.z) - 1},
                                  HullMins[hull]);
    const vec3_t sweptMaxs = Plus({std::max(start.x, stop.x) + 1, std::max(start.y, stop.y) + 1, std::max(start.z, stop.z) + 1},
                                  HullMaxs[hull]);
    // A cheap test that spares the full trace for boxes the sweep cannot reach. The margin of one
    // unit lets boxes that just touch go on to the exact trace.
    auto apart = [&](const Box &box) {
        return sweptMins.x > box.maxs.x + 1 || sweptMins.y > box.maxs.y + 1 || sweptMins.z > box.maxs.z + 1 ||
               sweptMaxs.x < box.mins.x - 1 || sweptMaxs.y < box.mins.y - 1 || sweptMaxs.z < box.mins.z - 1;
    };
    // Boxes added to a compiled map belong to the world.
    for (const Box &wall : walls) {
        // Nothing can stop a trace sooner than being wholly in solid, so the remaining candidates
        // are skipped.
        if (result.fAllSolid) break;
        if (apart(wall)) continue;
        const Box grown = Grown(wall.mins, wall.maxs, hull);
        take(FromHull(TraceBox(grown.mins, grown.maxs, start, stop), start, stop, Edict(0)));
    }
    for (int number = 1; number <= highestInUse_ && !result.fAllSolid; ++number) {
        edict_t *entity = Edict(number);
        const entvars_t &v = entity->v;
        if (!Traceable(entity, skip)) continue;
        if ((noMonsters & 0xFF) == 1 && v.solid != SolidBsp) continue;
        const int model = brushModels_[static_cast<std::size_t>(number)];
        // A brush entity without a model number falls through and is treated as an upright box.
        if (v.solid == SolidBsp && model >= 0) {
            if (apart(BrushBounds(v))) continue;
            const EntitySpace space(v);
            // Both ends are taken into the model's space. Shifting and turning keep lengths, so
            // the fraction found there holds for the world segment too, and FromHull can use the
            // world's start and stop.
            HullTrace traced = TraceModel(map, model, hull, space.Into(start), space.Into(stop));
            // Without a hit there is no plane whose normal could be turned back.
            if (traced.fraction != 1.0f) traced.normal = space.NormalOut(traced.normal);
            take(FromHull(traced, start, stop, entity));
            continue;
        }
        // Anything else with a size is a box about its origin (players, monsters, a func_pushable).
        if (v.mins.x == v.maxs.x && v.mins.y == v.maxs.y && v.mins.z == v.maxs.z) continue;
        if (apart({Plus(v.origin, v.mins), Plus(v.origin, v.maxs)})) continue;
        // The box stays about its own origin, and the line is shifted by that origin instead.
        const Box grown = Grown(v.mins, v.maxs, hull);
        take(FromHull(TraceBox(grown.mins, grown.maxs, Minus(start, v.origin), Minus(stop, v.origin)), start, stop, entity));
    }
    // Turns the fraction of the shortened segment into one of the whole: if the world stopped the
    // trace at 0.5 and an entity at 0.4 of that, the result is 0.2. The end point is already in
    // world space and needs no scaling.
    result.flFraction = worldFraction * result.flFraction;
    return result;
}

bool SimEngine::PlayerFits(const vec3_t &origin, bool ducking) {
    // The walls and models are tested in the form this hull meets them, so the player's origin
    // alone, a single point, decides whether the body fits.
    const int hull = ducking ? HullDucking : HullStanding;
    for (const Box &wall : walls) {
        if (Inside(origin, Grown(wall.mins, wall.maxs, hull))) return false;
    }
    // Without a compiled map just the walls count; entities are not looked at.
    if (!compiledMap) return true;
    const BspMap &map = *compiledMap;
    // Solid alone refuses the place; water and other contents let a player fit.
    if (ModelPointContents(map, 0, hull, origin) == ContentsSolid) return false;
    for (int number = 1; number <= highestInUse_; ++number) {
        const edict_t *entity = Edict(number);
        const entvars_t &v = entity->v;
        const int model = brushModels_[static_cast<std::size_t>(number)];
        // Considers only entities that have a brush model, so other players and monsters do not
        // block the place.
        if (model < 0 || !Traceable(entity, nullptr)) continue;
        if (v.solid == SolidBsp) {
            const Box bounds = BrushBounds(v);
            // The bounds are checked first because they are cheaper than walking the model's tree.
            // For a turned entity they are larger than the model, so the walk still decides.
            if (!Inside(origin, Grown(bounds.mins, bounds.maxs, hull))) continue;
            if (ModelPointContents(map, model, hull, EntitySpace(v).Into(origin)) == ContentsSolid) return false;
        } else if (Inside(origin, Grown(Plus(v.origin, v.mins), Plus(v.origin, v.maxs), hull))) {
            return false;  // a func_pushable's box
        }
    }
    return true;
}

int SimEngine::PointContents(const vec3_t &point) {
    for (const Box &wall : walls) {
        if (Inside(point, wall)) return ContentsSolid;
    }
    if (!compiledMap) return ContentsEmpty;
    const BspMap &map = *compiledMap;
    int contents = ModelPointContents(map, 0, HullPoint, point);
    // The current values count downward from ContentsCurrent0 to ContentsCurrentDown, hence the
    // direction of the comparisons. All of them are reported as plain water.
    if (contents <= ContentsCurrent0 && contents >= ContentsCurrentDown) contents = ContentsWater;
    if (contents == ContentsSolid) return contents;
    for (int number = 1; number <= highestInUse_; ++number) {
        const edict_t *entity = Edict(number);
        const entvars_t &v = entity->v;
        const int model = brushModels_[static_cast<std::size_t>(number)];
        // Looks for brush entities that are not solid and carry a contents value in skin, where
        // contents are negative numbers. That value is the answer for a point inside the model,
        // and the lowest entity number wins.
        if (model < 0 || entity->free || v.solid != SolidNot || v.skin >= 0) continue;
        if (!Inside(point, BrushBounds(v))) continue;
        if (ModelPointContents(map, model, HullPoint, EntitySpace(v).Into(point)) != ContentsEmpty) return v.skin;
    }
    return contents;
}

void SimEngine::SetBrushModel(edict_t *entity, int model) {
    const int number = NumberOf(entity);
    if (number < 0) return;
    // Needs the compiled map to be set already. An unknown number leaves the entity without a
    // brush model and its size and model name as they were.
    const bool known = model >= 0 && compiledMap && static_cast<std::size_t>(model) < compiledMap->models.size();
    brushModels_[static_cast<std::size_t>(number)] = known ? model : -1;
    if (!known) return;
    const BspModel &m = compiledMap->models[static_cast<std::size_t>(model)];
    // Model 3 gets the name "*3" and, below, the index 4.
    entity->v.model = AllocString("*" + std::to_string(model));
    entity->v.modelindex = model + 1;  // the map itself is precached model 1, "*1" model 2
    entity->v.mins = m.mins;
    entity->v.maxs = m.maxs;
}

int SimEngine::BrushModelOf(const edict_t *entity) const {
    const int number = NumberOf(entity);
    // The answer -1 covers both a pointer that is no entity and an entity without a brush model.
    return number < 0 ? -1 : brushModels_[static_cast<std::size_t>(number)];
}

edict_t *SimEngine::CreateEntity(const std::string &className, const vec3_t &origin) {
    // Takes the lowest free number after the client slots. freetime is not consulted, so a number
    // can be used again at once after RemoveEntity.
    for (int number = maxPlayers_ + 1; number < globals.maxEntities; ++number) {
        edict_t *entity = Edict(number);
        if (!entity->free) continue;
        const int serial = entity->serialnumber;
        *entity = edict_t{};
        // The reset above cleared the serial number along with the free flag. Raising the old one
        // lets a holder of number and serial tell the new entity from the one it knew.
        entity->serialnumber = serial + 1;
        entity->v.classname = AllocString(className);
        entity->v.origin = origin;
        brushModels_[static_cast<std::size_t>(number)] = -1;
        highestInUse_ = std::max(highestInUse_, number);
        entity->v.pContainingEntity = entity;
        return entity;
    }
    // A full table throws, so a caller that wants to handle it asks FreeEntities first, as
    // StartMap does for a compiled map's blocks.
    throw std::length_error("no free entity");
}

int SimEngine::FreeEntities() {
    int free = 0;
    // Counts over the same range that CreateEntity searches, so zero means that the next creation
    // would throw.
    for (int number = maxPlayers_ + 1; number < globals.maxEntities; ++number) free += Edict(number)->free != 0;
    return free;
}

void SimEngine::RemoveEntity(edict_t *entity) {
    // Kept across the wipe, so the count goes on when CreateEntity next takes this number.
    // highestInUse_ is not lowered; loops up to it must pass over free entities.
    const int serial = entity->serialnumber;
    *entity = edict_t{};
    entity->serialnumber = serial;
    entity->free = 1;
    entity->freetime = globals.time;
    if (const int number = NumberOf(entity); number >= 0) brushModels_[static_cast<std::size_t>(number)] = -1;
}

void SimEngine::ClearMap() {
    // Client slots stay counted, as clients and their entities live on across a map change.
    highestInUse_ = maxPlayers_;  // the engines count a new map's entities afresh
    walls.clear();
    // Walls and map are gone after this, so a caller sets the new ones afterwards. The string pool
    // is kept, and offsets handed out earlier remain valid.
    compiledMap.reset();
    std::fill(brushModels_.begin(), brushModels_.end(), -1);
    // Runs to the end of the array rather than to globals.maxEntities, so entities made under a
    // larger limit are removed too.
    for (int number = maxPlayers_ + 1; number < MaxEntities; ++number) {
        if (!Edict(number)->free) RemoveEntity(Edict(number));
    }
}
