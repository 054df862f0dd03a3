// The entry points that the engine and Metamod look up by name.
#pragma once

#include "host/platform.h"
#include "host/engine_abi.h"
#include "host/metamod_abi.h"

ZEK_EXPORT void ZEK_ENGINE_CALL GiveFnptrsToDll(enginefuncs_t *pengfuncsFromEngine, globalvars_t *pGlobals);
ZEK_EXPORT int Meta_Query(const char *ifvers, plugin_info_t **pPlugInfo, mutil_funcs_t *pMetaUtilFuncs);
ZEK_EXPORT int Meta_Attach(PLUG_LOADTIME now, META_FUNCTIONS *pFunctionTable, meta_globals_t *pMGlobals,
                           gamedll_funcs_t *pGamedllFuncs);
ZEK_EXPORT int Meta_Detach(PLUG_LOADTIME now, PL_UNLOAD_REASON reason);

// Start-up work once Metamod has attached the plugin: the banner, the console variables, then the
// zek command.
void AttachInit();
