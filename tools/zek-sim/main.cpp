// zek-sim: loads the built plugin into the simulated engine and Metamod, plays a scenario of
// players attacking with tripmines, and reports what the plugin did.
#include <cstdio>
#include <fstream>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif
#include <sstream>
#include <string>

#include "map_drawing.h"
#include "scenario.h"
#include "simulation.h"

namespace {

constexpr int ExitStopped = 1;   // the plugin did not load, or the server would have stopped
constexpr int ExitBadInput = 2;  // a faulty command line or scenario file
constexpr int ExitMemoryGrew = 3;
constexpr long long MemoryAllowance = 1 << 20;  // bytes a long run may add after its first quarter

const char Usage[] =
    "usage: zek-sim [SCENARIO.json] [--plugin FILE] [--svg FILE] [--check-memory]\n"
    "  SCENARIO.json  the scenario to play (default: the built-in scenarios/default.json)\n"
    "  --plugin FILE  the plugin to load (default: the one built beside zek-sim, or $ZEK_PLUGIN)\n"
    "  --svg FILE     also draw the maps from above into FILE\n"
    "  --check-memory fail (status 3) if the process grew after the first quarter of the run\n";

int Fail(const std::string &message) {
    std::fprintf(stderr, "zek-sim: %s\n", message.c_str());
    return ExitBadInput;
}

}  // namespace

int main(int argc, char **argv) {
#if defined(_WIN32)
    // The same bytes on every target: no carriage returns added to the report.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::string scenarioPath, pluginPath = DefaultPluginPath(), svgPath;
    bool checkMemory = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (argument == "--check-memory") {
            checkMemory = true;
        } else if (argument == "--plugin" || argument == "--svg") {
            if (i + 1 == argc) return Fail(argument + " needs a file name\n" + Usage);
            (argument == "--plugin" ? pluginPath : svgPath) = argv[++i];
        } else if (!argument.empty() && argument[0] == '-') {
            return Fail("unknown option " + argument + "\n" + Usage);
        } else if (!scenarioPath.empty()) {
            return Fail(std::string("one scenario at a time\n") + Usage);
        } else {
            scenarioPath = argument;
        }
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
    std::optional<Scenario> scenario = ParseScenario(text, error);
    if (!scenario) return Fail(name + ": " + error);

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
