// How many attempts each rule has blocked on this map, for the zek command.
#pragma once

#include "guard/mine_placement.h"

struct RuleCount {
    BlockRule Rule;
    const char *Name;  // as the log line names the rule
    int Blocked;       // attempts blocked since the map started, counted as they are logged
};
extern RuleCount BlockedByRule[];
extern const int BlockedRuleCount;

// One blocked attempt, counted once per warning as the log counts it, not once per frame.
void CountBlockedAttempt(BlockRule rule);
// A map starts: every count goes back to 0.
void ResetBlockedCounts();
