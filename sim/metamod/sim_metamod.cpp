// The simulated Metamod's utility table, wrappers and loading steps.
#include "sim/metamod/sim_metamod.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <utility>

namespace {

// The plugin calls the functions below through plain function pointers that carry no object, so
// they find their instance here. The constructor sets it and the destructor clears it.
SimMetamod *CurrentMetamod = nullptr;

std::string Format(const char *format, va_list arguments) {
    // A longer text is cut to 1023 characters and the terminator, in the recorded line as well as
    // in the engine's.
    char text[1024];  // Metamod's log buffer
    std::vsnprintf(text, sizeof text, format, arguments);
    return text;
}

const char *TagOf(plid_t identity) { return identity && identity->logtag ? identity->logtag : "?"; }

std::string Line(plid_t identity, const std::string &text) {
    std::string line = "[";
    line.append(TagOf(identity)).append("] ").append(text).push_back('\n');
    return line;
}

// Metamod's log utilities write through the engine: "[tag] text", with "ERROR: " or "dev: "
// before the text for errors and developer lines.
void Logged(MetaLogLine::Kind kind, plid_t identity, const char *format, va_list arguments) {
    SimMetamod &metamod = SimMetamod::Current();
    std::string text = Format(format, arguments);
    // Recorded before the engine sees it, so a developer line is in `log` even when the
    // "developer" cvar is 0 and nothing is printed.
    metamod.log.push_back({kind, identity, text});
    const enginefuncs_t &engine = metamod.engine.Functions().known;
    switch (kind) {
    case MetaLogLine::Console:
        engine.pfnServerPrint(Line(identity, text).c_str());
        break;
    case MetaLogLine::Message:
        // The text goes in as an argument of "%s", already formatted, so a percent sign left in it
        // is not read as a format again.
        engine.pfnAlertMessage(at_logged, "[%s] %s\n", TagOf(identity), text.c_str());
        break;
    case MetaLogLine::Error:
        engine.pfnAlertMessage(at_logged, "[%s] ERROR: %s\n", TagOf(identity), text.c_str());
        break;
    case MetaLogLine::Developer:
        if (engine.pfnCVarGetFloat("developer") != 0.0f) {
            engine.pfnAlertMessage(at_logged, "[%s] dev: %s\n", TagOf(identity), text.c_str());
        }
        break;
    }
}

// A "..." cannot be passed on to another function, so each utility turns its arguments into a
// va_list for Logged.
#define ZEK_LOG_UTILITY(name, kind)                       \
    void name(plid_t identity, const char *format, ...) { \
        va_list arguments;                                \
        va_start(arguments, format);                      \
        Logged(kind, identity, format, arguments);        \
        va_end(arguments);                                \
    }
ZEK_LOG_UTILITY(Util_LogConsole, MetaLogLine::Console)
ZEK_LOG_UTILITY(Util_LogMessage, MetaLogLine::Message)
ZEK_LOG_UTILITY(Util_LogError, MetaLogLine::Error)
ZEK_LOG_UTILITY(Util_LogDeveloper, MetaLogLine::Developer)
#undef ZEK_LOG_UTILITY

// The other utilities are not simulated; a call is a test failure to see.
template <int Slot>
void UnusedUtility() {
    // The slot is a template argument, so each slot gets a function of its own that knows its
    // number without being told by the caller.
    char text[64];
    std::snprintf(text, sizeof text, "utility slot %d called (not simulated)", Slot);
    SimMetamod::Current().log.push_back({MetaLogLine::Error, nullptr, text});
}

template <std::size_t... Slots>
constexpr std::array<void (*)(), sizeof...(Slots)> MakeUnusedUtilities(std::index_sequence<Slots...>) {
    return {UnusedUtility<static_cast<int>(Slots)>...};
}

// Metamod registers its own copy of a plugin's variable, so the plugin's record never changes.
// The copies live as long as Metamod.
std::vector<std::unique_ptr<std::pair<cvar_t, std::array<std::string, 2>>>> CvarCopies;

void Wrapper_CVarRegister(cvar_t *record) {
    SimMetamod &metamod = SimMetamod::Current();
    if (!record || !record->name) return;
    // Noted before the check for an existing cvar, so a plugin that registers the same name twice
    // appears twice here.
    metamod.cvarRegistrations.push_back(record->name);
    if (metamod.engine.FindCvar(record->name)) return;  // a reloaded plugin keeps the existing copy
    auto copy = std::make_unique<std::pair<cvar_t, std::array<std::string, 2>>>();
    // The strings must be in place before the record points at them. The whole pair sits on the
    // heap, so when CvarCopies grows only the owning pointer moves and both c_str() addresses stay
    // valid.
    copy->second = {record->name, record->string ? record->string : ""};
    copy->first = *record;
    copy->first.name = copy->second[0].c_str();
    copy->first.string = copy->second[1].c_str();
    // The struct copy brought along the link of the plugin's own record, which must not lead from
    // this one into the plugin's memory.
    copy->first.next = nullptr;
    metamod.engine.Functions().known.pfnCVarRegister(&copy->first);
    CvarCopies.push_back(std::move(copy));
}

// Metamod keeps the names that plugins register; the engine answers as usual.
int Wrapper_RegUserMsg(const char *name, int size) {
    return SimMetamod::Current().engine.Functions().known.pfnRegUserMsg(name, size);
}

// Metamod keeps the commands that plugins register, so that it can take them away at unload, and
// registers each with the engine.
void Wrapper_AddServerCommand(const char *name, void (*function)()) {
    SimMetamod &metamod = SimMetamod::Current();
    // A std::string cannot be built from null, so a null name is noted as an empty one; the engine
    // still gets the pointer as it came.
    metamod.commandRegistrations.push_back(name ? name : "");
    metamod.engine.Functions().known.pfnAddServerCommand(name, function);
}

}  // namespace

SimMetamod::SimMetamod(SimEngine &engine_) : engine(engine_) {
    // Thrown before CurrentMetamod is touched. The destructor does not run for an object whose
    // constructor threw, so the first instance stays current.
    if (CurrentMetamod) throw std::logic_error("one simulated Metamod at a time");
    CurrentMetamod = this;

    // Two separate copies: the wrappers go only into the plugin's, so the game's calls through
    // engineTable reach the engine's own functions.
    engineTable = engine.Functions();
    pluginEngine = engine.Functions();
    pluginEngine.known.pfnCVarRegister = Wrapper_CVarRegister;
    pluginEngine.known.pfnRegUserMsg = Wrapper_RegUserMsg;
    pluginEngine.known.pfnAddServerCommand = Wrapper_AddServerCommand;

    constexpr auto unused = MakeUnusedUtilities(std::make_index_sequence<sizeof(mutil_funcs_t) / sizeof(void *)>{});
    // Fills every slot, so it must come before the four real utilities are set or it would
    // overwrite them.
    std::memcpy(&util, unused.data(), sizeof util);
    util.pfnLogConsole = Util_LogConsole;
    util.pfnLogMessage = Util_LogMessage;
    util.pfnLogError = Util_LogError;
    util.pfnLogDeveloper = Util_LogDeveloper;

    gamedll = {&gameTable, &newGameTable};
}

void SimMetamod::PlaceGetPlayerAuthId(bool placed) {
    // Both tables change together. With null in engineTable, Dispatch skips the real function and
    // returns an empty result, while the hooks still run.
    const auto function = placed ? engine.Functions().known.pfnGetPlayerAuthId : nullptr;
    engineTable.known.pfnGetPlayerAuthId = function;
    pluginEngine.known.pfnGetPlayerAuthId = function;
}

SimMetamod::~SimMetamod() {
    // The addresses of these records were given to pfnCVarRegister; none of them may be used after
    // this.
    CvarCopies.clear();
    CurrentMetamod = nullptr;
}

SimMetamod &SimMetamod::Current() {
    if (!CurrentMetamod) {
        std::fputs("a Metamod function was called without a simulated Metamod\n", stderr);
        std::abort();
    }
    return *CurrentMetamod;
}

int SimMetamod::Query(const PluginLibrary &plugin) { return plugin.Meta_Query(version.c_str(), &pluginInfo, &util); }

int SimMetamod::Attach(const PluginLibrary &plugin, PLUG_LOADTIME now) {
    // Fills pluginFunctions, which CollectTables reads; before this its getters are null and
    // CollectTables would call nothing and return true.
    return plugin.Meta_Attach(now, &pluginFunctions, &globals, &gamedll);
}

bool SimMetamod::CollectTables() {
    bool ok = true;
    auto note = [&](const char *getter, int result) {
        collected.push_back(std::string(getter) + "=" + std::to_string(result));
        // Any result but 1 counts as a refusal, yet the remaining getters are still called and
        // noted, as in "GetEntityAPI2=0".
        ok = ok && result == 1;
    };
    const META_FUNCTIONS &f = pluginFunctions;
    if (f.pfnGetNewDLLFunctions) {
        // A fresh variable for each getter, since it is passed by address and a getter may write
        // to it.
        int version = NEW_DLL_FUNCTIONS_VERSION;
        note("GetNewDLLFunctions", f.pfnGetNewDLLFunctions(&newGamePre, &version));
    }
    if (f.pfnGetNewDLLFunctions_Post) {
        int version = NEW_DLL_FUNCTIONS_VERSION;
        note("GetNewDLLFunctions_Post", f.pfnGetNewDLLFunctions_Post(&newGamePost, &version));
    }
    if (f.pfnGetEntityAPI2) {
        int version = INTERFACE_VERSION;
        note("GetEntityAPI2", f.pfnGetEntityAPI2(&gamePre, &version));
    }
    if (f.pfnGetEntityAPI2_Post) {
        int version = INTERFACE_VERSION;
        note("GetEntityAPI2_Post", f.pfnGetEntityAPI2_Post(&gamePost, &version));
    }
    // The older pair is asked only when both newer getters are missing; a plugin with just one of
    // them gets neither older call.
    if (!f.pfnGetEntityAPI2 && !f.pfnGetEntityAPI2_Post) {
        if (f.pfnGetEntityAPI) note("GetEntityAPI", f.pfnGetEntityAPI(&gamePre, INTERFACE_VERSION));
        if (f.pfnGetEntityAPI_Post) note("GetEntityAPI_Post", f.pfnGetEntityAPI_Post(&gamePost, INTERFACE_VERSION));
    }
    if (f.pfnGetEngineFunctions) {
        int version = ENGINE_INTERFACE_VERSION;
        // `known` is the first member of the buffer, so a getter that fills a longer table runs on
        // into `beyond`.
        note("GetEngineFunctions", f.pfnGetEngineFunctions(&enginePre.known, &version));
    }
    if (f.pfnGetEngineFunctions_Post) {
        int version = ENGINE_INTERFACE_VERSION;
        note("GetEngineFunctions_Post", f.pfnGetEngineFunctions_Post(&enginePost.known, &version));
    }
    return ok;
}

int SimMetamod::Detach(PluginLibrary &plugin, PLUG_LOADTIME now, PL_UNLOAD_REASON reason) {
    return plugin.Meta_Detach(now, reason);
}

void SimMetamod::Report(HookReport::Table table, int slot) {
    // Dispatch sets mres to MRES_UNSET before each hook and calls this right after it, so a hook
    // that sets no result is reported as MRES_UNSET and also lands in badResults.
    reports.push_back({table, slot, globals.mres});
    if (globals.mres != MRES_IGNORED && globals.mres != MRES_HANDLED) {
        // Indexed by HookReport::Table, so the order must match the enum: EnginePost is 2 and
        // gives "engine post".
        static const char *const tables[] = {"game", "engine", "engine post", "game post"};
        badResults.push_back(std::string(tables[table]) + " slot " + std::to_string(slot) + " left mres " +
                             std::to_string(globals.mres));
    }
}
