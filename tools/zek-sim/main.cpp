// zek-sim: loads the built plugin into the simulated engine and Metamod, plays a scenario of
// players attacking with tripmines, and reports what the plugin did.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "audit_picture.h"
#include "map_audit.h"
#include "map_drawing.h"
#include "scenario.h"
#include "simulation.h"

namespace {

constexpr int ExitStopped = 1;   // the plugin did not load, or the server would have stopped
constexpr int ExitBadInput = 2;  // a faulty command line or scenario file
constexpr int ExitMemoryGrew = 3;
constexpr long long MemoryAllowance = 1 << 20;  // bytes a long run may add after its first quarter

const char Usage[] =
    "usage: zek-sim [SCENARIO.json] [--plugin FILE] [--svg FILE] [--set CVAR=VALUE ...] [--check-memory]\n"
    "       zek-sim --audit MAP.bsp [--plugin FILE] [--svg FILE] [--set CVAR=VALUE ...] [--grid UNITS]\n"
    "               [--sweep FROM:TO:STEP]\n"
    "  SCENARIO.json  the scenario to play (default: the built-in scenarios/default.json)\n"
    "  --audit MAP    audit a compiled map: attack from every place players reach, every way, and count\n"
    "                 per spawn point the mines whose blast would hurt a player spawning there that the\n"
    "                 plugin blocked and let through\n"
    "  --plugin FILE  the plugin to load (default: the one built beside zek-sim, or $ZEK_PLUGIN)\n"
    "  --svg FILE     also draw the maps from above into FILE; with --audit, the audit's picture:\n"
    "                 the map from above, and each spawn point's surroundings and mine points\n"
    "  --set CVAR=VALUE  set a console variable once the plugin is loaded (after the scenario's own)\n"
    "  --grid UNITS   the audit's places this far apart (8 to 256, default 32)\n"
    "  --sweep FROM:TO:STEP  also ask the plugin about every mine point at each zek_min_distance from\n"
    "                 FROM to TO by STEP, and recommend the smallest beyond which going on blocks no\n"
    "                 more lethal mines than needlessly, with the lethal ones no value blocks\n"
    "  --check-memory fail (status 3) if the process grew after the first quarter of the run\n";

int Fail(const std::string &message) {
    std::fprintf(stderr, "zek-sim: %s\n", message.c_str());
    return ExitBadInput;
}

int Audit(const std::string &mapPath, const std::string &pluginPath, const std::string &svgPath, AuditOptions options) {
    std::string error;
    std::optional<BspMap> map = LoadBspFile(mapPath, error);
    if (!map) return Fail(error);
    std::fprintf(stderr, "zek-sim: plugin %s\n", pluginPath.c_str());
    options.sink = [](const std::string &line) { std::printf("%s\n", line.c_str()); };
    // The picture is drawn while the audit's server still holds the map, whose walls it cuts.
    std::optional<std::string> picture;
    if (!svgPath.empty()) {
        options.picture = [&picture](const AuditPicture &audited, SimEngine &engine) {
            picture = DrawAuditPicture(audited, engine);
        };
    }
    const AuditResult result = AuditMap(std::make_shared<const BspMap>(std::move(*map)), pluginPath, options);
    std::fflush(stdout);
    if (result.failed) {
        std::fprintf(stderr, "zek-sim: %s\n", result.failure.c_str());
        return result.badSetting ? ExitBadInput : ExitStopped;
    }
    if (!svgPath.empty()) {
        if (!picture) {
            std::fprintf(stderr, "zek-sim: the audit gave no picture to draw\n");
            return ExitStopped;
        }
        std::ofstream svg(svgPath, std::ios::binary);
        svg << *picture;
        if (!svg) return Fail(svgPath + ": cannot be written");
        std::fprintf(stderr, "zek-sim: drew the audit into %s\n", svgPath.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
#if defined(_WIN32)
    // The same bytes on every target: no carriage returns added to the report.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::string scenarioPath, pluginPath = DefaultPluginPath(), svgPath, auditPath;
    bool checkMemory = false;
    AuditOptions audit;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (argument == "--check-memory") {
            checkMemory = true;
        } else if (argument == "--plugin" || argument == "--svg" || argument == "--audit") {
            if (i + 1 == argc) return Fail(argument + " needs a file name\n" + Usage);
            (argument == "--plugin" ? pluginPath : argument == "--svg" ? svgPath : auditPath) = argv[++i];
        } else if (argument == "--set") {
            const std::string setting = i + 1 < argc ? argv[++i] : "";
            const std::size_t equals = setting.find('=');
            if (equals == std::string::npos || equals == 0) return Fail("--set needs CVAR=VALUE\n" + std::string(Usage));
            audit.cvars.emplace_back(setting.substr(0, equals), setting.substr(equals + 1));
        } else if (argument == "--grid") {
            char *end = nullptr;
            const double grid = i + 1 < argc ? std::strtod(argv[++i], &end) : 0.0;
            if (!end || *end != '\0' || !(grid >= 8 && grid <= 256)) {
                return Fail("--grid needs a distance of 8 to 256 units\n" + std::string(Usage));
            }
            audit.grid = static_cast<float>(grid);
        } else if (argument == "--sweep") {
            const std::string range = i + 1 < argc ? argv[++i] : "";
            AuditSweep sweep;
            char *end = nullptr;
            sweep.from = std::strtof(range.c_str(), &end);
            bool good = end != range.c_str() && *end == ':';
            if (good) {
                const char *next = end + 1;
                sweep.to = std::strtof(next, &end);
                good = end != next && *end == ':';
            }
            if (good) {
                const char *next = end + 1;
                sweep.step = std::strtof(next, &end);
                good = end != next && *end == '\0';
            }
            if (!good || !(sweep.step > 0) || !(sweep.to >= sweep.from) || (sweep.to - sweep.from) / sweep.step > 1000) {
                return Fail("--sweep needs FROM:TO:STEP, FROM at most TO, STEP above 0, at most 1000 steps\n" +
                            std::string(Usage));
            }
            audit.sweep = sweep;
        } else if (!argument.empty() && argument[0] == '-') {
            return Fail("unknown option " + argument + "\n" + Usage);
        } else if (!scenarioPath.empty()) {
            return Fail(std::string("one scenario at a time\n") + Usage);
        } else {
            scenarioPath = argument;
        }
    }

    if (!auditPath.empty()) {
        if (!scenarioPath.empty()) return Fail(std::string("a scenario or an audit, not both\n") + Usage);
        return Audit(auditPath, pluginPath, svgPath, audit);
    }

    std::string name = scenarioPath.empty() ? DefaultScenarioName : scenarioPath;
    std::string text = DefaultScenarioText;
    if (!scenarioPath.empty()) {
        std::ifstream file(scenarioPath, std::ios::binary);
        if (!file) return Fail(scenarioPath + ": cannot be read");
        std::ostringstream content;
        content << file.rdbuf();
        text = content.str();
    }
    std::string error;
    const std::size_t slash = scenarioPath.find_last_of("/\\");
    std::optional<Scenario> scenario =
        ParseScenario(text, error, slash == std::string::npos ? "" : scenarioPath.substr(0, slash));
    if (!scenario) return Fail(name + ": " + error);
    for (const auto &[cvar, value] : audit.cvars) scenario->cvars[cvar] = value;

    std::fprintf(stderr, "zek-sim: plugin %s\n", pluginPath.c_str());
    std::printf("ZEK simulation: %s\nscenario: %s\n\n", scenario->title.empty() ? name.c_str() : scenario->title.c_str(),
                name.c_str());
    SimulationOptions options;
    options.sink = [](const std::string &line) { std::printf("%s\n", line.c_str()); };
    options.keepAttacks = !svgPath.empty();
    SimulationResult result = RunScenario(*scenario, pluginPath, options);
    std::fflush(stdout);

    if (!svgPath.empty()) {
        std::ofstream svg(svgPath, std::ios::binary);
        svg << DrawMaps(result.maps, scenario->title.empty() ? name : scenario->title);
        if (!svg) return Fail(svgPath + ": cannot be written");
        std::fprintf(stderr, "zek-sim: drew the maps into %s\n", svgPath.c_str());
    }
    if (result.serverStopped) return ExitStopped;
    if (checkMemory) {
        std::fprintf(stderr, "zek-sim: resident memory %lld KiB a quarter into the run, %lld KiB at its end\n",
                     result.residentEarly / 1024, result.residentLate / 1024);
        if (result.residentLate > result.residentEarly + MemoryAllowance) {
            std::fprintf(stderr, "zek-sim: the process grew during the run\n");
            return ExitMemoryGrew;
        }
    }
    return 0;
}
