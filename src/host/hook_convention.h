// The convention every hook follows: the deathmatch gate first, then exactly one result.
#pragma once

#include "host/host_services.h"

// What a hook reports to Metamod. Neither value stops the engine's or the game's own function.
enum class HookResult : int {
    Ignored = MRES_IGNORED,
    Handled = MRES_HANDLED,
};

// Runs a hook's body behind the deathmatch gate and writes the body's one result into mres.
// Outside a deathmatch game the body does not run at all.
template <auto Body, typename... Arguments>
inline void RunHook(Arguments... arguments) {
    HookResult result = HookResult::Ignored;
    if (Host.Globals->deathmatch != 0.0f) result = Body(arguments...);
    Host.MetaGlobals->mres = static_cast<META_RES>(result);
}
