// Client slots as the engines hand them from one connection to the next (ReHLDS sv_main's
// SV_ConnectClient, SV_DropClient; pfnCreateFakeClient).

#include "sim/engine/sim_engine.h"

#include <algorithm>

edict_t *SimEngine::TakeClientSlot(const std::string &name) {
    for (int slot = 0; slot < maxPlayers_; ++slot) {
        Client &client = clients[slot];
        if (client.connected) continue;
        client = Client{.connected = true, .userId = nextUserId_++, .name = name};
        edict_t *player = Edict(slot + 1);
        player->free = 0;
        highestInUse_ = std::max(highestInUse_, slot + 1);
        return player;
    }
    return nullptr;
}

edict_t *SimEngine::ConnectClient(const std::string &name) { return TakeClientSlot(name); }

void SimEngine::SpawnClient(edict_t *player) {
    const int number = NumberOf(player);
    player->v = entvars_t{};
    player->v.colormap = number;
    player->v.netname = AllocString(clients[number - 1].name);
    // Every entity's variables point back at it; the engine links them again after clearing.
    player->v.pContainingEntity = player;
}

edict_t *SimEngine::CreateFakeClient(const std::string &name) {
    edict_t *player = TakeClientSlot(name);
    if (!player) return nullptr;
    ClientOf(player)->fake = true;
    player->v.netname = AllocString(name);
    player->v.pContainingEntity = player;
    player->v.flags = FL_FAKECLIENT | FL_CLIENT;
    return player;
}

void SimEngine::DropClient(edict_t *player) {
    Client *client = ClientOf(player);
    if (!client || !client->connected) return;
    client->connected = false;
    player->v.flags &= FL_DORMANT;
    player->v.takedamage = 0.0f;
    player->v.solid = 0;
}

SimEngine::Client *SimEngine::ClientOf(const edict_t *edict) {
    int number = NumberOf(edict);
    return number >= 1 && number <= maxPlayers_ ? &clients[number - 1] : nullptr;
}

int SimEngine::UserIdOf(const edict_t *edict) const {
    int number = NumberOf(edict);
    if (number < 1 || number > maxPlayers_) return -1;
    const Client &client = clients[number - 1];
    return client.connected ? client.userId : -1;
}
