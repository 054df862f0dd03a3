// Metamod's records and tables, as Metamod lays them out for a plugin of interface 5:6.
#pragma once

#include <cstdarg>

#include "host/abi_check.h"
#include "host/engine_abi.h"

// The interface the plugin is built for; current Metamods speak "5:13" and accept it.
#define META_INTERFACE_VERSION "5:6"

enum META_RES : int {
    MRES_UNSET = 0,
    MRES_IGNORED,    // the plugin did nothing that matters
    MRES_HANDLED,    // the plugin acted, but the real function still runs
    MRES_OVERRIDE,   // never used by this plugin
    MRES_SUPERCEDE,  // never used by this plugin
};

enum PLUG_LOADTIME : int {
    PT_NEVER = 0,
    PT_STARTUP,     // server start-up
    PT_CHANGELEVEL, // at a map change
    PT_ANYTIME,     // any time
    PT_ANYPAUSE,    // any time, also while paused
};

enum PL_UNLOAD_REASON : int {
    PNL_NULL = 0,
    PNL_INI_DELETED,
    PNL_FILE_NEWER,
    PNL_COMMAND,
    PNL_CMD_FORCED,
    PNL_DELAYED,
    PNL_PLUGIN,
    PNL_PLG_FORCED,
    PNL_RELOAD,
};

struct plugin_info_t {
    const char *ifvers;
    const char *name;
    const char *version;
    const char *date;
    const char *author;
    const char *url;
    const char *logtag;
    PLUG_LOADTIME loadable;
    PLUG_LOADTIME unloadable;
};
ZEK_CHECK_SIZE(plugin_info_t, 36, 64);
ZEK_CHECK_OFFSET(plugin_info_t, ifvers, 0, 0);
ZEK_CHECK_OFFSET(plugin_info_t, logtag, 24, 48);
ZEK_CHECK_OFFSET(plugin_info_t, loadable, 28, 56);
ZEK_CHECK_OFFSET(plugin_info_t, unloadable, 32, 60);

using plid_t = const plugin_info_t *;  // the plugin's identity in Metamod's utility calls

struct meta_globals_t {
    META_RES mres;      // written by every hook
    META_RES prev_mres;
    META_RES status;
    void *orig_ret;     // in a post-hook: the hooked function's result
    void *override_ret;
};
ZEK_CHECK_SIZE(meta_globals_t, 20, 32);
ZEK_CHECK_OFFSET(meta_globals_t, mres, 0, 0);
ZEK_CHECK_OFFSET(meta_globals_t, orig_ret, 12, 16);

using GETENTITYAPI_FN = int (*)(DLL_FUNCTIONS *pFunctionTable, int interfaceVersion);
using GETENTITYAPI2_FN = int (*)(DLL_FUNCTIONS *pFunctionTable, int *interfaceVersion);
using GETNEWDLLFUNCTIONS_FN = int (*)(NEW_DLL_FUNCTIONS *pFunctionTable, int *interfaceVersion);
using GET_ENGINE_FUNCTIONS_FN = int (*)(enginefuncs_t *pengfuncsFromEngine, int *interfaceVersion);

struct META_FUNCTIONS {
    GETENTITYAPI_FN pfnGetEntityAPI;
    GETENTITYAPI_FN pfnGetEntityAPI_Post;
    GETENTITYAPI2_FN pfnGetEntityAPI2;
    GETENTITYAPI2_FN pfnGetEntityAPI2_Post;
    GETNEWDLLFUNCTIONS_FN pfnGetNewDLLFunctions;
    GETNEWDLLFUNCTIONS_FN pfnGetNewDLLFunctions_Post;
    GET_ENGINE_FUNCTIONS_FN pfnGetEngineFunctions;
    GET_ENGINE_FUNCTIONS_FN pfnGetEngineFunctions_Post;
};
ZEK_CHECK_SIZE(META_FUNCTIONS, 32, 64);
ZEK_CHECK_OFFSET(META_FUNCTIONS, pfnGetEntityAPI2, 8, 16);
ZEK_CHECK_OFFSET(META_FUNCTIONS, pfnGetEngineFunctions, 24, 48);
ZEK_CHECK_OFFSET(META_FUNCTIONS, pfnGetEngineFunctions_Post, 28, 56);

struct gamedll_funcs_t {
    DLL_FUNCTIONS *dllapi_table;
    NEW_DLL_FUNCTIONS *newapi_table;
};
ZEK_CHECK_SIZE(gamedll_funcs_t, 8, 16);

// Passed by value to the centre-say functions, which the plugin never calls: only its size and
// alignment matter here.
struct hudtextparms_t {
    alignas(4) byte opaque[40];
};
ZEK_CHECK_SIZE(hudtextparms_t, 40, 40);

enum ginfo_t : int {
    GINFO_NAME = 0,
    GINFO_DESC,
    GINFO_GAMEDIR,
    GINFO_DLL_FULLPATH,
    GINFO_DLL_FILENAME,
    GINFO_REALDLL_FULLPATH,
};

// Metamod's utility table. Interface 5:6 defines slots 0 to 7; current Metamods hand every plugin
// all 18, and later versions only appended.
struct mutil_funcs_t {
    // Logging; the plugin's identity selects the tag Metamod prefixes to each line.
    void (*pfnLogConsole)(plid_t plid, const char *fmt, ...);
    void (*pfnLogMessage)(plid_t plid, const char *fmt, ...);
    void (*pfnLogError)(plid_t plid, const char *fmt, ...);
    void (*pfnLogDeveloper)(plid_t plid, const char *fmt, ...);

    // Centre-screen text and game entities
    void (*pfnCenterSay)(plid_t plid, const char *fmt, ...);
    void (*pfnCenterSayParms)(plid_t plid, hudtextparms_t tparms, const char *fmt, ...);
    void (*pfnCenterSayVarargs)(plid_t plid, hudtextparms_t tparms, const char *fmt, va_list ap);
    qboolean (*pfnCallGameEntity)(plid_t plid, const char *entStr, entvars_t *pev);

    // Interface 5:7 and later
    int (*pfnGetUserMsgID)(plid_t plid, const char *msgname, int *size);
    const char *(*pfnGetUserMsgName)(plid_t plid, int msgid, int *size);
    const char *(*pfnGetPluginPath)(plid_t plid);
    const char *(*pfnGetGameInfo)(plid_t plid, ginfo_t tag);
    int (*pfnLoadPlugin)(plid_t plid, const char *cmdline, PLUG_LOADTIME now, void **plugin_handle);
    int (*pfnUnloadPlugin)(plid_t plid, const char *cmdline, PLUG_LOADTIME now, PL_UNLOAD_REASON reason);
    int (*pfnUnloadPluginByHandle)(plid_t plid, void *plugin_handle, PLUG_LOADTIME now,
                                   PL_UNLOAD_REASON reason);
    const char *(*pfnIsQueryingClientCvar)(plid_t plid, const edict_t *player);
    int (*pfnMakeRequestID)(plid_t plid);
    void (*pfnGetHookTables)(plid_t plid, enginefuncs_t **peng, DLL_FUNCTIONS **pdll,
                             NEW_DLL_FUNCTIONS **pnewdll);
};
ZEK_CHECK_SIZE(mutil_funcs_t, 72, 144);
ZEK_CHECK_OFFSET(mutil_funcs_t, pfnLogMessage, 4, 8);
ZEK_CHECK_OFFSET(mutil_funcs_t, pfnLogError, 8, 16);
ZEK_CHECK_OFFSET(mutil_funcs_t, pfnLogDeveloper, 12, 24);
ZEK_CHECK_OFFSET(mutil_funcs_t, pfnCallGameEntity, 28, 56);
ZEK_CHECK_OFFSET(mutil_funcs_t, pfnGetHookTables, 68, 136);
