// The simulated game library: Half-Life deathmatch as far as the plugin can see it. It registers
// its user messages, keeps each player's weapons and ammunition, and tells the clients about them
// with WeaponList, AmmoX and CurWeapon, all through Metamod so that the plugin's hooks see it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/engine_abi.h"
#include "sim/metamod/sim_metamod.h"

// A weapon as the game describes it in WeaponList.
struct WeaponSpec {
    const char *name;
    int primaryAmmo;  // ammo index; -1 = none
    int primaryMax;
    int secondaryAmmo;
    int secondaryMax;
    int slot;
    int position;
    int id;
    int flags;
    int clipSize;     // -1 = no clip
    int defaultAmmo;  // what picking the weapon up gives
};

namespace Weapons {
constexpr int Crowbar = 1;
constexpr int Glock = 2;
constexpr int Python = 3;
constexpr int Mp5 = 4;
constexpr int Crossbow = 6;
constexpr int Shotgun = 7;
constexpr int Rpg = 8;
constexpr int Gauss = 9;
constexpr int Egon = 10;
constexpr int Hornetgun = 11;
constexpr int HandGrenade = 12;
constexpr int Tripmine = 13;
constexpr int Satchel = 14;
constexpr int Snark = 15;
}  // namespace Weapons

namespace Ammo {
constexpr int NineMm = 1;
constexpr int TripMine = 10;
}  // namespace Ammo

// Every weapon of Half-Life deathmatch, by id.
const std::vector<WeaponSpec> &HalfLifeWeapons();
const WeaponSpec &WeaponById(int id);

class SimGame {
public:
    explicit SimGame(SimMetamod &metamod);
    ~SimGame();
    SimGame(const SimGame &) = delete;
    SimGame &operator=(const SimGame &) = delete;

    static SimGame &Current();

    SimMetamod &metamod;
    SimEngine &engine;

    // The game's own table, the one Metamod calls after the plugin's pre-hooks.
    DLL_FUNCTIONS functions{};

    // --- Where the game libraries that servers run differ for the plugin
    // Class names the game's spawn functions give entities. Adrenaline Gamer's capture-the-flag
    // mode renames other mods' team spawn points to its own two classes there.
    std::map<std::string, std::string> spawnRenames;
    // BugfixedHL clears FL_FAKECLIENT each time a player spawns, after the bot program set it.
    // Before that, as a client connects it asks the engine for his auth id, and as he is put in
    // the server for his info buffer, to check his model: both through Metamod, so plugins' engine
    // hooks see them, for a bot too, with the flag still set.
    bool bugfixedHl = false;
    void PlayAdrenalineGamerCtf();
    void PlayBugfixedHl() { bugfixedHl = true; }

    // The game's KeyValue: a key of the entity the engine is loading, kept for its spawn.
    void KeyValue(const std::string &key, const std::string &value);
    // The game's spawn function for a map entity, with the keys handed to KeyValue before it. The
    // world's spawn makes the game's own entities: the sound entity and four corpse-queue bodies.
    void SpawnEntity(edict_t *entity);
    // What the game does when the server activates (ServerActivate): each func_train moves to its
    // first path_corner.
    void Activate();

    // --- User messages, registered as the game does at every map's precache
    void RegisterMessages();
    int MessageId(const std::string &name) const;
    // Messages this game leaves out, to see the plugin without them.
    std::set<std::string> unregistered;

    // --- Players
    struct Player {
        bool inGame = false;
        bool weaponListSent = false;
        std::uint32_t weapons = 0;        // bit per weapon id
        std::array<int, 32> ammo{};       // by ammo index
        std::array<int, 32> ammoSent{};   // what the client was last told
        std::array<int, 32> clip{};       // by weapon id
        int active = 0;                   // weapon id; 0 = none
        int sentWeapon = -1, sentClip = -2;
        float nextAttack = 0.0f;
        int minesPlanted = 0;
    };
    std::array<Player, SimEngine::MaxClients> players;
    Player &PlayerOf(const edict_t *player);

    // The game's ClientConnect: what the game asks of the engine as a client connects.
    void ClientConnect(edict_t *player);
    // Starts a player's life in the game: spawned with the crowbar and the 9mm handgun.
    void PutInServer(edict_t *player);
    void GiveWeapon(edict_t *player, int weaponId);
    void GiveAmmo(edict_t *player, int ammoIndex, int amount);
    void SelectWeapon(edict_t *player, int weaponId);
    // The game's own post-think: with the tripmine drawn, mines left and the attack bit still set,
    // it plants a mine where its 128-unit view trace hits, 8 units off the surface, at most once
    // every 0.3 seconds. A player out of mines switches to the best weapon left.
    void PostThink(edict_t *player);

    struct PlantedMine {
        int player;  // entity number
        vec3_t position;
        float time;
        edict_t *entity;
    };
    std::vector<PlantedMine> planted;

    // What the game tells a client at the end of its frame: the weapon list once, then the ammo
    // that changed, then the current weapon if it changed.
    void UpdateClientData(edict_t *player);

    // --- The messages in the game's shapes, begun towards one player
    void SendWeaponList(edict_t *player, const WeaponSpec &weapon);
    void SendCurWeapon(edict_t *player, int state, int weaponId, int clip);
    void SendAmmoX(edict_t *player, int ammoIndex, int amount);

    // --- Raw message building through Metamod, for other shapes
    void Begin(int dest, int type, edict_t *player);
    void Byte(int value);
    void Char(int value);
    void Short(int value);
    void Long(int value);
    void Angle(float value);
    void Coord(float value);
    void String(const char *text);
    void Entity(int value);
    void End();

    // A new map: the mines of the last one are gone.
    void ForgetMines() { live_.clear(); }

private:
    std::vector<edict_t *> live_;  // mines in the world, oldest first
    std::map<std::string, std::string> keys_;  // of the entity being loaded
    void SpawnWorld();
    void ChooseBestWeapon(edict_t *player);
    void PlantTripmine(edict_t *player);
};
