// Bots known from their entry: the user id of each client that entered the game flagged as a
// fake client, kept by entity number.
#pragma once

#include <cstdint>

#include "host/engine_abi.h"
#include "tracking/player_table.h"

// The engines flag a client they create as a fake one (FL_FAKECLIENT) before the game's spawn code
// runs, and BugfixedHL's spawn clears the flag again; on Xash3D FWGS under Metamod-P the auth id
// cannot tell either, since Metamod-P drops pfnGetPlayerAuthId there. So the flag is read where
// the game looks at a new player before spawning him, and remembered for his user id. -1 where no
// fake client entered; an entry names one client only, as user ids are never reused in a run.
struct FakeClientEntryTable {
    std::int32_t UserId[MaxPlayers + 1];
};
extern FakeClientEntryTable FakeClientEntries;

// pfnGetInfoKeyBuffer, before the engine, called by the game. A bot program makes its bot with the
// engine's pfnCreateFakeClient and calls the game's ClientConnect and ClientPutInServer straight,
// past every plugin's hooks; but the game's own engine calls go through Metamod, and BugfixedHL's
// ClientPutInServer asks for the player's info buffer (to check his model) before it spawns him.
// Notes a flagged client's user id; forgets the entry once another client holds the slot.
char *Hook_GetInfoKeyBuffer(edict_t *e);

// Whether the client with this user id, at the engine's pfnEntOffsetOfPEntity offset, entered as
// a fake client.
inline bool EnteredAsFakeClient(int offset, int userId) {
    const int number = ClientEntityNumber(offset);
    return number != -1 && FakeClientEntries.UserId[number] == userId;
}
