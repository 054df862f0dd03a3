// The player table, message id capture and the decoding of CurWeapon, AmmoX and WeaponList, as
// the game's messages pass through the loaded plugin. The records are read through the
// probe build.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "host_checks.h"
#include "probe/probe_access.h"
#include "sim/server/sim_server.h"

bool operator==(const PlayerRecord &a, const PlayerRecord &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void PrintTo(const PlayerRecord &r, std::ostream *out) {
    *out << "{UserId " << r.UserId << ", WeaponsSeen 0x" << std::hex << r.WeaponsSeen << std::dec << ", Current "
         << r.CurrentWeaponId << ", Clip " << r.Clip << ", Reserves " << r.PrimaryReserve << "/" << r.SecondaryReserve
         << ", Snapshot " << r.SnapshotWeaponId << "/" << r.SnapshotClip << "/" << r.SnapshotPrimaryReserve << "/"
         << r.SnapshotSecondaryReserve << ", AmmoReserve";
    for (int i = 0; i < MaxAmmoTypes; ++i) {
        if (r.AmmoReserve[i]) *out << " [" << i << "]=" << r.AmmoReserve[i];
    }
    *out << ", NextWarningTime " << r.NextWarningTime << "}";
}

namespace {

class TrackingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.Start()) << server.failure();
        state = FindPluginState(server.plugin);
        ASSERT_NE(state, nullptr);
        server.StartMap();
    }

    void TearDown() override { ExpectNoHostFaults(server); }

    int SlotOf(const edict_t *player) const {
        const int userId = server.engine.UserIdOf(player);
        for (int slot = 0; slot < MaxPlayers; ++slot) {
            if (state->players[slot].UserId == userId) return slot;
        }
        return -1;
    }

    // The player's record; a test fails at once if there is none.
    PlayerRecord &RecordOf(const edict_t *player) {
        const int slot = SlotOf(player);
        EXPECT_NE(slot, -1) << "no record for user id " << server.engine.UserIdOf(player);
        return state->players[slot < 0 ? 0 : slot];
    }

    // A player in the game whose record exists, with the weapon list decoded.
    edict_t *Joined(const std::string &name = "player") {
        edict_t *player = server.Connect(name);
        server.Frame();
        return player;
    }

    int Id(const char *message) const { return server.game.MessageId(message); }

    // Tests of odd message shapes make the engine object to a fixed-size message of another
    // size; only the plugin's side of such a message is under test.
    void ForgiveWrongSizes() {
        auto &errors = server.engine.fatalErrors;
        std::erase_if(errors, [](const std::string &error) { return error.rfind("user message ", 0) == 0; });
    }

    SimServer server{ProbePluginPath()};
    SimGame &game = server.game;
    const PluginState *state = nullptr;
};

TEST_F(TrackingTest, CatchesTheIdsOfTheFourMessages) {
    const MessageIdSet &ids = *state->messageIds;
    EXPECT_EQ(ids.CurWeaponId, Id("CurWeapon"));
    EXPECT_EQ(ids.AmmoXId, Id("AmmoX"));
    EXPECT_EQ(ids.WeaponListId, Id("WeaponList"));
    EXPECT_EQ(ids.TextMsgId, Id("TextMsg"));
    EXPECT_GE(ids.CurWeaponId, 64);

    // The next map registers the same names again and the engine answers with the same ids.
    const MessageIdSet before = ids;
    server.StartMap();
    EXPECT_EQ(std::memcmp(&ids, &before, sizeof before), 0);
}

TEST_F(TrackingTest, MessageIdsMatchWholeNamesOnly) {
    const MessageIdSet before = *state->messageIds;
    for (const char *name : {"curweapon", "CurWeapon2", "CurWeapo", "AmmoX ", "TextMsgs", ""}) {
        SCOPED_TRACE(std::string("name \"") + name + "\"");
        server.metamod.CallEngine(&enginefuncs_t::pfnRegUserMsg, name, -1);
        EXPECT_EQ(server.metamod.LastResult(), MRES_IGNORED);
        EXPECT_EQ(std::memcmp(state->messageIds, &before, sizeof before), 0);
    }
}

TEST_F(TrackingTest, RegistrationHookReturnsZeroAndReadsTheEnginesAnswer) {
    int answer = 99;
    server.metamod.globals.orig_ret = &answer;
    EXPECT_EQ(server.metamod.enginePost.known.pfnRegUserMsg("AmmoX", 2), 0);
    EXPECT_EQ(state->messageIds->AmmoXId, 99);
    EXPECT_EQ(server.metamod.enginePost.known.pfnRegUserMsg("Other", 2), 0);
    // A later registration of the same name overwrites the id.
    answer = 120;
    EXPECT_EQ(server.metamod.enginePost.known.pfnRegUserMsg("TextMsg", -1), 0);
    answer = 121;
    EXPECT_EQ(server.metamod.enginePost.known.pfnRegUserMsg("TextMsg", -1), 0);
    EXPECT_EQ(state->messageIds->TextMsgId, 121);
    server.engine.globals.deathmatch = 0.0f;
    answer = 100;
    EXPECT_EQ(server.metamod.enginePost.known.pfnRegUserMsg("AmmoX", 2), 0);
    EXPECT_EQ(server.metamod.globals.mres, MRES_IGNORED);
    EXPECT_EQ(state->messageIds->AmmoXId, 99);
}

// Join, weapon list, tripmines picked up and drawn, used up, disconnect, and the freed record
// taken by the next player.
TEST_F(TrackingTest, APlayersWholeLife) {
    edict_t *player = server.Connect("alice");
    EXPECT_EQ(SlotOf(player), -1);  // no record before the first tracked message

    // First frame: the weapon list, the 9mm ammunition, the handgun drawn.
    server.Frame();
    const int userId = server.engine.UserIdOf(player);
    ASSERT_EQ(SlotOf(player), 0);
    PlayerRecord expected{};
    expected.UserId = userId;
    expected.WeaponsSeen = 1u << Weapons::Glock;
    expected.CurrentWeaponId = Weapons::Glock;
    expected.Clip = 17;
    expected.PrimaryReserve = 51;
    expected.SecondaryReserve = 0;
    expected.AmmoReserve[Ammo::NineMm] = 51;
    expected.SnapshotWeaponId = Weapons::Glock;
    expected.SnapshotClip = 17;
    expected.SnapshotPrimaryReserve = 51;
    expected.NextWarningTime = 1.0f;  // stamped when the map started
    EXPECT_EQ(RecordOf(player), expected);
    for (const WeaponSpec &weapon : HalfLifeWeapons()) {
        SCOPED_TRACE(weapon.name);
        const WeaponInfo &entry = state->weapons[weapon.id];
        EXPECT_STREQ(entry.Name, weapon.name);
        EXPECT_EQ(entry.PrimaryAmmoType, weapon.primaryAmmo);
        EXPECT_EQ(entry.PrimaryAmmoMax, weapon.primaryMax);
        EXPECT_EQ(entry.SecondaryAmmoType, weapon.secondaryAmmo);
        EXPECT_EQ(entry.SecondaryAmmoMax, weapon.secondaryMax);
        EXPECT_EQ(entry.Slot, weapon.slot);
        EXPECT_EQ(entry.Position, weapon.position);
        EXPECT_EQ(entry.Id, weapon.id);
        EXPECT_EQ(entry.Flags, weapon.flags);
    }

    // Two tripmines picked up: only the reserve of their ammunition changes.
    game.GiveWeapon(player, Weapons::Tripmine);
    game.GiveWeapon(player, Weapons::Tripmine);
    server.Frame();
    expected.AmmoReserve[Ammo::TripMine] = 2;
    EXPECT_EQ(RecordOf(player), expected);

    // Drawn: the current weapon is the tripmine, its reserve the mines carried.
    game.SelectWeapon(player, Weapons::Tripmine);
    server.Frame();
    expected.WeaponsSeen |= 1u << Weapons::Tripmine;
    expected.CurrentWeaponId = Weapons::Tripmine;
    expected.Clip = -1;
    expected.PrimaryReserve = 2;
    expected.SnapshotWeaponId = Weapons::Tripmine;
    expected.SnapshotClip = -1;
    expected.SnapshotPrimaryReserve = 2;
    EXPECT_EQ(RecordOf(player), expected);

    // Both mines used: the reserve falls to 0 with the AmmoX, then the game draws the handgun.
    game.PlayerOf(player).ammo[Ammo::TripMine] = 1;
    server.Frame();
    expected.AmmoReserve[Ammo::TripMine] = 1;
    expected.PrimaryReserve = 1;
    expected.SnapshotPrimaryReserve = 1;
    EXPECT_EQ(RecordOf(player), expected);
    game.PlayerOf(player).ammo[Ammo::TripMine] = 0;
    game.PlayerOf(player).weapons &= ~(1u << Weapons::Tripmine);
    game.SelectWeapon(player, Weapons::Glock);
    server.Frame();
    expected.AmmoReserve[Ammo::TripMine] = 0;
    expected.CurrentWeaponId = Weapons::Glock;
    expected.Clip = 17;
    expected.PrimaryReserve = 51;
    expected.SnapshotWeaponId = Weapons::Glock;
    expected.SnapshotClip = 17;
    expected.SnapshotPrimaryReserve = 51;
    EXPECT_EQ(RecordOf(player), expected);

    // Disconnect: the record is free, zero but for the time it was freed, and the entity marked.
    server.engine.globals.time = 42.5f;
    server.Disconnect(player);
    EXPECT_EQ(server.metamod.LastResult(), MRES_HANDLED);
    PlayerRecord freed{};
    freed.UserId = -1;
    freed.NextWarningTime = 42.5f;
    EXPECT_EQ(state->players[0], freed);
    EXPECT_EQ(player->v.spawnflags & DisconnectMark, DisconnectMark);

    // The next player takes the same slot and starts from zeros, keeping the stamped time.
    edict_t *next = server.Connect("bob");
    ASSERT_EQ(next, player);  // the same entity, cleared by the engine
    server.engine.globals.time = 43.0f;
    game.SendAmmoX(next, 5, 9);
    ASSERT_EQ(SlotOf(next), 0);
    PlayerRecord fresh = freed;
    fresh.UserId = server.engine.UserIdOf(next);
    fresh.AmmoReserve[5] = 9;
    fresh.PrimaryReserve = 0;  // current weapon id 0: no WeaponList entry for it
    EXPECT_EQ(RecordOf(next), fresh);
    EXPECT_NE(fresh.UserId, userId);
}

TEST_F(TrackingTest, ClaimTakesTheFirstFreeRecord) {
    edict_t *players[5];
    for (int i = 0; i < 5; ++i) players[i] = Joined("p" + std::to_string(i));
    for (int i = 0; i < 5; ++i) ASSERT_EQ(SlotOf(players[i]), i);
    server.Disconnect(players[2]);
    edict_t *late = server.Connect("late");
    game.SendCurWeapon(late, 1, Weapons::Crowbar, -1);
    EXPECT_EQ(SlotOf(late), 2);
}

TEST_F(TrackingTest, FullTableDecodesNothingForANewPlayer) {
    for (int slot = 0; slot < MaxPlayers; ++slot) state->players[slot].UserId = 1000 + slot;
    const PlayerRecord before = state->players[5];
    edict_t *player = server.Connect("outsider");
    const std::size_t begin = server.metamod.reports.size();
    game.SendCurWeapon(player, 1, Weapons::Tripmine, -1);
    EXPECT_EQ(SlotOf(player), -1);
    EXPECT_EQ(server.metamod.reports[begin].mres, MRES_IGNORED);
    EXPECT_EQ(state->capture->Active, 0);
    EXPECT_EQ(state->players[5], before);
}

TEST_F(TrackingTest, MapStartFreesEveryRecord) {
    edict_t *a = Joined("a");
    edict_t *b = Joined("b");
    server.engine.globals.time = 7.0f;
    server.StartMap();
    for (int slot = 0; slot < MaxPlayers; ++slot) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        EXPECT_EQ(state->players[slot].UserId, -1);
        EXPECT_EQ(state->players[slot].NextWarningTime, 7.0f);
    }
    // Still connected: they get a record again with their next tracked message.
    game.SendCurWeapon(b, 1, Weapons::Glock, 3);
    game.SendCurWeapon(a, 1, Weapons::Glock, 4);
    EXPECT_EQ(SlotOf(b), 0);
    EXPECT_EQ(SlotOf(a), 1);
    EXPECT_EQ(RecordOf(a).Clip, 4);
}

TEST_F(TrackingTest, OnlyTheWorldsSpawnResetsTheTable) {
    struct Case {
        const char *className;
        float deathmatch;
        const char *zekOn;
        bool reset;
    };
    const Case cases[] = {
        {"worldspawn", 1, "1", true},
        {"WorldSpawn", 1, "1", true},      // the case of letters does not matter
        {"WORLDSPAWN", 1, "0", true},      // nor does the guard being off
        {"worldspawn2", 1, "1", false},    // the whole name must match
        {"worldspaw", 1, "1", false},
        {"info_player_deathmatch", 1, "1", false},
        {"worldspawn", 0, "1", false},     // outside deathmatch nothing happens
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.className);
        edict_t *player = Joined();
        server.engine.SetCvar("zek_on", c.zekOn);
        server.engine.globals.deathmatch = c.deathmatch;
        edict_t *entity = server.engine.CreateEntity(c.className, {});
        server.metamod.reports.clear();
        server.metamod.CallGame(&DLL_FUNCTIONS::pfnSpawn, entity);
        ASSERT_FALSE(server.metamod.reports.empty());
        EXPECT_EQ(server.metamod.reports.front().table, HookReport::Game);
        EXPECT_EQ(server.metamod.reports.front().mres, c.deathmatch != 0 ? MRES_HANDLED : MRES_IGNORED);
        EXPECT_EQ(SlotOf(player) == -1, c.reset);
        server.engine.globals.deathmatch = 1.0f;
        server.engine.RemoveEntity(entity);
        server.Disconnect(player);
    }
}

TEST_F(TrackingTest, EachBreakablePrecachesThreeDebrisSounds) {
    MapSpec map;
    for (int i = 0; i < 5; ++i) map.entities.push_back({.className = i % 2 ? "func_breakable" : "FUNC_BREAKABLE"});
    map.entities.push_back({.className = "func_breakable_glass"});
    server.engine.SetCvar("zek_on", "0");
    server.engine.ClearCalls();
    server.StartMap(map);
    std::vector<std::string> sounds;
    for (const EngineCall &call : server.engine.calls) {
        if (call.slot == 1) sounds.push_back(call.arguments);
    }
    ASSERT_EQ(sounds.size(), 15u);
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        EXPECT_EQ(sounds[i], "\"debris/metal" + std::to_string(i % 3 + 1) + ".wav\"");
    }
}

TEST_F(TrackingTest, DisconnectMarksTheEntitySoNothingIsDecodedForIt) {
    edict_t *player = Joined();
    player->v.spawnflags = 0x41;
    server.Disconnect(player, [&] {
        EXPECT_EQ(player->v.spawnflags, 0x41 | DisconnectMark);
        // The engine still reports the old user id for the entity, but no record is claimed again.
        ASSERT_NE(server.engine.UserIdOf(player), -1);
        game.SendCurWeapon(player, 1, Weapons::Tripmine, -1);
        EXPECT_EQ(SlotOf(player), -1);
        EXPECT_EQ(state->capture->Active, 0);
    });
    // Let go of by the engine, the entity keeps the bits.
    EXPECT_EQ(server.engine.UserIdOf(player), -1);
    EXPECT_EQ(player->v.spawnflags, 0x41 | DisconnectMark);
}

TEST_F(TrackingTest, DisconnectWithoutARecordLeavesNoMark) {
    edict_t *player = server.Connect("quiet");
    server.Disconnect(player);
    EXPECT_EQ(server.metamod.reports.back().mres, MRES_IGNORED);
    EXPECT_EQ(player->v.spawnflags, 0);
}

// Between the disconnect hook and the engine letting go of the entity, the leaving client's
// messages are decoded again if its spawnflags lose a bit of the mark. Bits the plugin did not
// set for the client are no mark.
TEST_F(TrackingTest, OnlyBothMarkBitsSetAtTheDisconnectStopDecoding) {
    struct Case {
        int spawnflags;
        bool decoded;
    };
    const Case cases[] = {{0x08000000, true}, {0x20000000, true}, {0x28000000, false}, {0x7fffffff, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE("spawnflags " + std::to_string(c.spawnflags));
        server.StartMap();
        edict_t *player = Joined("flags");
        server.Disconnect(player, [&] {
            player->v.spawnflags = c.spawnflags;
            game.SendCurWeapon(player, 1, Weapons::Python, 6);
            EXPECT_EQ(SlotOf(player) != -1, c.decoded);
        });
    }
    // A client with both bits set by some other hand, which the plugin never marked.
    server.StartMap();
    edict_t *player = server.Connect("flags");
    player->v.spawnflags = DisconnectMark;
    game.SendCurWeapon(player, 1, Weapons::Python, 6);
    EXPECT_NE(SlotOf(player), -1);
}

TEST_F(TrackingTest, CurWeaponCases) {
    struct Case {
        const char *what;
        int state, id, clip;
        bool current;  // becomes the current weapon
        std::uint32_t seen;
    };
    const Case cases[] = {
        {"drawn, no clip", 1, Weapons::Tripmine, -1, true, 1u << Weapons::Tripmine},
        {"holstered", 0, Weapons::Python, 6, false, 1u << Weapons::Python},
        {"all zero", 0, 0, 0, false, 1u << 0},
        {"other state", 2, Weapons::Rpg, 1, false, 1u << Weapons::Rpg},
        {"state -1", -1, Weapons::Rpg, 1, false, 1u << Weapons::Rpg},
        {"id 31", 1, 31, 0, true, 1u << 31},
        {"id 32", 1, 32, 0, false, 0},
        {"id 40", 1, 40, 0, false, 0},
        {"id -1", 1, -1, 0, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        server.StartMap();
        edict_t *player = server.Connect("p");
        for (const WeaponSpec &weapon : HalfLifeWeapons()) game.SendWeaponList(player, weapon);
        game.SendAmmoX(player, Ammo::TripMine, 3);
        PlayerRecord expected = RecordOf(player);
        game.SendCurWeapon(player, c.state, c.id, c.clip);
        expected.WeaponsSeen = c.seen;
        if (c.current) {
            expected.CurrentWeaponId = c.id;
            expected.Clip = c.clip;
            const int ammo = state->weapons[c.id].PrimaryAmmoType;
            expected.PrimaryReserve = ammo >= 0 && ammo < 32 ? expected.AmmoReserve[ammo] : 0;
        }
        expected.SnapshotWeaponId = expected.CurrentWeaponId;
        expected.SnapshotClip = expected.Clip;
        expected.SnapshotPrimaryReserve = expected.PrimaryReserve;
        expected.SnapshotSecondaryReserve = expected.SecondaryReserve;
        EXPECT_EQ(RecordOf(player), expected);
        server.Disconnect(player);
    }
}

TEST_F(TrackingTest, ReservesFollowTheCurrentWeaponsAmmoTypes) {
    edict_t *player = server.Connect("p");
    // Before its WeaponList arrives a weapon's entry is zeros: both reserves read ammo index 0.
    game.SendAmmoX(player, 0, 7);
    game.SendCurWeapon(player, 1, Weapons::Mp5, 50);
    EXPECT_EQ(RecordOf(player).PrimaryReserve, 7);
    EXPECT_EQ(RecordOf(player).SecondaryReserve, 7);

    for (const WeaponSpec &weapon : HalfLifeWeapons()) game.SendWeaponList(player, weapon);
    game.SendAmmoX(player, 1, 120);
    game.SendAmmoX(player, 3, 4);
    EXPECT_EQ(RecordOf(player).PrimaryReserve, 120);
    EXPECT_EQ(RecordOf(player).SecondaryReserve, 4);

    // No ammunition (-1) reads as 0.
    game.SendCurWeapon(player, 1, Weapons::Crowbar, -1);
    EXPECT_EQ(RecordOf(player).PrimaryReserve, 0);
    EXPECT_EQ(RecordOf(player).SecondaryReserve, 0);

    // An AmmoX out of range stores nothing but recomputes the reserves: here after the
    // crowbar's entry was changed to use ammo index 3.
    WeaponSpec odd = WeaponById(Weapons::Crowbar);
    odd.primaryAmmo = 3;
    game.SendWeaponList(player, odd);
    for (int index : {32, -1, 255}) {
        SCOPED_TRACE("ammo index " + std::to_string(index));
        const PlayerRecord before = RecordOf(player);
        game.SendAmmoX(player, index, 66);
        PlayerRecord expected = before;
        expected.PrimaryReserve = 4;
        expected.SnapshotPrimaryReserve = 4;
        expected.SnapshotWeaponId = expected.CurrentWeaponId;
        expected.SnapshotClip = expected.Clip;
        expected.SnapshotSecondaryReserve = expected.SecondaryReserve;
        EXPECT_EQ(RecordOf(player), expected);
    }
}

TEST_F(TrackingTest, WeaponListBounds) {
    edict_t *player = Joined();
    WeaponInfo table[MaxWeapons];
    std::memcpy(table, state->weapons, sizeof table);

    // An id out of range writes no entry.
    for (int id : {32, 33, -1, 255}) {
        SCOPED_TRACE("id " + std::to_string(id));
        WeaponSpec weapon = WeaponById(Weapons::Rpg);
        weapon.id = id;
        game.SendWeaponList(player, weapon);
        EXPECT_EQ(std::memcmp(table, state->weapons, sizeof table), 0);
    }

    // A name of 100 characters is kept as its first 63.
    const std::string longName(100, 'w');
    WeaponSpec weapon = WeaponById(Weapons::Rpg);
    weapon.name = longName.c_str();
    game.SendWeaponList(player, weapon);
    EXPECT_EQ(std::string(state->weapons[Weapons::Rpg].Name), longName.substr(0, 63));

    // A WeaponList that stops early writes nothing.
    game.Begin(MSG_ONE, Id("WeaponList"), player);
    game.String("weapon_short");
    for (int value : {1, 2, 3, 4, 5, 6, Weapons::Satchel}) game.Byte(value);
    game.End();
    EXPECT_STREQ(state->weapons[Weapons::Satchel].Name, "weapon_satchel");
    EXPECT_EQ(state->weapons[Weapons::Satchel].PrimaryAmmoType, 11);
}

TEST_F(TrackingTest, WeaponListWithoutItsNameShiftsTheIntegers) {
    edict_t *player = Joined();  // the last WeaponList named weapon_snark
    game.Begin(MSG_ONE, Id("WeaponList"), player);
    // The first integer takes the name's place and is dropped; the next eight fill the entry.
    for (int value : {99, 7, 8, 9, 10, 11, 12, Weapons::Egon, 14}) game.Byte(value);
    game.End();
    const WeaponInfo &entry = state->weapons[Weapons::Egon];
    EXPECT_STREQ(entry.Name, "weapon_snark");
    EXPECT_EQ(entry.PrimaryAmmoType, 7);
    EXPECT_EQ(entry.PrimaryAmmoMax, 8);
    EXPECT_EQ(entry.SecondaryAmmoType, 9);
    EXPECT_EQ(entry.SecondaryAmmoMax, 10);
    EXPECT_EQ(entry.Slot, 11);
    EXPECT_EQ(entry.Position, 12);
    EXPECT_EQ(entry.Id, Weapons::Egon);
    EXPECT_EQ(entry.Flags, 14);
}

TEST_F(TrackingTest, StringsCountOnlyAsTheWeaponListName) {
    edict_t *player = Joined();
    // A string inside CurWeapon is not counted: the three integers still decode.
    game.Begin(MSG_ONE, Id("CurWeapon"), player);
    game.Byte(1);
    game.String("noise");
    EXPECT_EQ(server.metamod.LastResult(), MRES_IGNORED);
    game.Byte(Weapons::Python);
    game.String(nullptr);
    game.Byte(6);
    game.End();
    EXPECT_EQ(RecordOf(player).CurrentWeaponId, Weapons::Python);
    EXPECT_EQ(RecordOf(player).Clip, 6);
    ForgiveWrongSizes();

    // A second string in WeaponList does not replace the name.
    game.Begin(MSG_ONE, Id("WeaponList"), player);
    game.String("weapon_gauss");
    game.String("weapon_other");
    EXPECT_EQ(server.metamod.LastResult(), MRES_IGNORED);
    for (int value : {7, 100, -1, -1, 3, 1, Weapons::Gauss, 0}) game.Byte(value);
    game.End();
    const WeaponInfo &after = state->weapons[Weapons::Gauss];
    EXPECT_STREQ(after.Name, "weapon_gauss");
    EXPECT_EQ(after.PrimaryAmmoType, 7);
    EXPECT_EQ(after.PrimaryAmmoMax, 100);
    EXPECT_EQ(after.Id, Weapons::Gauss);
}

TEST_F(TrackingTest, UnhookedWritersNeitherDecodeNorCount) {
    edict_t *player = Joined();
    game.Begin(MSG_ONE, Id("CurWeapon"), player);
    game.Coord(1.0f);
    game.Byte(1);
    game.Angle(90.0f);
    game.Byte(Weapons::Shotgun);
    game.Entity(3);
    game.Byte(8);
    game.End();
    EXPECT_EQ(RecordOf(player).CurrentWeaponId, Weapons::Shotgun);
    EXPECT_EQ(RecordOf(player).Clip, 8);
    ForgiveWrongSizes();
}

TEST_F(TrackingTest, IncompleteMessagesStoreWhatArrived) {
    edict_t *player = Joined();
    PlayerRecord expected = RecordOf(player);
    expected.CurrentWeaponId = -5;  // set by hand so the snapshot shows it was taken
    RecordOf(player).CurrentWeaponId = -5;
    game.Begin(MSG_ONE, Id("CurWeapon"), player);
    game.Byte(1);
    game.Byte(Weapons::Tripmine);
    game.End();
    expected.SnapshotWeaponId = -5;
    expected.SnapshotClip = expected.Clip;
    expected.SnapshotPrimaryReserve = expected.PrimaryReserve;
    expected.SnapshotSecondaryReserve = expected.SecondaryReserve;
    EXPECT_EQ(RecordOf(player), expected);
    ForgiveWrongSizes();

    // The end of a WeaponList takes no snapshot.
    RecordOf(player).CurrentWeaponId = -6;
    game.SendWeaponList(player, WeaponById(Weapons::Crowbar));
    EXPECT_EQ(RecordOf(player).SnapshotWeaponId, -5);
}

TEST_F(TrackingTest, ABeginDuringAMessageRestartsOrStopsTheCapture) {
    edict_t *player = Joined();
    edict_t *other = Joined("other");
    struct Case {
        const char *what;
        int type;            // 0: CurWeapon's id
        edict_t *target;
        bool toWorld;
        int activeAfter;
    };
    server.engine.fatalErrors.clear();
    // A tracked begin restarts, an untracked one stops, one without a player leaves the capture.
    const Case cases[] = {
        {"tracked, other player", 0, other, false, 1},
        {"untracked type", Id("Health"), player, false, 0},
        {"to the world", Id("Health"), nullptr, true, 1},
        {"no entity", Id("Health"), nullptr, false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        game.Begin(MSG_ONE, Id("CurWeapon"), player);
        game.Byte(1);
        ASSERT_EQ(state->capture->ArgumentIndex, 1u);
        // The plugin's hook is called directly: the engine would refuse a begin inside a message.
        edict_t *target = c.toWorld ? server.engine.Edict(0) : c.target;
        server.metamod.enginePre.known.pfnMessageBegin(MSG_ONE, c.type ? c.type : Id("CurWeapon"), nullptr, target);
        EXPECT_EQ(state->capture->Active, c.activeAfter);
        if (c.target == other) {
            EXPECT_EQ(state->capture->PlayerSlot, SlotOf(other));
            EXPECT_EQ(state->capture->ArgumentIndex, 0u);
        } else if (c.activeAfter) {
            EXPECT_EQ(state->capture->PlayerSlot, SlotOf(player));
            EXPECT_EQ(state->capture->ArgumentIndex, 1u);
        } else {
            EXPECT_EQ(state->capture->MessageType, 0);
            EXPECT_EQ(state->capture->ArgumentIndex, 0u);
        }
        game.End();
    }
    ForgiveWrongSizes();
}

// Outside a deathmatch game every hook reports MRES_IGNORED and changes nothing.
TEST_F(TrackingTest, NothingHappensOutsideDeathmatch) {
    edict_t *player = Joined();
    game.Begin(MSG_ONE, Id("AmmoX"), player);
    server.engine.globals.deathmatch = 0.0f;
    PlayerRecord players[MaxPlayers];
    std::memcpy(players, state->players, sizeof players);
    const MessageCaptureState capture = *state->capture;
    const MessageIdSet ids = *state->messageIds;
    server.metamod.reports.clear();

    game.Byte(Ammo::NineMm);
    game.Byte(200);
    game.End();
    game.SendCurWeapon(player, 1, Weapons::Tripmine, -1);
    game.SendWeaponList(player, WeaponById(Weapons::Tripmine));
    server.metamod.CallEngine(&enginefuncs_t::pfnRegUserMsg, "AmmoX", 2);
    server.metamod.CallGame(&DLL_FUNCTIONS::pfnSpawn, server.engine.Edict(0));
    server.Disconnect(player);

    ASSERT_FALSE(server.metamod.reports.empty());
    for (const HookReport &report : server.metamod.reports) {
        EXPECT_EQ(report.mres, MRES_IGNORED) << "table " << report.table << " slot " << report.slot;
    }
    EXPECT_EQ(std::memcmp(players, state->players, sizeof players), 0);
    EXPECT_EQ(std::memcmp(&capture, state->capture, sizeof capture), 0);
    EXPECT_EQ(std::memcmp(&ids, state->messageIds, sizeof ids), 0);
    EXPECT_EQ(player->v.spawnflags, 0);
}

}  // namespace
