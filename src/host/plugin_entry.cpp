// The entry points: the engine hands over its table, Metamod queries, attaches and detaches.
#include "host/plugin_entry.h"

#include <climits>
#include <cstring>

#include "host/hook_tables.h"
#include "host/host_services.h"
#include "host/plugin_info.h"
#include "host/server_command.h"
#include "host/server_log.h"
#include "settings/console_vars.h"

namespace {

// Takes the engine's and Metamod's tables into Host and decides whether the plugin may be loaded
// or unloaded. GiveFnptrsToDll fills Host.Engine and Host.Globals; Meta_Query stores Metamod's
// utility table and compares interface versions; Meta_Attach checks the load phase, hands out the
// hook table and ends in AttachInit. From the three Metamod entry points 0 means refusal and 1
// consent. Meta_Attach and Meta_Detach report through Host.MetaUtil, so it must point to a usable
// table before they run.
struct InterfaceVersion {
    int major = 0;
    int minor = 0;
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads one "%d" as scanf does: blanks skipped, an optional sign, then digits. Saturates where
// scanf's behaviour is undefined (and differs between 32- and 64-bit C libraries).
bool ReadNumber(const char *&text, int &number) {
    const char *at = text;
    while (IsBlank(*at)) ++at;
    bool negative = *at == '-';
    if (*at == '-' || *at == '+') ++at;
    if (*at < '0' || *at > '9') return false;
    long long value = 0;
    for (; *at >= '0' && *at <= '9'; ++at) {
        // Growth stops once the value has passed INT_MAX, which keeps the product far inside long
        // long, while the loop still consumes the remaining digits: 99999999999 stops at
        // 9999999999 and is stored as INT_MAX.
        if (value <= INT_MAX) value = value * 10 + (*at - '0');
    }
    if (negative) value = -value;
    number = value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
    // The caller's position moves only on success; after a failure both text and number are as
    // they were.
    text = at;
    return true;
}

// The two numbers of an interface version text, read with the pattern "%d:%d". Reading stops at
// the first part that does not fit; a number not read stays 0.
InterfaceVersion ReadInterfaceVersion(const char *text) {
    InterfaceVersion version;
    // "5" gives 5:0, "5:x" gives 5:0 as well, and an empty text gives 0:0.
    if (!ReadNumber(text, version.major)) return version;
    if (*text != ':') return version;
    ++text;
    ReadNumber(text, version.minor);
    return version;
}

// Metamod passes its own version; a missing text is handled as an empty one.
int CheckInterfaceVersion(const char *ifvers) {
    const char *ours = PluginInfo.ifvers;
    if (std::strcmp(ifvers, ours) == 0) return 1;

    const mutil_funcs_t &util = *Host.MetaUtil;
    util.pfnLogMessage(&PluginInfo, "WARNING: meta-interface version mismatch; requested=%s ours=%s", ifvers,
                       ours);
    InterfaceVersion meta = ReadInterfaceVersion(ifvers);
    InterfaceVersion plugin = ReadInterfaceVersion(ours);

    // If ours were 5:13, Metamod at 5:12 or 4:20 would be refused here, 6:0 by the next test, and
    // 5:14 accepted with a warning.
    if (plugin.major > meta.major || (plugin.major == meta.major && plugin.minor > meta.minor)) {
        util.pfnLogError(&PluginInfo, "metamod version is too old for this plugin; update metamod");
        return 0;
    }
    if (plugin.major < meta.major) {
        util.pfnLogError(&PluginInfo,
                         "metamod version is incompatible with this plugin; please find a newer version "
                         "of this plugin");
        return 0;
    }
    if (plugin.minor < meta.minor) {
        util.pfnLogMessage(&PluginInfo,
                           "WARNING: metamod version is newer than expected; consider finding a newer "
                           "version of this plugin");
        return 1;
    }
    // Reached when the texts differ but their numbers are equal, such as "5:13" against "5:13a".
    // It is logged as an error, yet the query succeeds.
    util.pfnLogError(&PluginInfo,
                     "unexpected version comparison; metavers=%s, mmajor=%d, mminor=%d; plugvers=%s, "
                     "pmajor=%d, pminor=%d",
                     ifvers, meta.major, meta.minor, ours, plugin.major, plugin.minor);
    return 1;
}

}  // namespace

void ZEK_ENGINE_CALL GiveFnptrsToDll(enginefuncs_t *pengfuncsFromEngine, globalvars_t *pGlobals) {
    // The function table is copied, but the globals are kept by pointer, so later reads of mapname
    // or time see the engine's current values. A null argument leaves what Host already holds.
    if (pengfuncsFromEngine) std::memcpy(&Host.Engine, pengfuncsFromEngine, sizeof Host.Engine);
    if (pGlobals) Host.Globals = pGlobals;
    LogToServer("[%s] dev: called: GiveFnptrsToDll\n", PluginInfo.logtag);
}

int Meta_Query(const char *ifvers, plugin_info_t **pPlugInfo, mutil_funcs_t *pMetaUtilFuncs) {
    if (!ifvers) ifvers = "";
    if (Host.Engine.pfnCVarGetFloat && TruncatesToNonZero(Host.Engine.pfnCVarGetFloat("developer"))) {
        LogToServer("[%s] dev: called: Meta_Query; version=%s, ours=%s\n", PluginInfo.logtag, ifvers,
                    PluginInfo.ifvers);
    }
    if (!pMetaUtilFuncs) {
        LogToServer("[%s] ERROR: Meta_Query called with null pMetaUtilFuncs\n", PluginInfo.logtag);
        return 0;
    }
    // Stored before the version check because CheckInterfaceVersion logs through it; it stays
    // stored when that check refuses.
    Host.MetaUtil = pMetaUtilFuncs;
    // Metamod only reads the record; its interface has no const.
    if (pPlugInfo) *pPlugInfo = const_cast<plugin_info_t *>(&PluginInfo);
    return CheckInterfaceVersion(ifvers);
}

int Meta_Attach(PLUG_LOADTIME now, META_FUNCTIONS *pFunctionTable, meta_globals_t *pMGlobals,
                gamedll_funcs_t *pGamedllFuncs) {
    // Load phases compare by rank: loadable is PT_STARTUP, so a later phase, such as a map change,
    // is refused.
    if (now > PluginInfo.loadable) {
        Host.MetaUtil->pfnLogError(&PluginInfo, "Can't load plugin right now");
        return 0;
    }
    if (!pMGlobals) {
        Host.MetaUtil->pfnLogError(&PluginInfo, "Meta_Attach called with null pMGlobals");
        return 0;
    }
    Host.MetaGlobals = pMGlobals;
    Host.GameDllFuncs = pGamedllFuncs;
    if (!pFunctionTable) {
        Host.MetaUtil->pfnLogError(&PluginInfo, "Meta_Attach called with null pFunctionTable");
        return 0;
    }
    *pFunctionTable = MetaFunctionTable;
    // Comes after every check, so a refused attach registers no variable and no command.
    AttachInit();
    return 1;
}

int Meta_Detach(PLUG_LOADTIME now, PL_UNLOAD_REASON reason) {
    // A forced unload passes whatever the phase.
    if (now > PluginInfo.unloadable && reason != PNL_CMD_FORCED) {
        Host.MetaUtil->pfnLogError(&PluginInfo, "Can't unload plugin right now");
        return 0;
    }
    return 1;
}

void AttachInit() {
    const mutil_funcs_t &util = *Host.MetaUtil;
    util.pfnLogMessage(&PluginInfo, "%s v%s, %s", PluginInfo.name, PluginInfo.version, PluginInfo.date);
    util.pfnLogMessage(&PluginInfo, "by %s", PluginInfo.author);
    util.pfnLogMessage(&PluginInfo, "   %s", PluginInfo.url);
    // BuildStamp names no zone itself; its text is already shifted to a fixed UTC+2, without
    // summer time.
    util.pfnLogMessage(&PluginInfo, "compiled: %s EET", BuildStamp);
    RegisterConsoleVars();
    RegisterServerCommand();
}
