// How much memory the running process holds, to see that a long run does not grow.
#pragma once

// Resident bytes, or 0 where the system does not tell.
long long ResidentBytes();
