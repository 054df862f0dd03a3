// The hook on pfnClientDisconnect: a leaving player's record is freed and the entity marked for
// its user id, so the other hooks leave it alone while the engine still reports that id for it.
#include "tracking/client_disconnect.h"

#include "host/hook_convention.h"
#include "tracking/message_decoding.h"
#include "tracking/player_table.h"

namespace {

HookResult ForgetLeavingPlayer(edict_t *entity) {
    if (!entity) return HookResult::Ignored;
    int userId = Host.Engine.pfnGetPlayerUserId(entity);
    if (userId == -1) return HookResult::Ignored;
    int slot = FindPlayerSlot(userId);
    if (slot == -1) return HookResult::Ignored;
    SetDisconnectMark(entity, Host.Engine.pfnEntOffsetOfPEntity(entity), userId);
    // The rest of a message begun towards the player must not land in the freed record, which
    // the next newcomer claims.
    StopCaptureFor(slot);
    FreePlayerRecord(slot);
    return HookResult::Handled;
}

}  // namespace

void Hook_ClientDisconnect(edict_t *pEntity) {
    RunHook<ForgetLeavingPlayer>(pEntity);
}
