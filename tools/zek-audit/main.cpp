// zek-audit: audits compiled maps, or every map in a maps folder, with the plugin beside it, in
// parallel (one child process per map: the simulated engine is one per process), and writes the
// report, the web pages and each map's recommended settings.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "child_process.h"
#include "map_record.h"
#include "report_text.h"
#include "sim/server/sim_server.h"
#include "web_report.h"

namespace fs = std::filesystem;

namespace {

constexpr int ExitSkipped = 1;   // one map or more could not be audited; the rest were
constexpr int ExitBadInput = 2;  // a faulty command line, no plugin, or no maps
constexpr int ExitInterrupted = 130;  // as shells report a program that Ctrl-C stopped

// A signal handler may do little more than set a flag of this type. RunParent reads it once per
// round of its loop and does the real stopping there, outside the handler.
volatile std::sig_atomic_t interrupted = 0;
extern "C" void OnInterrupt(int) { interrupted = 1; }

// Goes through ParseAuditSweep like a value given by the user, and the usage text below repeats
// it, so a change here has to be made there too.
const char DefaultSweep[] = "100:600:25";

const char Usage[] =
    "usage: zek-audit MAP.bsp|MAPS_DIR... [--out DIR] [--set CVAR=VALUE ...] [--jobs N]\n"
    "                 [--plugin FILE] [--sweep FROM:TO:STEP] [--grid UNITS]\n"
    "Audits each map (every .bsp file in a folder) as the plugin guards it: a player at every place\n"
    "players reach attacks with the tripmine every way, and the report counts, per spawn point, the\n"
    "mines whose blast would hurt a player spawning there that the plugin blocked and let through.\n"
    "A sweep of zek_min_distance then finds the setting to recommend for each map.\n"
    "  --out DIR      write DIR/index.html (a table of every map), DIR/maps/<map>.html (each map's\n"
    "                 report, pictures and sweep) and DIR/maps/<map>.cfg (its recommended settings,\n"
    "                 to copy into addons/zek/maps/ under the game directory)\n"
    "  --set CVAR=VALUE  audit with this setting (as from server.cfg); again for more\n"
    "  --jobs N       audit N maps at a time (default: one per processor)\n"
    "  --plugin FILE  the plugin to ask (default: the one in ../dlls/ beside this program)\n"
    "  --sweep FROM:TO:STEP  the values of zek_min_distance swept (default 100:600:25); none: no sweep\n"
    "  --grid UNITS   the places this far apart (8 to 256, default 32; larger is faster and coarser)\n"
    "With one map the report goes to the output; with more, one line per map. A map that cannot be\n"
    "read or run is reported and skipped, and the rest go on.\n"
    "Exit status: 0 every map audited, 1 one or more skipped, 2 a faulty command line or no plugin.\n";

// Returns the exit status, so that a caller can report and leave in one statement.
int Fail(const std::string &message) {
    std::fprintf(stderr, "zek-audit: %s\n", message.c_str());
    return ExitBadInput;
}

// Filled by main. The sweep and grid stay as text once checked, so that RunParent can pass them to
// the children exactly as given. An empty grid means the audit's own default, and jobs of 0 means
// one per processor. A non-empty childMap makes this process a child.
struct Command {
    std::vector<std::string> paths;
    std::string out, plugin, sweep = DefaultSweep, grid;
    std::vector<std::pair<std::string, std::string>> cvars;
    unsigned jobs = 0;
    // A child's part: one map, its record into a file.
    std::string childMap, childRecord;
    bool childPicture = false;
};


// The plugin module beside this program: in the build, in the same folder; in the release,
// addons/zek/tools/ next to addons/zek/dlls/.
std::string PluginBeside() {
    const fs::path program = fs::path(OwnProgramPath()).parent_path();
    for (const fs::path &candidate : {program / ZEK_PLUGIN_FILE, program.parent_path() / "dlls" / ZEK_PLUGIN_FILE}) {
        std::error_code code;
        if (fs::is_regular_file(candidate, code)) return candidate.string();
    }
    // With neither file present the release path is returned all the same, so that CheckPlugin's
    // message can name a place where the plugin was expected.
    return (program.parent_path() / "dlls" / ZEK_PLUGIN_FILE).string();
}

// The plugin loads and knows every --set variable, checked once before any map is audited.
bool CheckPlugin(const Command &command, std::string &error) {
    std::error_code code;
    if (!fs::is_regular_file(command.plugin, code)) {
        error = "no plugin at " + command.plugin + "; name it with --plugin FILE";
        return false;
    }
    // A server is started in the parent just for this check. A plugin that does not load or a
    // misspelt variable then ends the run with one message, instead of failing again in the child
    // of every map.
    SimServer server(command.plugin);
    if (!server.Start()) {
        error = "the plugin did not load: " + server.failure();
        return false;
    }
    for (const auto &[name, value] : command.cvars) {
        if (!server.engine.SetCvar(name, value)) {
            error = "--set " + name + "=" + value + ": there is no console variable " + name;
            return false;
        }
    }
    server.Stop();
    return true;
}

// Converts without checking, because main has already refused a grid or sweep that does not parse.
// An empty grid and a sweep of "none" leave the fields as AuditOptions sets them.
AuditOptions OptionsOf(const Command &command) {
    AuditOptions options;
    options.cvars = command.cvars;
    if (!command.grid.empty()) options.grid = std::strtof(command.grid.c_str(), nullptr);
    if (command.sweep != "none") options.sweep = ParseAuditSweep(command.sweep);
    return options;
}

// The child's whole result is the record file and the exit status. The parent reads the file only
// when the status is 0, so a failed write must not return 0.
int RunChild(const Command &command) {
    const MapRecord record = AuditOneMap(command.childMap, command.plugin, OptionsOf(command), command.childPicture);
    std::ofstream out(command.childRecord, std::ios::binary);
    out << RecordToJson(record);
    // Closed before the test below, because the last buffered bytes are written here and a full
    // disk may show only now.
    out.close();
    return out ? 0 : Fail(command.childRecord + ": cannot be written");
}

bool IsMapFile(const fs::path &path) {
    std::string extension = path.extension().string();
    // Lower-cased first, so that "A.BSP" counts as well. The lambda takes an unsigned char because
    // tolower is undefined for negative values, which a plain char can hold.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".bsp";
}

// The maps named: files as given, folders' .bsp files in name order. A path that is neither is
// a skipped map.
std::vector<MapRecord> MapsOf(const std::vector<std::string> &paths) {
    std::vector<MapRecord> maps;
    for (const std::string &given : paths) {
        std::error_code code;
        if (fs::is_directory(given, code)) {
            std::vector<fs::path> found;
            // With the error code given, a folder that cannot be opened yields no entries and so
            // ends in the message for an empty folder.
            for (const fs::directory_entry &entry : fs::directory_iterator(given, code)) {
                std::error_code kind;
                if (entry.is_regular_file(kind) && IsMapFile(entry.path())) found.push_back(entry.path());
            }
            // Directory order is unspecified. Sorting fixes the order in which maps are started
            // and reported.
            std::sort(found.begin(), found.end());
            // An empty folder adds no map and is not counted as skipped. If nothing else was
            // named, RunParent finds an empty list and fails.
            if (found.empty()) std::fprintf(stderr, "zek-audit: %s: no .bsp files in this folder\n", given.c_str());
            for (const fs::path &path : found) {
                MapRecord map;
                map.path = path.string();
                map.name = MapNameOf(map.path);
                maps.push_back(map);
            }
            continue;
        }
        MapRecord map;
        map.path = given;
        map.name = MapNameOf(given);
        // A path given directly only has to be a regular file. The .bsp ending is asked only of
        // files found in folders.
        if (!fs::is_regular_file(given, code)) {
            map.skipped = true;
            map.failure = given + ": no such map file or folder";
        }
        maps.push_back(map);
    }
    // Two maps of one name would share their pages and config: the later is left out.
    for (std::size_t i = 0; i < maps.size(); ++i) {
        // Testing skipped in the condition stops at the first match and keeps the failure text of
        // a map already skipped. Of three maps with one name, the second and the third both name
        // the first.
        for (std::size_t j = 0; j < i && !maps[i].skipped; ++j) {
            if (maps[j].name != maps[i].name) continue;
            maps[i].skipped = true;
            maps[i].failure = maps[i].path + ": the same map name as " + maps[j].path + ", audited instead";
        }
    }
    return maps;
}

std::string Duration(double seconds) {
    // Rounds to the nearest second: 89.6 becomes 90 and gives "1:30". Minutes are not carried into
    // hours, so 3700 seconds give "61:40".
    const long whole = static_cast<long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

// What the terminal shows while maps are audited: one line, drawn again in place.
class Progress {
public:
    // Everything here goes to stderr, so the report on stdout can be redirected without progress
    // lines in it. If stderr is no terminal, Show draws nothing and Say prints plain lines.
    explicit Progress(std::size_t total) : total_(total), terminal_(IsTerminal(stderr)), start_(Clock::now()) {}

    void Show(std::size_t done, const std::string &current) {
        if (!terminal_) return;
        const double elapsed = Seconds();
        std::string line = "zek-audit: " + std::to_string(done) + " of " + std::to_string(total_) + " maps";
        if (!current.empty()) line += ", auditing " + current;
        // The time left is the mean time per finished map times the maps remaining: 3 of 12 done
        // after 60 seconds gives 60 / 3 * 9 = 180, shown as "3:00". With none done there is no
        // mean, and the division is not reached.
        line += done == 0 ? ", estimating the time left" : ", about " + Duration(elapsed / done * (total_ - done)) + " left";
        // Kept to 79 characters, since on an 80-column terminal a longer line would wrap and the
        // carriage return would go back only to the start of its last row.
        if (line.size() > 79) line = line.substr(0, 76) + "...";
        const std::size_t shown = line.size();
        // Blanks cover what is left of a longer line before it: after 60 characters, a line of 52
        // gets 8 blanks. The width is stored without them, so the padding does not build up.
        line.append(width_ > shown ? width_ - shown : 0, ' ');
        width_ = shown;
        std::fprintf(stderr, "\r%s", line.c_str());
        std::fflush(stderr);
    }
    // A line of its own: on a terminal, in place of the progress line, which comes back after it.
    void Say(const std::string &text) {
        // Wipes the progress line and returns to the first column, so that the message starts on a
        // clean row. The width is then 0, because the next Show draws on a fresh row with nothing
        // to cover.
        if (terminal_ && width_ > 0) std::fprintf(stderr, "\r%s\r", std::string(width_, ' ').c_str());
        width_ = 0;
        std::fprintf(stderr, "zek-audit: %s\n", text.c_str());
        std::fflush(stderr);
    }
    void Finish() {
        if (terminal_ && width_ > 0) std::fprintf(stderr, "\r%s\r", std::string(width_, ' ').c_str());
        width_ = 0;
    }
    bool Terminal() const { return terminal_; }
    double Seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

private:
    using Clock = std::chrono::steady_clock;
    std::size_t total_;
    bool terminal_;
    Clock::time_point start_;
    // The length of the progress text now on the terminal's row, 0 when there is none.
    std::size_t width_ = 0;
};

std::string SettingsText(const std::vector<Setting> &settings) {
    std::string text;
    for (const Setting &setting : settings) text += (text.empty() ? "" : ", ") + setting.cvar + " " + setting.value;
    return text;
}

// One map's line: its numbers at the settings in force and at the recommended ones.
std::string Counted(long n, const std::string &one, const std::string &many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string SummaryOf(const MapRecord &record) {
    // A skipped map has only its reason to show; its counts were never filled in, so they are left
    // out.
    if (record.skipped) return record.name + " skipped: " + record.failure;
    std::string line = record.name + ": " + Counted(record.spawnPoints, "spawn point", "spawn points") + ", " +
                       Counted(record.places, "place", "places") + "; " +
                       Counted(record.lethalMisses, "lethal miss", "lethal misses") + ", " +
                       Counted(record.needlessBlocks, "needless block", "needless blocks") + " at " +
                       SettingsText(record.inForce);
    // Without recommended settings the line ends here, as there is no second set of counts to
    // compare.
    if (record.recommended.empty()) return line;
    return line + "; recommended " + SettingsText(record.recommended) + ": " +
           Counted(record.recommendedLethalMisses, "lethal miss", "lethal misses") + ", " +
           Counted(record.recommendedNeedlessBlocks, "needless block", "needless blocks");
}

// Works in stages: list the maps, check the plugin and folders, run one child per map, then print
// and write the results. What would spoil the whole run is tested before the first child starts
// and returns ExitBadInput. After that a failure concerns one map, which is marked skipped while
// the others go on.
int RunParent(const Command &command) {
    std::vector<MapRecord> maps = MapsOf(command.paths);
    if (maps.empty()) return Fail("no maps to audit\n" + std::string(Usage));
    std::string error;
    if (!CheckPlugin(command, error)) return Fail(error);
    std::fprintf(stderr, "zek-audit: plugin %s\n", command.plugin.c_str());

    std::error_code code;
    // A folder that cannot be written is found out before the maps are audited, not after.
    if (!command.out.empty()) {
        fs::create_directories(fs::path(command.out) / "maps", code);
        if (code) return Fail(command.out + ": cannot be made: " + code.message());
    }
    // The process id in the name keeps two runs at the same time from reading each other's record
    // files.
    const fs::path work = fs::temp_directory_path(code) / ("zek-audit-" + std::to_string(OwnProcessId()));
    fs::create_directories(work, code);
    if (code) return Fail(work.string() + ": cannot be made: " + code.message());

    // The arguments each child gets besides its own map and record file. The child parses them
    // with the same main, so they must be spelled as on the command line. A setting is joined
    // again at the "=" where main split it. Pictures are asked for only when there are pages to
    // put them in.
    std::vector<std::string> shared;
    shared.insert(shared.end(), {"--plugin", command.plugin, "--sweep", command.sweep});
    if (!command.grid.empty()) shared.insert(shared.end(), {"--grid", command.grid});
    for (const auto &[name, value] : command.cvars) shared.insert(shared.end(), {"--set", name + "=" + value});
    if (!command.out.empty()) shared.push_back("--picture");

    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
    unsigned jobs = command.jobs != 0 ? command.jobs : std::max(1u, std::thread::hardware_concurrency());
    // The smallest of the three wins: 16 processors and 5 maps give 5 jobs. The list of maps is
    // not empty here, so at least one job remains.
    jobs = static_cast<unsigned>(std::min<std::size_t>({jobs, ChildProcesses::Most(), maps.size()}));
    const std::string program = OwnProgramPath();
    Progress progress(maps.size());
    std::size_t next = 0, done = 0;
    // Holds indexes into maps, not copies. An index is added once its child has started and
    // removed when WaitAny reports it.
    std::vector<std::size_t> running;  // in the order they started
    auto current = [&]() -> std::string {
        if (running.empty()) return "";
        const std::string last = maps[running.back()].name;
        // Names the map started last and counts the others: with three running, its name "and 2
        // more".
        return running.size() == 1 ? last : last + " and " + std::to_string(running.size() - 1) + " more";
    };
    ChildProcesses children;
    // To be called exactly once per map, since done reaching the number of maps is what ends the
    // loop. The map's outcome has to be stored in maps first, because the line printed is made
    // from it.
    auto finished = [&](std::size_t index) {
        ++done;
        const MapRecord &record = maps[index];
        // A skipped map's line is shown on a terminal too; the others only where no progress line is.
        if (record.skipped || !progress.Terminal()) {
            progress.Say(std::to_string(done) + " of " + std::to_string(maps.size()) + ": " + SummaryOf(record));
        }
    };
    // Ctrl-C stops the children and leaves no files of this run behind.
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    // Below zero, so that the first test of the one-second interval below succeeds at once.
    double lastShown = -1;
    while (done < maps.size()) {
        if (interrupted) {
            // The children have to be gone before the work folder is removed, or one could still
            // be writing its record there.
            children.StopAll();
            progress.Say("interrupted: " + std::to_string(done) + " of " + std::to_string(maps.size()) +
                         " maps done, nothing written");
            fs::remove_all(work, code);
            return ExitInterrupted;
        }
        // Fills the free places. A map that is already skipped, or whose child does not start,
        // takes no place, so the loop goes straight on to the next.
        while (next < maps.size() && children.Running() < jobs) {
            // The index is also the child's tag and the name of its record file, which is how a
            // child that ends is matched to its map. The list must therefore keep its order while
            // children run.
            const std::size_t index = next++;
            if (maps[index].skipped) {
                finished(index);
                continue;
            }
            std::vector<std::string> arguments = {"--child", maps[index].path, "--record",
                                                  (work / (std::to_string(index) + ".json")).string()};
            arguments.insert(arguments.end(), shared.begin(), shared.end());
            if (!children.Start(program, arguments, static_cast<int>(index), error)) {
                maps[index].skipped = true;
                maps[index].failure = maps[index].path + ": " + error;
                finished(index);
                continue;
            }
            running.push_back(index);
            progress.Show(done, current());
        }
        // The wait is kept short so that an interrupt is noticed and the time left redrawn even
        // while no child ends.
        const std::optional<ChildProcesses::Ended> ended = children.WaitAny(250);
        if (ended) {
            const std::size_t index = static_cast<std::size_t>(ended->tag);
            // The index is certain to be found, as it was added right after Start succeeded with
            // the same number as its tag. Erasing the end iterator would be undefined.
            running.erase(std::find(running.begin(), running.end(), index));
            const fs::path recordFile = work / (std::to_string(index) + ".json");
            std::ifstream in(recordFile, std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            // Closed before the removal, because Windows does not let an open file be removed.
            in.close();
            fs::remove(recordFile, code);
            std::string why;
            // The status is tested first, since a child that failed may have left no file or half
            // of one. A record that does not parse is handled like a failed child: the map is
            // skipped.
            std::optional<MapRecord> record = ended->status == 0 ? RecordFromJson(text.str(), why) : std::nullopt;
            if (record) {
                // Replaces the whole entry, including the path and name MapsOf had put there.
                maps[index] = std::move(*record);
            } else {
                maps[index].skipped = true;
                maps[index].failure = maps[index].path + ": the audit stopped (exit status " +
                                      std::to_string(ended->status) + ")";
            }
            finished(index);
        }
        // Redraws when a child has ended and otherwise about once a second, so that the estimate
        // keeps moving during a long map. After the last map nothing is drawn, as the line would
        // only have to be wiped again.
        if (ended || progress.Seconds() - lastShown >= 1.0) {
            lastShown = progress.Seconds();
            if (done < maps.size()) progress.Show(done, current());
        }
    }
    progress.Finish();
    fs::remove_all(work, code);

    long skipped = 0;
    for (const MapRecord &record : maps) skipped += record.skipped;
    // A single audited map prints its full report. Several maps, or a single skipped one, print
    // one summary line each, in the order of the list and not the order in which they finished.
    if (maps.size() == 1 && !maps[0].skipped) {
        for (const std::string &line : maps[0].report) std::printf("%s\n", line.c_str());
    } else {
        for (const MapRecord &record : maps) std::printf("%s\n", SummaryOf(record).c_str());
    }
    std::fflush(stdout);
    std::fprintf(stderr, "zek-audit: %ld of %zu maps audited in %s", static_cast<long>(maps.size()) - skipped,
                 maps.size(), Duration(progress.Seconds()).c_str());
    // With nothing skipped the format is just a line end, and the unused argument is ignored, as
    // printf allows.
    std::fprintf(stderr, skipped > 0 ? ", %ld skipped\n" : "\n", skipped);

    if (!command.out.empty()) {
        AuditRun run;
        run.version = ZEK_VERSION;
        run.settings = "the plugin's defaults";
        for (std::size_t i = 0; i < command.cvars.size(); ++i) {
            // Reads as one sentence: "the plugin's defaults, but zek_min_distance 300, zek_beam 1"
            // for two settings.
            run.settings += (i == 0 ? ", but " : ", ") + command.cvars[i].first + " " + command.cvars[i].second;
        }
        if (command.sweep != "none") {
            // Dereferenced without a test, because main has refused any sweep other than "none"
            // that does not parse.
            const AuditSweep sweep = *ParseAuditSweep(command.sweep);
            run.sweep = "zek_min_distance " + Number(sweep.from) + " to " + Number(sweep.to) + " by " + Number(sweep.step);
        }
        // By now the results are already on stdout, so a failure here loses only the pages and
        // configs, though the exit status becomes ExitBadInput.
        if (!WriteWebReport(command.out, run, maps, error)) return Fail(error);
        std::fprintf(stderr, "zek-audit: wrote %s, with each map's page and config in %s\n",
                     (fs::path(command.out) / "index.html").string().c_str(),
                     (fs::path(command.out) / "maps").string().c_str());
    }
    return skipped > 0 ? ExitSkipped : 0;
}

}  // namespace

int main(int argc, char **argv) {
#if defined(_WIN32)
    // The same bytes on every target: no carriage returns added to the report or the messages.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    Command command;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Takes the next argument and moves the loop past it. At the end of the command line it
        // gives nothing, which the options below turn into their own error message.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 == argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        if (argument == "--help" || argument == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        }
        // --child MAP --record FILE [--picture]: how the program starts itself for one map.
        if (argument == "--picture") {
            command.childPicture = true;
        } else if (argument == "--out" || argument == "--plugin" || argument == "--child" || argument == "--record") {
            const std::optional<std::string> given = value();
            if (!given || given->empty()) return Fail(argument + " needs a file or folder name\n" + Usage);
            (argument == "--out"      ? command.out
             : argument == "--plugin" ? command.plugin
             : argument == "--child"  ? command.childMap
                                      : command.childRecord) = *given;
        } else if (argument == "--set") {
            // A missing value becomes an empty text and fails the test for "=" like any other bad
            // setting. The first "=" splits, so "a=b=c" sets a to "b=c" and "a=" sets it to an
            // empty text, while "=5" is refused for having no name.
            const std::string setting = value().value_or("");
            const std::size_t equals = setting.find('=');
            if (equals == std::string::npos || equals == 0) return Fail("--set needs CVAR=VALUE\n" + std::string(Usage));
            command.cvars.emplace_back(setting.substr(0, equals), setting.substr(equals + 1));
        } else if (argument == "--jobs") {
            const std::string count = value().value_or("");
            char *end = nullptr;
            const long jobs = std::strtol(count.c_str(), &end, 10);
            // The test on end refuses trailing characters, as in "4x". A number too large for a
            // long comes back as the largest long and so fails the upper limit.
            if (count.empty() || *end != '\0' || jobs < 1 || jobs > 256) {
                return Fail("--jobs needs a number of 1 to 256\n" + std::string(Usage));
            }
            command.jobs = static_cast<unsigned>(jobs);
        } else if (argument == "--sweep") {
            command.sweep = value().value_or("");
            if (command.sweep != "none" && !ParseAuditSweep(command.sweep)) {
                return Fail("--sweep needs FROM:TO:STEP, FROM at most TO, STEP above 0, at most 1000 steps; "
                            "or none\n" + std::string(Usage));
            }
        } else if (argument == "--grid") {
            command.grid = value().value_or("");
            char *end = nullptr;
            const double grid = std::strtod(command.grid.c_str(), &end);
            // Written as a negated range so that "nan", which strtod accepts, is refused too: each
            // comparison with it is false.
            if (command.grid.empty() || *end != '\0' || !(grid >= 8 && grid <= 256)) {
                return Fail("--grid needs a distance of 8 to 256 units\n" + std::string(Usage));
            }
        } else if (!argument.empty() && argument[0] == '-') {
            // A map whose name starts with a dash has to be given with a folder before it, such as
            // "./-map.bsp".
            return Fail("unknown option " + argument + "\n" + Usage);
        } else {
            command.paths.push_back(argument);
        }
    }
    // Looked up only after the whole command line is read, so that --plugin wins wherever it
    // stands. Children do not search, as the parent passes them its choice.
    if (command.plugin.empty()) command.plugin = PluginBeside();
    // Tested before the paths, because a child gets its map through --child and has none.
    if (!command.childMap.empty()) {
        if (command.childRecord.empty()) return Fail("--child needs --record FILE");
        return RunChild(command);
    }
    if (command.paths.empty()) return Fail("name the maps or maps folders to audit\n" + std::string(Usage));
    return RunParent(command);
}
