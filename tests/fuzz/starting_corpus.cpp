// The starting corpus, written with the game's own message shapes (from the simulated game's
// weapon catalogue) and the hosts' real call sequences.
#include "fuzz/starting_corpus.h"

#include <limits>

#include "fuzz/fuzz_input.h"
#include "sim/game/sim_game.h"

namespace {

using fuzz::Op;

// Entity index 0 is the world, so a message begun for it belongs to no player. The odd-messages
// input uses it for exactly that.
constexpr std::uint8_t World = 0;
constexpr std::uint8_t FirstClient = 1;
// Clients occupy entities 1 to 32, as the full-table input fills them, so 33 is the first index
// past the last client slot.
constexpr std::uint8_t FirstMapEntity = 33;
constexpr float StandingZ = 36.0f;  // a player's origin, 36 units above the floor at z 0

// Kept an aggregate so that maps and poses can be written as plain brace lists. An empty list
// gives three zeros, which Pose relies on for its default punch.
struct Vec {
    float x, y, z;
};

// Two opposite corners of an axis-aligned box, the lower one first. For example {300, -8000, 0}
// and {320, 8000, 512} make a wall 20 units thick whose near face stands at x 300.
struct WallSpec {
    Vec mins, maxs;
};

// One entity placed by StartMap, which writes the name before the origin.
struct EntitySpec {
    std::string className;
    Vec origin;
};

// An input built call by call, in the game's and the hosts' terms.
class Script {
public:
    // The bytes go out as dest, type, entity, which is not the parameter order. The message stays
    // open until End is called, and nothing here forces that call, so an input can attack or begin
    // again in the middle of a message.
    Script &Begin(fuzz::MessageTypeChoice type, std::uint8_t entity, std::uint8_t dest = 1) {
        in_.Op(Op::MessageBegin).U8(dest).U8(static_cast<std::uint8_t>(type)).U8(entity);
        return *this;
    }
    // For type numbers that have no named choice. The 32-bit number sits between the Raw choice
    // and the entity, and dest is fixed at 1, so the other fields keep the places Begin gives
    // them.
    Script &BeginRaw(std::int32_t type, std::uint8_t entity) {
        in_.Op(Op::MessageBegin).U8(1).U8(static_cast<std::uint8_t>(fuzz::MessageTypeChoice::Raw)).I32(type).U8(entity);
        return *this;
    }
    // The writer byte precedes the value. Zero serves every message of the game's own shape; a
    // single call in odd-messages passes 3 to take another writer.
    Script &Integer(std::int32_t value, std::uint8_t writer = 0) {
        in_.Op(Op::WriteInteger).U8(writer).I32(value);
        return *this;
    }
    Script &String(const std::string &text) {
        in_.Op(Op::WriteString).Text(text);
        return *this;
    }
    // Uses the same operation as String but marks the text as absent, which is a different case
    // from an empty string.
    Script &NullString() {
        in_.Op(Op::WriteString).NoText();
        return *this;
    }
    Script &End() {
        in_.Op(Op::MessageEnd);
        return *this;
    }

    // The game's three messages, as it sends them.
    Script &WeaponList(std::uint8_t player, const WeaponSpec &weapon) {
        // The name must come first and the numbers after it, because the fields of a message are
        // told apart only by their position.
        Begin(fuzz::MessageTypeChoice::WeaponList, player).String(weapon.name);
        // The id is the seventh integer, after both ammo pairs, slot and position. The
        // odd-messages input uses this order by hand: its 1 2 3 4 5 6 33 8 puts 33 in the id's
        // place.
        for (int value : {weapon.primaryAmmo, weapon.primaryMax, weapon.secondaryAmmo, weapon.secondaryMax, weapon.slot,
                          weapon.position, weapon.id, weapon.flags}) {
            Integer(value);
        }
        return End();
    }
    // Sends one complete message per catalogue entry, in catalogue order. The inputs call it
    // before CurWeapon and AmmoX, since those carry bare numbers that this list ties to names.
    Script &EveryWeaponList(std::uint8_t player) {
        for (const WeaponSpec &weapon : HalfLifeWeapons()) WeaponList(player, weapon);
        return *this;
    }
    // Drawing the tripmine is state 1, id 13, clip -1 throughout the corpus. The clip is -1
    // because mines are not loaded into a magazine.
    Script &CurWeapon(std::uint8_t player, int state, int weaponId, int clip) {
        return Begin(fuzz::MessageTypeChoice::CurWeapon, player).Integer(state).Integer(weaponId).Integer(clip).End();
    }
    // The index selects the ammo type, and the inputs use 10 for mines: an amount of 3 hands the
    // player mines, and 0 reports that none are left.
    Script &AmmoX(std::uint8_t player, int ammoIndex, int amount) {
        return Begin(fuzz::MessageTypeChoice::AmmoX, player).Integer(ammoIndex).Integer(amount).End();
    }

    // A size of -1 registers a message of variable length, as the engine's own call does. TextMsg
    // and WeaponList need it because they carry strings, while CurWeapon is registered with 3 for
    // its three one-byte fields.
    Script &Register(const std::string &name, std::int32_t size) {
        in_.Op(Op::RegisterMessage).Text(name).I32(size);
        return *this;
    }
    // Takes no size because only the name is written for this operation. A size added here would
    // be read as the start of the next step.
    Script &RegisterWithoutAnswer(const std::string &name) {
        in_.Op(Op::RegisterWithoutAnswer).Text(name);
        return *this;
    }
    Script &EndFrame() {
        in_.Op(Op::EndFrame);
        return *this;
    }

    // No entity is passed: the slot is the server's choice, and the inputs count on the lowest
    // free one. The first to connect is entity 1, the next is 2, and after a disconnect the
    // newcomer gets the freed slot. The bot byte is written before the name.
    Script &Connect(const std::string &name, bool bot = false) {
        in_.Op(Op::Connect).U8(bot ? 1 : 0).Text(name);
        return *this;
    }
    // Names the leaver by entity, and the slot is then free for the next Connect. Inputs may still
    // send messages and frames to that entity afterwards, to cover events that arrive late.
    Script &Disconnect(std::uint8_t entity) {
        in_.Op(Op::Disconnect).U8(entity);
        return *this;
    }
    // Shares its operation with Spawn: the leading byte 1 means the world and no name follows,
    // while 0 means that a class name does.
    Script &SpawnWorld() {
        in_.Op(Op::Spawn).U8(1);
        return *this;
    }
    Script &Spawn(const std::string &className) {
        in_.Op(Op::Spawn).U8(0).Text(className);
        return *this;
    }
    // Walls come first, then entities, each list led by its count. The count is a single byte, so
    // a list of 256 or more would be written with a count that no longer matches its contents.
    Script &StartMap(const std::vector<WallSpec> &walls, const std::vector<EntitySpec> &entities) {
        in_.Op(Op::StartMap).U8(static_cast<std::uint8_t>(walls.size()));
        // Six floats per wall with no separator, so the lower corner must be written before the
        // upper one.
        for (const WallSpec &wall : walls) Vector(wall.mins).Vector(wall.maxs);
        in_.U8(static_cast<std::uint8_t>(entities.size()));
        for (const EntitySpec &entity : entities) {
            in_.Text(entity.className);
            Vector(entity.origin);
        }
        return *this;
    }
    // The buttons are a raw bit mask, so several can be held at once. The value 1 | 2 | 2048 in
    // the first input is an attack together with two other buttons.
    Script &PostThink(std::uint8_t player, std::int32_t buttons) {
        in_.Op(Op::PostThink).U8(player).I32(buttons);
        return *this;
    }
    // Bit 0 is the attack button, and no other button is held.
    Script &Attack(std::uint8_t player) { return PostThink(player, 1); }
    // Yaw comes before pitch in the parameters because most walls here are faced by turning.
    // Positive pitch looks down and negative looks up: 90 aims at the floor under the player, and
    // -90 at the ceiling in the blast-rule input.
    Script &Pose(std::uint8_t player, Vec origin, float yaw = 0.0f, float pitch = 0.0f, Vec punch = {}) {
        in_.Op(Op::Pose).U8(player);
        // After the origin comes a fixed eye offset of 28 units, so a player standing at z 36
        // looks out from z 64. The angles are then written as pitch, yaw, roll, the engine's
        // order, the reverse of the parameters.
        return Vector(origin).Vector({0.0f, 0.0f, 28.0f}).Vector({pitch, yaw, 0.0f}).Vector(punch);
    }
    // All three fields are written on each call, so a call must restate the ones it does not mean
    // to change. Passing 0 for spawnflags drops a mark set earlier.
    Script &Flags(std::uint8_t entity, int deadflag, int spawnflags, int flags) {
        in_.Op(Op::EntityFlags).U8(entity).I32(deadflag).I32(spawnflags).I32(flags);
        return *this;
    }
    // Moves the clock on in steps of 0.05 seconds: 2 is 0.1 s, 13 is 0.65 s and 20 is a full
    // second. One byte limits a single step to 255, or 12.75 s, so longer waits need several
    // calls.
    Script &Time(std::uint8_t twentieths) {
        in_.Op(Op::Time).U8(twentieths);
        return *this;
    }
    // This and the next three setters share one operation and differ only in the leading byte that
    // selects the setting, so these numbers must agree with the code that reads the input. Here 0
    // selects zek_on.
    Script &GuardOn(float value) {
        in_.Op(Op::CvarValue).U8(0).F32(value);
        return *this;
    }
    // The limit is in map units, and a negative one turns the distance rule off, which lets an
    // input exercise the beam or blast rule alone. With the spawn point about 100 units from the
    // wall, a limit of 10 lets the mine through.
    Script &MinDistance(float value) {
        in_.Op(Op::CvarValue).U8(1).F32(value);
        return *this;
    }
    // The beam rule is off at 0 and on at 1. The inputs also try 0.99999994, the largest float
    // below 1, to pin down the edge.
    Script &Beam(float value) {
        in_.Op(Op::CvarValue).U8(2).F32(value);
        return *this;
    }
    // The setting is a damage figure, so the inputs probe its upper edge with 450.00003, the next
    // float above 450.
    Script &Blast(float value) {
        in_.Op(Op::CvarValue).U8(3).F32(value);
        return *this;
    }
    Script &Message(const std::string &text) {
        in_.Op(Op::CvarMessage).Text(text);
        return *this;
    }
    // The length is the total in bytes, filled by repeating the pattern, and not a repeat count. A
    // pattern of 176 letters and a percent sign at length 177 is used exactly once, with the sign
    // as the last byte; a two-byte character at length 178 appears 89 times. Choose both numbers
    // together, or the last character will be split.
    Script &LongMessage(std::uint16_t length, const std::string &pattern) {
        in_.Op(Op::CvarMessage).RepeatedText(length, pattern);
        return *this;
    }
    // Passed as a float because the setting is one, which allows values such as NaN and -0.0. The
    // latter compares equal to 0 and so still counts as outside deathmatch.
    Script &Deathmatch(float value) {
        in_.Op(Op::Deathmatch).F32(value);
        return *this;
    }
    // Returns the writer and not the script, because each entry point takes different arguments.
    // The caller must append them at once; a script call made before that would put its operation
    // byte where an argument belongs.
    fuzz::InputWriter &EntryPoint(fuzz::EntryPointChoice which) {
        return in_.Op(Op::EntryPoint).U8(static_cast<std::uint8_t>(which));
    }

    // A map with a floor, a wall at x 300 facing -x and a deathmatch spawn point at x 200; a player
    // who joined, heard the weapon list, picked up mines and drew the tripmine, standing 60 units
    // from the wall.
    Script &MinerBesideASpawnPoint(std::uint8_t player = FirstClient) {
        // The floor's top is at z 0. The spawn point is 100 units from the wall's face, so a mine
        // planted on the wall straight ahead lands close to it.
        StartMap({{{-8000, -8000, -64}, {8000, 8000, 0}}, {{300, -8000, 0}, {320, 8000, 512}}},
                 {{"info_player_deathmatch", {200, 0, StandingZ}}});
        // The player argument must be the slot this connect will be given. The default of 1 holds
        // because nobody has joined before.
        Connect("miner");
        // Must precede the ammo and weapon messages: they carry only ids and indexes, and this
        // list is what links those to weapon names.
        EveryWeaponList(player);
        // A loaded weapon is in hand first, so the tripmine below arrives as a change of weapon
        // and not as the first one seen.
        AmmoX(player, 1, 51).CurWeapon(player, 1, 2, 17);
        // Three mines, then the tripmine drawn. From here on an attack by this player is an
        // attempt to plant.
        AmmoX(player, 10, 3).CurWeapon(player, 1, 13, -1);
        // Past the time of the map start, which is the first warning's earliest time.
        return Pose(player, {240, 0, StandingZ}).Time(1);
    }

    // Ends a chain by pairing the name with the bytes written so far. The script itself is left
    // unchanged.
    CorpusInput Named(std::string name) const { return {std::move(name), in_.bytes()}; }

private:
    // Three floats in x, y, z order with no count or tag, so the reader must already expect a
    // vector here.
    Script &Vector(Vec v) {
        in_.F32(v.x).F32(v.y).F32(v.z);
        return *this;
    }

    // Grows by appending only, so the order of calls is the order in which the steps run. Nothing
    // checks that the sequence makes sense, which is what lets the inputs include unfinished
    // messages and departed players.
    fuzz::InputWriter in_;
};

// Every ordered comparison with it is false, so a test such as "value < limit" and its opposite
// both fail. Settings given this value show which way each check falls.
const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Infinity = std::numeric_limits<float>::infinity();

}  // namespace

// Builds the inputs in a fixed order, each under its own name. Each one starts its own map and
// connects its own players, because the driver resets the plugin and the server before every run
// and nothing carries over. A new input must do the same, most simply with MinerBesideASpawnPoint.
std::vector<CorpusInput> StartingCorpus() {
    using fuzz::EntryPointChoice;
    using fuzz::MessageTypeChoice;
    std::vector<CorpusInput> corpus;

    // A blocked mine with its warning, the warnings spaced by time, then the mine let through once
    // the limit is small, and the player leaving.
    corpus.push_back(Script{}
                         .MinerBesideASpawnPoint()
                         .Attack(FirstClient)
                         .Time(2)
                         .Attack(FirstClient)
                         .Time(13)
                         .PostThink(FirstClient, 1 | 2 | 2048)
                         .MinDistance(10.0f)
                         .Attack(FirstClient)
                         .AmmoX(FirstClient, 10, 0)
                         .Attack(FirstClient)
                         .Disconnect(FirstClient)
                         .Attack(FirstClient)
                         .Named("blocked-then-allowed"));

    // The beam rule: a spawn point across the room in the beam's path, planted with zek_beam 0 and
    // blocked with it on; a wall that stops the beam; a beam straight up through a floating spawn
    // point; zek_beam NaN, just below 1 and minus infinity; the distance rule off.
    corpus.push_back(Script{}
                         .StartMap({{{-8000, -8000, -64}, {8000, 8000, 0}}, {{300, -8000, 0}, {320, 8000, 512}}},
                                   {{"info_player_deathmatch", {-500, 0, StandingZ}},
                                    {"info_player_deathmatch", {-1772, 16, StandingZ}},
                                    {"info_player_deathmatch", {240, 0, 600}}})
                         .Connect("miner")
                         .EveryWeaponList(FirstClient)
                         .AmmoX(FirstClient, 10, 5).CurWeapon(FirstClient, 1, 13, -1)
                         .Pose(FirstClient, {240, 0, StandingZ}).Time(1)
                         .Attack(FirstClient)
                         .Beam(1.0f).Time(13).Attack(FirstClient)
                         .Pose(FirstClient, {240, 0, StandingZ}, 0.0f, 90.0f).Time(13).Attack(FirstClient)
                         .Pose(FirstClient, {240, 40, StandingZ}).Time(13).Attack(FirstClient)
                         .MinDistance(-1.0f).Pose(FirstClient, {240, 0, StandingZ}).Time(13).Attack(FirstClient)
                         .Beam(NaN).Time(13).Attack(FirstClient)
                         .Beam(0.99999994f).Time(13).Attack(FirstClient)
                         .Beam(-Infinity).Time(13).Attack(FirstClient)
                         .Named("beam-rule"));

    // The blast rule: spawn points in and out of the blast's reach, one straight below a mine on
    // the ceiling, the distance rule off; zek_blast 100, 0.5, just above the most any blast deals,
    // NaN, infinity and a negative value.
    corpus.push_back(Script{}
                         .StartMap({{{-8000, -8000, -64}, {8000, 8000, 0}}, {{300, -8000, 0}, {320, 8000, 512}},
                                    {{-8000, -8000, 600}, {8000, 8000, 640}}},
                                   {{"info_player_deathmatch", {0, 0, StandingZ}},
                                    {"info_player_deathmatch", {-170, 0, StandingZ}},
                                    {"info_player_deathmatch", {240, 0, StandingZ}}})
                         .Connect("miner")
                         .EveryWeaponList(FirstClient)
                         .AmmoX(FirstClient, 10, 5).CurWeapon(FirstClient, 1, 13, -1)
                         .MinDistance(-1.0f)
                         .Pose(FirstClient, {240, 0, StandingZ}).Time(1)
                         .Blast(100.0f).Time(13).Attack(FirstClient)
                         .Blast(0.5f).Time(13).Attack(FirstClient)
                         .Pose(FirstClient, {240, 0, 520}, 0.0f, -90.0f).Time(13).Attack(FirstClient)
                         .Blast(450.00003f).Time(13).Attack(FirstClient)
                         .Blast(NaN).Time(13).Attack(FirstClient)
                         .Blast(Infinity).Time(13).Attack(FirstClient)
                         .Blast(-1.0f).Time(13).Attack(FirstClient)
                         .Named("blast-rule"));

    // Team spawn points, a ledge, a floating spawn point, looking down at the floor.
    corpus.push_back(Script{}
                         .StartMap({{{-8000, -8000, -64}, {8000, 8000, 0}},
                                    {{300, -8000, 0}, {320, 8000, 512}},
                                    {{220, -8000, 0}, {230, 8000, 24}}},
                                   {{"ctfs1", {-3000, 0, StandingZ}},
                                    {"ctfs2", {200, 0, 8}},
                                    {"info_player_deathmatch", {250, 0, StandingZ}},
                                    {"ctfs2", {200, 0, 300}}})
                         .Connect("team")
                         .EveryWeaponList(FirstClient)
                         .AmmoX(FirstClient, 10, 5)
                         .CurWeapon(FirstClient, 1, 13, -1)
                         .Pose(FirstClient, {240, 0, StandingZ})
                         .Attack(FirstClient)
                         .Time(20)
                         .Pose(FirstClient, {240, 0, StandingZ}, 0.0f, 60.0f, {2, 3, 0})
                         .Attack(FirstClient)
                         .Time(20)
                         .Pose(FirstClient, {240, 0, 172})
                         .Attack(FirstClient)
                         .Named("team-spawns-and-ledges"));

    // Bots, dead players, marks, and a first attack before any message.
    corpus.push_back(Script{}
                         .MinerBesideASpawnPoint()
                         .Connect("bot", true)
                         .AmmoX(FirstClient + 1, 10, 2)
                         .CurWeapon(FirstClient + 1, 1, 13, -1)
                         .Pose(FirstClient + 1, {240, 0, StandingZ})
                         .Attack(FirstClient + 1)
                         .Time(20)
                         .Flags(FirstClient + 1, 0, 0, 0)
                         .Attack(FirstClient + 1)
                         .Flags(FirstClient, 2, 0, 8)
                         .Attack(FirstClient)
                         .Flags(FirstClient, 0, 0x08000000, 8)
                         .Attack(FirstClient)
                         .Flags(FirstClient, 0, 0x28000000, 8)
                         .Attack(FirstClient)
                         .CurWeapon(FirstClient, 1, 13, -1)
                         .Connect("eager")
                         .Pose(FirstClient + 2, {240, 0, StandingZ})
                         .Attack(FirstClient + 2)
                         .Attack(FirstClient + 2)
                         .Named("bots-dead-and-marked"));

    // A tracked player leaves and is sent its last messages and frames, a bot takes the slot with
    // the marked entity as it was left, then leaves for a human.
    corpus.push_back(Script{}
                         .MinerBesideASpawnPoint()
                         .Attack(FirstClient)
                         .Disconnect(FirstClient)
                         .AmmoX(FirstClient, 10, 0)
                         .CurWeapon(FirstClient, 1, 13, -1)
                         .Attack(FirstClient)
                         .Connect("bot", true)
                         .AmmoX(FirstClient, 10, 2)
                         .CurWeapon(FirstClient, 1, 13, -1)
                         .Time(20)
                         .Attack(FirstClient)
                         .Attack(FirstClient)
                         .Disconnect(FirstClient)
                         .CurWeapon(FirstClient, 0, 0, 0)
                         .Connect("human")
                         .AmmoX(FirstClient, 10, 2)
                         .CurWeapon(FirstClient, 1, 13, -1)
                         .Pose(FirstClient, {240, 0, StandingZ})
                         .Time(20)
                         .Attack(FirstClient)
                         .Named("slot-taken-over"));

    // Every record taken, one kept by a player who left outside deathmatch, then a newcomer.
    {
        // A named script instead of a chain, because the players are added in a loop.
        Script full;
        full.MinerBesideASpawnPoint();
        // The miner already holds entity 1, so i from 1 to 31 fills entities 2 to 32 and leaves no
        // slot free.
        for (int i = 1; i < 32; ++i) {
            // Connect hands out slots in order, so "p1" becomes entity 2 and "p31" entity 32. The
            // message on the next line depends on that match.
            full.Connect("p" + std::to_string(i));
            // Each player is heard from once, with a weapon that is not the tripmine. The sum is
            // an int, at most 32 here, so the cast loses nothing.
            full.CurWeapon(static_cast<std::uint8_t>(FirstClient + i), 1, 1, -1);
        }
        // The order matters. Entity 6, which is "p5", leaves while deathmatch is off; deathmatch
        // then returns before "late" joins and takes the same slot, so the newcomer meets whatever
        // was kept for the one who left.
        full.Deathmatch(0.0f).Disconnect(FirstClient + 5).Deathmatch(1.0f).Connect("late");
        // The newcomer draws the tripmine without having been sent a weapon list or an ammo count,
        // then attacks. The miner's attack after it checks that the first player is still handled
        // with the table full.
        full.CurWeapon(FirstClient + 5, 1, 13, -1).Attack(FirstClient + 5).Attack(FirstClient);
        corpus.push_back(full.Named("full-table"));
    }

    // Hostile settings: format directives, the cut of the warning, UTF-8 at the cut, 10,000
    // characters; limits NaN, infinite, negative, huge; zek_on NaN and just below 1.
    corpus.push_back(Script{}
                         .MinerBesideASpawnPoint()
                         .Message("%s %n %x 100%").Time(13).Attack(FirstClient)
                         .Message("").Time(13).Attack(FirstClient)
                         .LongMessage(176, "a").Time(13).Attack(FirstClient)
                         .LongMessage(177, "a").Time(13).Attack(FirstClient)
                         .LongMessage(177, std::string(176, 'a') + "%").Time(13).Attack(FirstClient)
                         .LongMessage(176, std::string(175, 'a') + "%").Time(13).Attack(FirstClient)
                         .LongMessage(178, std::string(176, 'a') + "\xC3\xA9").Time(13).Attack(FirstClient)
                         .LongMessage(178, std::string(175, 'a') + "\xE2\x82\xAC").Time(13).Attack(FirstClient)
                         .LongMessage(177, std::string(173, 'a') + "\xF0\x9F\x92\xA3").Time(13).Attack(FirstClient)
                         .LongMessage(178, "\xC3\xA9").Time(13).Attack(FirstClient)
                         .LongMessage(180, "\xF0\x9F\x92\xA3%").Time(13).Attack(FirstClient)
                         .LongMessage(10000, "x").Time(13).Attack(FirstClient)
                         .MinDistance(NaN).Time(13).Attack(FirstClient)
                         .MinDistance(Infinity).Time(13).Attack(FirstClient)
                         .MinDistance(-Infinity).Time(13).Attack(FirstClient)
                         .MinDistance(-1.0f).Time(13).Attack(FirstClient)
                         .MinDistance(3.4e38f).Time(13).Attack(FirstClient)
                         .GuardOn(NaN).Time(13).Attack(FirstClient)
                         .GuardOn(0.99999994f).Time(13).Attack(FirstClient)
                         .GuardOn(-Infinity).Time(13).Attack(FirstClient)
                         .Deathmatch(NaN).Time(13).Attack(FirstClient)
                         .Named("hostile-settings"));

    // Odd poses: angles far beyond a turn, a huge punch, the player in a wall.
    corpus.push_back(Script{}
                         .MinerBesideASpawnPoint()
                         .Pose(FirstClient, {240, 0, StandingZ}, 3600.0f, -720.0f)
                         .Attack(FirstClient)
                         .Time(13)
                         .Pose(FirstClient, {240, 0, StandingZ}, 0.0f, 0.0f, {1e6f, -1e6f, 0})
                         .Attack(FirstClient)
                         .Time(13)
                         .Pose(FirstClient, {310, 0, StandingZ}, 45.0f)
                         .Attack(FirstClient)
                         .Time(13)
                         .Pose(FirstClient, {1e30f, -1e30f, 1e30f}, 90.0f, 89.0f)
                         .Attack(FirstClient)
                         .Named("odd-poses"));

    // Messages in shapes the game never sends: to the world, to nobody, to a map entity, a begin
    // inside a message, strings where integers belong, ids and indexes out of range, extreme
    // values, names of every length.
    corpus.push_back(Script{}
                         .MinerBesideASpawnPoint()
                         .Begin(MessageTypeChoice::CurWeapon, World).Integer(1).Integer(13).Integer(-1).End()
                         .Begin(MessageTypeChoice::AmmoX, fuzz::NullEntity, 0).Integer(10).Integer(5).End()
                         .Begin(MessageTypeChoice::WeaponList, FirstMapEntity).String("x").End()
                         .Begin(MessageTypeChoice::CurWeapon, FirstClient).Integer(1)
                         .Begin(MessageTypeChoice::AmmoX, FirstClient).Integer(10).String("noise").Integer(7).End()
                         .Begin(MessageTypeChoice::CurWeapon, FirstClient).Integer(1).Integer(40).Integer(0).Integer(9).End()
                         .Begin(MessageTypeChoice::CurWeapon, FirstClient).Integer(1).Integer(-1).Integer(0).End()
                         .Begin(MessageTypeChoice::CurWeapon, FirstClient)
                         .Integer(1).Integer(std::numeric_limits<std::int32_t>::min()).Integer(0).End()
                         .Begin(MessageTypeChoice::AmmoX, FirstClient).Integer(std::numeric_limits<std::int32_t>::max()).Integer(1).End()
                         .Begin(MessageTypeChoice::AmmoX, FirstClient).Integer(32).Integer(1).End()
                         .Begin(MessageTypeChoice::WeaponList, FirstClient).NullString().Integer(10).End()
                         .Begin(MessageTypeChoice::WeaponList, FirstClient)
                         .Integer(99).Integer(7).Integer(8).Integer(9).Integer(10).Integer(11).Integer(12).Integer(13).Integer(14).End()
                         .Begin(MessageTypeChoice::WeaponList, FirstClient).String(std::string(100, 'w'))
                         .Integer(1).Integer(2).Integer(3).Integer(4).Integer(5).Integer(6).Integer(33).Integer(8).End()
                         .Begin(MessageTypeChoice::TextMsg, FirstClient).Integer(1).String("hello").End()
                         .BeginRaw(0x7fffffff, FirstClient).Integer(1).End()
                         .Begin(MessageTypeChoice::Zero, FirstClient).Integer(1).End()
                         .Begin(MessageTypeChoice::CurWeapon, FirstClient, 2).Integer(1).Integer(13).Integer(-1, 3).End()
                         .Begin(MessageTypeChoice::AmmoX, FirstClient).Integer(10)
                         .Attack(FirstClient)
                         .Named("odd-messages"));

    // Registrations: near-miss names, a second TextMsg, names too long for the engine, no answer.
    corpus.push_back(Script{}
                         .MinerBesideASpawnPoint()
                         .Register("curweapon", 3).Register("CurWeapon2", 3).Register("AmmoX ", 2)
                         .Register("TextMsg", -1).EndFrame().Register("TextMsg", -1)
                         .Register("WeaponList", -1).EndFrame()
                         .Register(std::string(40, 'T'), 5).Register("", -1)
                         .RegisterWithoutAnswer("TextMsg").RegisterWithoutAnswer("CurWeapon")
                         .Attack(FirstClient)
                         .CurWeapon(FirstClient, 1, 13, -1)
                         .Named("registrations"));

    // Map starts and spawns: the world's name in any case, names that only begin like it, the
    // breakables, names of any bytes.
    corpus.push_back(Script{}
                         .MinerBesideASpawnPoint()
                         .Spawn("WorldSpawn").Attack(FirstClient)
                         .AmmoX(FirstClient, 10, 3).CurWeapon(FirstClient, 1, 13, -1).Time(1)
                         .Spawn("worldspawn2").Spawn("worldspaw")
                         .Spawn("func_breakable").Spawn("FUNC_BREAKABLE").Spawn("func_breakable_glass")
                         .Spawn("").Spawn("\xFF\xFE\x80").Attack(FirstClient)
                         .SpawnWorld().Attack(FirstClient)
                         .Named("spawns"));

    // Everything outside deathmatch, then back.
    corpus.push_back(Script{}
                         .MinerBesideASpawnPoint()
                         .Deathmatch(0.0f)
                         .CurWeapon(FirstClient, 1, 13, -1).Register("TextMsg", -1).SpawnWorld()
                         .Attack(FirstClient).Disconnect(FirstClient)
                         .Deathmatch(-0.0f).Attack(FirstClient)
                         .Deathmatch(2.0f).Attack(FirstClient)
                         .Named("outside-deathmatch"));

    // The entry points called again with what a host might pass.
    {
        // Named because EntryPoint returns the writer, which cannot be chained back into script
        // calls.
        Script entry;
        // A player ready to plant comes first, so that the attack at the end has something to
        // show.
        entry.MinerBesideASpawnPoint();
        // Versions are major:minor and have to be compared as numbers: 13 is above 6, though as
        // text "5:13" sorts before "5:6". The rest cover a lower minor, a higher major, an empty
        // string, a leading zero, a leading space, no number at all and one too large for 32 bits.
        for (const char *version : {"5:6", "5:13", "5:5", "6:0", "", "5:06", " 5:6", "metamod", "99999999999:0"}) {
            entry.EntryPoint(EntryPointChoice::MetaQuery).Text(version);
        }
        // Ten thousand digits with no colon, so a parser meets both a number that overflows and a
        // missing separator.
        entry.EntryPoint(EntryPointChoice::MetaQuery).RepeatedText(10000, "9");
        entry.EntryPoint(EntryPointChoice::MetaQuery).NoText();
        // The version is one already used above, so the choice of entry point is the only thing
        // that differs from that query.
        entry.EntryPoint(EntryPointChoice::MetaQueryWithoutUtil).Text("5:13");
        // The phase is followed by one more byte. This attach comes at a level change, the next
        // two at startup with other values of that byte.
        entry.EntryPoint(EntryPointChoice::MetaAttach).U8(PT_CHANGELEVEL).U8(0);
        entry.EntryPoint(EntryPointChoice::MetaAttach).U8(PT_STARTUP).U8(7);
        entry.EntryPoint(EntryPointChoice::MetaAttach).U8(PT_STARTUP).U8(4);
        // Detach takes its phase and reason as 32-bit values, where attach uses bytes, so numbers
        // far outside the enumerations can be passed too.
        entry.EntryPoint(EntryPointChoice::MetaDetach).I32(PT_ANYTIME).I32(PNL_NULL);
        // Phase 9 matches none of Metamod's load phases, and it is paired with a forced unload.
        entry.EntryPoint(EntryPointChoice::MetaDetach).I32(9).I32(PNL_CMD_FORCED);
        // 140 is the SDK's interface version for the entity API; the next call asks with 139, one
        // below it, and a different second argument.
        entry.EntryPoint(EntryPointChoice::GetEntityAPI2).I32(140).U8(0);
        entry.EntryPoint(EntryPointChoice::GetEntityAPI2).I32(139).U8(1);
        // The same pair for the engine functions, whose interface version is 138: first the
        // matching number, then one below.
        entry.EntryPoint(EntryPointChoice::GetEngineFunctions).I32(138).U8(0);
        entry.EntryPoint(EntryPointChoice::GetEngineFunctions).I32(137).U8(1);
        entry.EntryPoint(EntryPointChoice::GetEngineFunctionsPost).I32(138).U8(0);
        // Takes no version, only one byte, and is called with both values. The call with 0 is the
        // last one before the attack.
        entry.EntryPoint(EntryPointChoice::GiveFnptrsToDll).U8(1);
        entry.EntryPoint(EntryPointChoice::GiveFnptrsToDll).U8(0);
        // An ordinary host call after all the repeated ones, so that a plugin upset by any of them
        // has a chance to show it.
        entry.Attack(FirstClient);
        corpus.push_back(entry.Named("entry-points"));
    }

    return corpus;
}
