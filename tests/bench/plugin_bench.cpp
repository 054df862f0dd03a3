// The plugin's per-frame and per-message paths against their floors, side by side: each hook
// against the same call into a module of empty hooks, and each attack frame against the literal
// placement test, which makes every trace it names. Both load and run through the test host.
// After Google Benchmark's own lines comes a table of the medians (or of single runs), with the
// engine calls, traces, allocations, console variables looked up by name and log lines of one
// call.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/allocation_counter.h"
#include "bench/box_map.h"
#include "map_audit.h"
#include "reference/literal_placement.h"
#include "sim/map/bsp_trace.h"
#include "sim/server/sim_server.h"

namespace {

constexpr float StandingZ = 36.0f;  // a player's origin above the floor
const Box Floor{{-8000, -8000, -64}, {8000, 8000, 0}};
const Box WallAt300{{300, -8000, 0}, {320, 8000, 512}};  // facing -x; a mine on it sits at x = 292

std::string EmptyHooksPath() { return ProgramDirectory() + "/" ZEK_EMPTY_HOOKS_FILE; }

MapEntitySpec Deathmatch(vec3_t origin) { return {.className = "info_player_deathmatch", .origin = origin}; }

// A started server on a map with one player, who stands at (240, 0) facing the wall with the
// tripmine drawn, or another weapon, and mines left. The game's messages have filled the plugin's
// record; calls go straight to the module's hooks, without the game's own functions.
struct Scene {
    Scene(const std::string &module, const MapSpec &map, int weapon = Weapons::Tripmine, float yaw = 0.0f)
        : server(module) {
        if (!server.Start()) {
            std::fprintf(stderr, "%s\n", server.failure().c_str());
            std::abort();
        }
        server.StartMap(map);
        player = server.Connect("player");
        server.game.GiveWeapon(player, Weapons::Tripmine);
        server.game.GiveAmmo(player, Ammo::TripMine, 4);
        server.game.SelectWeapon(player, weapon);
        player->v.origin = {240, 0, StandingZ};
        player->v.v_angle = {0, yaw, 0};
        server.Frame();
        server.engine.keepCallLog = false;
    }

    SimServer server;
    edict_t *player = nullptr;
};

// Times `call`, then reports per call: the engine calls, traces and steps of the spawn point walk
// (pfnFindEntityByString) it made, the heap allocations of the whole process, the console
// variables looked up by name and the log lines. It runs once before timing, so what happens only
// the first time (the one warning in an interval) is not counted.
template <typename Call>
void Measure(benchmark::State &state, SimServer &server, Call call) {
    SimEngine &engine = server.engine;
    call();
    engine.ClearCalls();
    const std::size_t metamodLines = server.metamod.log.size();
    const long long allocations = AllocationCount();
    for (auto _ : state) call();
    const double calls = static_cast<double>(state.iterations());
    const int byName =
        engine.CallCount("pfnCVarGetPointer") + engine.CallCount("pfnCVarGetFloat") + engine.CallCount("pfnCVarGetString");
    const int logs = engine.CallCount("pfnAlertMessage") + engine.CallCount("pfnServerPrint") +
                     static_cast<int>(server.metamod.log.size() - metamodLines);
    state.counters["calls"] = engine.TotalCallCount() / calls;
    state.counters["traces"] = engine.CallCount("pfnTraceLine") / calls;
    state.counters["walk"] = engine.CallCount("pfnFindEntityByString") / calls;
    state.counters["allocs"] = (AllocationCount() - allocations) / calls;
    state.counters["by_name"] = byName / calls;
    state.counters["logs"] = logs / calls;
}

// --- Post-think

void PostThink(benchmark::State &state, const std::string &module, int weapon, float yaw, int buttons) {
    Scene scene(module, {.walls = {Floor, WallAt300}, .entities = {Deathmatch({-3000, 0, StandingZ})}}, weapon, yaw);
    void (*hook)(edict_t *) = scene.server.metamod.gamePre.pfnPlayerPostThink;
    edict_t *player = scene.player;
    Measure(state, scene.server, [&] {
        player->v.button = buttons;
        hook(player);
    });
}

// --- Messages, as the game builds them, through the module's hooks alone

enum class Message { Untracked, CurWeapon, AmmoX, WeaponList };

void SendMessage(benchmark::State &state, const std::string &module, Message message) {
    Scene scene(module, {});
    const enginefuncs_t &hooks = scene.server.metamod.enginePre.known;
    const SimGame &game = scene.server.game;
    edict_t *player = scene.player;
    const int health = game.MessageId("Health"), curWeapon = game.MessageId("CurWeapon"),
              ammoX = game.MessageId("AmmoX"), weaponList = game.MessageId("WeaponList");
    const WeaponSpec &mine = WeaponById(Weapons::Tripmine);
    switch (message) {
    case Message::Untracked:
        return Measure(state, scene.server, [&] {
            hooks.pfnMessageBegin(MSG_ONE, health, nullptr, player);
            for (int i = 0; i < 10; ++i) hooks.pfnWriteByte(i);
            hooks.pfnMessageEnd();
        });
    case Message::CurWeapon:
        return Measure(state, scene.server, [&] {
            hooks.pfnMessageBegin(MSG_ONE, curWeapon, nullptr, player);
            hooks.pfnWriteByte(1);
            hooks.pfnWriteByte(Weapons::Tripmine);
            hooks.pfnWriteByte(-1);
            hooks.pfnMessageEnd();
        });
    case Message::AmmoX:
        return Measure(state, scene.server, [&] {
            hooks.pfnMessageBegin(MSG_ONE, ammoX, nullptr, player);
            hooks.pfnWriteByte(Ammo::TripMine);
            hooks.pfnWriteByte(5);
            hooks.pfnMessageEnd();
        });
    case Message::WeaponList:
        return Measure(state, scene.server, [&] {
            hooks.pfnMessageBegin(MSG_ONE, weaponList, nullptr, player);
            hooks.pfnWriteString(mine.name);
            for (int value : {mine.primaryAmmo, mine.primaryMax, mine.secondaryAmmo, mine.secondaryMax, mine.slot,
                              mine.position, mine.id, mine.flags}) {
                hooks.pfnWriteByte(value);
            }
            hooks.pfnMessageEnd();
        });
    }
}

// --- Attack frames with the tripmine against the wall: the mine point is (292, 0, 64)

enum class Reach { Far, NearHidden, NearInSight };

// `count` spawn points. The last one walked is, for Far, as far as the others; for NearHidden,
// within reach but behind the wall, so nothing blocks and the walk runs to its end; for
// NearInSight, in clear sight of the mine point, which blocks.
MapSpec SpawnMap(int count, Reach reach) {
    MapSpec map{.walls = {Floor, WallAt300}};
    for (int i = 0; i < count - 1; ++i) map.entities.push_back(Deathmatch({-4000.0f - 40 * i, 500.0f * (i % 5), StandingZ}));
    const vec3_t last = reach == Reach::Far ? vec3_t{-3000, 3000, StandingZ}
                      : reach == Reach::NearHidden ? vec3_t{340, 0, StandingZ} : vec3_t{200, 0, StandingZ};
    map.entities.push_back(Deathmatch(last));
    return map;
}

// With zek_beam 1 the beam runs along -x from the mine point; `boxInBeam` puts one more spawn
// point across the room in its path (far beyond the limit), whose box costs the beam's trace.
void AttackFrame(benchmark::State &state, int count, Reach reach, bool beam = false, bool boxInBeam = false) {
    MapSpec map = SpawnMap(count, reach);
    if (boxInBeam) map.entities.insert(map.entities.begin(), Deathmatch({-1000, 0, StandingZ}));
    Scene scene(DefaultPluginPath(), map);
    if (beam) scene.server.engine.SetCvar("zek_beam", "1");
    void (*hook)(edict_t *) = scene.server.metamod.gamePre.pfnPlayerPostThink;
    edict_t *player = scene.player;
    Measure(state, scene.server, [&] {
        player->v.button = IN_ATTACK;
        hook(player);
    });
}

void LiteralAttackFrame(benchmark::State &state, int count, Reach reach, bool beam = false, bool boxInBeam = false) {
    MapSpec map = SpawnMap(count, reach);
    if (boxInBeam) map.entities.insert(map.entities.begin(), Deathmatch({-1000, 0, StandingZ}));
    Scene scene(EmptyHooksPath(), map);
    const SimEngine &engine = scene.server.engine;
    // The empty hooks register no variables; this is zek_min_distance at its default.
    const cvar_t limit{"zek_min_distance", "392", FCVAR_EXTDLL, 392.0f, nullptr};
    edict_t *player = scene.player;
    Measure(state, scene.server, [&] {
        benchmark::DoNotOptimize(
            LiteralIsMineNearSpawn(engine.Functions().known, engine.globals, limit, player, nullptr, beam));
    });
}

// --- Attack frames on maps of many entities, the spawn points spread among them as real maps have
// them. pfnFindEntityByString steps over every entity of the map at each call, as the engines do.

// `total` entities: the 32 spawn points of SpawnMap(32, NearHidden), or the same places as 16 + 16
// of Adrenaline Gamer's team classes, and info_target for the rest.
MapSpec CrowdedMap(int total, bool teams) {
    const MapSpec spawns = SpawnMap(32, Reach::NearHidden);
    MapSpec map{.walls = spawns.walls};
    int placed = 0;
    for (int i = 0; i < total; ++i) {
        if (placed < 32 && i * 32 >= placed * total) {
            MapEntitySpec spawn = spawns.entities[placed];
            if (teams) spawn.className = placed % 2 ? "info_player_team2" : "info_player_team1";
            map.entities.push_back(spawn);
            ++placed;
        } else {
            map.entities.push_back({.className = "info_target", .origin = {-2000.0f + i, 2000, StandingZ}});
        }
    }
    return map;
}

// The simulated engine's traces look at every entity of the map, where the engines' look only at
// the solid ones linked near the line; so on a crowded map they cost more here than there. A
// frame's traces can be recorded once and then answered from the recording, in the same order,
// to time what the frame costs besides them.
class TraceReplay {
public:
    void Record(SimEngine &engine) {
        engine.traceOverride = [this](const vec3_t &start, const vec3_t &end, int noMonsters, TraceResult &result) {
            made_.push_back({start, end, noMonsters, result});
        };
    }
    void Replay(SimEngine &engine) {
        engine.traceOverride = nullptr;
        engine.traceAnswer = [this](const vec3_t &start, const vec3_t &end, int noMonsters, TraceResult &result) {
            if (next_ >= made_.size()) return false;
            const Made &made = made_[next_];
            if (!Same(made.start, start) || !Same(made.end, end) || made.noMonsters != noMonsters) return false;
            result = made.result;
            ++next_;
            return true;
        };
    }
    void Rewind() { next_ = 0; }

private:
    struct Made {
        vec3_t start, end;
        int noMonsters;
        TraceResult result;
    };
    static bool Same(const vec3_t &a, const vec3_t &b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
    std::vector<Made> made_;
    std::size_t next_ = 0;
};

// With `foundAgain`, each frame comes 1.5 s of server time after the last, so the plugin finds the
// spawn points again in every one: what the first attack frame after a change costs. With
// `replayed`, the traces are answered from a recording.
void CrowdedAttackFrame(benchmark::State &state, int total, bool teams, bool foundAgain, bool replayed) {
    Scene scene(DefaultPluginPath(), CrowdedMap(total, teams));
    void (*hook)(edict_t *) = scene.server.metamod.gamePre.pfnPlayerPostThink;
    edict_t *player = scene.player;
    float &time = scene.server.engine.globals.time;
    TraceReplay replay;
    if (replayed) {
        replay.Record(scene.server.engine);
        player->v.button = IN_ATTACK;
        hook(player);  // the spawn points are found in this one, and kept
        replay = TraceReplay{};
        replay.Record(scene.server.engine);
        player->v.button = IN_ATTACK;
        hook(player);
        replay.Replay(scene.server.engine);
    }
    Measure(state, scene.server, [&] {
        if (foundAgain) time += 1.5f;
        replay.Rewind();
        player->v.button = IN_ATTACK;
        hook(player);
    });
}

void LiteralCrowdedAttackFrame(benchmark::State &state, int total, bool teams, bool replayed) {
    Scene scene(EmptyHooksPath(), CrowdedMap(total, teams));
    SimEngine &engine = scene.server.engine;
    const cvar_t limit{"zek_min_distance", "392", FCVAR_EXTDLL, 392.0f, nullptr};
    edict_t *player = scene.player;
    TraceReplay replay;
    if (replayed) {
        replay.Record(engine);
        LiteralIsMineNearSpawn(engine.Functions().known, engine.globals, limit, player);
        replay.Replay(engine);
    }
    Measure(state, scene.server, [&] {
        replay.Rewind();
        benchmark::DoNotOptimize(LiteralIsMineNearSpawn(engine.Functions().known, engine.globals, limit, player));
    });
}

// --- Attack frames on the compiled maps, zek_blast 100 beside the near rule alone (zek_blast 0):
// the same poses, places anywhere open in the map (mostly a standing height above the floor) and
// views every way whose trace meets a surface within the 128 units; one call is the 64 frames.

struct Pose {
    vec3_t origin, angles;
};

std::shared_ptr<const BspMap> LoadMap(const std::string &name) {
    std::string error;
    std::optional<BspMap> map = LoadBspFile(std::string(ZEK_MAPS_DIR) + "/" + name + ".bsp", error);
    if (!map) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::abort();
    }
    return std::make_shared<const BspMap>(std::move(*map));
}

std::vector<Pose> PosesOn(SimEngine &engine, const BspMap &map, int count) {
    std::mt19937 bits(20261225u);
    auto uniform = [&](double low, double high) { return static_cast<float>(low + (high - low) * (bits() / 4294967296.0)); };
    const BspModel &world = map.models[0];
    std::vector<Pose> poses;
    while (static_cast<int>(poses.size()) < count) {
        const vec3_t origin{uniform(world.mins.x, world.maxs.x), uniform(world.mins.y, world.maxs.y),
                            bits() % 10 < 7 ? 36.0f : uniform(0, 240)};
        const vec3_t eye{origin.x, origin.y, origin.z + 28.0f};
        if (ModelPointContents(map, 0, HullPoint, eye) == ContentsSolid) continue;
        const float pitch = uniform(-60, 89), yaw = uniform(0, 360);
        const double p = pitch * 3.14159265358979323846 / 180.0, y = yaw * 3.14159265358979323846 / 180.0;
        const vec3_t end{eye.x + static_cast<float>(std::cos(p) * std::cos(y) * 128.0),
                         eye.y + static_cast<float>(std::cos(p) * std::sin(y) * 128.0),
                         eye.z - static_cast<float>(std::sin(p) * 128.0)};
        if (!(engine.TraceLine(eye, end, 1, nullptr).flFraction < 1.0f)) continue;
        poses.push_back({origin, {pitch, yaw, 0.0f}});
    }
    return poses;
}

void MapAttackFrame(benchmark::State &state, const std::string &name, const char *blast) {
    MapSpec map;
    map.compiled = LoadMap(name);
    Scene scene(DefaultPluginPath(), map);
    scene.server.engine.SetCvar("zek_blast", blast);
    const std::vector<Pose> poses = PosesOn(scene.server.engine, *map.compiled, 64);
    void (*hook)(edict_t *) = scene.server.metamod.gamePre.pfnPlayerPostThink;
    edict_t *player = scene.player;
    Measure(state, scene.server, [&] {
        for (const Pose &pose : poses) {
            player->v.origin = pose.origin;
            player->v.v_angle = pose.angles;
            player->v.button = IN_ATTACK;
            hook(player);
        }
    });
}

// --- The map audit: once each, on zek_tower and on a map of 5000 x 7000 units with 17 spawn
// points on five levels, alone and with a sweep of 20 values of zek_min_distance.

struct AuditRun {
    std::string label;
    double seconds = 0;
    long attacks = 0, asks = 0, places = 0, mines = 0;
    bool seen = false;
};

std::vector<AuditRun> &AuditRuns() {
    static std::vector<AuditRun> runs;
    return runs;
}

std::shared_ptr<const BspMap> TowerMap() {
    std::string error;
    std::optional<BspMap> map = LoadBspFile(ZEK_MAPS_DIR "/zek_tower.bsp", error);
    if (!map) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::abort();
    }
    return std::make_shared<const BspMap>(std::move(*map));
}

void AuditBench(benchmark::State &state, std::size_t run, std::shared_ptr<const BspMap> (*load)(), bool sweep) {
    const std::shared_ptr<const BspMap> map = load();
    AuditOptions options;
    if (sweep) options.sweep = AuditSweep{100, 575, 25};  // 20 values
    AuditResult result;
    for (auto _ : state) result = AuditMap(map, DefaultPluginPath(), options);
    AuditRun &out = AuditRuns()[run];
    out.attacks = result.attacks;
    out.asks = result.attacks + result.sweepAsks;
    out.places = static_cast<long>(result.picture.places.size());
    out.mines = static_cast<long>(result.picture.mines.size());
    out.seen = true;
    state.counters["attacks"] = static_cast<double>(out.asks);
    state.counters["asks_per_s"] = benchmark::Counter(static_cast<double>(out.asks), benchmark::Counter::kIsRate);
}

void RegisterAudits() {
    struct Audit {
        const char *label, *name;
        std::shared_ptr<const BspMap> (*load)();
        bool sweep;
    };
    static const auto levels = [] { return std::make_shared<const BspMap>(BuildLevelsMap(5000, 7000, 17)); };
    for (const Audit &a : {Audit{"zek_tower, grid 32", "Audit/zek_tower", TowerMap, false},
                           Audit{"zek_tower, grid 32, sweep of 20 values", "Audit/zek_tower/Sweep20", TowerMap, true},
                           Audit{"5000 x 7000, 17 spawn points, 5 levels, grid 32", "Audit/Levels5000x7000", +levels, false},
                           Audit{"the same, sweep of 20 values", "Audit/Levels5000x7000/Sweep20", +levels, true}}) {
        const std::size_t run = AuditRuns().size();
        AuditRuns().push_back({a.label});
        benchmark::RegisterBenchmark(a.name, [=](benchmark::State &s) { AuditBench(s, run, a.load, a.sweep); })
            ->Iterations(1)
            ->Repetitions(1)
            ->Unit(benchmark::kSecond)
            ->UseRealTime();
    }
}

// --- The table

struct Row {
    std::string label;
    std::string plugin;  // benchmark names
    std::string floor;
    bool hot;  // must stay within 1.5 times its floor
};

std::vector<Row> &Rows() {
    static std::vector<Row> rows;
    return rows;
}

template <typename PluginRun, typename FloorRun>
void Register(const std::string &label, const std::string &name, bool hot, PluginRun plugin, FloorRun floor) {
    Rows().push_back({label, name + "/zek_mm", name + "/floor", hot});
    benchmark::RegisterBenchmark((name + "/zek_mm").c_str(), plugin);
    benchmark::RegisterBenchmark((name + "/floor").c_str(), floor);
}

void RegisterAll() {
    const std::string plugin = DefaultPluginPath(), empty = EmptyHooksPath();
    struct Think {
        const char *label, *name;
        int weapon;
        float yaw;
        int buttons;
        bool hot;
    };
    for (const Think &t : {Think{"post-think: no attack", "PostThink/NoAttack", Weapons::Tripmine, 0, 2 | 4, true},
                           Think{"post-think: attack, another weapon", "PostThink/OtherWeapon", Weapons::Glock, 0, IN_ATTACK, false},
                           Think{"post-think: tripmine into open space", "PostThink/OpenSpace", Weapons::Tripmine, 180, IN_ATTACK, false}}) {
        Register(t.label, t.name, t.hot,
                 [=](benchmark::State &s) { PostThink(s, plugin, t.weapon, t.yaw, t.buttons); },
                 [=](benchmark::State &s) { PostThink(s, empty, t.weapon, t.yaw, t.buttons); });
    }
    struct Sent {
        const char *label, *name;
        Message message;
        bool hot;
    };
    for (const Sent &m : {Sent{"message not tracked: begin, 10 writes, end", "Message/Untracked", Message::Untracked, true},
                          Sent{"message CurWeapon", "Message/CurWeapon", Message::CurWeapon, false},
                          Sent{"message AmmoX", "Message/AmmoX", Message::AmmoX, false},
                          Sent{"message WeaponList", "Message/WeaponList", Message::WeaponList, false}}) {
        Register(m.label, m.name, m.hot, [=](benchmark::State &s) { SendMessage(s, plugin, m.message); },
                 [=](benchmark::State &s) { SendMessage(s, empty, m.message); });
    }
    struct Where {
        const char *label, *name;
        Reach reach;
    };
    for (int count : {1, 8, 32, 128}) {
        for (const Where &w : {Where{"far", "Far", Reach::Far}, Where{"near, hidden", "NearHidden", Reach::NearHidden},
                               Where{"near, in sight", "NearInSight", Reach::NearInSight}}) {
            Register("attack frame: " + std::to_string(count) + (count == 1 ? " spawn point, " : " spawn points, ") + w.label,
                     "AttackFrame/" + std::to_string(count) + "/" + w.name, false,
                     [=](benchmark::State &s) { AttackFrame(s, count, w.reach); },
                     [=](benchmark::State &s) { LiteralAttackFrame(s, count, w.reach); });
        }
    }
    // Maps of 50 and 700 entities with 32 spawn points among them: the kept list against the
    // literal test, which walks every entity of the map for each spawn class in every frame.
    struct Crowd {
        const char *label, *name;
        int total;
        bool teams, foundAgain, replayed;
    };
    for (const Crowd &c :
         {Crowd{"crowded: 32 spawn points among 50 entities", "CrowdedAttackFrame/50", 50, false, false, false},
          Crowd{"crowded: 32 spawn points among 700 entities", "CrowdedAttackFrame/700", 700, false, false, false},
          Crowd{"crowded: 700 entities, spawn points found again", "CrowdedAttackFrame/700/FoundAgain", 700, false, true,
                false},
          Crowd{"crowded: 16 + 16 AG team spawn points, 700", "CrowdedAttackFrame/700/Teams", 700, true, false, false},
          Crowd{"crowded, traces replayed: 50 entities", "CrowdedAttackFrame/50/Replayed", 50, false, false, true},
          Crowd{"crowded, traces replayed: 700 entities", "CrowdedAttackFrame/700/Replayed", 700, false, false, true}}) {
        Register(c.label, c.name, false,
                 [=](benchmark::State &s) { CrowdedAttackFrame(s, c.total, c.teams, c.foundAgain, c.replayed); },
                 [=](benchmark::State &s) { LiteralCrowdedAttackFrame(s, c.total, c.teams, c.replayed); });
    }
    // zek_beam 1: the same frames, and one with a spawn point's box in the beam's path, which is
    // the only one that costs the beam's trace (against the literal test with its beam rule).
    struct Beam {
        const char *label, *name;
        Reach reach;
        bool boxInBeam;
    };
    for (int count : {8, 32, 128}) {
        for (const Beam &b : {Beam{"far", "Far", Reach::Far, false},
                              Beam{"near, in sight", "NearInSight", Reach::NearInSight, false},
                              Beam{"box in the beam", "FarBoxInBeam", Reach::Far, true}}) {
            Register("zek_beam 1: " + std::to_string(count) + " spawn points, " + b.label,
                     "BeamAttackFrame/" + std::to_string(count) + "/" + b.name, false,
                     [=](benchmark::State &s) { AttackFrame(s, count, b.reach, true, b.boxInBeam); },
                     [=](benchmark::State &s) { LiteralAttackFrame(s, count, b.reach, true, b.boxInBeam); });
        }
    }
    // zek_blast 100 against the near rule alone, on the shared maps and zek_crowd's 700 entities.
    for (const char *name : {"e2e_room", "e2e_ledge", "zek_arena", "zek_tower", "zek_crowd"}) {
        Register(std::string("zek_blast 100 / 0: ") + name + ", 64 frames", std::string("BlastAttackFrame/") + name, false,
                 [=](benchmark::State &s) { MapAttackFrame(s, name, "100"); },
                 [=](benchmark::State &s) { MapAttackFrame(s, name, "0"); });
    }
}

std::string Time(double nanoseconds) {
    char text[32];
    if (nanoseconds < 1e3) std::snprintf(text, sizeof text, "%.1f ns", nanoseconds);
    else if (nanoseconds < 1e6) std::snprintf(text, sizeof text, "%.2f us", nanoseconds / 1e3);
    else std::snprintf(text, sizeof text, "%.2f ms", nanoseconds / 1e6);
    return text;
}

// Google Benchmark's console lines as usual, then the side-by-side table.
class TableReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.error_occurred || (run.run_type == Run::RT_Aggregate && !median)) continue;
            Result &result = results_[run.run_name.function_name];
            if (result.median && !median) continue;
            result = {true, median, run.GetAdjustedRealTime() * Nanoseconds(run.time_unit), run.counters};
            for (AuditRun &audit : AuditRuns()) {
                if (run.run_name.function_name.rfind("Audit/", 0) == 0 && audit.seen && audit.seconds == 0) {
                    audit.seconds = run.GetAdjustedRealTime() * Nanoseconds(run.time_unit) / 1e9;
                }
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nTime per call, median of the repetitions where there are several. Floor: the same call into\n"
                    "empty hooks that only write mres; for an attack frame, the literal placement test.\n"
                    "Per call: engine calls, traces and walk steps (zek_mm / floor), heap allocations in the whole\n"
                    "process, console variables looked up by name and log lines (zek_mm).\n\n");
        std::printf("%-50s %10s %10s %8s %13s %11s %11s %6s %7s %4s\n", "path", "zek_mm", "floor", "ratio",
                    "engine calls", "traces", "walk", "allocs", "by name", "logs");
        bool hotWithin = true;
        for (const Row &row : Rows()) {
            const Result &plugin = results_[row.plugin], &floor = results_[row.floor];
            if (!plugin.seen || !floor.seen) continue;
            const double ratio = plugin.nanoseconds / floor.nanoseconds;
            if (row.hot && ratio > 1.5) hotWithin = false;
            const std::string calls = Pair(plugin, floor, "calls"), traces = Pair(plugin, floor, "traces"),
                              walk = Pair(plugin, floor, "walk");
            std::printf("%-50s %10s %10s %7.2fx %13s %11s %11s %6.2f %7.2f %4.2f\n", row.label.c_str(),
                        Time(plugin.nanoseconds).c_str(), Time(floor.nanoseconds).c_str(), ratio, calls.c_str(),
                        traces.c_str(), walk.c_str(), Counter(plugin, "allocs") + Counter(floor, "allocs"),
                        Counter(plugin, "by_name"), Counter(plugin, "logs"));
        }
        std::printf("\nHot paths (no attack; message not tracked) within 1.5x of the empty hooks: %s\n",
                    hotWithin ? "yes" : "NO");
        const Result &near = results_["AttackFrame/32/NearHidden/zek_mm"], &literal = results_["AttackFrame/32/NearHidden/floor"];
        if (near.seen && literal.seen) {
            std::printf("32 spawn points, one in reach: %g traces (at most 1 + 3) and %g walk steps, where the literal "
                        "test makes %g (1 + 3 x 32) and %g\n",
                        Counter(near, "traces"), Counter(near, "walk"), Counter(literal, "traces"),
                        Counter(literal, "walk"));
        }
        const Result &kept700 = results_["CrowdedAttackFrame/700/zek_mm"];
        const Result &literal700 = results_["CrowdedAttackFrame/700/floor"];
        const Result &kept50 = results_["CrowdedAttackFrame/50/zek_mm"];
        if (kept700.seen && literal700.seen) {
            std::printf("32 spawn points among 700 entities: %s an attack frame with the kept list, %s with the walk of "
                        "every frame (literal test): %.1fx apart (at least 10x: %s)\n",
                        Time(kept700.nanoseconds).c_str(), Time(literal700.nanoseconds).c_str(),
                        literal700.nanoseconds / kept700.nanoseconds,
                        literal700.nanoseconds >= 10 * kept700.nanoseconds ? "yes" : "NO");
        }
        const Result &replayed50 = results_["CrowdedAttackFrame/50/Replayed/zek_mm"];
        const Result &replayed700 = results_["CrowdedAttackFrame/700/Replayed/zek_mm"];
        if (kept700.seen && kept50.seen && replayed50.seen && replayed700.seen) {
            std::printf("The kept list's attack frame among 50 and 700 entities: the same %g engine calls, %g traces and "
                        "%g walk steps; %s and %s, or with its traces replayed, %s and %s (%.2fx)\n",
                        Counter(kept700, "calls"), Counter(kept700, "traces"), Counter(kept700, "walk"),
                        Time(kept50.nanoseconds).c_str(), Time(kept700.nanoseconds).c_str(),
                        Time(replayed50.nanoseconds).c_str(), Time(replayed700.nanoseconds).c_str(),
                        replayed700.nanoseconds / replayed50.nanoseconds);
        }
        bool auditsShown = false;
        for (const AuditRun &audit : AuditRuns()) {
            if (!audit.seen) continue;
            if (!auditsShown) {
                std::printf("\nThe map audit, one run on one core: the views asked of the plugin (and with a sweep, each\n"
                            "mine point asked again at each value), and how many a second.\n\n");
                std::printf("%-50s %10s %10s %10s %12s %14s\n", "audit", "time", "places", "mines", "asked",
                            "asked a second");
                auditsShown = true;
            }
            std::printf("%-50s %8.2f s %10ld %10ld %12ld %14.0f\n", audit.label.c_str(), audit.seconds, audit.places,
                        audit.mines, audit.asks, static_cast<double>(audit.asks) / audit.seconds);
        }
        const Result &beam = results_["BeamAttackFrame/32/FarBoxInBeam/zek_mm"];
        const Result &beamFar = results_["BeamAttackFrame/32/Far/zek_mm"];
        if (beam.seen && beamFar.seen) {
            std::printf("zek_beam 1, 32 spawn points, none in reach: %g traces with a box in the beam (1 + 1), %g "
                        "without (1)\n",
                        Counter(beam, "traces"), Counter(beamFar, "traces"));
        }
    }

private:
    struct Result {
        bool seen = false;
        bool median = false;
        double nanoseconds = 0;
        benchmark::UserCounters counters;
    };

    static double Nanoseconds(benchmark::TimeUnit unit) {
        switch (unit) {
        case benchmark::kSecond: return 1e9;
        case benchmark::kMillisecond: return 1e6;
        case benchmark::kMicrosecond: return 1e3;
        default: return 1;
        }
    }

    static double Counter(const Result &result, const char *name) {
        auto found = result.counters.find(name);
        return found == result.counters.end() ? 0.0 : found->second.value;
    }

    static std::string Pair(const Result &plugin, const Result &floor, const char *name) {
        char text[32];
        std::snprintf(text, sizeof text, "%g / %g", Counter(plugin, name), Counter(floor, name));
        return text;
    }

    std::map<std::string, Result> results_;
};

}  // namespace

int main(int argc, char **argv) {
    RegisterAll();
    RegisterAudits();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
