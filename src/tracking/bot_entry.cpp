// The hook that tells a bot by its entry, and the table of those seen.
#include "tracking/bot_entry.h"

#include "host/hook_convention.h"

namespace {

constexpr FakeClientEntryTable NoEntries() {
    FakeClientEntryTable table{};
    for (std::int32_t &userId : table.UserId) userId = -1;
    return table;
}

HookResult NoteEntry(edict_t *entity) {
    if (!entity) return HookResult::Ignored;
    const int number = ClientEntityNumber(Host.Engine.pfnEntOffsetOfPEntity(entity));
    if (number == -1) return HookResult::Ignored;
    std::int32_t &entered = FakeClientEntries.UserId[number];
    const bool flagged = (entity->v.flags & FL_FAKECLIENT) != 0;
    // Most calls are for humans on slots no bot held: nothing to note, nothing to forget.
    if (!flagged && entered == -1) return HookResult::Ignored;
    const int userId = Host.Engine.pfnGetPlayerUserId(entity);
    if (!flagged) {
        if (userId != entered) entered = -1;
        return HookResult::Ignored;
    }
    if (userId == -1) return HookResult::Ignored;
    entered = userId;
    return HookResult::Handled;
}

}  // namespace

constinit FakeClientEntryTable FakeClientEntries = NoEntries();

char *Hook_GetInfoKeyBuffer(edict_t *e) {
    RunHook<NoteEntry>(e);
    return nullptr;  // a pre-hook that neither overrides nor supersedes: Metamod takes the engine's
}
