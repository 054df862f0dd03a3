// The five hook tables and their getters.
#include "host/hook_tables.h"

#include <cstring>

#include "guard/attack_guard.h"
#include "guard/map_start.h"
#include "host/host_services.h"
#include "host/plugin_info.h"
#include "host/server_log.h"
#include "settings/map_settings.h"
#include "tracking/bot_entry.h"
#include "tracking/client_disconnect.h"
#include "tracking/message_decoding.h"
#include "tracking/message_ids.h"

namespace {

// Game-library pre-hooks. Every slot not named here is null: not hooked.
const DLL_FUNCTIONS GameHookTable{
    .pfnSpawn = Hook_Spawn,
    .pfnClientDisconnect = Hook_ClientDisconnect,
    .pfnPlayerPostThink = Hook_PlayerPostThink,
    .pfnStartFrame = Hook_StartFrame,
};

// Game-library post-hooks, called after the game's own function.
const DLL_FUNCTIONS GamePostHookTable{
    .pfnSpawn = HookPost_Spawn,
    .pfnServerActivate = HookPost_ServerActivate,
};

// Engine pre-hooks, called before the engine's own function.
const enginefuncs_t EngineHookTable{
    .pfnMessageBegin = Hook_MessageBegin,
    .pfnMessageEnd = Hook_MessageEnd,
    .pfnWriteByte = Hook_WriteInt,
    .pfnWriteChar = Hook_WriteInt,
    .pfnWriteShort = Hook_WriteInt,
    .pfnWriteLong = Hook_WriteInt,
    .pfnWriteString = Hook_WriteString,
    .pfnGetInfoKeyBuffer = Hook_GetInfoKeyBuffer,
};

// Engine post-hooks, called after the engine's own function.
const enginefuncs_t EnginePostHookTable{
    .pfnRegUserMsg = HookPost_RegUserMsg,
};

// The two game-table getters differ only in their name in the log lines and the table they copy.
int CopyGameTable(const char *getter, const DLL_FUNCTIONS &table, DLL_FUNCTIONS *pFunctionTable,
                  int *interfaceVersion) {
    // MetaUtil points at ServerLogUtilFuncs until Meta_Query stores Metamod's table, so the log
    // calls below have a table to go through even before then.
    const mutil_funcs_t &util = *Host.MetaUtil;
    // This check has to come first, because the developer log line after it already dereferences
    // interfaceVersion.
    if (!interfaceVersion) {
        util.pfnLogError(&PluginInfo, "%s called with null interfaceVersion", getter);
        return 0;
    }
    util.pfnLogDeveloper(&PluginInfo, "called: %s; version=%d", getter, *interfaceVersion);
    // Tested before the version, so a call with a null table returns 0 and leaves the caller's
    // *interfaceVersion as it was.
    if (!pFunctionTable) {
        util.pfnLogError(&PluginInfo, "%s called with null\tpFunctionTable", getter);
        return 0;
    }
    // Only an exact match passes. On a mismatch the caller's table stays untouched, and
    // *interfaceVersion is overwritten with the plugin's own number, so the caller can see which
    // version was wanted. The log call must run before that write, or it would print the same
    // number twice.
    if (*interfaceVersion != INTERFACE_VERSION) {
        util.pfnLogError(&PluginInfo, "%s version mismatch; requested=%d ours=%d", getter, *interfaceVersion,
                         INTERFACE_VERSION);
        *interfaceVersion = INTERFACE_VERSION;
        return 0;
    }
    *pFunctionTable = table;
    return 1;
}

// Serves both the pre-hook and the post-hook getter, which share the name GetEngineFunctions in
// the log. Messages go through LogToServer with the tag added by hand, not through Metamod's
// utility table.
int CopyEngineTable(const enginefuncs_t &table, enginefuncs_t *pengfuncsFromEngine, int *interfaceVersion) {
    if (!pengfuncsFromEngine) {
        LogToServer("%s: GetEngineFunctions called with null pengfuncsFromEngine", PluginInfo.logtag);
        return 0;
    }
    if (!interfaceVersion) {
        LogToServer("%s: GetEngineFunctions called with null interfaceVersion", PluginInfo.logtag);
        return 0;
    }
    // A request for 137, for example, logs requested=137 ours=138, leaves 138 in *interfaceVersion
    // and returns 0 with no slot copied.
    if (*interfaceVersion != ENGINE_INTERFACE_VERSION) {
        LogToServer("%s: GetEngineFunctions version mismatch; requested=%d ours=%d", PluginInfo.logtag,
                    *interfaceVersion, ENGINE_INTERFACE_VERSION);
        *interfaceVersion = ENGINE_INTERFACE_VERSION;
        return 0;
    }
    // The 143 slots of interface version 138, nothing past them.
    std::memcpy(pengfuncsFromEngine, &table, EngineInterfaceSlots * sizeof(void *));
    // Null slots were copied too, so within the copied range nothing of the caller's earlier
    // content remains.
    return 1;
}

}  // namespace

// Getters not named here are null, so the plugin offers no hooks through them.
const META_FUNCTIONS MetaFunctionTable{
    .pfnGetEntityAPI2 = GetEntityAPI2,
    .pfnGetEntityAPI2_Post = GetEntityAPI2_Post,
    .pfnGetEngineFunctions = GetEngineFunctions,
    .pfnGetEngineFunctions_Post = GetEngineFunctions_Post,
};

int GetEntityAPI2(DLL_FUNCTIONS *pFunctionTable, int *interfaceVersion) {
    return CopyGameTable("GetEntityAPI2", GameHookTable, pFunctionTable, interfaceVersion);
}

// Spawn is in this table and in the pre-hook table, so it is hooked on both sides of the game's
// own function.
int GetEntityAPI2_Post(DLL_FUNCTIONS *pFunctionTable, int *interfaceVersion) {
    return CopyGameTable("GetEntityAPI2_Post", GamePostHookTable, pFunctionTable, interfaceVersion);
}

int GetEngineFunctions(enginefuncs_t *pengfuncsFromEngine, int *interfaceVersion) {
    return CopyEngineTable(EngineHookTable, pengfuncsFromEngine, interfaceVersion);
}

// Hooks from this table run once the engine's function has returned, when its result can be read
// through orig_ret.
int GetEngineFunctions_Post(enginefuncs_t *pengfuncsFromEngine, int *interfaceVersion) {
    return CopyEngineTable(EnginePostHookTable, pengfuncsFromEngine, interfaceVersion);
}
