// The simulated game library's weapons, players and messages.
#include "sim/game/sim_game.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "sim/game/map_entities.h"

namespace {

// Plays the game library's side of a server that runs behind Metamod. The constructor puts the
// Game_ functions into Metamod's table, and they forward to the one live SimGame, found through
// CurrentGame. Map loading gathers an entity's keys with KeyValue, hands them to SpawnEntity, and
// settles the trains in Activate once the entities exist. For players, the Give, Select and Choose
// methods change only the Player state; UpdateClientData later compares it with what was last sent
// and writes the differences as user messages. PostThink turns a held attack button into a planted
// tripmine.
SimGame *CurrentGame = nullptr;

constexpr int LimitInWorld = 8;  // ITEM_FLAG_LIMITINWORLD
constexpr int Exhaustible = 16;  // ITEM_FLAG_EXHAUSTIBLE

// Here -1 means none: no ammunition of that kind, or no clip. Weapons that share an ammo index
// have to agree on its maximum, as 9mmhandgun and 9mmAR do with 250 and gauss and egon with 100,
// because GiveAmmo keeps the last match it finds.
const std::vector<WeaponSpec> Catalog = {
    // name, primary ammo, max, secondary ammo, max, slot, position, id, flags, clip, default ammo
    {"weapon_crowbar", -1, -1, -1, -1, 0, 0, Weapons::Crowbar, 0, -1, 0},
    {"weapon_9mmhandgun", 1, 250, -1, -1, 1, 0, Weapons::Glock, 0, 17, 17},
    {"weapon_357", 2, 36, -1, -1, 1, 1, Weapons::Python, 0, 6, 6},
    {"weapon_9mmAR", 1, 250, 3, 10, 2, 0, Weapons::Mp5, 0, 50, 25},
    {"weapon_crossbow", 4, 50, -1, -1, 2, 2, Weapons::Crossbow, 0, 5, 5},
    {"weapon_shotgun", 5, 125, -1, -1, 2, 1, Weapons::Shotgun, 0, 8, 12},
    {"weapon_rpg", 6, 5, -1, -1, 3, 0, Weapons::Rpg, 0, 1, 1},
    {"weapon_gauss", 7, 100, -1, -1, 3, 1, Weapons::Gauss, 0, -1, 20},
    {"weapon_egon", 7, 100, -1, -1, 3, 2, Weapons::Egon, 0, -1, 20},
    {"weapon_hornetgun", 8, 8, -1, -1, 3, 3, Weapons::Hornetgun, 0, -1, 8},
    {"weapon_handgrenade", 9, 10, -1, -1, 4, 0, Weapons::HandGrenade, LimitInWorld | Exhaustible, -1, 5},
    {"weapon_tripmine", 10, 5, -1, -1, 4, 2, Weapons::Tripmine, LimitInWorld | Exhaustible, -1, 1},
    {"weapon_satchel", 11, 5, -1, -1, 4, 1, Weapons::Satchel, LimitInWorld | Exhaustible, -1, 1},
    {"weapon_snark", 12, 15, -1, -1, 4, 3, Weapons::Snark, LimitInWorld | Exhaustible, -1, 5},
};

// The order in which the game picks a weapon when the current one is used up.
constexpr int Preference[] = {Weapons::Egon,    Weapons::Gauss,     Weapons::Rpg,      Weapons::Mp5,
                              Weapons::Shotgun, Weapons::Crossbow,  Weapons::Python,   Weapons::Hornetgun,
                              Weapons::Glock,   Weapons::Satchel,   Weapons::Snark,    Weapons::HandGrenade,
                              Weapons::Tripmine, Weapons::Crowbar};

// --- The game's own functions, which Metamod calls after the plugin's pre-hooks

int Game_Spawn(edict_t *entity) {
    SimGame::Current().SpawnEntity(entity);
    return 0;
}

void Game_ServerActivate(edict_t *, int, int) { SimGame::Current().Activate(); }

qboolean Game_ClientConnect(edict_t *player, const char *, const char *, char[128]) {
    SimGame::Current().ClientConnect(player);
    return 1;
}

void Game_ClientPutInServer(edict_t *player) { SimGame::Current().PutInServer(player); }

// Overwrites the slot's whole state with a fresh Player, so the next client in it inherits no
// weapons, ammunition or record of messages sent.
void Game_ClientDisconnect(edict_t *player) { SimGame::Current().PlayerOf(player) = SimGame::Player{}; }

void Game_PlayerPostThink(edict_t *player) { SimGame::Current().PostThink(player); }

}  // namespace

const std::vector<WeaponSpec> &HalfLifeWeapons() { return Catalog; }

// Throws for an id the catalogue lacks, so callers use the returned reference without a test. The
// reference points into Catalog and stays valid.
const WeaponSpec &WeaponById(int id) {
    for (const WeaponSpec &weapon : Catalog) {
        if (weapon.id == id) return weapon;
    }
    throw std::invalid_argument("no weapon with id " + std::to_string(id));
}

// A second game throws before CurrentGame is touched, and since its destructor then does not run,
// the first game stays current. The table is filled before it is assigned to Metamod, because the
// assignment copies the pointers as they are at that moment.
SimGame::SimGame(SimMetamod &metamod_) : metamod(metamod_), engine(metamod_.engine) {
    if (CurrentGame) throw std::logic_error("one simulated game at a time");
    CurrentGame = this;
    functions.pfnSpawn = Game_Spawn;
    functions.pfnServerActivate = Game_ServerActivate;
    functions.pfnClientConnect = Game_ClientConnect;
    functions.pfnClientPutInServer = Game_ClientPutInServer;
    functions.pfnClientDisconnect = Game_ClientDisconnect;
    functions.pfnPlayerPostThink = Game_PlayerPostThink;
    metamod.gameTable = functions;
}

// Metamod's table still holds the Game_ functions after this; one called before another SimGame is
// made ends in Current's abort.
SimGame::~SimGame() { CurrentGame = nullptr; }

SimGame &SimGame::Current() {
    if (!CurrentGame) {
        std::fputs("a game function was called without a simulated game\n", stderr);
        std::abort();
    }
    return *CurrentGame;
}

// Has to run before the map's entities spawn, since SpawnEntity looks up the renames once for each
// entity. It replaces the whole rename map rather than adding to it.
void SimGame::PlayAdrenalineGamerCtf() {
    spawnRenames = {{"ctfs1", "info_player_team1"}, {"ctfs2", "info_player_team2"}};
}

// Keys pile up until the next SpawnEntity takes them, so an entity's keys must come just before
// its own spawn. A repeated key keeps its last value.
void SimGame::KeyValue(const std::string &key, const std::string &value) { keys_[key] = value; }

void SimGame::SpawnEntity(edict_t *entity) {
    // The keys are taken before any early return, so those of a null, world or point entity cannot
    // reach the next one. A moved-from map has no guaranteed content, hence the clear.
    const EntityKeys keys = std::move(keys_);
    keys_.clear();
    if (!entity) return;
    if (entity == engine.Edict(0)) return SpawnWorld();
    // The rename comes first so that everything after it, SpawnBrushEntity included, sees the new
    // class name.
    const auto renamed = spawnRenames.find(engine.String(entity->v.classname));
    if (renamed != spawnRenames.end()) entity->v.classname = engine.AllocString(renamed->second);
    if (engine.BrushModelOf(entity) < 0) return;
    const PlatformTrigger trigger = SpawnBrushEntity(entity->v, engine.String(entity->v.classname), keys);
    if (!trigger.made) return;
    // Tested before the trigger is created, as a platform that makes one needs a second edict
    // besides its own.
    if (engine.FreeEntities() == 0) return engine.Fatal(SimEngine::NoFreeEdicts);
    // CPlatTrigger, made by the game without a class name.
    edict_t *made = engine.CreateEntity("", trigger.origin);
    // The bounds are relative to the trigger's origin, which PlacePlatform took before lowering
    // the platform. With origin z 0, height 100 and no targetname, the platform drops to -100
    // while its trigger's origin stays at 0.
    made->v.solid = SolidTrigger;
    made->v.mins = trigger.mins;
    made->v.maxs = trigger.maxs;
}

void SimGame::SpawnWorld() {
    // The world's precache makes the sound entity (without a class name) and the corpse queue:
    // four bodies, each owning the next, the last the first.
    engine.CreateEntity("", {});
    edict_t *bodies[4];
    for (edict_t *&body : bodies) body = engine.CreateEntity("bodyque", {});
    // A second loop is needed because a body's owner must already exist: body 0 points to body 1,
    // and body 3 wraps round to (3 + 1) % 4 = 0.
    for (int i = 0; i < 4; ++i) bodies[i]->v.owner = bodies[(i + 1) % 4];
}

// Runs after the whole map has spawned, since a train's corner may have a higher entity number
// than the train. It is meant to run once per map: ActivateTrain replaces the train's target with
// the corner's own, so a second run would carry the train on to the next corner.
void SimGame::Activate() {
    // A func_train goes to the first entity its target names (hlsdk's would stop on none).
    const int end = engine.EntitiesInUse();
    for (int number = 1; number < end; ++number) {
        edict_t *train = engine.Edict(number);
        if (train->free || engine.BrushModelOf(train) < 0 || std::strcmp(engine.String(train->v.classname), "func_train") != 0 ||
            train->v.target == 0) {
            continue;
        }
        const char *target = engine.String(train->v.target);
        // The lowest-numbered entity with the name wins, whatever its class. The train's middle
        // goes to that origin: with bounds x 0 to 64 and a corner at x 100, its origin becomes 100
        // - 32 = 68. With no match the train stays where it spawned.
        for (int other = 1; other < end; ++other) {
            const edict_t *corner = engine.Edict(other);
            if (corner->free || corner->v.targetname == 0 || std::strcmp(engine.String(corner->v.targetname), target) != 0) continue;
            ActivateTrain(train->v, corner->v);
            break;
        }
    }
}

void SimGame::RegisterMessages() {
    // Half-Life's user messages, in the game's order, with their sizes (-1 = variable).
    static const std::pair<const char *, int> messages[] = {
        {"SelAmmo", 8 * 2},  {"CurWeapon", 3},    {"Geiger", 1},      {"Flashlight", 2},   {"FlashBat", 1},
        {"Health", 1},       {"Damage", 12},      {"Battery", 2},     {"Train", 1},        {"HudText", -1},
        {"SayText", -1},     {"TextMsg", -1},     {"WeaponList", -1}, {"ResetHUD", 1},     {"InitHUD", 0},
        {"GameTitle", 1},    {"DeathMsg", -1},    {"ScoreInfo", 9},   {"TeamInfo", -1},    {"TeamScore", -1},
        {"GameMode", 1},     {"MOTD", -1},        {"ServerName", -1}, {"AmmoPickup", 2},   {"WeapPickup", 1},
        {"ItemPickup", -1},  {"HideWeapon", 1},   {"SetFOV", 1},      {"ShowMenu", -1},    {"ScreenShake", 6},
        {"ScreenFade", 10},  {"AmmoX", 2},        {"TeamNames", -1},  {"StatusText", -1},  {"StatusValue", 3},
    };
    for (const auto &[name, size] : messages) {
        // A name in unregistered is skipped, and MessageId then gives 0 for it unless something
        // else has registered it. The returned id is not kept, as MessageId finds it in the
        // engine's list.
        if (unregistered.count(name) == 0) metamod.CallEngine(&enginefuncs_t::pfnRegUserMsg, name, size);
    }
}

int SimGame::MessageId(const std::string &name) const {
    for (const UserMessage &message : engine.userMessages) {
        if (message.name == name) return message.id;
    }
    return 0;
}

// Client entities count from 1 and the array from 0, so entity 1 uses players[0]. The world,
// entity 0, and numbers above MaxClients throw.
SimGame::Player &SimGame::PlayerOf(const edict_t *player) {
    int number = engine.NumberOf(player);
    if (number < 1 || number > SimEngine::MaxClients) throw std::invalid_argument("not a client entity");
    return players[number - 1];
}

void SimGame::ClientConnect(edict_t *player) {
    // The returned id is dropped; only the call itself matters here.
    if (bugfixedHl) metamod.CallEngine(&enginefuncs_t::pfnGetPlayerAuthId, player);
}

void SimGame::PutInServer(edict_t *player) {
    if (bugfixedHl) {
        char *info = metamod.CallEngine(&enginefuncs_t::pfnGetInfoKeyBuffer, player);
        if (info) metamod.CallEngine(&enginefuncs_t::pfnInfoKeyValue, info, "model");
    }
    // The reset comes before the gifts below, which work on this same slot through PlayerOf. It
    // also clears the record of what was sent, so the next UpdateClientData sends the weapon list
    // again.
    Player &state = PlayerOf(player);
    state = Player{};
    state.inGame = true;
    // What the game's player spawn sets; spawnflags, origin, buttons and the rest are left as
    // they are. A bot's FL_FAKECLIENT stays, except in BugfixedHL.
    player->v.classname = engine.AllocString("player");
    if (bugfixedHl) player->v.flags &= ~FL_FAKECLIENT;
    player->v.flags |= FL_CLIENT;
    player->v.health = 100.0f;
    player->v.deadflag = DEAD_NO;
    // These match StandingView and StandingHalfHeight in player_movement.h: the box is 72 units
    // high with the origin at its middle, and the eyes are 28 above that.
    player->v.view_ofs = {0.0f, 0.0f, 28.0f};
    player->v.mins = {-16.0f, -16.0f, -36.0f};
    player->v.maxs = {16.0f, 16.0f, 36.0f};
    player->v.solid = 3;  // SOLID_SLIDEBOX
    GiveWeapon(player, Weapons::Crowbar);
    // A first pick-up fills only the clip, here 17 rounds, so the 51 rounds below are the whole
    // reserve. SelectWeapon has to follow, since it ignores a weapon the player does not own.
    GiveWeapon(player, Weapons::Glock);
    GiveAmmo(player, Ammo::NineMm, 51);
    SelectWeapon(player, Weapons::Glock);
}

void SimGame::GiveWeapon(edict_t *player, int weaponId) {
    Player &state = PlayerOf(player);
    const WeaponSpec &weapon = WeaponById(weaponId);
    // Read before the bit is set below, or a first pick-up would pass for a repeated one. A first
    // shotgun gives a clip of 8 and no reserve; a second adds its 12 shells to the reserve and
    // leaves the clip alone.
    const bool had = state.weapons & (1u << weaponId);
    state.weapons |= 1u << weaponId;
    if (!had) state.clip[weaponId] = weapon.clipSize >= 0 ? weapon.clipSize : -1;
    // Weapons without a clip carry their ammunition in the reserve, as do repeated pick-ups.
    if (weapon.primaryAmmo >= 0 && (had || weapon.clipSize < 0)) GiveAmmo(player, weapon.primaryAmmo, weapon.defaultAmmo);
}

void SimGame::GiveAmmo(edict_t *player, int ammoIndex, int amount) {
    Player &state = PlayerOf(player);
    // An index that no weapon uses keeps a maximum of 0, so nothing can be stored under it.
    int maximum = 0;
    for (const WeaponSpec &weapon : Catalog) {
        if (weapon.primaryAmmo == ammoIndex) maximum = weapon.primaryMax;
        if (weapon.secondaryAmmo == ammoIndex) maximum = weapon.secondaryMax;
    }
    // Anything over the maximum is lost: 240 rounds of ammo 1 plus 25 become 250.
    state.ammo[ammoIndex] = std::min(state.ammo[ammoIndex] + amount, maximum);
}

void SimGame::SelectWeapon(edict_t *player, int weaponId) {
    Player &state = PlayerOf(player);
    if (state.weapons & (1u << weaponId)) state.active = weaponId;
}

// Takes the first owned weapon in Preference that has something to fire. The crowbar stands last
// and needs no ammunition, so a player who owns it ends up with it at worst; with nothing usable,
// active stays 0, which means no weapon.
void SimGame::ChooseBestWeapon(edict_t *player) {
    Player &state = PlayerOf(player);
    state.active = 0;
    for (int id : Preference) {
        const WeaponSpec &weapon = WeaponById(id);
        // The test for no ammunition must come first, as it keeps -1 from being used as an index
        // into ammo. A weapon without a clip has clip -1 and so depends on its reserve alone.
        const bool loaded = weapon.primaryAmmo < 0 || state.clip[id] > 0 || state.ammo[weapon.primaryAmmo] > 0;
        if ((state.weapons & (1u << id)) && loaded) {
            state.active = id;
            return;
        }
    }
}

// Sends only what changed since the last call, so repeated calls with the same state write
// nothing. The weapon list goes out once, ahead of the ammunition and weapon messages that refer
// to its indexes and ids.
void SimGame::UpdateClientData(edict_t *player) {
    Player &state = PlayerOf(player);
    if (!state.inGame) return;
    if (!state.weaponListSent) {
        for (const WeaponSpec &weapon : Catalog) SendWeaponList(player, weapon);
        state.weaponListSent = true;
    }
    for (int index = 0; index < 32; ++index) {
        if (state.ammo[index] == state.ammoSent[index]) continue;
        // The client's byte holds 0 to 254.
        SendAmmoX(player, index, std::max(0, std::min(state.ammo[index], 254)));
        // Keeps the real count, not the clamped one: 300 goes out as 254 and, stored as 300, is
        // not sent again until it changes.
        state.ammoSent[index] = state.ammo[index];
    }
    // With no active weapon the clip counts as 0, and clip[0] is not read. A change of reserve
    // alone sends AmmoX but no CurWeapon.
    const int clip = state.active ? state.clip[state.active] : 0;
    if (state.active != state.sentWeapon || clip != state.sentClip) {
        SendCurWeapon(player, 1, state.active, clip);
        state.sentWeapon = state.active;
        state.sentClip = clip;
    }
}

// The client reads these fields by position, so their order and types must stay as they are. A -1
// for no ammunition is passed to Byte unchanged.
void SimGame::SendWeaponList(edict_t *player, const WeaponSpec &weapon) {
    Begin(MSG_ONE, MessageId("WeaponList"), player);
    String(weapon.name);
    Byte(weapon.primaryAmmo);
    Byte(weapon.primaryMax);
    Byte(weapon.secondaryAmmo);
    Byte(weapon.secondaryMax);
    Byte(weapon.slot);
    Byte(weapon.position);
    Byte(weapon.id);
    Byte(weapon.flags);
    End();
}

void SimGame::SendCurWeapon(edict_t *player, int state, int weaponId, int clip) {
    Begin(MSG_ONE, MessageId("CurWeapon"), player);
    Byte(state);
    Byte(weaponId);
    Byte(clip);
    End();
}

void SimGame::SendAmmoX(edict_t *player, int ammoIndex, int amount) {
    Begin(MSG_ONE, MessageId("AmmoX"), player);
    Byte(ammoIndex);
    Byte(amount);
    End();
}

// Opens a message that the writers below fill and End closes; one message must be ended before
// another begins. The origin is null because the messages sent here go to one player, not to those
// near a place.
void SimGame::Begin(int dest, int type, edict_t *player) {
    metamod.CallEngine(&enginefuncs_t::pfnMessageBegin, dest, type, static_cast<const float *>(nullptr), player);
}
void SimGame::Byte(int value) { metamod.CallEngine(&enginefuncs_t::pfnWriteByte, value); }
void SimGame::Char(int value) { metamod.CallEngine(&enginefuncs_t::pfnWriteChar, value); }
void SimGame::Short(int value) { metamod.CallEngine(&enginefuncs_t::pfnWriteShort, value); }
void SimGame::Long(int value) { metamod.CallEngine(&enginefuncs_t::pfnWriteLong, value); }
void SimGame::Angle(float value) { metamod.CallEngine(&enginefuncs_t::pfnWriteAngle, value); }
void SimGame::Coord(float value) { metamod.CallEngine(&enginefuncs_t::pfnWriteCoord, value); }
void SimGame::String(const char *text) { metamod.CallEngine(&enginefuncs_t::pfnWriteString, text); }
void SimGame::Entity(int value) { metamod.CallEngine(&enginefuncs_t::pfnWriteEntity, value); }
void SimGame::End() { metamod.CallEngine(&enginefuncs_t::pfnMessageEnd); }

void SimGame::PostThink(edict_t *player) {
    Player &state = PlayerOf(player);
    if (!state.inGame || player->v.deadflag != DEAD_NO || !(player->v.button & IN_ATTACK)) return;
    if (state.active != Weapons::Tripmine || state.ammo[Ammo::TripMine] <= 0) return;
    // PlantTripmine sets nextAttack even when no mine sticks, so a held button tries again every
    // 0.3 seconds: after a try at 10.0, the next comes at 10.3 or later.
    if (engine.globals.time < state.nextAttack) return;
    PlantTripmine(player);
}

// Expects PostThink's checks to have passed, above all that at least one mine is left, since the
// count is lowered here without a test.
void SimGame::PlantTripmine(edict_t *player) {
    Player &state = PlayerOf(player);
    const entvars_t &v = player->v;
    const vec3_t angles{v.v_angle.x + v.punchangle.x, v.v_angle.y + v.punchangle.y, v.v_angle.z + v.punchangle.z};
    // The engine leaves its result in the shared globals. The forward reference below reads them
    // directly, so the end point must be worked out before anything else calls MakeVectors.
    metamod.CallEngine(&enginefuncs_t::pfnMakeVectors, &angles.x);
    const vec3_t &forward = engine.globals.v_forward;
    const vec3_t eye{v.origin.x + v.view_ofs.x, v.origin.y + v.view_ofs.y, v.origin.z + v.view_ofs.z};
    const vec3_t end{eye.x + forward.x * 128.0f, eye.y + forward.y * 128.0f, eye.z + forward.z * 128.0f};
    TraceResult trace{};
    // The 0 lets the trace hit monsters and players as well as the world, and passing the player
    // keeps it from stopping at his own box.
    metamod.CallEngine(&enginefuncs_t::pfnTraceLine, &eye.x, &end.x, 0, player, &trace);
    state.nextAttack = engine.globals.time + 0.3f;
    // A mine does not stick to a conveyor.
    if (!(trace.flFraction < 1.0f) || !trace.pHit || (trace.pHit->v.flags & FL_CONVEYOR)) return;

    // Old mines go off in time; the world keeps at most this many.
    constexpr std::size_t MinesInWorld = 64;
    // New mines are appended, so the front is the oldest, whoever planted it. Removing it first
    // keeps the list at 64 at most; its record in planted stays.
    if (live_.size() >= MinesInWorld) {
        engine.RemoveEntity(live_.front());
        live_.erase(live_.begin());
    }
    const vec3_t &at = trace.vecEndPos;
    const vec3_t &normal = trace.vecPlaneNormal;
    // The mine sits 8 units out from the surface along its normal: on a wall at x 100 facing -x,
    // its origin is at x 92.
    const vec3_t position{at.x + normal.x * 8.0f, at.y + normal.y * 8.0f, at.z + normal.z * 8.0f};
    edict_t *mine = engine.CreateEntity("monster_tripmine", position);
    mine->v.owner = player;
    live_.push_back(mine);
    planted.push_back({engine.NumberOf(player), position, engine.globals.time, mine});
    ++state.minesPlanted;
    // With the last mine gone the weapon goes too, so SelectWeapon can no longer pick it. The new
    // choice reaches the client with the next UpdateClientData.
    if (--state.ammo[Ammo::TripMine] == 0) {
        state.weapons &= ~(1u << Weapons::Tripmine);
        ChooseBestWeapon(player);
    }
}
