// The ids that the engine gave the user messages the plugin reads and sends.
#pragma once

#include <cstdint>

// 0 = not caught yet. Kept across maps; only a registration changes them.
struct MessageIdSet {
    std::int32_t CurWeaponId;
    std::int32_t AmmoXId;
    std::int32_t WeaponListId;
    std::int32_t TextMsgId;
};

extern MessageIdSet MessageIds;

// pfnRegUserMsg, after the engine: catches the ids of the four messages as the game registers them.
int HookPost_RegUserMsg(const char *pszName, int iSize);
