// Storage of the host handles.
#include "host/host_services.h"

#include "host/server_log.h"

namespace {

// Until the hosts hand over theirs, hooks and logging see these: a game that is not deathmatch,
// so every hook ignores its call, and a result field that nobody reads.
globalvars_t UnsetGlobals{};
meta_globals_t UnsetMetaGlobals{};

}  // namespace

HostServices Host{
    .Engine = {},
    .Globals = &UnsetGlobals,
    .MetaUtil = &ServerLogUtilFuncs,
    .MetaGlobals = &UnsetMetaGlobals,
    .GameDllFuncs = nullptr,
};
