// The simulated engine's fakes and bookkeeping.
#include "testhost/sim_engine.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <strings.h>
#include <utility>

namespace {

// Gives a plugin a table of engine functions that log each call and then act on one live
// SimEngine. The fakes are plain function pointers and carry no object, so they find their engine
// through this pointer, which the constructor sets and the destructor clears. Most fakes record
// first, then pass the work to member functions that keep console variables, strings and entities.
// Tests read the recorded calls, alerts and console lines afterwards.
SimEngine *CurrentEngine = nullptr;

// A slot that nothing should call records the call, so a test sees it, and does nothing.
template <int Slot>
void UnusedSlot() {
    // The function takes no arguments, so the slot number has to be part of its type for the log
    // to tell one unused slot from another.
    SimEngine::Current().Record(Slot, "(not simulated)");
}

template <std::size_t... Slots>
constexpr std::array<void (*)(), sizeof...(Slots)> MakeUnusedSlots(std::index_sequence<Slots...>) {
    // Expands to one instantiation per index, so entry 5 is UnusedSlot<5> and records slot 5.
    return {UnusedSlot<static_cast<int>(Slots)>...};
}

constexpr auto UnusedSlots = MakeUnusedSlots(std::make_index_sequence<MetamodEngineSlots>{});

std::string Quoted(const char *text) {
    // Null is written without quotation marks, so the log keeps it apart from the text "null".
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
    // Longer text is cut to 2047 characters and still terminated.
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
    // An unknown or null name reads as 0, the same as a variable that holds "0".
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
    // The value goes through text with six significant digits and is parsed back by SetCvar: 0.5
    // stays 0.5, but 1234567 becomes "1.23457e+06" and reads as 1234570.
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
    // Null is stored as a new empty string with an offset of its own, not as offset 0.
    return engine.AllocString(text ? text : "");
}

int Fake_EntOffsetOfPEntity(const edict_t *edict) {
    SimEngine &engine = SimEngine::Current();
    engine.Record(70);
    // Offsets are in bytes from the world's entity, so entity 2 gives twice sizeof(edict_t). Null
    // gives 0, which is also the world's offset.
    if (!edict) return 0;
    return static_cast<int>(reinterpret_cast<const char *>(edict) - reinterpret_cast<const char *>(engine.Edicts()));
}

edict_t *Fake_PEntityOfEntOffset(int offset) {
    SimEngine &engine = SimEngine::Current();
    engine.Record(69, std::to_string(offset));
    // The reverse of Fake_EntOffsetOfPEntity: the offset must be a byte offset to the start of an
    // entity in this engine's array.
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
    // Numbers 0 to 511 have an entity; others give null.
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
    std::strcpy(directory, "valve");
}

int Fake_IsDedicatedServer() {
    SimEngine::Current().Record(115);
    return 1;
}

}  // namespace

SimEngine::SimEngine() : edicts_(MaxEntities) {
    // Thrown before the pointer is changed. The destructor does not run for an object whose
    // constructor threw, so the first engine stays current.
    if (CurrentEngine) throw std::logic_error("one simulated engine at a time");
    CurrentEngine = this;

    // The whole table is walked as a flat array of pointers. This must come before the assignments
    // below, or the stubs would replace the fakes.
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

    // The pool never grows past its first allocation, so pStringBase stays put. Offset 0 is the
    // empty string, as an unset string_t reads.
    stringPool_.reserve(1 << 20);
    stringPool_.push_back('\0');
    globals.pStringBase = stringPool_.data();
    globals.deathmatch = 1.0f;
    globals.maxClients = MaxClients;
    globals.maxEntities = MaxEntities;
    globals.time = 1.0f;

    // The pool holds only its first terminator here, so this name gets offset 1.
    Edict(0)->v.classname = AllocString("worldspawn");
    Edict(0)->v.pContainingEntity = Edict(0);

    developer_ = {"developer", "0", 0, 0.0f, nullptr};
    RegisterCvar(&developer_);
    ClearCalls();
}

SimEngine::~SimEngine() { CurrentEngine = nullptr; }

SimEngine &SimEngine::Current() {
    // Ends the process when a fake is called before an engine exists or after it is destroyed,
    // instead of using a null pointer.
    if (!CurrentEngine) {
        std::fputs("a fake engine function was called without a simulated engine\n", stderr);
        std::abort();
    }
    return *CurrentEngine;
}

void SimEngine::Record(int slot, std::string arguments) { calls.push_back({slot, std::move(arguments)}); }

int SimEngine::CallCount(int slot) const {
    int count = 0;
    for (const EngineCall &call : calls) count += call.slot == slot;
    return count;
}

int SimEngine::CallCount(const char *slotName) const {
    for (int slot = 0; slot < MetamodEngineSlots; ++slot) {
        if (std::strcmp(EngineSlotNames[slot], slotName) == 0) return CallCount(slot);
    }
    // A misspelled name throws, so it cannot pass for a function that was called zero times.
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
    // Names compare without regard to case, so "Developer" is refused once "developer" exists. A
    // refused record is left untouched.
    if (FindCvar(record->name)) {
        console.push_back(std::string("Can't register variable ") + record->name + ", already defined\n");
        return;
    }
    // The string has its own allocation, so its address, and any short text held inside it, stays
    // put when the deque grows. The initial text is copied here, before the record's pointer is
    // replaced.
    auto text = std::make_unique<std::string>(record->string ? record->string : "");
    record->flags |= FCVAR_EXTDLL;
    record->string = text->c_str();
    record->value = static_cast<float>(std::strtod(text->c_str(), nullptr));
    // Each record links to the one registered before it, and the first to null.
    record->next = cvars_.empty() ? nullptr : cvars_.back().record;
    // Only the text is owned; the record belongs to the caller and must stay valid while lookups
    // can reach it.
    cvars_.push_back({record, std::move(text)});
}

cvar_t *SimEngine::FindCvar(const std::string &name) const {
    for (const EngineCvar &cvar : cvars_) {
        if (strcasecmp(cvar.record->name, name.c_str()) == 0) return cvar.record;
    }
    return nullptr;
}

bool SimEngine::SetCvar(const std::string &name, const std::string &text) {
    for (EngineCvar &cvar : cvars_) {
        if (strcasecmp(cvar.record->name, name.c_str()) != 0) continue;
        *cvar.text = text;
        // Assigning longer text can move the characters, so the record's pointer is taken again.
        // Text that does not start with a number gives the value 0.
        cvar.record->string = cvar.text->c_str();
        cvar.record->value = static_cast<float>(std::strtod(cvar.text->c_str(), nullptr));
        return true;
    }
    return false;
}

string_t SimEngine::AllocString(const std::string &text) {
    // The extra byte is for the terminator. Growing past the capacity would move the pool and
    // leave globals.pStringBase dangling, so a full pool throws instead.
    if (stringPool_.size() + text.size() + 1 > stringPool_.capacity()) throw std::length_error("string pool full");
    // Taken before the text is appended, so it points at its first character. After "worldspawn"
    // at offset 1, the next string starts at 12. Equal texts are not shared.
    string_t offset = static_cast<string_t>(stringPool_.size());
    stringPool_.insert(stringPool_.end(), text.begin(), text.end());
    stringPool_.push_back('\0');
    return offset;
}

// Counts entities, not bytes; the pointer must lie in this engine's array.
int SimEngine::IndexOf(const edict_t *edict) const { return static_cast<int>(edict - edicts_.data()); }
