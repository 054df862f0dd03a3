// The map's spawn points as the placement test walks them: found with pfnFindEntityByString once,
// kept, and found again when they may have changed.
#pragma once

#include "host/engine_abi.h"

// Where a walk over the spawn points stands. Filled by BeginSpawnPoints, advanced by
// NextSpawnPoint; it lives for one placement test.
struct SpawnPointCursor {
    bool Walking;           // asking the engine entity by entity instead of reading the kept list
    bool TeamSpawnsFound;   // one of a class that replaces the deathmatch ones was given: they are not
    int Next;               // the next kept entry, or the class being walked
    edict_t *Previous;      // the entity the walk of that class gave last; null before its first
};

// Starts a walk. A kept list that may be out of date is found again first.
void BeginSpawnPoints(SpawnPointCursor &cursor);
// The next spawn point in the order of the engine's walk, null after the last: class by class in
// the order of SpawnClasses (guard/spawn_classes.h), each class only where its rule lets it count.
edict_t *NextSpawnPoint(SpawnPointCursor &cursor);

// A map starts: the kept list is dropped, and a map that had more spawn points than the list holds
// gets another try.
void ForgetSpawnPoints();
// An entity of a spawn class has spawned through the engine (and so through Metamod's hooks): the
// list is found again at the next attack. One that the game or a plugin spawns straight through the
// game's table passes no hook, and counts once the list is a second old.
void SpawnPointsMayHaveChanged();
// Whether an entity of this class is a spawn point (the engine's comparison: case-sensitive).
bool IsSpawnClass(const char *className);
