// The one export that the inspection build adds.
#include "inspect/plugin_state.h"

#include "host/platform.h"

// Fills one table of addresses on the first call, so later changes to the message state show
// through it without another call.
ZEK_EXPORT const PluginState *ZekInspect_State() {
    static const PluginState state{
        .players = PlayerTable,
        .messageIds = &MessageIds,
        .capture = &MessageCapture,
        .weapons = WeaponTable,
        .pendingWeaponInfo = &PendingWeaponInfo,
        .pendingCurWeapon = &PendingCurWeapon,
        .pendingAmmoX = &PendingAmmoX,
    };
    // Static storage keeps this pointer valid after the return.
    return &state;
}
