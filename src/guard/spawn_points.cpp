// The kept list of spawn points. The engine's pfnFindEntityByString walks every entity of the map
// and compares its class text, three times per attack and player if asked each frame; the spawn
// points of a map hardly ever change, so the walk is made once and its edicts kept, in its order.
// Each kept edict is checked to be in use and of its class before it counts, so a removed spawn
// point stops counting at once. The list is found again when a spawn-class entity spawns, when a
// map starts and when it is more than one second of server time old, so a spawn point that another
// plugin adds without spawning it through the engine counts within a second. The order of the walk
// is kept because it decides which spawn point a blocked attempt names, and which of two equal beam
// entries wins.
#include "guard/spawn_points.h"

#include <cstring>

#include "guard/spawn_classes.h"
#include "host/host_services.h"

namespace {

constexpr int KeptMax = 256;           // far more than any map has
constexpr double KeptLifetime = 1.0;   // seconds of server time a kept list is trusted

struct KeptSpawnPoint {
    edict_t *Entity;
    int ClassIndex;
};

KeptSpawnPoint Kept[KeptMax];
int KeptCount = 0;
float KeptTime = 0.0f;             // server time of the walk that found them
bool KeptValid = false;            // false until the first walk of a map, and after a spawn-class spawn
bool TooManyForTheList = false;    // this map has more than KeptMax: walk on every attack until it ends

// The walk of one spawn class ends at a null entity or at the world.
edict_t *FindNext(edict_t *previous, const char *className) {
    edict_t *next = Host.Engine.pfnFindEntityByString(previous, "classname", className);
    return next && Host.Engine.pfnEntOffsetOfPEntity(next) != 0 ? next : nullptr;
}

// Server time can go back or be NaN (each map restarts it): only an age from 0 to 1 s is trusted.
bool KeptListIsCurrent() {
    if (!KeptValid) return false;
    const double age = double{Host.Globals->time} - double{KeptTime};
    return age >= 0.0 && age <= KeptLifetime;
}

// Walks every spawn class, the deathmatch one too: whether team spawn points replace it is
// decided when the list is read, by the kept team spawn points still in use.
void FindSpawnPoints() {
    KeptCount = 0;
    KeptValid = false;
    for (int c = 0; c < SpawnClassCount; ++c) {
        for (edict_t *spawn = FindNext(nullptr, SpawnClasses[c].Name); spawn;
             spawn = FindNext(spawn, SpawnClasses[c].Name)) {
            if (KeptCount == KeptMax) {
                TooManyForTheList = true;
                return;
            }
            Kept[KeptCount++] = {spawn, c};
        }
    }
    KeptTime = Host.Globals->time;
    KeptValid = true;
}

// What the engine's walk would still give for this entry: an entity in use, of the class it was
// found by.
bool StillSpawnPoint(const KeptSpawnPoint &kept) {
    const edict_t *entity = kept.Entity;
    return !entity->free && std::strcmp(Host.Globals->pStringBase + entity->v.classname,
                                        SpawnClasses[kept.ClassIndex].Name) == 0;
}

edict_t *NextKept(SpawnPointCursor &cursor) {
    while (cursor.Next < KeptCount) {
        const KeptSpawnPoint &kept = Kept[cursor.Next++];
        const SpawnClass &spawnClass = SpawnClasses[kept.ClassIndex];
        if (!SpawnClassCounts(spawnClass, cursor.TeamSpawnsFound)) continue;
        if (!StillSpawnPoint(kept)) continue;
        if (spawnClass.Rule == SpawnRule::ReplacesDeathmatch) cursor.TeamSpawnsFound = true;
        return kept.Entity;
    }
    return nullptr;
}

edict_t *NextWalked(SpawnPointCursor &cursor) {
    while (cursor.Next < SpawnClassCount) {
        const SpawnClass &spawnClass = SpawnClasses[cursor.Next];
        if (!SpawnClassCounts(spawnClass, cursor.TeamSpawnsFound)) {
            ++cursor.Next;
            continue;
        }
        cursor.Previous = FindNext(cursor.Previous, spawnClass.Name);
        if (cursor.Previous) {
            if (spawnClass.Rule == SpawnRule::ReplacesDeathmatch) cursor.TeamSpawnsFound = true;
            return cursor.Previous;
        }
        ++cursor.Next;
    }
    return nullptr;
}

}  // namespace

void BeginSpawnPoints(SpawnPointCursor &cursor) {
    if (!TooManyForTheList && !KeptListIsCurrent()) FindSpawnPoints();
    cursor = {.Walking = TooManyForTheList, .TeamSpawnsFound = false, .Next = 0, .Previous = nullptr};
}

edict_t *NextSpawnPoint(SpawnPointCursor &cursor) {
    return cursor.Walking ? NextWalked(cursor) : NextKept(cursor);
}

void ForgetSpawnPoints() {
    KeptValid = false;
    TooManyForTheList = false;
}

void SpawnPointsMayHaveChanged() { KeptValid = false; }

bool IsSpawnClass(const char *className) { return SpawnClassIndex(className) != -1; }
