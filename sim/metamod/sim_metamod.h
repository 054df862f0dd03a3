// The simulated Metamod: it negotiates with the plugin, collects its hook tables and runs each
// hooked call as Metamod does (the plugin's pre-hook, the real function, the post-hook).
#pragma once

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "host/engine_abi.h"
#include "host/metamod_abi.h"
#include "sim/engine/engine_slot_names.h"
#include "sim/server/plugin_library.h"
#include "sim/engine/sim_engine.h"

// A line that the plugin logged through Metamod's utility table.
struct MetaLogLine {
    enum Kind { Console, Message, Error, Developer };
    Kind kind;
    plid_t identity;  // the record the plugin passed: its own plugin_info_t
    std::string text;
};

// What a plugin hook reported.
struct HookReport {
    enum Table { Game, Engine, EnginePost, GamePost };
    Table table;
    int slot;
    META_RES mres;
};

// The buffer Metamod hands to GetEngineFunctions and _Post: zero-filled, 158 slots.
struct EngineHookBuffer {
    enginefuncs_t known;
    void (*beyond[MetamodEngineHookSlots - PluginEngineSlots])();
};
static_assert(sizeof(EngineHookBuffer) == MetamodEngineHookSlots * sizeof(void *));

class SimMetamod {
public:
    explicit SimMetamod(SimEngine &engine);
    ~SimMetamod();
    SimMetamod(const SimMetamod &) = delete;
    SimMetamod &operator=(const SimMetamod &) = delete;

    static SimMetamod &Current();

    SimEngine &engine;
    std::string version = "5:13";  // what current Metamod releases speak

    // --- What Metamod hands to the plugin
    // Its copy of the engine table, for GiveFnptrsToDll: longer than the plugin's declaration, with
    // Metamod's own wrappers in the slots that register things.
    FullEngineTable pluginEngine{};
    // The engine's table as Metamod keeps it: where the game's calls go after the plugins' hooks.
    FullEngineTable engineTable{};
    // Whether Metamod placed the engine's pfnGetPlayerAuthId. Metamod-P on Xash3D FWGS cannot
    // (false): it hands plugins a null slot, and the game's calls run the plugins' hooks and then
    // give null. Metamod does this at its start, before the plugin gets its table: a running
    // plugin must be handed the table again to see the change.
    void PlaceGetPlayerAuthId(bool placed);
    mutil_funcs_t util{};
    meta_globals_t globals{};
    DLL_FUNCTIONS gameTable{};  // the game library's own functions
    NEW_DLL_FUNCTIONS newGameTable{};
    gamedll_funcs_t gamedll{};

    // --- What the plugin handed back
    plugin_info_t *pluginInfo = nullptr;
    META_FUNCTIONS pluginFunctions{};
    DLL_FUNCTIONS gamePre{}, gamePost{};
    NEW_DLL_FUNCTIONS newGamePre{}, newGamePost{};
    EngineHookBuffer enginePre{}, enginePost{};
    std::vector<std::string> collected;  // the getters called, in order, with their results

    std::vector<MetaLogLine> log;
    std::vector<HookReport> reports;
    // Cvar names that plugins registered through Metamod's wrapper, in order.
    std::vector<std::string> cvarRegistrations;
    // Server command names that plugins registered through Metamod's wrapper, in order.
    std::vector<std::string> commandRegistrations;

    // --- The steps of loading a plugin
    int Query(const PluginLibrary &plugin);
    int Attach(const PluginLibrary &plugin, PLUG_LOADTIME now = PT_STARTUP);
    // Calls the getters the plugin put in META_FUNCTIONS, in Metamod's order; false if one
    // refused.
    bool CollectTables();
    int Detach(PluginLibrary &plugin, PLUG_LOADTIME now, PL_UNLOAD_REASON reason);

    // --- Calls through Metamod
    // The engine calls a game-library function: the plugin's pre-hook, the game's own, the
    // post-hook.
    template <typename R, typename... P, typename... A>
    R CallGame(R (*DLL_FUNCTIONS::*slot)(P...), A... arguments) {
        return Dispatch(HookReport::Game, SlotOf(gameTable, slot), gamePre.*slot, gameTable.*slot, gamePost.*slot,
                        arguments...);
    }
    // The game library calls an engine function.
    template <typename R, typename... P, typename... A>
    R CallEngine(R (*enginefuncs_t::*slot)(P...), A... arguments) {
        return Dispatch(HookReport::Engine, SlotOf(enginePre.known, slot), enginePre.known.*slot,
                        engineTable.known.*slot, enginePost.known.*slot, arguments...);
    }

    // The last result a plugin hook wrote, MRES_UNSET when none ran.
    META_RES LastResult() const { return reports.empty() ? MRES_UNSET : reports.back().mres; }

    // Where a plugin hook wrote anything but MRES_IGNORED or MRES_HANDLED, a text naming it.
    std::vector<std::string> badResults;

private:
    template <typename Table, typename Slot>
    static int SlotOf(const Table &table, Slot Table::*slot) {
        return static_cast<int>((reinterpret_cast<const char *>(&(table.*slot)) -
                                 reinterpret_cast<const char *>(&table)) / sizeof(void *));
    }

    void Report(HookReport::Table table, int slot);
    static HookReport::Table PostTable(HookReport::Table table) {
        return table == HookReport::Engine ? HookReport::EnginePost : HookReport::GamePost;
    }

    template <typename R, typename... P, typename... A>
    R Dispatch(HookReport::Table table, int slot, R (*pre)(P...), R (*own)(P...), R (*post)(P...),
               A... arguments) {
        if (pre) {
            globals.mres = MRES_UNSET;
            pre(arguments...);
            Report(table, slot);
        }
        if constexpr (std::is_void_v<R>) {
            if (own) own(arguments...);
            if (post) {
                globals.mres = MRES_UNSET;
                globals.orig_ret = nullptr;
                post(arguments...);
                Report(PostTable(table), slot);
            }
        } else {
            R result{};
            if (own) result = own(arguments...);
            if (post) {
                globals.mres = MRES_UNSET;
                globals.orig_ret = &result;
                post(arguments...);
                Report(PostTable(table), slot);
            }
            return result;
        }
    }
};
