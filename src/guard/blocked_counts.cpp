// The counts of blocked attempts by rule: one row per rule.
#include "guard/blocked_counts.h"

RuleCount BlockedByRule[] = {
    {BlockRule::Near, "near", 0},
    {BlockRule::Beam, "beam", 0},
    {BlockRule::Blast, "blast", 0},
};
const int BlockedRuleCount = sizeof BlockedByRule / sizeof BlockedByRule[0];

void CountBlockedAttempt(BlockRule rule) {
    for (RuleCount &count : BlockedByRule) {
        if (count.Rule == rule) ++count.Blocked;
    }
}

void ResetBlockedCounts() {
    for (RuleCount &count : BlockedByRule) count.Blocked = 0;
}
