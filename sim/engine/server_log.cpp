// The server log: what pfnAlertMessage hands to the log, as ReHLDS sv_log keeps it.

#include "sim/engine/sim_engine.h"

std::vector<std::string> SimEngine::LoggedLines() const {
    // AlertMessage sends at_logged text to the log only on a server of more than one player slot.
    // Log_Printf then keeps LogTextMax bytes of each text after its prefix, and what it cuts goes,
    // the newline with it, so the file's next line runs on from the cut one.
    std::vector<std::string> lines;
    if (maxPlayers_ <= 1) return lines;
    std::string file;
    for (const AlertLine &line : alerts) {
        if (line.type == at_logged) file += line.text.substr(0, LogTextMax);
    }
    for (std::size_t start = 0; start < file.size();) {
        const std::size_t newline = file.find('\n', start);
        const std::size_t end = newline == std::string::npos ? file.size() : newline + 1;
        lines.push_back(file.substr(start, end - start));
        start = end;
    }
    return lines;
}
