// The hook on pfnClientDisconnect: a leaving player's record is freed and the entity marked, so
// the other hooks leave it alone while the engine still reports the old user id for it.
#include "host/hook_convention.h"
#include "tracking/player_table.h"

namespace {

HookResult ForgetLeavingPlayer(edict_t *entity) {
    if (!entity) return HookResult::Ignored;
    int userId = Host.Engine.pfnGetPlayerUserId(entity);
    if (userId == -1) return HookResult::Ignored;
    int slot = FindPlayerSlot(userId);
    if (slot == -1) return HookResult::Ignored;
    entity->v.spawnflags |= DisconnectMark;
    FreePlayerRecord(slot);
    return HookResult::Handled;
}

}  // namespace

void Hook_ClientDisconnect(edict_t *pEntity) {
    RunHook<ForgetLeavingPlayer>(pEntity);
}
