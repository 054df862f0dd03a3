// The fuzz driver: each operation of the input becomes a host call, then every promise is checked.
#include "fuzz/hook_driver.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <type_traits>

#include "fuzz/fuzz_input.h"
#include "probe/probe_access.h"
#include "sim/server/sim_server.h"

namespace {

using fuzz::Op;

// Budgets that keep one input within the simulated engine's fixed pools (entities, strings) and
// its cost per input small.
constexpr int EntityBudget = 64;
// Connect operations past this count still read their bot byte and name; only the call into the
// server is left out.
constexpr int ConnectBudget = 256;
// A long text can ask for up to 65535 bytes from a handful of input bytes, so size is capped here
// as well as count.
constexpr std::size_t PooledTextMax = 1024;

// Whether every 32-bit field of a record is zero, but for the fields at the offsets to skip.
// Checked after every call, so word by word and without copies.
template <typename Record>
bool IsAllZero(const Record &record, std::size_t skip = sizeof(Record), std::size_t skipToo = sizeof(Record)) {
    // The loop reads four bytes at a time, so a size such as 10 would make its last read run past
    // the record.
    static_assert(sizeof record % 4 == 0);
    const auto *bytes = reinterpret_cast<const unsigned char *>(&record);
    std::uint32_t any = 0;
    for (std::size_t at = 0; at < sizeof record; at += 4) {
        // The default skip offsets equal the record's size, which the loop never reaches, so
        // without arguments no field is left out. A field to skip must start on a multiple of 4.
        if (at == skip || at == skipToo) continue;
        std::uint32_t word;
        std::memcpy(&word, bytes + at, sizeof word);
        // The test is on bits, not values: a float field holding -0.0 has its sign bit set and
        // counts as not zero.
        any |= word;
    }
    return any == 0;
}

// FNV-1a, 64 bits: a digest that every target computes alike.
class Digest {
public:
    // Only the bytes and their order count. Lengths are not mixed in, so "ab" then "c" gives the
    // same digest as "abc".
    void Bytes(const void *data, std::size_t size) {
        const auto *bytes = static_cast<const unsigned char *>(data);
        for (std::size_t i = 0; i < size; ++i) value_ = (value_ ^ bytes[i]) * 0x100000001b3ull;
    }
    template <typename T>
    void Value(const T &value) {
        // The raw bytes of the object are hashed. A type such as std::string would contribute its
        // pointers, which differ from run to run.
        static_assert(std::is_trivially_copyable_v<T>);
        Bytes(&value, sizeof value);
    }
    std::uint64_t value() const { return value_; }

private:
    std::uint64_t value_ = 0xcbf29ce484222325ull;
};

// One input against one fresh server.
class Session {
public:
    // The session keeps references and the bare data pointer, so the server, plugin, state and
    // input bytes must all outlive it.
    Session(SimServer &server, const PluginLibrary &plugin, const PluginState &state, const std::uint8_t *data,
            std::size_t size)
        : server_(server), engine_(server.engine), metamod_(server.metamod), plugin_(plugin), state_(state),
          in_(data, size) {}

    // The first check runs before any operation, so the state that start-up leaves must already
    // keep the promises. The loop then stops at the first failure or at the end of the input.
    RunOutcome Run() {
        CheckInvariants();
        while (failure_.empty() && !in_.AtEnd()) {
            // With 19 operations, byte 30 gives 30 % 19 = 11, which is PostThink.
            const auto op = static_cast<Op>(in_.U8() % static_cast<std::uint8_t>(Op::Count));
            // The game finishes a message before anything else can happen on the server thread.
            if (messageOpen_ && !IsMessageOp(op)) {
                // The step number has not moved yet, so a failure in this forced end is reported
                // under the previous number but with this name.
                step_ = "the game ends its message";
                EndMessage();
                CheckInvariants();
                if (!failure_.empty()) break;
            }
            // Operations count from 1; a failure reported as step 0 comes from start-up.
            ++stepNumber_;
            Step(op);
            CheckInvariants();
        }
        // The final state goes into the digest even after a failure, on top of what the single
        // calls added.
        DigestState();
        return {failure_, digest_.value(), attacksCleared_, warningsSent_};
    }

private:
    // MessageBegin is among these, so an input can begin a second message while one is open.
    // Writes and ends with no message open reach the hooks too.
    static bool IsMessageOp(Op op) {
        return op == Op::MessageBegin || op == Op::WriteInteger || op == Op::WriteString || op == Op::MessageEnd;
    }

    // Only the first failure is kept, since later ones may just follow from it. Nothing is thrown:
    // the caller runs on after Fail unless it returns itself.
    void Fail(const std::string &what) {
        if (failure_.empty()) failure_ = "step " + std::to_string(stepNumber_) + " (" + step_ + "): " + what;
    }

    // --- Operands

    edict_t *Entity() {
        const std::uint8_t choice = in_.U8();
        // The null marker must be tested before the modulo, because 255 % 48 = 15 would otherwise
        // name an ordinary entity.
        if (choice == fuzz::NullEntity) return nullptr;
        return engine_.Edict(choice % fuzz::EntityNumbers);
    }

    std::optional<std::string> Text() { return in_.Text(); }

    // Texts the engine keeps in its string pool are cut, so the pool lasts for the whole input.
    std::string PooledText() {
        // The whole text is read before it is cut, so the next operand starts at the same byte
        // whatever the limit. A null text becomes an empty one.
        std::string text = Text().value_or("");
        if (text.size() > PooledTextMax) text.resize(PooledTextMax);
        return text;
    }

    // Twelve bytes in the order x, y, z. Any bit pattern passes, so NaN and infinities reach the
    // plugin as coordinates.
    vec3_t Vector() {
        const float x = in_.F32();
        const float y = in_.F32();
        return {x, y, in_.F32()};
    }

    // Ids are looked up at each use. Only the raw choice reads four more bytes; the others take
    // just the choice byte, so 11 % 6 = 5 is Raw and 10 % 6 = 4 is Zero.
    int MessageType() {
        using fuzz::MessageTypeChoice;
        const auto choice = static_cast<MessageTypeChoice>(in_.U8() % static_cast<std::uint8_t>(MessageTypeChoice::Count));
        switch (choice) {
        case MessageTypeChoice::CurWeapon: return server_.game.MessageId("CurWeapon");
        case MessageTypeChoice::AmmoX: return server_.game.MessageId("AmmoX");
        case MessageTypeChoice::WeaponList: return server_.game.MessageId("WeaponList");
        case MessageTypeChoice::TextMsg: return server_.game.MessageId("TextMsg");
        case MessageTypeChoice::Zero: return 0;
        default: return in_.I32();
        }
    }

    // --- Calls into the plugin

    // Calls a hook as Metamod does, with mres unset before, and checks what the hook reported.
    template <typename R, typename... P, typename... A>
    void CallHook(const char *slot, R (*hook)(P...), A... arguments) {
        // A missing hook is recorded as a failure and not called, so a null slot ends the input
        // with a message instead of a crash.
        if (!hook) return Fail(std::string(slot) + " is not hooked");
        // Without this reset, a hook that forgets to report would pass on the value the previous
        // hook left behind.
        metamod_.globals.mres = MRES_UNSET;
        if constexpr (std::is_void_v<R>) {
            hook(arguments...);
        } else {
            const R result = hook(arguments...);
            // The hooks answer through mres, so a hook that has a return value must leave it at
            // zero.
            if (result != 0) Fail(std::string(slot) + " returned " + std::to_string(result));
        }
        const META_RES mres = metamod_.globals.mres;
        // The plugin may act on a call but not replace it: MRES_OVERRIDE and MRES_SUPERCEDE fail
        // here, and so does a value still unset.
        if (mres != MRES_IGNORED && mres != MRES_HANDLED) {
            Fail(std::string(slot) + " left mres " + std::to_string(mres));
        }
        digest_.Value(mres);
    }

    // What a hook may change in the entity it is given: nothing but the attack bit of its buttons,
    // which it may clear, and the disconnect mark, which it may set.
    class EntityWatch {
    public:
        // The copy is taken on construction and compared on destruction, so the watch must be
        // created right before the hook call and its scope must end after it. When the engine has
        // no number for the entity, nothing is watched.
        EntityWatch(Session &session, const edict_t *entity, int clearableButtons, int settableSpawnflags)
            : session_(session), entity_(session.engine_.NumberOf(entity) >= 0 ? entity : nullptr),
              clearable_(clearableButtons), settable_(settableSpawnflags) {
            if (entity_) std::memcpy(&before_, entity_, sizeof before_);
        }
        // The expected record starts as the copy from before the call and takes over the new
        // buttons or flags only if their change was permitted. The entity must then match it
        // exactly.
        ~EntityWatch() {
            if (!entity_) return;
            edict_t allowed;
            std::memcpy(&allowed, &before_, sizeof allowed);
            const int buttons = entity_->v.button;
            // With clearable bit 1, going from 5 to 4 passes both tests. Going from 4 to 5 passes
            // the first, but 5 & ~4 = 1 shows a bit that was set, so the old value stays expected
            // and the comparison fails.
            if ((buttons | clearable_) == (before_.v.button | clearable_) && (buttons & ~before_.v.button) == 0) {
                allowed.v.button = buttons;
            }
            const int flags = entity_->v.spawnflags;
            // The mirror case: bits may appear but not vanish. With settable bits 12, going from 1
            // to 5 or 13 passes, while 5 to 9 fails because bit 4 was lost.
            if ((flags & ~settable_) == (before_.v.spawnflags & ~settable_) && (flags & before_.v.spawnflags) == before_.v.spawnflags) {
                allowed.v.spawnflags = flags;
            }
            // Comparing bytes covers every field of the record, and a NaN that was left alone
            // still equals itself, which a float comparison would deny.
            if (std::memcmp(&allowed, entity_, sizeof allowed) != 0) {
                session_.Fail("the hook changed entity " + std::to_string(session_.engine_.NumberOf(entity_)) +
                              " beyond what it may");
            }
        }

    private:
        Session &session_;
        const edict_t *entity_;
        int clearable_;
        int settable_;
        edict_t before_;
    };

    // Both the MessageEnd operation and the forced end in Run come through here, so the open flag
    // and the hook call stay in step.
    void EndMessage() {
        messageOpen_ = false;
        CallHook("pfnMessageEnd", metamod_.enginePre.known.pfnMessageEnd);
    }

    void RegisterMessage(const char *name, int size, const int *answer) {
        // A post-hook finds the result of the real function through orig_ret. A null answer stands
        // for a registration whose result cannot be read.
        metamod_.globals.orig_ret = const_cast<int *>(answer);
        CallHook("pfnRegUserMsg (post)", metamod_.enginePost.known.pfnRegUserMsg, name, size);
    }

    // What the plugin sent through the engine during one call: only ever its warning, to the player
    // it warns, never to a bot.
    void CheckSentSince(std::size_t before, const edict_t *player) {
        // The caller notes the length of the list before the hook runs, so everything from that
        // index on was sent by this one call.
        const std::vector<EngineMessage> &sent = engine_.sent;
        for (std::size_t i = before; i < sent.size(); ++i) {
            const EngineMessage &message = sent[i];
            ++warningsSent_;
            digest_.Value(message.type);
            digest_.Bytes(message.body.data(), message.body.size());
            // The argument count is tested before the arguments are indexed, so a message of
            // another shape yields false instead of a read past the list.
            const bool warning = message.name == "TextMsg" && message.dest == MSG_ONE &&
                                 message.arguments.size() == 2 && message.arguments[0].integer == HUD_PRINTNOTIFY &&
                                 message.arguments[1].text.rfind("[ZEK-Plugin] ", 0) == 0;
            if (!warning) Fail("the plugin sent a message that is not its warning: " + message.name);
            // The length is looked at only for a real warning, because only then is a second
            // argument known to exist.
            if (warning && message.arguments[1].text.size() > 126) Fail("a warning longer than a client keeps");
            if (message.target != engine_.NumberOf(player)) Fail("the warning went to another entity");
            if (player && (player->v.flags & FL_FAKECLIENT)) Fail("a bot was sent the warning");
        }
    }

    // What the plugin wrote to the log during a frame: only lines of blocked attempts, each one
    // line that ends in its newline, whatever the player's name holds.
    void CheckLoggedSince(std::size_t before) {
        const std::vector<AlertLine> &alerts = engine_.alerts;
        for (std::size_t i = before; i < alerts.size(); ++i) {
            const std::string &text = alerts[i].text;
            digest_.Bytes(text.data(), text.size());
            if (alerts[i].type != at_logged) Fail("a log line not at at_logged");
            if (text.find("\" triggered \"zek_blocked_tripmine\" (rule \"") == std::string::npos) {
                Fail("the plugin logged something other than a blocked attempt: " + text);
            }
            // The first newline must also be the last character: in "abc\n" it is at 3, and 4 - 1
            // = 3. The empty text needs its own test, since 0 - 1 wraps to npos, which is also
            // what find returns when there is no newline.
            if (text.empty() || text.find('\n') != text.size() - 1) Fail("a log line that is not one line: " + text);
            // The bytes are taken as unsigned, so those of a UTF-8 name, 0x80 and up, are not
            // mistaken for negative values below 0x20. The closing newline is left out.
            for (unsigned char c : text.substr(0, text.size() - 1)) {
                if (c < 0x20) Fail("a control character in a log line: " + text);
            }
        }
    }

    // The engine's side of the last disconnect: it lets go of the entity before another client
    // can connect, another leaves or a map starts.
    void ReleaseLeavingClient() {
        // Does nothing when no client is leaving, so callers need not ask first. Clearing the user
        // id also ends the check in CheckLeavingClient.
        if (leaving_) engine_.DropClient(leaving_);
        leaving_ = nullptr;
        leavingUserId_ = -1;
    }

    // Each case names its step before it calls anything, so Fail can say where it happened, and
    // reads its operands even when it then drops the operation, so the next one starts at the
    // right byte.
    void Step(Op op) {
        const enginefuncs_t &pre = metamod_.enginePre.known;
        const DLL_FUNCTIONS &game = metamod_.gamePre;
        switch (op) {
        case Op::MessageBegin: {
            step_ = "pfnMessageBegin";
            // The operands are read in separate statements because C++ leaves the order in which
            // call arguments are evaluated open, and the input has to mean the same on every
            // target.
            const int dest = in_.U8();
            const int type = MessageType();
            edict_t *target = Entity();
            messageOpen_ = true;
            // The zeros permit no change at all. The watch lives to the end of the case, so it
            // compares after the hook has returned.
            EntityWatch watch(*this, target, 0, 0);
            CallHook(step_.c_str(), pre.pfnMessageBegin, dest, type, static_cast<const float *>(nullptr), target);
            break;
        }
        case Op::WriteInteger: {
            using Writer = void (*)(int);
            const Writer writers[] = {pre.pfnWriteByte, pre.pfnWriteChar, pre.pfnWriteShort, pre.pfnWriteLong};
            const int which = in_.U8() % 4;
            step_ = "integer write " + std::to_string(which);
            // The value is not narrowed to the writer's width, so the byte writer can be handed
            // any 32-bit integer.
            CallHook(step_.c_str(), writers[which], in_.I32());
            break;
        }
        case Op::WriteString: {
            step_ = "pfnWriteString";
            const std::optional<std::string> text = Text();
            CallHook(step_.c_str(), pre.pfnWriteString, text ? text->c_str() : nullptr);
            break;
        }
        case Op::MessageEnd:
            step_ = "pfnMessageEnd";
            EndMessage();
            break;
        case Op::RegisterMessage: {
            step_ = "pfnRegUserMsg";
            const std::optional<std::string> name = Text();
            int size = in_.I32();
            // The game registers TextMsg with a variable size; the plugin's warning relies on it.
            if (name == "TextMsg") size = -1;
            const char *text = name ? name->c_str() : nullptr;
            // The engine registers the name first and the post-hook then sees its answer, the
            // order in which Metamod runs a function and its post-hooks.
            const int answer = engine_.Functions().known.pfnRegUserMsg(text, size);
            RegisterMessage(text, size, &answer);
            break;
        }
        case Op::RegisterWithoutAnswer: {
            step_ = "pfnRegUserMsg without an answer";
            const std::optional<std::string> name = Text();
            RegisterMessage(name ? name->c_str() : nullptr, -1, nullptr);
            break;
        }
        case Op::EndFrame:
            step_ = "end of frame";
            engine_.EndFrame();
            break;
        case Op::Connect: {
            ReleaseLeavingClient();
            step_ = "connect";
            const bool bot = in_.U8() & 1;
            // Read before the budget is looked at, so a connect that is dropped still uses up its
            // name.
            const std::string name = PooledText();
            if (connects_ < ConnectBudget) {
                ++connects_;
                server_.Connect(name, bot);
            }
            break;
        }
        case Op::Disconnect: {
            ReleaseLeavingClient();
            step_ = "pfnClientDisconnect";
            edict_t *entity = Entity();
            {
                // The inner scope makes the comparison happen directly after the hook, before the
                // case goes on to use the entity.
                EntityWatch watch(*this, entity, 0, DisconnectMark);
                CallHook(step_.c_str(), game.pfnClientDisconnect, entity);
            }
            if (entity) {
                digest_.Value(entity->v.spawnflags);
                // The engine lets go of the entity later, so what follows until then reaches the
                // leaving client while the engine still reports its user id.
                leaving_ = entity;
                // mres still holds the hook's report here. Without MRES_HANDLED the id stays -1,
                // and CheckLeavingClient has nothing to hold the plugin to.
                if (metamod_.globals.mres == MRES_HANDLED) leavingUserId_ = engine_.UserIdOf(entity);
            }
            break;
        }
        case Op::Spawn: {
            step_ = "pfnSpawn";
            // An odd byte picks entity 0, the world, and no class text follows it in the input.
            const bool world = in_.U8() & 1;
            edict_t *entity = engine_.Edict(0);
            if (!world) {
                const std::string className = PooledText();
                // The count is shared with StartMap and never goes down, so the budget covers the
                // whole input and not one map.
                if (entities_ >= EntityBudget) break;
                ++entities_;
                entity = engine_.CreateEntity(className, {});
            }
            // This watch spans both the hook and the post-hook below; neither may alter the
            // entity.
            EntityWatch watch(*this, entity, 0, 0);
            CallHook(step_.c_str(), game.pfnSpawn, entity);
            // Metamod calls the post-hook once the game's spawn function has run; it takes no input.
            CallHook("pfnSpawn (post)", metamod_.gamePost.pfnSpawn, entity);
            break;
        }
        case Op::StartMap: {
            ReleaseLeavingClient();
            step_ = "map start";
            MapSpec map;
            // Zero to four walls. Nothing puts the two corners in order, so a wall may have mins
            // above its maxs.
            for (int walls = in_.U8() % 5; walls > 0; --walls) {
                const vec3_t mins = Vector();
                map.walls.push_back({mins, Vector()});
            }
            for (int entities = in_.U8() % 9; entities > 0; --entities) {
                std::string className = PooledText();
                const vec3_t origin = Vector();
                // Continue and not break: the remaining entities still have to be read, or their
                // bytes would be taken for operations.
                if (entities_ >= EntityBudget) continue;
                ++entities_;
                map.entities.push_back({.className = std::move(className), .origin = origin});
            }
            server_.StartMap(map);
            break;
        }
        case Op::PostThink: {
            step_ = "pfnPlayerPostThink";
            edict_t *player = Entity();
            const int buttons = in_.I32();
            // Set before the watch copies the entity, so the new buttons belong to the state the
            // hook is measured against.
            if (player) player->v.button = buttons;
            const std::size_t sent = engine_.sent.size();
            const std::size_t alerts = engine_.alerts.size();
            {
                // Clearing the attack bit is the one change the hook may make to the player.
                EntityWatch watch(*this, player, IN_ATTACK, 0);
                CallHook(step_.c_str(), game.pfnPlayerPostThink, player);
            }
            if (player) {
                digest_.Value(player->v.button);
                // Adds one when the input pressed attack and the hook took it away; the comparison
                // yields 0 or 1.
                attacksCleared_ += (buttons & IN_ATTACK) && !(player->v.button & IN_ATTACK);
            }
            CheckSentSince(sent, player);
            CheckLoggedSince(alerts);
            break;
        }
        case Op::Pose: {
            step_ = "pose";
            edict_t *entity = Entity();
            const vec3_t origin = Vector();
            const vec3_t viewOffset = Vector();
            const vec3_t viewAngle = Vector();
            const vec3_t punchAngle = Vector();
            // All 48 bytes are consumed before the null test, so a null entity does not shift the
            // operations after it.
            if (!entity) break;
            entity->v.origin = origin;
            entity->v.view_ofs = viewOffset;
            entity->v.v_angle = viewAngle;
            entity->v.punchangle = punchAngle;
            break;
        }
        case Op::EntityFlags: {
            step_ = "entity flags";
            edict_t *entity = Entity();
            const int deadflag = in_.I32();
            const int spawnflags = in_.I32();
            const int flags = in_.I32();
            if (!entity) break;
            entity->v.deadflag = deadflag;
            // This can strip the disconnect mark from a client that is leaving, the case in which
            // CheckLeavingClient stops watching.
            entity->v.spawnflags = spawnflags;
            entity->v.flags = flags;
            break;
        }
        case Op::Time:
            step_ = "time";
            // Time only moves forward, by at most 255 * 0.05 = 12.75 seconds in one operation.
            engine_.globals.time += in_.U8() * 0.05f;
            break;
        case Op::CvarValue: {
            const char *const names[] = {"zek_on", "zek_min_distance", "zek_beam", "zek_blast"};
            const char *name = names[in_.U8() % 4];
            step_ = std::string("value of ") + name;
            const float value = in_.F32();
            // Set as another plugin may, through the record: the engine's own text parsing gives
            // no NaN.
            if (cvar_t *cvar = engine_.FindCvar(name)) cvar->value = value;
            break;
        }
        case Op::CvarMessage: {
            step_ = "zek_msg";
            engine_.SetCvar("zek_msg", Text().value_or(""));
            break;
        }
        case Op::Deathmatch:
            step_ = "deathmatch";
            engine_.globals.deathmatch = in_.F32();
            break;
        case Op::EntryPoint:
            EntryPoint();
            break;
        // Cannot be reached, because Run takes the byte modulo Count; the case is there to
        // complete the switch.
        case Op::Count:
            break;
        }
    }

    // Tables and records given to the plugin here are locals thrown away afterwards, except for
    // the shared globals and utility tables. The hooks in metamod_ stay the ones the session
    // calls.
    void EntryPoint() {
        using fuzz::EntryPointChoice;
        const auto choice = static_cast<EntryPointChoice>(in_.U8() % static_cast<std::uint8_t>(EntryPointChoice::Count));
        switch (choice) {
        case EntryPointChoice::MetaQuery:
        case EntryPointChoice::MetaQueryWithoutUtil: {
            const bool util = choice == EntryPointChoice::MetaQuery;
            step_ = util ? "Meta_Query" : "Meta_Query without the utility table";
            const std::optional<std::string> version = Text();
            plugin_info_t *info = nullptr;
            const int result = plugin_.Meta_Query(version ? version->c_str() : nullptr, &info,
                                                  util ? &metamod_.util : nullptr);
            digest_.Value(result);
            // A repeated query must hand out the same record Metamod already holds. Without the
            // utility table it must return 0 and leave the pointer null.
            if (util && info != metamod_.pluginInfo) Fail("Meta_Query handed out another information record");
            if (!util && (result != 0 || info)) Fail("Meta_Query without the utility table went on");
            break;
        }
        case EntryPointChoice::MetaAttach: {
            step_ = "Meta_Attach";
            const auto now = static_cast<PLUG_LOADTIME>(in_.U8() % 6);
            const int nulls = in_.U8();
            META_FUNCTIONS table{};
            // Only bits 0 and 1 matter for the outcome: nulls = 4 gives 4 & 3 = 0, so attaching
            // without the game tables must still succeed, while nulls = 5 must be refused.
            const bool attachable = now <= PT_STARTUP && !(nulls & 3);
            const int result = plugin_.Meta_Attach(now, nulls & 1 ? nullptr : &table,
                                                   nulls & 2 ? nullptr : &metamod_.globals,
                                                   nulls & 4 ? nullptr : &metamod_.gamedll);
            digest_.Value(result);
            if (result != (attachable ? 1 : 0)) Fail("Meta_Attach answered " + std::to_string(result));
            break;
        }
        case EntryPointChoice::MetaDetach: {
            step_ = "Meta_Detach";
            const auto now = static_cast<PLUG_LOADTIME>(in_.I32());
            const auto reason = static_cast<PL_UNLOAD_REASON>(in_.I32());
            // No result is demanded, only recorded. The session goes on calling hooks after a
            // detach.
            digest_.Value(plugin_.Meta_Detach(now, reason));
            break;
        }
        case EntryPointChoice::GetEntityAPI2: {
            step_ = "GetEntityAPI2";
            int version = in_.I32();
            // An odd byte means no table, so the getter must cope with a null pointer. The version
            // is passed by address, and what it holds afterwards goes into the digest.
            const bool table = !(in_.U8() & 1);
            DLL_FUNCTIONS functions{};
            const int result = plugin_.GetEntityAPI2(table ? &functions : nullptr, &version);
            digest_.Value(result);
            digest_.Value(version);
            break;
        }
        case EntryPointChoice::GetEngineFunctions:
        case EntryPointChoice::GetEngineFunctionsPost: {
            const bool post = choice == EntryPointChoice::GetEngineFunctionsPost;
            step_ = post ? "GetEngineFunctions_Post" : "GetEngineFunctions";
            int version = in_.I32();
            const bool table = !(in_.U8() & 1);
            // Metamod's buffer is longer than the plugin's table; nothing past it may be written.
            EngineHookBuffer buffer;
            // A filler other than zero, so that a getter clearing too much shows up as well as one
            // that copies too much.
            std::memset(&buffer, 0xA5, sizeof buffer);
            const GET_ENGINE_FUNCTIONS_FN getter = post ? plugin_.GetEngineFunctions_Post : plugin_.GetEngineFunctions;
            const int result = getter(table ? &buffer.known : nullptr, &version);
            digest_.Value(result);
            digest_.Value(version);
            const auto *beyond = reinterpret_cast<const unsigned char *>(buffer.beyond);
            if (std::any_of(beyond, beyond + sizeof buffer.beyond, [](unsigned char b) { return b != 0xA5; })) {
                Fail("the getter wrote past the 143 slots it owns");
            }
            break;
        }
        case EntryPointChoice::GiveFnptrsToDll: {
            step_ = "GiveFnptrsToDll";
            const bool null = in_.U8() & 1;
            // The wrapper reports how many bytes the call left on the stack; anything but 0 means
            // the function did not remove its arguments as its caller expects.
            const int left = null ? plugin_.CallGiveFnptrsToDll(nullptr, nullptr)
                                  : plugin_.CallGiveFnptrsToDll(&metamod_.pluginEngine.known, &engine_.globals);
            if (left != 0) Fail("GiveFnptrsToDll left " + std::to_string(left) + " bytes on the stack");
            break;
        }
        case EntryPointChoice::Count:
            break;
        }
    }

    // --- The promises

    void CheckInvariants() {
        // Once a failure is recorded the state is no longer examined, as it may be damaged in ways
        // the checks below would only repeat.
        if (!failure_.empty()) return;
        if (!metamod_.badResults.empty()) return Fail(metamod_.badResults.front());
        // Every message that reaches the engine is the plugin's own, so whatever would have
        // stopped the server is the plugin's doing.
        if (!engine_.fatalErrors.empty()) return Fail("the engine would stop the server: " + engine_.fatalErrors.front());
        // This is about messages the plugin sends to the engine. The game's own message, tracked
        // by messageOpen_, may well be open here.
        if (engine_.MessageOpen()) return Fail("the plugin left a message open");
        CheckPlayerTable();
        CheckLeavingClient();
        CheckCapture();
        CheckWeaponTable();
    }

    void CheckPlayerTable() {
        const PlayerRecord *players = state_.players;
        for (int slot = 0; slot < MaxPlayers; ++slot) {
            const PlayerRecord &record = players[slot];
            if (record.UserId == -1) {
                // A free record may keep its key of -1 and its next warning time; every other word
                // must have been cleared.
                if (!IsAllZero(record, offsetof(PlayerRecord, UserId), offsetof(PlayerRecord, NextWarningTime))) Fail("record " + std::to_string(slot) + " is free but not zero");
            } else if (record.UserId == 0) {
                // Only the table as it is at load keys records with 0; no client has that id.
                if (!IsAllZero(record)) Fail("record " + std::to_string(slot) + " is keyed 0 but not zero");
            } else {
                // Only later slots are compared, since each earlier pair was covered when the
                // lower slot had its turn.
                for (int other = slot + 1; other < MaxPlayers; ++other) {
                    if (players[other].UserId == record.UserId) {
                        Fail("records " + std::to_string(slot) + " and " + std::to_string(other) +
                             " share user id " + std::to_string(record.UserId));
                    }
                }
            }
        }
    }

    // A client whose record the disconnect hook freed gets none again while it is leaving, for as
    // long as its entity keeps both bits of the mark.
    void CheckLeavingClient() {
        if (leavingUserId_ == -1) return;
        // Losing either bit ends the watch for good, even if the bits come back later. leaving_ is
        // kept, so the entity is still released.
        if ((leaving_->v.spawnflags & DisconnectMark) != DisconnectMark) {
            leavingUserId_ = -1;
            return;
        }
        for (int slot = 0; slot < MaxPlayers; ++slot) {
            if (state_.players[slot].UserId == leavingUserId_) {
                return Fail("record " + std::to_string(slot) + " was claimed for a client that is leaving");
            }
        }
    }

    void CheckCapture() {
        const MessageCaptureState &capture = *state_.capture;
        if (capture.Active == 0) {
            if (capture.MessageType != 0 || capture.ArgumentIndex != 0) Fail("the idle capture keeps a type or an index");
            return;
        }
        if (capture.Active != 1) return Fail("the capture's flag is " + std::to_string(capture.Active));
        // The range is settled before the slot is used as an index below.
        if (capture.PlayerSlot < 0 || capture.PlayerSlot >= MaxPlayers) {
            return Fail("the capture decodes for slot " + std::to_string(capture.PlayerSlot));
        }
        const int userId = state_.players[capture.PlayerSlot].UserId;
        if (userId == -1 || userId == 0) Fail("the capture decodes into a record nobody owns");
    }

    void CheckWeaponTable() {
        for (int id = 0; id < MaxWeapons; ++id) {
            const WeaponInfo &weapon = state_.weapons[id];
            // The search is limited to the field itself, so a name that fills it without a
            // terminator is reported and not read beyond.
            if (!std::memchr(weapon.Name, '\0', sizeof weapon.Name)) Fail("weapon " + std::to_string(id) + "'s name is not terminated");
            // An entry holds its own number as id or is entirely zero, so a weapon stored under
            // the wrong index is noticed.
            if (weapon.Id != id && !IsAllZero(weapon)) {
                Fail("weapon entry " + std::to_string(id) + " holds id " + std::to_string(weapon.Id));
            }
        }
        if (!std::memchr(state_.pendingWeaponInfo->Name, '\0', WeaponNameSize)) Fail("the staged name is not terminated");
    }

    // The order of these lines is part of the digest: moving one changes the result for every
    // input.
    void DigestState() {
        digest_.Bytes(state_.players, sizeof(PlayerRecord) * MaxPlayers);
        digest_.Value(*state_.messageIds);
        digest_.Value(*state_.capture);
        digest_.Bytes(state_.weapons, sizeof(WeaponInfo) * MaxWeapons);
        digest_.Value(*state_.pendingWeaponInfo);
        digest_.Value(*state_.pendingCurWeapon);
        digest_.Value(*state_.pendingAmmoX);
        digest_.Value(*state_.markOwners);
    }

    SimServer &server_;
    SimEngine &engine_;
    SimMetamod &metamod_;
    const PluginLibrary &plugin_;
    const PluginState &state_;
    fuzz::InputReader in_;
    Digest digest_;
    // Empty means that nothing has failed so far; Run's loop and the checks depend on that.
    std::string failure_;
    std::string step_ = "start-up";
    int stepNumber_ = 0;
    bool messageOpen_ = false;
    edict_t *leaving_ = nullptr;
    int leavingUserId_ = -1;  // while the leaving client was marked
    int entities_ = 0;
    int connects_ = 0;
    int attacksCleared_ = 0;
    int warningsSent_ = 0;
};

}  // namespace

// Loading problems are kept as text, not thrown, and each later Run reports them. The plugin is
// loaded once and serves all inputs.
HookDriver::HookDriver(const std::string &probePluginPath) : path_(probePluginPath) {
    if (!plugin_.Load(path_)) {
        loadFailure_ = path_ + ": " + plugin_.error();
        return;
    }
    state_ = FindPluginState(plugin_);
    if (!state_) loadFailure_ = path_ + " does not show its state";
}

// The library stays loaded between inputs, so its state must be put back by hand or one input
// would influence the next. Needs a non-null state_, which Run tests first.
void HookDriver::ResetToLoadTimeState() {
    std::memset(state_->players, 0, sizeof(PlayerRecord) * MaxPlayers);
    std::memset(state_->messageIds, 0, sizeof *state_->messageIds);
    std::memset(state_->capture, 0, sizeof *state_->capture);
    std::memset(state_->weapons, 0, sizeof(WeaponInfo) * MaxWeapons);
    std::memset(state_->pendingWeaponInfo, 0, sizeof *state_->pendingWeaponInfo);
    std::memset(state_->pendingCurWeapon, 0, sizeof *state_->pendingCurWeapon);
    std::memset(state_->pendingAmmoX, 0, sizeof *state_->pendingAmmoX);
    // Here -1 is the starting value, unlike the player records, which start keyed 0, a case
    // CheckPlayerTable accepts.
    for (std::int32_t &userId : state_->markOwners->UserId) userId = -1;
}

RunOutcome HookDriver::Run(const std::uint8_t *data, std::size_t size) {
    // Neither early return has run any operation, so the digest is given as 0.
    if (!state_) return {"not loaded: " + loadFailure_, 0};
    // Must come before the server starts, or it would wipe what the start-up sequence stores in
    // the plugin.
    ResetToLoadTimeState();
    // The server's handles and console variables are stored afresh by the start-up sequence.
    SimServer server(path_);
    if (!server.StartWith(plugin_)) return {"start-up: " + server.failure(), 0};
    // The temporary session lives until Run has returned, and its outcome is handed back by value,
    // so nothing points into the server when that is destroyed.
    return Session(server, plugin_, *state_, data, size).Run();
}
