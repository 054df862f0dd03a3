// Attack interception and the warning message.
#include "guard/attack_guard.h"

#include <cstring>

#include "guard/blocked_attempt_log.h"
#include "guard/blocked_counts.h"
#include "guard/mine_placement.h"
#include "host/hook_convention.h"
#include "settings/console_vars.h"
#include "tracking/bot_entry.h"
#include "tracking/message_ids.h"
#include "tracking/player_table.h"

namespace {

constexpr int TripmineWeaponId = 13;
constexpr double WarningInterval = 0.6;  // seconds between two warnings to one player
constexpr char WarningPrefix[] = "[ZEK-Plugin] ";
// The stock client keeps at most 126 bytes of a notify text (the older SDK client copies it without
// a bound into 128-byte buffers), so a longer warning would be cut there or overrun them; this is
// also well within the engine's 192-byte limit on a user message, over which it stops the server.
constexpr int WarningTextMax = 126;

// How many bytes a UTF-8 character with this lead byte declares. Any other byte stands alone.
int DeclaredLength(unsigned char lead) {
    if (lead >= 0xC0 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF7) return 4;
    return 1;
}

// The bytes of the character that starts at `text`, cut short where a continuation byte is
// missing.
int CharacterLength(const unsigned char *text) {
    const int declared = DeclaredLength(text[0]);
    int taken = 1;
    while (taken < declared && (text[taken] & 0xC0) == 0x80) ++taken;
    return taken;
}

// The warning's text for a zek_msg: "[ZEK-Plugin] " and the message, each "%" doubled since the
// client reads the text as a format, then a newline. A text that would not fit in a user message
// is cut after a whole character (a UTF-8 sequence or an escaped "%") and loses the newline.
void FormatWarningText(const char *message, char (&out)[WarningTextMax + 1]) {
    int length = sizeof WarningPrefix - 1;
    std::memcpy(out, WarningPrefix, length);
    const unsigned char *at = reinterpret_cast<const unsigned char *>(message ? message : "");
    while (*at) {
        const bool percent = *at == '%';
        const int taken = percent ? 1 : CharacterLength(at);
        const int written = percent ? 2 : taken;
        if (length + written > WarningTextMax) break;
        if (percent) {
            out[length] = '%';
            out[length + 1] = '%';
        } else {
            std::memcpy(out + length, at, taken);
        }
        length += written;
        at += taken;
    }
    // Only a whole message ends in the newline, and only when the newline fits too.
    if (*at == '\0' && length < WarningTextMax) out[length++] = '\n';
    out[length] = '\0';
}

void SendWarning(edict_t *player) {
    char text[WarningTextMax + 1];
    FormatWarningText(CvarMsg->string, text);
    const enginefuncs_t &engine = Host.Engine;
    engine.pfnMessageBegin(MSG_ONE, MessageIds.TextMsgId, nullptr, player);
    engine.pfnWriteByte(HUD_PRINTNOTIFY);
    engine.pfnWriteString(text);
    engine.pfnMessageEnd();
}

// The engines flag their fake clients, but BugfixedHL clears the flag each time a player spawns,
// after the bot program set it: a bot is also one that entered flagged, or whose auth id the engine
// gives as a fake client's (BOT on HLDS and ReHLDS, ID_BOT on Xash3D FWGS). The auth id is asked
// last and only when a warning is due: it is a call into the engine.
bool IsBot(edict_t *player, int offset, int userId) {
    if (player->v.flags & FL_FAKECLIENT) return true;
    if (EnteredAsFakeClient(offset, userId)) return true;
    const auto authId = Host.Engine.pfnGetPlayerAuthId;
    const char *id = authId ? authId(player) : nullptr;
    return id && (std::strcmp(id, "BOT") == 0 || std::strcmp(id, "ID_BOT") == 0);
}

// A living player pressing attack: the record, the weapon, the placement test. Kept out of line,
// so that the frames that stop at the cheap gates do not pay for this one's registers and stack.
[[gnu::noinline]] HookResult GuardAttacker(edict_t *player) {
    entvars_t &v = player->v;
    const int offset = Host.Engine.pfnEntOffsetOfPEntity(player);
    if (offset == 0) return HookResult::Ignored;
    const int userId = Host.Engine.pfnGetPlayerUserId(player);
    if (userId == -1) return HookResult::Ignored;
    // A leaving client, whose entity the engine has not let go of yet.
    if (HasDisconnectMark(player, offset, userId)) return HookResult::Ignored;
    const int slot = FindPlayerSlot(userId);
    if (slot == -1) {
        // Claimed now, tested from the next frame on.
        AllocatePlayerSlot(userId);
        return HookResult::Ignored;
    }
    PlayerRecord &record = PlayerTable[slot];
    if (record.CurrentWeaponId != TripmineWeaponId || record.PrimaryReserve <= 0) return HookResult::Ignored;

    MineBlock block;
    if (!IsMineNearSpawn(player, block)) return HookResult::Handled;
    v.button &= ~IN_ATTACK;
    const float now = Host.Globals->time;
    if (now > record.NextWarningTime) {
        if (MessageIds.TextMsgId != 0 && !IsBot(player, offset, userId)) SendWarning(player);
        // Logged as often as warned, bots included, so a player who holds attack is one line a warning.
        if (TruncatesToNonZero(CvarLog->value)) LogBlockedAttempt(player, userId, block);
        CountBlockedAttempt(block.Rule);
        record.NextWarningTime = static_cast<float>(now + WarningInterval);
    }
    return HookResult::Handled;
}

// The plain tests come first, the attack bit leading, since most players in most frames stop
// there; the engine is asked whether this is the world, and whose the entity is, only after them
// (the disconnect mark needs the user id). Every gate that fails ends the same way and the
// engine's answers change nothing, so the order changes no result, and a frame without attack
// costs a few loads and no call.
HookResult GuardAttack(edict_t *player) {
    if (!player) return HookResult::Ignored;
    const entvars_t &v = player->v;
    if (!(v.button & IN_ATTACK)) return HookResult::Ignored;
    if (v.deadflag != DEAD_NO) return HookResult::Ignored;
    if (!TruncatesToNonZero(CvarOn->value)) return HookResult::Ignored;
    return GuardAttacker(player);
}

}  // namespace

void Hook_PlayerPostThink(edict_t *pEntity) {
    RunHook<GuardAttack>(pEntity);
}
