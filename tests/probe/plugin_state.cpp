// The one export that the probe build adds.
#include "probe/plugin_state.h"

#include "host/platform.h"

// Hands out the addresses of the plugin's live state, not copies, through one static struct, so
// the returned pointer stays valid while the module is loaded.
ZEK_EXPORT const PluginState *ZekProbe_State() {
    static const PluginState state{
        .players = PlayerTable,
        .messageIds = &MessageIds,
        .capture = &MessageCapture,
        .weapons = WeaponTable,
        .pendingWeaponInfo = &PendingWeaponInfo,
        .pendingCurWeapon = &PendingCurWeapon,
        .pendingAmmoX = &PendingAmmoX,
        .markOwners = &DisconnectMarkOwners,
    };
    return &state;
}
