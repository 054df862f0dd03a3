// What every test against the simulated server expects of the plugin at its end.
#pragma once

#include <gtest/gtest.h>

#include "sim/server/sim_server.h"

// Nothing the plugin did would have stopped a real server, and every hook wrote MRES_IGNORED or
// MRES_HANDLED.
inline void ExpectNoHostFaults(const SimServer &server) {
    EXPECT_TRUE(server.engine.fatalErrors.empty()) << server.engine.fatalErrors.front();
    EXPECT_TRUE(server.metamod.badResults.empty()) << server.metamod.badResults.front();
}
