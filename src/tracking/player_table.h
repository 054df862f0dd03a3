// The player table: one record of weapon state per player, keyed by the engine's user id.
#pragma once

#include <cstdint>

#include "host/engine_abi.h"

constexpr int MaxPlayers = 32;
constexpr int MaxAmmoTypes = 32;

struct PlayerRecord {
    std::int32_t UserId;         // the owner's user id; -1 = free
    std::uint32_t WeaponsSeen;   // bit n: a CurWeapon naming weapon id n was decoded
    std::int32_t CurrentWeaponId;
    std::int32_t Clip;           // as sent; -1 for weapons without a clip
    std::int32_t PrimaryReserve;  // AmmoReserve of the current weapon's primary ammo type
    std::int32_t SecondaryReserve;
    std::int32_t SnapshotWeaponId;  // copies of the four fields above, taken at a message's end
    std::int32_t SnapshotClip;
    std::int32_t SnapshotPrimaryReserve;
    std::int32_t SnapshotSecondaryReserve;
    std::int32_t AmmoReserve[MaxAmmoTypes];  // by ammo index, as AmmoX last reported
    float NextWarningTime;  // server time, seconds; no warning before it
};
static_assert(sizeof(PlayerRecord) == 43 * 4, "43 fields of 32 bits");

// Indexed by slot, 0 to 31. All zeros at load: no record is free until the first map starts.
extern PlayerRecord PlayerTable[MaxPlayers];

// The two bits of spawnflags with which a disconnected client's entity is marked. Only both
// together are the mark, and only for the client it was set for.
constexpr int DisconnectMark = 0x08000000 | 0x20000000;

// The user id each client entity's mark was set for, by entity number (1 to MaxPlayers); -1 where
// none was. The engine hands a freed slot's entity to the next fake client with the spawnflags
// the last occupant left, so the bits alone cannot tell the leaving client from the next one.
struct DisconnectMarkOwnerTable {
    std::int32_t UserId[MaxPlayers + 1];
};
extern DisconnectMarkOwnerTable DisconnectMarkOwners;

// The slot whose record belongs to the user id, or -1.
int FindPlayerSlot(int userId);
// Claims the first free record for the user id and returns its slot, or -1 when none is free.
// Callers search first: no two records may carry one id.
int AllocatePlayerSlot(int userId);
// Zeroes the record, stamps NextWarningTime with the server time and frees it.
void FreePlayerRecord(int slot);
// Frees every record, as at each map start.
void ResetPlayerTable();
// The number of the entity at the engine's pfnEntOffsetOfPEntity offset (entities are contiguous)
// when it is a client slot, 1 to MaxPlayers; -1 otherwise.
inline int ClientEntityNumber(int offset) {
    const int number = offset / static_cast<int>(sizeof(edict_t));
    return number >= 1 && number <= MaxPlayers ? number : -1;
}

// Whether the entity carries the mark set for the client that now holds it. `offset` is the
// engine's pfnEntOffsetOfPEntity for it and `userId` the engine's present user id for it.
inline bool HasDisconnectMark(const edict_t *entity, int offset, int userId) {
    if ((entity->v.spawnflags & DisconnectMark) != DisconnectMark) return false;
    const int number = ClientEntityNumber(offset);
    return number != -1 && DisconnectMarkOwners.UserId[number] == userId;
}
// Marks a leaving client's entity, for its user id.
void SetDisconnectMark(edict_t *entity, int offset, int userId);
