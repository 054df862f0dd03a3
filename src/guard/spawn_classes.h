// The classes of the entities players spawn at, each with the rule by which it counts, in the
// order the guard walks them. The one table of them: the plugin guards by it, and the tools and
// tests that tell which spawn point a mine is near read it too.
#pragma once

enum class SpawnRule {
    // Opposing Force's capture-the-flag spawn points: where a map has one, the game spawns players
    // there and never at the deathmatch ones.
    ReplacesDeathmatch,
    // Counts only on a map without a spawn point of a class that replaces it.
    Deathmatch,
    // Adrenaline Gamer's team spawn points, which count beside whatever else the map has.
    Always,
};

struct SpawnClass {
    const char *Name;
    SpawnRule Rule;
};

// In the order walked: the classes that replace the deathmatch one before it, so that a walk
// knows whether they do by the time it gets there.
inline constexpr SpawnClass SpawnClasses[] = {
    {"ctfs1", SpawnRule::ReplacesDeathmatch},
    {"ctfs2", SpawnRule::ReplacesDeathmatch},
    {"info_player_deathmatch", SpawnRule::Deathmatch},
    {"info_player_team1", SpawnRule::Always},
    {"info_player_team2", SpawnRule::Always},
};
inline constexpr int SpawnClassCount = sizeof SpawnClasses / sizeof SpawnClasses[0];

// The index in SpawnClasses of the class named so, or -1. Compared as the engine compares class
// names: exactly, case and all.
constexpr int SpawnClassIndex(const char *className) {
    for (int c = 0; c < SpawnClassCount; ++c) {
        const char *a = SpawnClasses[c].Name;
        const char *b = className;
        while (*a != '\0' && *a == *b) {
            ++a;
            ++b;
        }
        if (*a == *b) return c;
    }
    return -1;
}

// Whether spawn points of the class count, on a map that has (or has not) a spawn point of a
// class that replaces the deathmatch ones.
constexpr bool SpawnClassCounts(const SpawnClass &spawnClass, bool deathmatchReplaced) {
    return spawnClass.Rule != SpawnRule::Deathmatch || !deathmatchReplaced;
}

namespace spawn_classes_check {
constexpr bool ReplacersComeFirst() {
    bool deathmatchSeen = false;
    for (const SpawnClass &spawnClass : SpawnClasses) {
        if (spawnClass.Rule == SpawnRule::Deathmatch) deathmatchSeen = true;
        if (spawnClass.Rule == SpawnRule::ReplacesDeathmatch && deathmatchSeen) return false;
    }
    return true;
}
static_assert(ReplacersComeFirst(), "a walk must meet every replacing class before the deathmatch one");
static_assert(SpawnClassIndex("info_player_team2") == 4 && SpawnClassIndex("INFO_PLAYER_DEATHMATCH") == -1 &&
              SpawnClassIndex("ctfs") == -1 && SpawnClassIndex("ctfs10") == -1);
}  // namespace spawn_classes_check
