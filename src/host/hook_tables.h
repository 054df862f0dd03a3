// The tables through which Metamod installs the plugin's hooks, and the getters that hand them out.
#pragma once

#include "host/platform.h"
#include "host/engine_abi.h"
#include "host/metamod_abi.h"

extern const META_FUNCTIONS MetaFunctionTable;

ZEK_EXPORT int GetEntityAPI2(DLL_FUNCTIONS *pFunctionTable, int *interfaceVersion);
ZEK_EXPORT int GetEntityAPI2_Post(DLL_FUNCTIONS *pFunctionTable, int *interfaceVersion);
ZEK_EXPORT int GetEngineFunctions(enginefuncs_t *pengfuncsFromEngine, int *interfaceVersion);
ZEK_EXPORT int GetEngineFunctions_Post(enginefuncs_t *pengfuncsFromEngine, int *interfaceVersion);
