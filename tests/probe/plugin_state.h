// What the probe build of the plugin shows the tests: where its state lives. The shipped
// module is the same code without this export.
#pragma once

#include "tracking/message_decoding.h"
#include "tracking/message_ids.h"
#include "tracking/player_table.h"

struct PluginState {
    PlayerRecord *players;
    MessageIdSet *messageIds;
    MessageCaptureState *capture;
    WeaponInfo *weapons;
    WeaponInfo *pendingWeaponInfo;
    CurWeaponArguments *pendingCurWeapon;
    AmmoXArguments *pendingAmmoX;
    DisconnectMarkOwnerTable *markOwners;
};

using ProbePluginStateFn = const PluginState *(*)();
constexpr const char *ProbePluginStateName = "ZekProbe_State";
