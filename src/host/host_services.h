// The handles that the hosts hand over at start-up, stored once and read by every part.
#pragma once

#include "host/engine_abi.h"
#include "host/metamod_abi.h"

struct HostServices {
    enginefuncs_t Engine;           // private copy of the engine's slots 0 to 143
    globalvars_t *Globals;          // the engine's globals
    mutil_funcs_t *MetaUtil;        // Metamod's utility table, stored by Meta_Query
    meta_globals_t *MetaGlobals;    // Metamod's globals, stored by Meta_Attach
    gamedll_funcs_t *GameDllFuncs;  // stored by Meta_Attach, never used
};

extern HostServices Host;
