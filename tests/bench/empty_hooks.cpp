// The floor of the benchmarks: a Metamod plugin whose hooks fill the same slots as ZEK's and only
// write mres. It loads through the same entry points, so a call into it costs what any hook
// costs before it does any work.
#include "host/engine_abi.h"
#include "host/metamod_abi.h"
#include "host/platform.h"

namespace {

// Null until Meta_Attach stores Metamod's pointer here. The hooks write through it unchecked, so
// none may run before attach.
meta_globals_t *MetaGlobals;

const plugin_info_t Info{
    .ifvers = META_INTERFACE_VERSION,
    .name = "empty hooks",
    .version = "1",
    .date = "",
    .author = "",
    .url = "",
    .logtag = "EMPTY",
    .loadable = PT_STARTUP,
    .unloadable = PT_ANYPAUSE,
};

// MRES_IGNORED tells Metamod that the hook took no action, so the real function still runs and the
// 0 that Spawn and RegUserMsg return is not used as a result.
void Ignored() { MetaGlobals->mres = MRES_IGNORED; }

int Spawn(edict_t *) { Ignored(); return 0; }
void ClientDisconnect(edict_t *) { Ignored(); }
void PlayerPostThink(edict_t *) { Ignored(); }
void MessageBegin(int, int, const float *, edict_t *) { Ignored(); }
void MessageEnd() { Ignored(); }
// One function fills the byte, char, short and long slots, which share the same signature.
void WriteInt(int) { Ignored(); }
void WriteString(const char *) { Ignored(); }
int RegUserMsg(const char *, int) { Ignored(); return 0; }

int GetEntityAPI2(DLL_FUNCTIONS *table, int *) {
    *table = {.pfnSpawn = Spawn, .pfnClientDisconnect = ClientDisconnect, .pfnPlayerPostThink = PlayerPostThink};
    // Assigning a whole table nulls every slot not named here, so nothing else is hooked.
    return 1;
}

int GetEntityAPI2_Post(DLL_FUNCTIONS *table, int *) {
    *table = {.pfnSpawn = Spawn};
    return 1;
}

int GetEngineFunctions(enginefuncs_t *table, int *) {
    *table = {.pfnMessageBegin = MessageBegin, .pfnMessageEnd = MessageEnd, .pfnWriteByte = WriteInt,
              .pfnWriteChar = WriteInt, .pfnWriteShort = WriteInt, .pfnWriteLong = WriteInt,
              .pfnWriteString = WriteString};
    return 1;
}

int GetEngineFunctions_Post(enginefuncs_t *table, int *) {
    *table = {.pfnRegUserMsg = RegUserMsg};
    return 1;
}

}  // namespace

// The engine's function table and globals are dropped, since no hook here calls the engine.
ZEK_EXPORT void ZEK_ENGINE_CALL GiveFnptrsToDll(enginefuncs_t *, globalvars_t *) {}

ZEK_EXPORT int Meta_Query(const char *, plugin_info_t **info, mutil_funcs_t *) {
    // Metamod's signature wants a pointer to non-const, hence the cast; Info itself is a const
    // object, so writing through that pointer would be undefined behaviour.
    if (info) *info = const_cast<plugin_info_t *>(&Info);
    return 1;
}

ZEK_EXPORT int Meta_Attach(PLUG_LOADTIME, META_FUNCTIONS *functions, meta_globals_t *globals, gamedll_funcs_t *) {
    MetaGlobals = globals;
    *functions = {.pfnGetEntityAPI2 = GetEntityAPI2,
                  .pfnGetEntityAPI2_Post = GetEntityAPI2_Post,
                  .pfnGetEngineFunctions = GetEngineFunctions,
                  .pfnGetEngineFunctions_Post = GetEngineFunctions_Post};
    return 1;
}

// Nothing was allocated or registered, so there is nothing to undo.
ZEK_EXPORT int Meta_Detach(PLUG_LOADTIME, PL_UNLOAD_REASON) { return 1; }
