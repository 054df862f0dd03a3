// Message id capture from the game's registrations.
#include "tracking/message_ids.h"

#include <cstring>

#include "host/hook_convention.h"

// Runs after the engine has answered a message registration: looks the name up in a short table
// and stores the returned id in the matching field, which the message decoding compares against.
MessageIdSet MessageIds;

namespace {

HookResult CaptureMessageId(const char *name) {
    // In a post-hook, orig_ret points at the engine's own return value, here the new id.
    const int *answer = static_cast<const int *>(Host.MetaGlobals->orig_ret);
    if (!name || !answer) return HookResult::Ignored;
    struct Watched {
        const char *name;
        std::int32_t MessageIdSet::*id;
    };
    static constexpr Watched watched[] = {
        {"CurWeapon", &MessageIdSet::CurWeaponId},
        {"AmmoX", &MessageIdSet::AmmoXId},
        {"WeaponList", &MessageIdSet::WeaponListId},
        {"TextMsg", &MessageIdSet::TextMsgId},
    };
    for (const Watched &w : watched) {
        if (std::strcmp(name, w.name) == 0) {
            // A repeated registration overwrites the earlier id.
            MessageIds.*w.id = *answer;
            return HookResult::Handled;
        }
    }
    return HookResult::Ignored;
}

}  // namespace

int HookPost_RegUserMsg(const char *pszName, int) {
    RunHook<CaptureMessageId>(pszName);
    return 0;
}
