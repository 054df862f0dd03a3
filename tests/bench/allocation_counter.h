// Every heap allocation of the benchmark process, the plugin's, the test host's and the
// benchmark's alike, so a benchmark can show that a path allocates nothing.
#pragma once

long long AllocationCount();
