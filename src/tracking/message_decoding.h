// Decoding of the game's CurWeapon, AmmoX and WeaponList messages on their way to a player, and
// the weapon table that WeaponList fills.
#pragma once

#include <cstdint>

#include "host/engine_abi.h"

constexpr int MaxWeapons = 32;
constexpr int WeaponNameSize = 64;

// One weapon as WeaponList describes it.
struct WeaponInfo {
    char Name[WeaponNameSize];
    std::int32_t PrimaryAmmoType;  // ammo index; -1 = none
    std::int32_t PrimaryAmmoMax;
    std::int32_t SecondaryAmmoType;  // ammo index; -1 = none
    std::int32_t SecondaryAmmoMax;
    std::int32_t Slot;
    std::int32_t Position;
    std::int32_t Id;  // also the entry's index in WeaponTable
    std::int32_t Flags;
};

// By weapon id. Never cleared: an entry holds the last description received for its id.
extern WeaponInfo WeaponTable[MaxWeapons];

// The message being decoded; the engine builds one message at a time.
struct MessageCaptureState {
    std::int32_t Active;  // 1 while a tracked message is being decoded
    std::int32_t MessageType;
    std::uint32_t ArgumentIndex;  // arguments counted so far
    std::int32_t PlayerSlot;      // whose record the message updates
};

extern MessageCaptureState MessageCapture;
// Makes the capture idle if it decodes into the record in this slot.
void StopCaptureFor(int slot);

// Arguments collected until a message is complete enough to apply. Only the decoding reads or
// writes them; they are declared here, outside its file, so that the probe build (tests/probe) can
// show them to the tests.
struct CurWeaponArguments {
    std::int32_t State;
    std::int32_t WeaponId;
    std::int32_t Clip;
};
struct AmmoXArguments {
    std::int32_t AmmoIndex;
    std::int32_t Amount;
};

extern WeaponInfo PendingWeaponInfo;
extern CurWeaponArguments PendingCurWeapon;
extern AmmoXArguments PendingAmmoX;

// Engine pre-hooks. The four integer writers share Hook_WriteInt.
void Hook_MessageBegin(int msg_dest, int msg_type, const float *pOrigin, edict_t *ed);
void Hook_WriteInt(int iValue);
void Hook_WriteString(const char *sz);
void Hook_MessageEnd();
