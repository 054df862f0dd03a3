// The player table and its operations.
#include "tracking/player_table.h"

#include <cstring>

#include "host/host_services.h"

PlayerRecord PlayerTable[MaxPlayers];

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
