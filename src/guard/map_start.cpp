// Map start: the player table is emptied, the kept spawn points dropped and the counts of blocked
// attempts reset when the world spawns; every func_breakable gets the metal debris sounds
// precached. After the game's spawn function, an entity of a spawn class has the kept spawn points
// found again (after, as Adrenaline Gamer gives its team spawn points their classes there).
#include "guard/map_start.h"

#include "guard/blocked_counts.h"
#include "guard/spawn_points.h"
#include "host/hook_convention.h"
#include "tracking/player_table.h"

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whole texts, ignoring the case of ASCII letters only, whatever the C library's locale.
bool EqualsIgnoringCase(const char *text, const char *lowercase) {
    for (; *text && *lowercase; ++text, ++lowercase) {
        if (LowerAscii(*text) != *lowercase) return false;
    }
    return *text == *lowercase;
}

HookResult SpawnEntity(edict_t *entity) {
    if (!entity) return HookResult::Ignored;
    const char *className = Host.Globals->pStringBase + entity->v.classname;
    if (EqualsIgnoringCase(className, "worldspawn")) {
        ResetPlayerTable();
        ForgetSpawnPoints();
        ResetBlockedCounts();
    } else if (EqualsIgnoringCase(className, "func_breakable")) {
        Host.Engine.pfnPrecacheSound("debris/metal1.wav");
        Host.Engine.pfnPrecacheSound("debris/metal2.wav");
        Host.Engine.pfnPrecacheSound("debris/metal3.wav");
    }
    return HookResult::Handled;
}

HookResult EntitySpawned(edict_t *entity) {
    if (!entity) return HookResult::Ignored;
    if (!IsSpawnClass(Host.Globals->pStringBase + entity->v.classname)) return HookResult::Ignored;
    SpawnPointsMayHaveChanged();
    return HookResult::Handled;
}

}  // namespace

int Hook_Spawn(edict_t *pent) {
    RunHook<SpawnEntity>(pent);
    return 0;
}

int HookPost_Spawn(edict_t *pent) {
    RunHook<EntitySpawned>(pent);
    return 0;
}
