// The player table and its operations.
#include "tracking/player_table.h"

#include <cstring>

#include "host/host_services.h"

PlayerRecord PlayerTable[MaxPlayers];

namespace {

constexpr DisconnectMarkOwnerTable NoMarkOwners() {
    DisconnectMarkOwnerTable table{};
    for (std::int32_t &userId : table.UserId) userId = -1;
    return table;
}

}  // namespace

// Never reset: user ids are not reused during a server run, so an old entry matches no one.
constinit DisconnectMarkOwnerTable DisconnectMarkOwners = NoMarkOwners();

int FindPlayerSlot(int userId) {
    for (int slot = 0; slot < MaxPlayers; ++slot) {
        if (PlayerTable[slot].UserId == userId) return slot;
    }
    return -1;
}

int AllocatePlayerSlot(int userId) {
    int slot = FindPlayerSlot(-1);
    if (slot >= 0) PlayerTable[slot].UserId = userId;
    return slot;
}

void FreePlayerRecord(int slot) {
    PlayerRecord &record = PlayerTable[slot];
    std::memset(&record, 0, sizeof record);
    record.NextWarningTime = Host.Globals->time;
    record.UserId = -1;
}

void ResetPlayerTable() {
    for (int slot = 0; slot < MaxPlayers; ++slot) FreePlayerRecord(slot);
}

void SetDisconnectMark(edict_t *entity, int offset, int userId) {
    entity->v.spawnflags |= DisconnectMark;
    const int number = ClientEntityNumber(offset);
    if (number != -1) DisconnectMarkOwners.UserId[number] = userId;
}
