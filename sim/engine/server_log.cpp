// The server log: what pfnAlertMessage hands to the log, as ReHLDS sv_log keeps it.

#include "sim/engine/sim_engine.h"

std::vector<std::string> SimEngine::LoggedLines() const {
    std::vector<std::string> lines;
    for (const AlertLine &line : alerts) {
        if (line.type == at_logged) lines.push_back(line.text);
    }
    return lines;
}
