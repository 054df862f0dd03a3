// The simulated engine: its function table of recording fakes, its globals, console variables,
// string pool, entities and the server log.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "host/engine_abi.h"
#include "testhost/engine_slot_names.h"

// The engine table as Metamod-P holds it: the 143 slots that the plugin knows, then the newer
// named slots and Metamod's reserve.
struct FullEngineTable {
    enginefuncs_t known;
    void (*beyond[MetamodEngineSlots - 143])();
};
static_assert(sizeof(FullEngineTable) == MetamodEngineSlots * sizeof(void *));

// One call into the engine table, in the order the calls were made.
struct EngineCall {
    int slot;
    std::string arguments;  // a short text of the arguments, for failure messages and checks
};

// One line of the engine's log (pfnAlertMessage).
struct AlertLine {
    ALERT_TYPE type;
    std::string text;
};

class SimEngine {
public:
    static constexpr int MaxClients = 32;
    static constexpr int MaxEntities = 512;

    SimEngine();
    ~SimEngine();
    SimEngine(const SimEngine &) = delete;
    SimEngine &operator=(const SimEngine &) = delete;

    // The engine serving the fakes; there is one at a time.
    static SimEngine &Current();

    globalvars_t globals{};

    // The engine's own functions, every slot filled; unused ones only record that they were called.
    const FullEngineTable &Functions() const { return functions_; }

    // --- Call log
    std::vector<EngineCall> calls;
    int CallCount(int slot) const;
    int CallCount(const char *slotName) const;
    void Record(int slot, std::string arguments = {});
    void ClearCalls() { calls.clear(); }

    // --- Server log
    std::vector<AlertLine> alerts;
    // The at_logged lines, as the log file holds them.
    std::vector<std::string> LoggedLines() const;
    // Anything the console prints (pfnServerPrint and the engine's own notices).
    std::vector<std::string> console;

    // --- Console variables, held as the engine holds them
    // Registers a record and links it, as pfnCVarRegister does: the record's string is replaced
    // by the engine's own copy and its value set from it. A name that exists is refused.
    void RegisterCvar(cvar_t *record);
    cvar_t *FindCvar(const std::string &name) const;
    // Sets a variable's text; its value becomes the number the text reads as.
    bool SetCvar(const std::string &name, const std::string &text);
    std::vector<std::string> cvarLookups;  // names passed to pfnCVarGetPointer, in order

    // --- Strings: offsets from globals.pStringBase
    string_t AllocString(const std::string &text);
    const char *String(string_t offset) const { return globals.pStringBase + offset; }

    // --- Entities: number 0 is the world, 1 to MaxClients the client slots
    edict_t *Edict(int index) { return &edicts_[index]; }
    edict_t *Edicts() { return edicts_.data(); }
    int IndexOf(const edict_t *edict) const;

private:
    struct EngineCvar {
        cvar_t *record;
        std::unique_ptr<std::string> text;  // what record->string points to
    };

    FullEngineTable functions_{};
    std::deque<EngineCvar> cvars_;
    cvar_t developer_{};
    std::vector<char> stringPool_;
    std::vector<edict_t> edicts_;
};
