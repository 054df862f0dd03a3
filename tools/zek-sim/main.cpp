// zek-sim: loads the built plugin into the simulated engine and Metamod, plays a scenario of
// players attacking with tripmines, and reports what the plugin did.
#include <cmath>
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
#include "report_text.h"
#include "scenario.h"
#include "sim/game/player_movement.h"
#include "sim/game/tripmine_blast.h"
#include "sim/server/sim_server.h"
#include "simulation.h"

namespace {

// Reads the command line into one of three runs and carries it out: what a single blast does to a
// player, the audit of a map, or the playing of a scenario. The options are gathered first, in
// whatever order they come, and the kind of run is chosen after that, a blast before an audit and
// an audit before a scenario. The --set values are kept in the audit's options but serve all
// three. Reports go to stdout, while failures and progress go to stderr, so a report can be caught
// by itself; the exit status tells bad input, a stopped plugin or server, and memory growth apart.
constexpr int ExitStopped = 1;   // the plugin did not load, or the server would have stopped
constexpr int ExitBadInput = 2;  // a faulty command line or scenario file
constexpr int ExitMemoryGrew = 3;
constexpr long long MemoryAllowance = 1 << 20;  // bytes a long run may add after its first quarter

// Printed by --help and put after the messages about a faulty command line. It repeats limits that
// main checks, such as 8 to 256 for --grid, so a change to one needs the other.
const char Usage[] =
    "usage: zek-sim [SCENARIO.json] [--plugin FILE] [--svg FILE] [--set CVAR=VALUE ...] [--check-memory]\n"
    "       zek-sim --audit MAP.bsp [--plugin FILE] [--svg FILE] [--set CVAR=VALUE ...] [--grid UNITS]\n"
    "               [--sweep FROM:TO:STEP] [--sweep-blast FROM:TO:STEP]\n"
    "       zek-sim --blast MAP.bsp --mine X Y Z --normal X Y Z --player X Y Z [--duck] [--box-only]\n"
    "               [--explosionfix] [--plugin FILE] [--set CVAR=VALUE ...]\n"
    "  SCENARIO.json  the scenario to play (default: the built-in scenarios/default.json)\n"
    "  --audit MAP    audit a compiled map: attack from every place players reach, every way, and count\n"
    "                 per spawn point the mines whose blast would hurt a player spawning there that the\n"
    "                 plugin blocked and let through\n"
    "  --blast MAP    what a tripmine's blast does to a player there, as the game deals it: its centre,\n"
    "                 whether it starts inside a wall, whether he is in its reach and sight, and the least\n"
    "                 and the most damage over the body targets the game picks at random\n"
    "  --mine X Y Z   where the attack's trace met the surface (the log line's mine); --normal X Y Z: that\n"
    "                 surface's normal; --player X Y Z: the player's origin, standing (--duck: ducking)\n"
    "  --box-only     a player model whose only hitbox is his box, in place of a real one\n"
    "  --explosionfix as the game's explosionfix 1: the blast 0.6 out from the surface, not 75.6\n"
    "  --plugin FILE  the plugin to load (default: the one built beside zek-sim, or $ZEK_PLUGIN)\n"
    "  --svg FILE     also draw the maps from above into FILE; with --audit, the audit's picture:\n"
    "                 the map from above, and each spawn point's surroundings and mine points\n"
    "  --set CVAR=VALUE  set a console variable once the plugin is loaded (after the scenario's own)\n"
    "  --grid UNITS   the audit's places this far apart (8 to 256, default 32)\n"
    "  --sweep FROM:TO:STEP  also ask the plugin about every mine point at each zek_min_distance from\n"
    "                 FROM to TO by STEP, and recommend the smallest beyond which going on blocks no\n"
    "                 more lethal mines than needlessly, with the lethal ones no value blocks; then the\n"
    "                 same values beside zek_blast 100, and the pair of settings to use\n"
    "  --sweep-blast FROM:TO:STEP  also ask about every mine point at each zek_blast from FROM to TO\n"
    "                 by STEP, beside the audited zek_min_distance\n"
    "  --check-memory fail (status 3) if the process grew after the first quarter of the run\n";

// Returns the status so that a caller can leave with `return Fail(...)`. A drawing that cannot be
// written ends through here too, with the status of bad input.
int Fail(const std::string &message) {
    std::fprintf(stderr, "zek-sim: %s\n", message.c_str());
    return ExitBadInput;
}

// The options come by value: this call puts in its own callbacks, one of which refers to a local
// variable.
int Audit(const std::string &mapPath, const std::string &pluginPath, const std::string &svgPath, AuditOptions options) {
    std::string error;
    std::optional<BspMap> map = LoadBspFile(mapPath, error);
    if (!map) return Fail(error);
    std::fprintf(stderr, "zek-sim: plugin %s\n", pluginPath.c_str());
    // Lines are printed as the audit hands them over, so a failed audit still shows what it had
    // reported by then.
    options.sink = [](const std::string &line) { std::printf("%s\n", line.c_str()); };
    // The picture is drawn while the audit's server still holds the map, whose walls it cuts.
    std::optional<std::string> picture;
    if (!svgPath.empty()) {
        options.picture = [&picture](const AuditPicture &audited, SimEngine &engine) {
            picture = DrawAuditPicture(audited, engine);
        };
    }
    const AuditResult result = AuditMap(std::make_shared<const BspMap>(std::move(*map)), pluginPath, options);
    // stdout may be buffered while stderr is not: flushed here, the report comes before the
    // messages below when both go to the same place.
    std::fflush(stdout);
    if (result.failed) {
        std::fprintf(stderr, "zek-sim: %s\n", result.failure.c_str());
        // A setting the audit refused is the user's input; other failures count as the plugin or
        // server stopping.
        return result.badSetting ? ExitBadInput : ExitStopped;
    }
    if (!svgPath.empty()) {
        // The optional tells a callback that was not called from one that drew an empty text.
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


// Reads three numbers after an option.
bool ReadPoint(int argc, char **argv, int &i, vec3_t &point) {
    // The loop reaches x, y and z as p[0], p[1] and p[2], so the numbers are stored in the order
    // they are given.
    float *p = &point.x;
    for (int k = 0; k < 3; ++k) {
        if (i + 1 >= argc) return false;
        // Moves the caller's index along and leaves it on the last number read, so that the loop
        // in main goes on with the next option. Since the numbers are taken here, a negative one
        // such as -64 does not reach main's test for unknown options.
        const char *text = argv[++i];
        char *end = nullptr;
        p[k] = std::strtof(text, &end);
        // Refuses text without a number, a number with something after it such as "12x", and
        // "nan", "inf" or a value too large for a float. By then the numbers before it are already
        // stored in `point`.
        if (end == text || *end != '\0' || !std::isfinite(p[k])) return false;
    }
    return true;
}

// The three flags are needed because 0 0 0 is a valid place for a mine or a player, so the zeroed
// points cannot tell that an option was left out.
struct BlastQuery {
    std::string mapPath;
    vec3_t mine{}, normal{}, player{};
    bool haveMine = false, haveNormal = false, havePlayer = false;
    bool ducking = false, boxOnly = false;
    BlastSettings settings;
};

// The order of the steps matters: the plugin is loaded first so that its console variables exist,
// then they are set, and then the map starts with those values in force. The cheap checks of the
// query and the map file come before the server is made.
int Blast(const BlastQuery &query, const std::string &pluginPath, const AuditOptions &options) {
    if (!query.haveMine || !query.haveNormal || !query.havePlayer) {
        return Fail("--blast needs --mine, --normal and --player\n" + std::string(Usage));
    }
    const vec3_t &n = query.normal;
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // The normal may have any length but 0: 0 0 2 gives length 2 and the facing 0 0 1. Without a
    // length there would be nothing to divide by.
    if (!(length > 0.0f)) return Fail("--normal needs a direction, not 0 0 0");
    std::string error;
    std::optional<BspMap> map = LoadBspFile(query.mapPath, error);
    if (!map) return Fail(error);
    SimServer server(pluginPath);
    if (!server.Start()) {
        std::fprintf(stderr, "zek-sim: the plugin did not load: %s\n", server.failure().c_str());
        return ExitStopped;
    }
    SimEngine &engine = server.engine;
    for (const auto &[name, value] : options.cvars) {
        if (!engine.SetCvar(name, value)) return Fail("--set " + name + "=" + value + ": there is no console variable " + name);
    }
    MapSpec compiled;
    compiled.compiled = std::make_shared<const BspMap>(std::move(*map));
    server.StartMap(compiled);
    // StartMap is followed by a look at the engine's list of fatal errors, as that is where a
    // server that would have stopped shows; the first entry is the one reported.
    if (!engine.fatalErrors.empty()) {
        std::fprintf(stderr, "zek-sim: the server stops: %s\n", engine.fatalErrors.front().c_str());
        return ExitStopped;
    }
    // The weapon makes the mine 8 out from the surface, facing along its normal.
    const vec3_t facing{n.x / length, n.y / length, n.z / length};
    // The facing has length 1 by now, so 8 is a true distance: a surface point of 100 0 64 with
    // the normal 0 0 2 puts the mine at 100 0 72.
    const vec3_t mine{query.mine.x + facing.x * 8.0f, query.mine.y + facing.y * 8.0f, query.mine.z + facing.z * 8.0f};
    const TripmineBlast blast = TripmineBlastOf(engine, mine, facing, nullptr, query.settings);
    BlastVictim victim;
    victim.origin = query.player;
    victim.ducking = query.ducking;
    victim.body = query.boxOnly ? BlastBody::BoxOnly : BlastBody::Hitboxes;
    // The water level depends on the height of the eyes, so the view has to match the posture set
    // above. It is filled in before BlastDamageTo is given the victim.
    victim.waterLevel = WaterLevel(engine, victim.origin, query.ducking ? DuckingView : StandingView);
    const BlastDamage dealt = BlastDamageTo(engine, blast, victim, nullptr);
    auto yes = [](bool b) { return b ? "yes" : "no"; };
    std::printf("blast centre %s%s\n", Point(blast.centre).c_str(), blast.inWater ? ", in water" : "");
    std::printf("starts inside a wall: %s\n", yes(blast.inSolid));
    std::printf("player in reach: %s\n", yes(dealt.inReach));
    std::printf("player in sight: %s%s\n", yes(dealt.inSight),
                dealt.acrossWater ? " (the blast does not pass into or out of the water he is in)" : "");
    std::printf("damage %d to %d\n", dealt.lowest, dealt.highest);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
#if defined(_WIN32)
    // The same bytes on every target: no carriage returns added to the report.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    // The plugin's path starts with its default and is replaced by --plugin; the other paths start
    // empty, which means not asked for.
    std::string scenarioPath, pluginPath = DefaultPluginPath(), svgPath, auditPath;
    bool checkMemory = false;
    AuditOptions audit;
    BlastQuery blast;
    // An option that takes values moves `i` past them itself. Given twice, an option with a single
    // value keeps the last one, while --set adds to a list.
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (argument == "--check-memory") {
            checkMemory = true;
        } else if (argument == "--blast") {
            if (i + 1 == argc) return Fail("--blast needs a file name\n" + std::string(Usage));
            blast.mapPath = argv[++i];
        } else if (argument == "--mine" || argument == "--normal" || argument == "--player") {
            // Chooses the field to fill by reference, so the three options share one reading; the
            // flag that belongs to it is set once the numbers were good.
            vec3_t &point = argument == "--mine" ? blast.mine : argument == "--normal" ? blast.normal : blast.player;
            if (!ReadPoint(argc, argv, i, point)) return Fail(argument + " needs three numbers X Y Z\n" + Usage);
            (argument == "--mine" ? blast.haveMine : argument == "--normal" ? blast.haveNormal : blast.havePlayer) = true;
        } else if (argument == "--duck") {
            blast.ducking = true;
        } else if (argument == "--box-only") {
            blast.boxOnly = true;
        } else if (argument == "--explosionfix") {
            blast.settings.explosionFix = true;
        } else if (argument == "--plugin" || argument == "--svg" || argument == "--audit") {
            if (i + 1 == argc) return Fail(argument + " needs a file name\n" + Usage);
            (argument == "--plugin" ? pluginPath : argument == "--svg" ? svgPath : auditPath) = argv[++i];
        } else if (argument == "--set") {
            // A missing value becomes an empty text, which has no '=' and so is refused by the
            // test below with the same message.
            const std::string setting = i + 1 < argc ? argv[++i] : "";
            const std::size_t equals = setting.find('=');
            // The split is at the first '=': "a=b=c" sets a to "b=c", and "a=" sets it to an empty
            // value. A setting with no name before the '=' is refused.
            if (equals == std::string::npos || equals == 0) return Fail("--set needs CVAR=VALUE\n" + std::string(Usage));
            audit.cvars.emplace_back(setting.substr(0, equals), setting.substr(equals + 1));
        } else if (argument == "--grid") {
            char *end = nullptr;
            const double grid = i + 1 < argc ? std::strtod(argv[++i], &end) : 0.0;
            // `end` stays null when --grid is the last argument. Text after the number is refused,
            // and the range is written as a negation so that NaN fails it too; an empty text reads
            // as 0 and falls below 8.
            if (!end || *end != '\0' || !(grid >= 8 && grid <= 256)) {
                return Fail("--grid needs a distance of 8 to 256 units\n" + std::string(Usage));
            }
            audit.grid = static_cast<float>(grid);
        } else if (argument == "--sweep" || argument == "--sweep-blast") {
            const std::string range = i + 1 < argc ? argv[++i] : "";
            const std::optional<AuditSweep> sweep = ParseAuditSweep(range);
            if (!sweep) {
                return Fail(argument + " needs FROM:TO:STEP, FROM at most TO, STEP above 0, at most 1000 steps\n" +
                            std::string(Usage));
            }
            (argument == "--sweep" ? audit.sweep : audit.blastSweep) = *sweep;
        } else if (!argument.empty() && argument[0] == '-') {
            // Tested after the known options, so whatever else begins with a dash ends here and is
            // not taken for a scenario's file name.
            return Fail("unknown option " + argument + "\n" + Usage);
        } else if (!scenarioPath.empty()) {
            return Fail(std::string("one scenario at a time\n") + Usage);
        } else {
            scenarioPath = argument;
        }
    }

    // The kinds of run are told apart here and not in the loop, so that a clash is found whatever
    // the order of the arguments. Of the audit's options Blast reads only the console variables.
    if (!blast.mapPath.empty()) {
        if (!scenarioPath.empty() || !auditPath.empty()) return Fail(std::string("--blast alone, without a scenario or an audit\n") + Usage);
        return Blast(blast, pluginPath, audit);
    }
    if (!auditPath.empty()) {
        if (!scenarioPath.empty()) return Fail(std::string("a scenario or an audit, not both\n") + Usage);
        return Audit(auditPath, pluginPath, svgPath, audit);
    }

    // Name and text start as the built-in scenario and are both replaced when a file is given, so
    // messages name the scenario that was played.
    std::string name = scenarioPath.empty() ? DefaultScenarioName : scenarioPath;
    std::string text = DefaultScenarioText;
    if (!scenarioPath.empty()) {
        std::ifstream file(scenarioPath, std::ios::binary);
        if (!file) return Fail(scenarioPath + ": cannot be read");
        std::ostringstream content;
        // Reads the whole file at once; an empty file gives an empty text, which is left to
        // ParseScenario to judge.
        content << file.rdbuf();
        text = content.str();
    }
    std::string error;
    // ParseScenario is also given the folder of the scenario's file: "runs/one.json" gives "runs".
    // The built-in scenario and a bare file name have no separator and give an empty text.
    const std::size_t slash = scenarioPath.find_last_of("/\\");
    std::optional<Scenario> scenario =
        ParseScenario(text, error, slash == std::string::npos ? "" : scenarioPath.substr(0, slash));
    if (!scenario) return Fail(name + ": " + error);
    // Done after parsing, so a --set replaces the scenario's own value for the same variable, and
    // the last of several for one variable holds.
    for (const auto &[cvar, value] : audit.cvars) scenario->cvars[cvar] = value;

    std::fprintf(stderr, "zek-sim: plugin %s\n", pluginPath.c_str());
    std::printf("ZEK simulation: %s\nscenario: %s\n\n", scenario->title.empty() ? name.c_str() : scenario->title.c_str(),
                name.c_str());
    SimulationOptions options;
    options.sink = [](const std::string &line) { std::printf("%s\n", line.c_str()); };
    // The attacks are kept just when there is a drawing to make of them.
    options.keepAttacks = !svgPath.empty();
    SimulationResult result = RunScenario(*scenario, pluginPath, options);
    std::fflush(stdout);

    // Comes before the test for a stopped server, so a run that was cut short still leaves its
    // drawing. Audit does it the other way round and draws nothing after a failure.
    if (!svgPath.empty()) {
        std::ofstream svg(svgPath, std::ios::binary);
        svg << DrawMaps(result.maps, scenario->title.empty() ? name : scenario->title);
        if (!svg) return Fail(svgPath + ": cannot be written");
        std::fprintf(stderr, "zek-sim: drew the maps into %s\n", svgPath.c_str());
    }
    // A stopped server outranks memory growth: its status is returned and the memory is not
    // judged.
    if (result.serverStopped) return ExitStopped;
    if (checkMemory) {
        std::fprintf(stderr, "zek-sim: resident memory %lld KiB a quarter into the run, %lld KiB at its end\n",
                     result.residentEarly / 1024, result.residentLate / 1024);
        // Compared in bytes, though the message shows KiB: from 40000000 early on, an end of up to
        // 41048576 passes and one byte more fails. A process that shrank passes as well.
        if (result.residentLate > result.residentEarly + MemoryAllowance) {
            std::fprintf(stderr, "zek-sim: the process grew during the run\n");
            return ExitMemoryGrew;
        }
    }
    return 0;
}
