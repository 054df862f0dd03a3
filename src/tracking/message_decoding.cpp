// The message hooks: which messages are decoded, and what each argument does to the records.
#include "tracking/message_decoding.h"

#include <cstring>

#include "host/hook_convention.h"
#include "tracking/message_ids.h"
#include "tracking/player_table.h"

WeaponInfo WeaponTable[MaxWeapons];
MessageCaptureState MessageCapture;
WeaponInfo PendingWeaponInfo;
CurWeaponArguments PendingCurWeapon;
AmmoXArguments PendingAmmoX;

namespace {

bool IsIndex(int value, int size) { return value >= 0 && value < size; }

// How much of an ammo type the player carries; 0 for "no ammo" (-1) and anything out of range.
int ReserveOf(const PlayerRecord &record, int ammoType) {
    return IsIndex(ammoType, MaxAmmoTypes) ? record.AmmoReserve[ammoType] : 0;
}

void UpdateReserves(PlayerRecord &record, int weaponId) {
    if (!IsIndex(weaponId, MaxWeapons)) {
        record.PrimaryReserve = 0;
        record.SecondaryReserve = 0;
        return;
    }
    const WeaponInfo &weapon = WeaponTable[weaponId];
    record.PrimaryReserve = ReserveOf(record, weapon.PrimaryAmmoType);
    record.SecondaryReserve = ReserveOf(record, weapon.SecondaryAmmoType);
}

void StopCapture() { MessageCapture = {}; }

// Message ids not caught yet are 0, which no message that the engine sends carries.
bool IsTracked(int type) {
    return type != 0 && (type == MessageIds.CurWeaponId || type == MessageIds.AmmoXId ||
                         type == MessageIds.WeaponListId);
}

// A begin that needs to know the entity: kept out of line, so the begins that stop before it
// do not pay for its registers.
[[gnu::noinline]] HookResult BeginTowards(int type, edict_t *entity) {
    if (!entity) return HookResult::Ignored;
    const int offset = Host.Engine.pfnEntOffsetOfPEntity(entity);
    if (offset == 0) return HookResult::Ignored;
    int userId = Host.Engine.pfnGetPlayerUserId(entity);
    if (userId == -1) return HookResult::Ignored;
    if (HasDisconnectMark(entity, offset, userId) || !IsTracked(type)) {
        StopCapture();
        return HookResult::Ignored;
    }
    int slot = FindPlayerSlot(userId);
    if (slot == -1) slot = AllocatePlayerSlot(userId);
    if (slot == -1) {
        StopCapture();
        return HookResult::Ignored;
    }
    MessageCapture = {.Active = 1, .MessageType = type, .ArgumentIndex = 0, .PlayerSlot = slot};
    return HookResult::Handled;
}

// Idle and not tracked: every path of BeginTowards ends ignored and idle (idle is all zeros, as
// StopCapture leaves it), so the engine need not be asked about the entity. A capture in progress
// must still be stopped by a player's begin and kept by a begin without one.
HookResult BeginMessage(int, int type, const float *, edict_t *entity) {
    if (!MessageCapture.Active && !IsTracked(type)) return HookResult::Ignored;
    return BeginTowards(type, entity);
}

// CurWeapon: state, weapon id, clip.
void DecodeCurWeapon(PlayerRecord &record, unsigned index, int value) {
    switch (index) {
    case 0: PendingCurWeapon.State = value; break;
    case 1: PendingCurWeapon.WeaponId = value; break;
    case 2: {
        PendingCurWeapon.Clip = value;
        const int id = PendingCurWeapon.WeaponId;
        if (!IsIndex(id, MaxWeapons)) break;
        record.WeaponsSeen |= 1u << id;
        if (PendingCurWeapon.State != 1) break;
        record.CurrentWeaponId = id;
        record.Clip = PendingCurWeapon.Clip;
        UpdateReserves(record, id);
        break;
    }
    default: break;
    }
}

// AmmoX: ammo index, amount.
void DecodeAmmoX(PlayerRecord &record, unsigned index, int value) {
    switch (index) {
    case 0: PendingAmmoX.AmmoIndex = value; break;
    case 1:
        PendingAmmoX.Amount = value;
        if (IsIndex(PendingAmmoX.AmmoIndex, MaxAmmoTypes)) record.AmmoReserve[PendingAmmoX.AmmoIndex] = value;
        UpdateReserves(record, record.CurrentWeaponId);
        break;
    default: break;
    }
}

// WeaponList: the name (a string, see WriteString), then eight integers.
void DecodeWeaponList(unsigned index, int value) {
    WeaponInfo &weapon = PendingWeaponInfo;
    switch (index) {
    case 1: weapon.PrimaryAmmoType = value; break;
    case 2: weapon.PrimaryAmmoMax = value; break;
    case 3: weapon.SecondaryAmmoType = value; break;
    case 4: weapon.SecondaryAmmoMax = value; break;
    case 5: weapon.Slot = value; break;
    case 6: weapon.Position = value; break;
    case 7: weapon.Id = value; break;
    case 8:
        weapon.Flags = value;
        if (IsIndex(weapon.Id, MaxWeapons)) WeaponTable[weapon.Id] = weapon;
        break;
    default: break;  // an integer in the name's place is counted and dropped
    }
}

HookResult WriteInteger(int value) {
    if (!MessageCapture.Active) return HookResult::Ignored;
    PlayerRecord &record = PlayerTable[MessageCapture.PlayerSlot];
    const int type = MessageCapture.MessageType;
    const unsigned index = MessageCapture.ArgumentIndex;
    if (type == MessageIds.CurWeaponId) {
        DecodeCurWeapon(record, index, value);
    } else if (type == MessageIds.AmmoXId) {
        DecodeAmmoX(record, index, value);
    } else if (type == MessageIds.WeaponListId) {
        DecodeWeaponList(index, value);
    }
    ++MessageCapture.ArgumentIndex;
    return HookResult::Handled;
}

// Only the first argument of WeaponList is a string that counts.
HookResult WriteString(const char *text) {
    if (!MessageCapture.Active || MessageCapture.MessageType != MessageIds.WeaponListId ||
        MessageCapture.ArgumentIndex != 0) {
        return HookResult::Ignored;
    }
    char *name = PendingWeaponInfo.Name;
    std::size_t length = 0;
    if (text) {
        while (length < WeaponNameSize - 1 && text[length] != '\0') ++length;
        std::memcpy(name, text, length);
    }
    name[length] = '\0';
    MessageCapture.ArgumentIndex = 1;
    return HookResult::Handled;
}

HookResult EndMessage() {
    if (!MessageCapture.Active) return HookResult::Ignored;
    const int type = MessageCapture.MessageType;
    if (type == MessageIds.CurWeaponId || type == MessageIds.AmmoXId) {
        PlayerRecord &record = PlayerTable[MessageCapture.PlayerSlot];
        record.SnapshotWeaponId = record.CurrentWeaponId;
        record.SnapshotClip = record.Clip;
        record.SnapshotPrimaryReserve = record.PrimaryReserve;
        record.SnapshotSecondaryReserve = record.SecondaryReserve;
    }
    StopCapture();
    return HookResult::Handled;
}

}  // namespace

void StopCaptureFor(int slot) {
    if (MessageCapture.Active && MessageCapture.PlayerSlot == slot) StopCapture();
}

void Hook_MessageBegin(int msg_dest, int msg_type, const float *pOrigin, edict_t *ed) {
    RunHook<BeginMessage>(msg_dest, msg_type, pOrigin, ed);
}

void Hook_WriteInt(int iValue) { RunHook<WriteInteger>(iValue); }

void Hook_WriteString(const char *sz) { RunHook<WriteString>(sz); }

void Hook_MessageEnd() { RunHook<EndMessage>(); }
