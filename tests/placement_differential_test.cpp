// The plugin's placement test, which skips the traces that cannot change its answer, against the
// literal test that makes every one of them: over many random worlds, spawn layouts, views and
// limits, the loaded plugin must block exactly when the literal test says so. The limits include
// the distances at which an answer or a skipped trace turns, and the floats on either side.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "guard/spawn_classes.h"
#include "reference/literal_placement.h"
#include "blast_reference.h"
#include "host_checks.h"
#include "sim/map/bsp_trace.h"
#include "sim/server/sim_server.h"

namespace {

// The same cases on every target: mt19937 is fully defined by the standard, and the mapping to
// floats below is plain double arithmetic.
class CaseGenerator {
public:
    explicit CaseGenerator(std::uint32_t state) : bits_(state) {}

    double Unit() { return bits_() / 4294967296.0; }  // [0, 1)
    float Uniform(double low, double high) { return static_cast<float>(low + (high - low) * Unit()); }
    int Below(int count) { return static_cast<int>(Unit() * count); }
    bool Chance(double probability) { return Unit() < probability; }

private:
    std::mt19937 bits_;
};

struct SpawnSpec {
    const char *className;
    vec3_t origin;
};

struct World {
    std::vector<Box> walls;
    std::vector<SpawnSpec> spawns;
    std::vector<vec3_t> monsters;  // bodies the view trace stops on and the sight traces pass through
    vec3_t playerOrigin;
    vec3_t viewAngle;
    vec3_t punchAngle;
};

Box BoxAround(vec3_t centre, vec3_t half) {
    return {{centre.x - half.x, centre.y - half.y, centre.z - half.z},
            {centre.x + half.x, centre.y + half.y, centre.z + half.z}};
}

// A room-sized scene around the player: a floor most of the time, blocks of all sizes near enough
// to be hit by the view and to hide spawn points, and spawn points both in and far out of reach.
World RandomWorld(CaseGenerator &random) {
    World world;
    const bool floor = random.Chance(0.85);
    const float floorTop = floor ? random.Uniform(-64, 64) : random.Uniform(-400, 0);
    if (floor) world.walls.push_back({{-9000, -9000, floorTop - 64}, {9000, 9000, floorTop}});

    // Standing, or with the eyes 36 above the floor (level with the floor sight tests of spawn
    // points on it), or anywhere.
    const int stance = random.Below(10);
    world.playerOrigin = {random.Uniform(-250, 250), random.Uniform(-250, 250),
                          stance < 7 ? floorTop + 36 : stance < 8 ? floorTop + 8 : floorTop + random.Uniform(0, 300)};
    // Level views, so a mine point on an upright face is at eye height; views down at the floor;
    // any view.
    const int look = random.Below(20);
    const float pitch = look < 4 ? 0.0f : look < 13 ? random.Uniform(25, 89) : random.Uniform(-89, 89);
    const float yaw = random.Uniform(0, 360);
    world.viewAngle = {pitch, yaw, random.Chance(0.1) ? random.Uniform(-10, 10) : 0.0f};
    world.punchAngle = random.Chance(0.3) ? vec3_t{random.Uniform(-5, 5), random.Uniform(-5, 5), 0.0f} : vec3_t{};

    // Often a block in front of the eyes, within reach of a level view.
    if (random.Chance(0.5)) {
        const double radians = yaw * 3.14159265358979323846 / 180.0;
        const float distance = random.Uniform(4, 80), half = random.Uniform(8, 60);
        const float along = distance + half;
        const vec3_t eye{world.playerOrigin.x, world.playerOrigin.y, world.playerOrigin.z + 28};
        const vec3_t centre{eye.x + static_cast<float>(PortableCos(radians) * along),
                            eye.y + static_cast<float>(PortableSin(radians) * along), eye.z + random.Uniform(-20, 20)};
        world.walls.push_back(BoxAround(centre, {half, half, random.Uniform(24, 120)}));
    }
    for (int n = random.Below(11); n > 0; --n) {
        const vec3_t centre{random.Uniform(-450, 450), random.Uniform(-450, 450), floorTop + random.Uniform(-40, 260)};
        world.walls.push_back(
            BoxAround(centre, {random.Uniform(2, 160), random.Uniform(2, 160), random.Uniform(2, 140)}));
    }
    for (int n = random.Chance(0.3) ? 1 + random.Below(2) : 0; n > 0; --n) {
        world.monsters.push_back({random.Uniform(-200, 200), random.Uniform(-200, 200), floorTop + 36});
    }

    // Which classes the map has: mostly deathmatch spawn points, sometimes team ones (which then
    // replace them), sometimes none at all.
    const int layout = random.Below(20);
    const bool team1 = layout >= 14 && layout != 17;
    const bool team2 = layout >= 16;
    const bool deathmatch = layout < 14 || layout >= 18;
    const int count = layout == 13 ? 0 : random.Chance(0.5) ? 1 + random.Below(6) : 1 + random.Below(40);
    for (int n = 0; n < count; ++n) {
        const bool far = random.Chance(0.35);
        const float reach = far ? 5000 : 600;
        vec3_t origin{random.Uniform(-reach, reach), random.Uniform(-reach, reach), 0};
        // Standing on the floor, level with a standing player's eyes (so a level view puts the
        // mine point at the origin's height), floating, or anywhere.
        const int height = random.Below(10);
        origin.z = height < 5 ? floorTop + 36 : height < 7 ? floorTop + 64
                 : height < 9 ? floorTop + random.Uniform(0, 320) : random.Uniform(-300, 500);
        const char *className = "info_player_deathmatch";
        if (team1 || team2) {
            const bool second = team2 && (!team1 || random.Chance(0.5));
            className = second ? "ctfs2" : "ctfs1";
            if (deathmatch && random.Chance(0.3)) className = "info_player_deathmatch";
        } else if (!deathmatch) {
            className = "info_player_start";  // not a spawn class the guard looks for
        }
        world.spawns.push_back({className, origin});
    }
    // Adrenaline Gamer's team spawn points, beside whatever else the map has.
    for (int n = random.Chance(0.25) ? 1 + random.Below(8) : 0; n > 0; --n) {
        const vec3_t origin{random.Uniform(-600, 600), random.Uniform(-600, 600),
                            random.Chance(0.7) ? floorTop + 36 : floorTop + random.Uniform(0, 320)};
        world.spawns.push_back({random.Chance(0.5) ? "info_player_team1" : "info_player_team2", origin});
    }
    // Sometimes hundreds of entities of other classes among them, as real maps have.
    if (random.Chance(0.1)) {
        for (int n = 200 + random.Below(500); n > 0; --n) {
            const int place = random.Below(static_cast<int>(world.spawns.size()) + 1);
            world.spawns.insert(world.spawns.begin() + place, {"info_target", {random.Uniform(-900, 900), 0, 0}});
        }
    }

    return world;
}

// The traces that can change the answer, of those the literal test made: a sight trace whose
// start lies beyond the limit cannot block, nor can any trace of a spawn point whose horizontal
// distance is beyond it. The plugin makes exactly these.
int TracesThatCanMatter(const LiteralPlacementTrail &trail, float limit) {
    if (!trail.viewHit) return 1;
    int traces = 1;
    for (const LiteralPlacementTrail::Look &look : trail.looks) {
        if (GuardHorizontalDistance(look.origin, trail.mine) > limit) continue;
        traces += !(GuardDistance(look.origin, trail.mine) > limit);
        if (look.floorTested) traces += 1 + !(GuardDistance(look.raised, trail.mine) > limit);
    }
    return traces;
}

std::string Hex(float value) {
    char text[48];
    std::snprintf(text, sizeof text, "%a (%.9g)", value, value);
    return text;
}

class PlacementDifferentialTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.Start()) << server.failure();
        server.StartMap();
        miner = server.Connect("miner");
        game.GiveWeapon(miner, Weapons::Tripmine);
        game.GiveAmmo(miner, Ammo::TripMine, 4);
        game.SelectWeapon(miner, Weapons::Tripmine);
        server.Frame();
        minDistance = server.engine.FindCvar("zek_min_distance");
        ASSERT_NE(minDistance, nullptr);
        beam = server.engine.FindCvar("zek_beam");
        ASSERT_NE(beam, nullptr);
        // Thousands of traces per world: count calls, keep no text of them.
        server.engine.keepCallLog = false;
    }

    void TearDown() override { ExpectNoHostFaults(server); }

    // Replaces the map's geometry and entities, each spawned through the game as a map's or
    // another plugin's would be; the plugin's records stay, as no map starts.
    void Build(const World &world) {
        SimEngine &engine = server.engine;
        engine.ClearMap();
        engine.walls = world.walls;
        for (const SpawnSpec &spawn : world.spawns) {
            server.metamod.CallGame(&DLL_FUNCTIONS::pfnSpawn, engine.CreateEntity(spawn.className, spawn.origin));
        }
        for (const vec3_t &at : world.monsters) {
            edict_t *monster = engine.CreateEntity("monster_scientist", at);
            monster->v.mins = {-16, -16, -36};
            monster->v.maxs = {16, 16, 36};
            monster->v.solid = 3;
            server.metamod.CallGame(&DLL_FUNCTIONS::pfnSpawn, monster);
        }
        NewSpawnPoints();
        miner->v.origin = world.playerOrigin;
        miner->v.v_angle = world.viewAngle;
        miner->v.punchangle = world.punchAngle;
    }

    // One of the shared compiled maps started, the miner armed again (the map start emptied the
    // plugin's records and the game's weapons), and its spawn points counted.
    void StartSharedMap(const char *name, std::shared_ptr<const BspMap> &compiled) {
        std::string error;
        std::optional<BspMap> loaded = LoadBspFile(std::string(ZEK_MAPS_DIR) + "/" + name + ".bsp", error);
        ASSERT_TRUE(loaded) << error;
        compiled = std::make_shared<const BspMap>(std::move(*loaded));
        MapSpec onMap;
        onMap.compiled = compiled;
        server.StartMap(onMap);
        game.GiveWeapon(miner, Weapons::Tripmine);
        game.GiveAmmo(miner, Ammo::TripMine, 4);
        game.SelectWeapon(miner, Weapons::Tripmine);
        server.Frame();
        NewSpawnPoints();
    }

    // The spawn points may have changed: the plugin's next attack that searches them walks every
    // spawn class once, and no later one does.
    void NewSpawnPoints() {
        spawnClassEntities = 0;
        for (int number = 1; number < server.engine.EntitiesInUse(); ++number) {
            const edict_t *entity = server.engine.Edict(number);
            spawnClassEntities += !entity->free && SpawnClassIndex(server.engine.String(entity->v.classname)) != -1;
        }
        walked = false;
    }

    // Whether the plugin's walk steps are those of the one walk it owes after NewSpawnPoints, or
    // none. A world without spawn points may owe none: an earlier world's list may still answer.
    bool WalkAsKept(int steps, bool viewHit) {
        const int fullWalk = spawnClassEntities + 5;  // every entity of the five classes, and each end
        const bool owed = viewHit && !walked && spawnClassEntities > 0;
        const bool ok = steps == 0 ? !owed : viewHit && !walked && steps == fullWalk;
        walked = walked || steps != 0;
        return ok;
    }

    struct Answer {
        bool near;
        int traces;
        int walkSteps;  // pfnFindEntityByString calls
        META_RES mres = MRES_HANDLED;
    };

    // The plugin's answer, through its post-think hook alone: whether the attack bit was cleared.
    Answer Plugin() {
        server.engine.ClearCalls();
        miner->v.button |= IN_ATTACK;
        server.metamod.globals.mres = MRES_UNSET;
        server.metamod.gamePre.pfnPlayerPostThink(miner);
        return {!(miner->v.button & IN_ATTACK), server.engine.CallCount("pfnTraceLine"),
                server.engine.CallCount("pfnFindEntityByString"), server.metamod.globals.mres};
    }

    Answer Literal(LiteralPlacementTrail *trail = nullptr, bool beamRule = false) {
        server.engine.ClearCalls();
        const bool near = LiteralIsMineNearSpawn(server.engine.Functions().known, server.engine.globals, *minDistance,
                                                 miner, trail, beamRule);
        return {near, server.engine.CallCount("pfnTraceLine"), server.engine.CallCount("pfnFindEntityByString")};
    }

    // What the comparisons met, over all the worlds of a test.
    struct Tally {
        int compared = 0, near = 0, viewMisses = 0, failures = 0;
        int boundaryTurns = 0;  // limits at which the answer differs from the one a float below
        long long pluginTraces = 0, literalTraces = 0;
    };

    // Compares the plugin with the literal test for the world and player as they are now, at a
    // random limit, a special one and the limits where an answer or a skipped trace can turn.
    void CompareAtTurningLimits(CaseGenerator &random, Tally &tally, const std::string &where) {
        constexpr float Nan = std::numeric_limits<float>::quiet_NaN();
        constexpr float Infinity = std::numeric_limits<float>::infinity();
        const float specials[] = {0.0f, -0.0f, -1.0f, -392.0f, Nan, Infinity, -Infinity, 1e30f, 392.0f};

        // A negative limit blocks nothing, so the literal test looks at every spawn point of the
        // classes it searches.
        minDistance->value = -1.0f;
        LiteralPlacementTrail all;
        Literal(&all);
        if (!all.viewHit) ++tally.viewMisses;

        // The distances at which a sight test's answer, or whether the plugin traces, can turn.
        std::vector<float> turns;
        for (const LiteralPlacementTrail::Look &look : all.looks) {
            turns.push_back(GuardDistance(look.origin, all.mine));
            turns.push_back(GuardHorizontalDistance(look.origin, all.mine));
            turns.push_back(GuardDistance(look.raised, all.mine));
        }
        std::vector<float> limits = {random.Uniform(-20, 1500), specials[random.Below(std::size(specials))]};
        for (int pick = 0; pick < 3 && !turns.empty(); ++pick) {
            const float at = turns[random.Below(static_cast<int>(turns.size()))];
            limits.insert(limits.end(), {std::nextafter(at, -Infinity), at, std::nextafter(at, Infinity)});
        }

        bool previous = false;
        for (std::size_t l = 0; l < limits.size(); ++l) {
            minDistance->value = limits[l];
            const Answer plugin = Plugin();
            LiteralPlacementTrail trail;
            const Answer literal = Literal(&trail);
            const int expectedTraces = TracesThatCanMatter(trail, limits[l]);
            ++tally.compared;
            tally.near += literal.near;
            tally.pluginTraces += plugin.traces;
            tally.literalTraces += literal.traces;
            // Rows of three from index 2 on: a float below a turning point, the point, a float above.
            if (l >= 2 && (l - 2) % 3 == 1 && literal.near != previous) ++tally.boundaryTurns;
            previous = literal.near;

            const bool agree = plugin.near == literal.near && plugin.traces == expectedTraces &&
                               WalkAsKept(plugin.walkSteps, trail.viewHit) && plugin.mres == MRES_HANDLED;
            if (!agree) {
                ++tally.failures;
                ADD_FAILURE() << where << ", limit " << Hex(limits[l]) << ": plugin near " << plugin.near
                              << " (mres " << plugin.mres << ")"
                              << " after " << plugin.traces << " traces and " << plugin.walkSteps
                              << " walk steps (of " << spawnClassEntities + 5 << " owed " << !walked
                              << "); literal near " << literal.near << " after " << literal.traces
                              << " traces (" << expectedTraces << " that can matter) and " << literal.walkSteps
                              << " walk steps; mine point " << Hex(all.mine.x) << " " << Hex(all.mine.y) << " "
                              << Hex(all.mine.z);
            }
        }
    }

    SimServer server;
    SimGame &game = server.game;
    edict_t *miner = nullptr;
    cvar_t *minDistance = nullptr;
    cvar_t *beam = nullptr;
    int spawnClassEntities = 0;  // in the world as built
    bool walked = false;         // the plugin has walked since then
};

TEST_F(PlacementDifferentialTest, PrunedTestAgreesWithTheLiteralOneEverywhere) {
    constexpr int Worlds = 4000;
    CaseGenerator random(20261222u);
    Tally tally;
    for (int index = 0; index < Worlds && tally.failures < 10; ++index) {
        const World world = RandomWorld(random);
        Build(world);
        CompareAtTurningLimits(random, tally, "world " + std::to_string(index));
    }

    std::printf("%d answers compared over %d worlds: %d near, %d views that hit nothing, %d turns at a limit; "
                "traces: plugin %lld, literal %lld\n",
                tally.compared, Worlds, tally.near, tally.viewMisses, tally.boundaryTurns, tally.pluginTraces,
                tally.literalTraces);
    // The cases must reach both answers, the turning points and the pruning, or they prove little.
    EXPECT_GT(tally.near, tally.compared / 10);
    EXPECT_LT(tally.near, tally.compared * 9 / 10);
    EXPECT_LT(tally.viewMisses, Worlds / 2);
    EXPECT_GT(tally.boundaryTurns, 100);
    EXPECT_LT(tally.pluginTraces * 2, tally.literalTraces);
}

// The same on the compiled maps: their node trees, the 1/32 unit the traces stop short, brush
// entities, spawn points on platforms and in the air, and zek_crowd's 700 other entities. The player stands anywhere open in the map,
// mostly near a floor, and looks every way.
TEST_F(PlacementDifferentialTest, PrunedTestAgreesWithTheLiteralOneOnCompiledMaps) {
    constexpr int PlacesPerMap = 1500;
    CaseGenerator random(20261223u);
    Tally tally;
    int places = 0;
    for (const char *name : {"e2e_room", "e2e_ledge", "zek_arena", "zek_tower", "zek_crowd"}) {
        std::shared_ptr<const BspMap> compiled;
        ASSERT_NO_FATAL_FAILURE(StartSharedMap(name, compiled));
        const BspModel &world = compiled->models[0];
        for (int index = 0; index < PlacesPerMap && tally.failures < 10;) {
            const vec3_t origin{random.Uniform(world.mins.x, world.maxs.x), random.Uniform(world.mins.y, world.maxs.y),
                                random.Chance(0.7) ? 36.0f : random.Uniform(0, 240)};
            const vec3_t eye{origin.x, origin.y, origin.z + miner->v.view_ofs.z};
            if (ModelPointContents(*compiled, 0, HullPoint, eye) == ContentsSolid) continue;
            ++index;
            const int look = random.Below(10);
            const float pitch = look < 3 ? 0.0f : look < 7 ? random.Uniform(20, 89) : random.Uniform(-89, 89);
            miner->v.origin = origin;
            miner->v.v_angle = {pitch, random.Uniform(0, 360), 0.0f};
            miner->v.punchangle = {};
            CompareAtTurningLimits(random, tally, std::string(name) + ", place " + std::to_string(index));
            ++places;
        }
    }
    std::printf("%d answers compared at %d places on the compiled maps: %d near, %d views that hit nothing, "
                "%d turns at a limit; traces: plugin %lld, literal %lld\n",
                tally.compared, places, tally.near, tally.viewMisses, tally.boundaryTurns, tally.pluginTraces,
                tally.literalTraces);
    EXPECT_GT(tally.near, tally.compared / 10);
    EXPECT_LT(tally.near, tally.compared * 9 / 10);
    EXPECT_LT(tally.viewMisses, places * 3 / 4);
    EXPECT_GT(tally.boundaryTurns, 100);
}

// The same worlds with zek_beam 1, against the literal test that, when no spawn point is near,
// traces the whole beam and tests the stopped beam against every walked spawn point's box. The
// plugin walks the same spawn points and traces the beam only when the full beam meets a box.
TEST_F(PlacementDifferentialTest, BeamRuleAgreesWithTheLiteralOneEverywhere) {
    constexpr int Worlds = 4000;
    CaseGenerator random(20261223u);
    int compared = 0, near = 0, beamBlocked = 0, beamStoppedShort = 0, failures = 0;
    for (int index = 0; index < Worlds && failures < 10; ++index) {
        World world = RandomWorld(random);
        Build(world);
        // Spawn points placed along the beam, some in its path, some beside or beyond it, some
        // touching it, in the classes the map already has.
        beam->value = 0.0f;
        LiteralPlacementTrail view;
        Literal(&view);
        if (view.viewHit) {
            for (int n = 1 + random.Below(3); n > 0; --n) {
                auto offset = [&] { return random.Chance(0.2) ? (random.Chance(0.5) ? 16.0f : -16.0f) : random.Uniform(-28, 28); };
                const float along = random.Uniform(-100, 2200);
                const vec3_t at{view.mine.x + view.normal.x * along + offset(), view.mine.y + view.normal.y * along + offset(),
                                view.mine.z + view.normal.z * along + offset() - 1.0f};
                const char *className = world.spawns.empty() ? "info_player_deathmatch"
                                                             : world.spawns[random.Below(static_cast<int>(world.spawns.size()))].className;
                const int place = random.Below(static_cast<int>(world.spawns.size()) + 1);
                world.spawns.insert(world.spawns.begin() + place, {className, at});
            }
            Build(world);
        }
        beam->value = 1.0f;
        // Mostly a limit that lets many mines through, so the beam rule has work.
        const float limits[] = {random.Uniform(-20, 400), random.Chance(0.5) ? -1.0f : random.Uniform(0, 1500)};
        for (const float limit : limits) {
            minDistance->value = limit;
            const Answer plugin = Plugin();
            LiteralPlacementTrail trail;
            const Answer literal = Literal(&trail, true);
            const bool distanceNear = literal.near && !trail.beamBlocked;
            const int expectedTraces = TracesThatCanMatter(trail, limit) + (trail.beamTested && trail.beamMeetsABox);
            ++compared;
            near += distanceNear;
            beamBlocked += trail.beamBlocked;
            beamStoppedShort += trail.beamMeetsABox && !trail.beamBlocked;

            const bool agree = plugin.near == literal.near && plugin.traces == expectedTraces &&
                               WalkAsKept(plugin.walkSteps, trail.viewHit) && plugin.mres == MRES_HANDLED;
            if (!agree) {
                ++failures;
                ADD_FAILURE() << "world " << index << ", limit " << Hex(limit) << ": plugin blocked " << plugin.near
                              << " after " << plugin.traces << " traces and " << plugin.walkSteps
                              << " walk steps; literal blocked " << literal.near << " (by the beam "
                              << trail.beamBlocked << ", a box in the full beam " << trail.beamMeetsABox << ") after "
                              << expectedTraces << " traces that can matter and " << literal.walkSteps
                              << " walk steps; mine point " << Hex(trail.mine.x) << " " << Hex(trail.mine.y) << " "
                              << Hex(trail.mine.z);
            }
        }
    }
    beam->value = 0.0f;
    std::printf("%d answers compared over %d worlds with zek_beam 1: %d near, %d blocked by the beam, %d beams "
                "stopped short of a box in their path\n",
                compared, Worlds, near, beamBlocked, beamStoppedShort);
    // Both answers of the beam rule, and the distance rule before it, must be reached often.
    EXPECT_GT(beamBlocked, compared / 10);
    EXPECT_GT(beamStoppedShort, compared / 50);
    EXPECT_GT(near, compared / 10);
}

// With zek_blast N (and the distance rule off, zek_min_distance -1): the plugin blocks exactly the
// mine points whose blast the simulated game says deals at least N at some spawn point, at values
// around each answer's turning point, 0.5 and 1e30 among them; its line names the most the blast
// deals; and where no spawn point's box lies within what a blast of the mine could reach, it traces
// nothing but the view.
class BlastDifferentialTest : public PlacementDifferentialTest {
protected:
    void SetUp() override {
        PlacementDifferentialTest::SetUp();
        blast = server.engine.FindCvar("zek_blast");
        ASSERT_NE(blast, nullptr);
    }

    void TearDown() override {
        std::printf("%d answers compared with zek_blast on: %d blocked; mine points hurting %d, lethal %d, with no "
                    "spawn point in reach %d\n",
                    compared, blocked, hurting, lethal, quiet);
        EXPECT_GT(lethal, 50);
        EXPECT_GT(hurting - lethal, 50);
        EXPECT_GT(quiet, 50);
        PlacementDifferentialTest::TearDown();
    }

    // Compares the plugin with the game for the world and player as they are now; false when the
    // view meets nothing.
    bool CompareBlast(CaseGenerator &random, const std::string &where) {
        minDistance->value = -1.0f;
        blast->value = 0.0f;
        LiteralPlacementTrail trail;
        Literal(&trail);
        if (!trail.viewHit) return false;
        // The game's most at each spawn point the walk gives, the attacker out of the way.
        int most = 0;
        bool mayReach = false;
        for (const LiteralPlacementTrail::Look &look : trail.looks) {
            most = std::max(most, GameHighestDamage(server.engine, trail.mine, trail.normal, look.origin, miner));
            mayReach = mayReach || BoxWithinBlastStray(trail.mine, look.origin);
        }
        hurting += most >= 1;
        lethal += most >= 100;
        quiet += !mayReach;
        const float values[] = {static_cast<float>(most), static_cast<float>(most + 1),
                                std::nextafter(static_cast<float>(most), 0.0f), 100.0f, 0.5f, 1e30f,
                                random.Uniform(1, 460)};
        for (const float value : values) {
            if (!(value > 0.0f)) continue;
            blast->value = value;
            server.engine.globals.time += 1.0f;  // a warning, and its log line, is due
            const std::size_t alerts = server.engine.alerts.size();
            const Answer plugin = Plugin();
            const bool expected = most >= value;
            ++compared;
            blocked += plugin.near;
            const std::string line = server.engine.alerts.size() > alerts ? server.engine.alerts.back().text : "";
            const bool named = !expected || line.find("(damage \"" + std::to_string(most) + "\")") != std::string::npos;
            if (plugin.near == expected && named && (mayReach || plugin.traces == 1) && plugin.mres == MRES_HANDLED) {
                continue;
            }
            ++failures;
            ADD_FAILURE() << where << ", zek_blast " << Hex(value) << ": plugin blocked " << plugin.near << " after "
                          << plugin.traces << " traces; the game's blast deals up to " << most
                          << " (a box within its stray: " << mayReach << "); mine point " << Hex(trail.mine.x) << " "
                          << Hex(trail.mine.y) << " " << Hex(trail.mine.z) << ", normal " << trail.normal.x << " "
                          << trail.normal.y << " " << trail.normal.z << "; logged: " << line;
        }
        blast->value = 0.0f;
        return true;
    }

    cvar_t *blast = nullptr;
    int compared = 0, blocked = 0, hurting = 0, lethal = 0, quiet = 0, failures = 0;
};

// The random worlds without their monsters: no body stands in the blast's way.
TEST_F(BlastDifferentialTest, AgreesWithTheGameEverywhere) {
    constexpr int Worlds = 3000;
    CaseGenerator random(20261226u);
    for (int index = 0; index < Worlds && failures < 10; ++index) {
        World world = RandomWorld(random);
        world.monsters.clear();
        Build(world);
        CompareBlast(random, "world " + std::to_string(index));
    }
}

// Every shared compiled map, the 700 entities of zek_crowd among them: walls a blast starts
// inside and leaves, brush entities, water, spawn points on platforms and in the air.
TEST_F(BlastDifferentialTest, AgreesWithTheGameOnCompiledMaps) {
    constexpr int PlacesPerMap = 1000;
    CaseGenerator random(20261225u);
    for (const char *name : {"e2e_room", "e2e_ledge", "zek_arena", "zek_tower", "zek_crowd"}) {
        std::shared_ptr<const BspMap> compiled;
        ASSERT_NO_FATAL_FAILURE(StartSharedMap(name, compiled));
        const BspModel &world = compiled->models[0];
        for (int index = 0; index < PlacesPerMap && failures < 10;) {
            const vec3_t origin{random.Uniform(world.mins.x, world.maxs.x), random.Uniform(world.mins.y, world.maxs.y),
                                random.Chance(0.7) ? 36.0f : random.Uniform(0, 240)};
            const vec3_t eye{origin.x, origin.y, origin.z + miner->v.view_ofs.z};
            if (ModelPointContents(*compiled, 0, HullPoint, eye) == ContentsSolid) continue;
            miner->v.origin = origin;
            miner->v.v_angle = {random.Chance(0.4) ? random.Uniform(20, 89) : random.Uniform(-89, 89),
                                random.Uniform(0, 360), 0.0f};
            miner->v.punchangle = {};
            index += CompareBlast(random, std::string(name) + ", place " + std::to_string(index));
        }
    }
}

}  // namespace
