// The audit of a compiled map through the loaded plugin.
#include "map_audit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <tuple>

#include "map_outline.h"
#include "map_reach.h"
#include "report_text.h"
#include "guard/spawn_classes.h"
#include "sim/game/tripmine_blast.h"
#include "sim/map/bsp_trace.h"
#include "reference/literal_placement.h"
#include "sim/server/sim_server.h"

namespace {

// With the 12 yaws these make 48 views from each place reached. More angles find more mine points,
// but multiply the plugin calls and the traces of the main loop by the same factor.
constexpr float Pitches[] = {-30.0f, 0.0f, 30.0f, 60.0f};  // degrees, positive looking down
constexpr int Yaws = 12;                                    // every 30 degrees

// Fills text with spaces to a column width; right puts the spaces in front, as the number columns
// want. Text already as wide as the column comes back whole, so nothing is cut off and the
// subtraction below cannot wrap around.
std::string Padded(std::string text, std::size_t width, bool right = false) {
    if (text.size() >= width) return text;
    const std::string pad(width - text.size(), ' ');
    return right ? pad + text : text + pad;
}

// One view asked of the plugin: where the player stood and which way he looked.
struct View {
    // The place's origin, not the eyes: Ask adds the eye offset for standing or ducking through
    // view_ofs.
    vec3_t origin;
    bool ducking;
    float pitch, yaw;
};

// One mine point with everything needed to judge it again. The blast results do not depend on what
// the plugin answers, so the sweeps reuse hurts and lethal and only ask the plugin again. A point
// is told apart by its surface normal too, because the blast is worked out from both.
struct Mine {
    vec3_t point, facing;
    bool blocked;
    // The sweeps replay this one view for the mine, so each mine costs one question per value
    // however many views lead to it.
    View view;  // the first view that planted it
    std::vector<float> damage;  // by spawn point
    bool hurts = false, lethal = false;  // at any spawn point
    bool blastInWall = false;  // its blast starts inside a wall
};

// Puts the player at the view and lets the plugin's post-think hook see an attack: it clears the
// attack bit to block the mine.
bool Ask(SimServer &server, edict_t *player, const View &view) {
    // Everything the plugin may read of the view is written into the player's entvars and stays
    // there after the call. AuditMap depends on that: it works out the eye position and the aim
    // from the same fields right after asking.
    entvars_t &v = player->v;
    v.origin = view.origin;
    v.view_ofs = {0.0f, 0.0f, view.ducking ? DuckingView : StandingView};
    // Only the ducking bit changes; the player's other flags stay as the server set them.
    v.flags = view.ducking ? (v.flags | FL_DUCKING) : (v.flags & ~FL_DUCKING);
    v.v_angle = {view.pitch, view.yaw, 0.0f};
    v.button |= IN_ATTACK;
    // Metamod resets this result before it calls a plugin's hook. The hook is called directly
    // here, so the reset has to be done by hand, or the result of the last question would still
    // stand.
    server.metamod.globals.mres = MRES_UNSET;
    server.metamod.gamePre.pfnPlayerPostThink(player);
    // The answer is read from the button, so the bit must be set before the hook and read before
    // the next line clears it. Clearing it afterwards leaves no held attack behind for whatever
    // runs next.
    const bool blocked = !(v.button & IN_ATTACK);
    v.button &= ~IN_ATTACK;
    // The warnings it sends are not part of the audit.
    server.engine.sent.clear();
    server.engine.ClientOf(player)->received.clear();
    return blocked;
}

// The spawn points the plugin guards, in its walk order, by the rules of their classes.
std::vector<AuditSpawnPoint> SpawnPointsOf(SimEngine &engine) {
    // Walks the classes in the order of SpawnClasses and, for each, all entities in use. The order
    // of the result matters: victims, landings and each mine's damage list are all indexed by it.
    std::vector<AuditSpawnPoint> spawns;
    bool teamFound = false;
    for (const SpawnClass &spawnClass : SpawnClasses) {
        // Asked once per class with what the classes before it have turned up, so a class that
        // replaces the deathmatch ones affects only classes later in the table. Finding one entity
        // of it is enough.
        if (!SpawnClassCounts(spawnClass, teamFound)) continue;
        // Edict 0 is the world and the next MaxPlayers() edicts are the player slots, so map
        // entities start after them.
        for (int number = engine.MaxPlayers() + 1; number < engine.EntitiesInUse(); ++number) {
            const edict_t *entity = engine.Edict(number);
            if (entity->free || std::strcmp(engine.String(entity->v.classname), spawnClass.Name) != 0) continue;
            // The eye height is a placeholder: AuditMap fills it in once the reach search knows
            // where a player lands from this spawn point.
            spawns.push_back({spawnClass.Name, entity->v.origin, 0.0f});
            if (spawnClass.Rule == SpawnRule::ReplacesDeathmatch) teamFound = true;
        }
    }
    return spawns;
}

std::string Count(long n) { return std::to_string(n); }

}  // namespace

// Reads "from:to:step", each number starting where the last one's colon ended. For "100:500:50"
// this gives nine values, 100 to 500. A missing number leaves end where it started, and a wrong
// separator or trailing text fails the character test; either way the later parts are not read and
// the answer is empty.
std::optional<AuditSweep> ParseAuditSweep(const std::string &range) {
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
    // The tests on step and to are written negated so that a NaN, which fails every comparison, is
    // refused as well. Equal ends are allowed and give a single value. The last test caps the
    // work: each value costs one plugin call per mine point.
    if (!good || !(sweep.step > 0) || !(sweep.to >= sweep.from) || (sweep.to - sweep.from) / sweep.step > 1000) {
        return std::nullopt;
    }
    return sweep;
}

// Picks the smallest value from which no larger swept value gains more than a handful. Rows must
// be in rising order of minDistance. With sums 100, 60, 58 and a handful of 3, the first row could
// still gain 42 and is passed over, the second only 2, so the second is chosen. If every earlier
// row has more to gain, the last one stands. No rows gives the default answer.
SweepRecommendation RecommendFromSweep(const std::vector<AuditSweepRow> &rows, long lethalMines, long unblockable) {
    SweepRecommendation answer;
    if (rows.empty()) return answer;
    // One hundredth of the lethal mines that some value does block, but at least 1, so that small
    // maps do not chase single mines: 1250 lethal with 50 unblockable gives 12.
    answer.handful = std::max(1L, (lethalMines - unblockable) / 100);
    // Going from row i to row j is worth it when L(i) - L(j) - (N(j) - N(i)) > handful, that is
    // when the sum of lethal misses and needless blocks falls by more than a handful.
    auto sum = [&](std::size_t i) { return rows[i].lethalMisses + rows[i].needlessBlocks; };
    const std::size_t last = rows.size() - 1;
    std::vector<long> leastAfter(rows.size(), std::numeric_limits<long>::max());  // the least sum after each row
    // Runs backwards from the row before the last, so each entry takes in all rows after it and
    // not just the next one. A flat stretch followed by a steep fall is therefore not mistaken for
    // the end of the gains. The last row has nothing after it and keeps the maximum; the choice
    // below never reads it.
    for (std::size_t i = last; i-- > 0;) leastAfter[i] = std::min(sum(i + 1), leastAfter[i + 1]);
    std::size_t chosen = last;
    for (std::size_t i = 0; i < last; ++i) {
        if (sum(i) - leastAfter[i] <= answer.handful) {
            chosen = i;
            break;
        }
    }
    answer.row = chosen;
    answer.value = rows[chosen].minDistance;
    const AuditSweepRow &row = rows[chosen];
    // Both differences are signed and count from the smaller value to the larger: lethal misses
    // that go away, and needless blocks that come in.
    auto gain = [&](const AuditSweepRow &from, const AuditSweepRow &to) {
        return Count(from.lethalMisses - to.lethalMisses) + " more lethal mines blocked and " +
               Count(to.needlessBlocks - from.needlessBlocks) + " more needlessly";
    };
    const std::string value = "zek_min_distance " + Number(row.minDistance);
    // Serves as text and as a flag: it is empty exactly when the chosen row still lets through
    // more lethal mines than no value can block, and the branches below test that to decide
    // whether a longer sweep is worth proposing.
    const std::string onlyUnblockable =
        row.lethalMisses <= unblockable ? "; it lets through only the lethal mines no value blocks" : "";
    if (last == 0) {
        answer.reason = "recommended: " + value + ": the only value swept";
    } else if (chosen < last) {
        // The larger value that comes nearest to being worth going on to.
        std::size_t nearest = chosen + 1;
        // The strict comparison keeps the smaller value when two sums are equal.
        for (std::size_t j = chosen + 1; j <= last; ++j) {
            if (sum(j) < sum(nearest)) nearest = j;
        }
        answer.reason = "recommended: " + value + ": ";
        if (chosen > 0) answer.reason += "from " + Number(rows[chosen - 1].minDistance) + " to it, " + gain(rows[chosen - 1], row) + "; ";
        const AuditSweepRow &next = rows[nearest];
        answer.reason += "from it to any larger value swept, at most " + Count(answer.handful) +
                         " more lethal than needlessly, a handful of the " + Count(lethalMines - unblockable) +
                         " lethal mines some value blocks (to " + Number(next.minDistance) + ": " +
                         Count(row.lethalMisses - next.lethalMisses) + " more lethal, " +
                         Count(next.needlessBlocks - row.needlessBlocks) + " more needless)" + onlyUnblockable;
    } else if (onlyUnblockable.empty()) {
        // The last step was still worth it, and more than what no value blocks is let through.
        const float stride = rows[1].minDistance - rows[0].minDistance;
        answer.sweepFurther = true;
        answer.next = {row.minDistance, row.minDistance + (row.minDistance - rows[0].minDistance), stride};
        answer.reason = "recommended for now: " + value + ": the end of the range, where the lethal misses still fall steeply (from " +
                        Number(rows[last - 1].minDistance) + " to it, " + gain(rows[last - 1], row) + "): sweep " +
                        Number(answer.next.from) + ":" + Number(answer.next.to) + ":" + Number(answer.next.step) + " next";
    } else {
        answer.reason = "recommended: " + value + ": the end of the range; from " + Number(rows[last - 1].minDistance) +
                        " to it, " + gain(rows[last - 1], row) + onlyUnblockable;
    }
    return answer;
}

// Runs the whole audit on a server of its own: start and settings, spawn points and reachable
// places, all views, the blasts, then the report, the sweeps and the drawing data. Each stage uses
// the mines and spawn points gathered before it. Failures before the blast stage return early with
// failed and a reason set, leaving the rest of the result at its defaults. Every sweep must put
// its console variables back, because later stages assume the audited settings.
AuditResult AuditMap(std::shared_ptr<const BspMap> map, const std::string &pluginPath, const AuditOptions &options) {
    AuditResult result;
    auto say = [&](const std::string &line) {
        if (options.sink) options.sink(line);
    };
    SimServer server(pluginPath);
    SimEngine &engine = server.engine;
    engine.keepCallLog = false;
    if (!server.Start()) {
        result.failed = true;
        result.failure = "the plugin did not load: " + server.failure();
        return result;
    }
    // Done after Start(), so that variables registered by the plugin while loading can be named,
    // and before StartMap(), so that the map begins under these settings. A name the engine does
    // not know ends the audit instead of being passed over.
    for (const auto &[name, value] : options.cvars) {
        if (!engine.SetCvar(name, value)) {
            result.failed = result.badSetting = true;
            result.failure = "--set " + name + "=" + value + ": there is no console variable " + name;
            return result;
        }
    }
    MapSpec compiled;
    compiled.compiled = map;
    server.StartMap(compiled);
    // The plugin is asked about this one player throughout, so he gets a tripmine in his hands and
    // ammunition for it, and a frame is run, before the first question.
    edict_t *player = server.Connect("auditor");
    server.game.GiveWeapon(player, Weapons::Tripmine);
    server.game.GiveAmmo(player, Ammo::TripMine, 4);
    server.game.SelectWeapon(player, Weapons::Tripmine);
    server.Frame();
    if (!engine.fatalErrors.empty()) {
        // A map the engines refuse to run is not audited.
        result.failed = true;
        result.failure = "the server stops: " + engine.fatalErrors.front();
        return result;
    }
    cvar_t *limitVariable = engine.FindCvar("zek_min_distance");
    // Without the variable the limit is reported as 0 and the distance sweep further down is
    // skipped.
    const float limit = limitVariable ? limitVariable->value : 0.0f;

    std::vector<AuditSpawnPoint> spawns = SpawnPointsOf(engine);
    std::vector<vec3_t> spawnOrigins;
    for (const AuditSpawnPoint &spawn : spawns) spawnOrigins.push_back(spawn.origin);
    const ReachResult reach = FindReachablePlaces(engine, player, options.grid, spawnOrigins);
    // A player who has just spawned, standing: his origin one unit above the spawn point.
    std::vector<BlastVictim> victims;
    // Two positions are kept apart: the blast is judged against the player at the moment he
    // spawns, while the panel's cut uses the height where he comes to rest. The landings are read
    // by the spawn point's index, so they must match the order of spawnOrigins.
    for (std::size_t s = 0; s < spawns.size(); ++s) {
        const vec3_t &o = spawns[s].origin;
        BlastVictim victim;
        victim.origin = {o.x, o.y, o.z + 1.0f};
        victim.waterLevel = WaterLevel(engine, victim.origin, StandingView);
        victims.push_back(victim);
        spawns[s].eyeHeight = reach.landings[s].z + StandingView;
    }

    // Every view from every place reached, asked of the plugin's post-think hook. The mine point
    // is predicted as the plugin predicts it: 128 units along the view from the eyes, then 8 out
    // from the surface.
    std::map<std::tuple<float, float, float, float, float, float>, std::size_t> mineIndex;
    std::vector<Mine> mines;
    long attacks = 0, onSurface = 0, disagreements = 0, standing = 0;
    for (const ReachPlace &place : reach.places) {
        standing += !place.ducking;
        for (const float pitch : Pitches) {
            for (int yaw = 0; yaw < Yaws; ++yaw) {
                const View view{place.origin, place.ducking, pitch, static_cast<float>(yaw * 360 / Yaws)};
                const bool blocked = Ask(server, player, view);
                ++attacks;
                const entvars_t &v = player->v;
                vec3_t forward, right, up;
                AngleVectors(&v.v_angle.x, forward, right, up);
                // Uses the fields Ask has just written, so the trace starts from the same eyes and
                // angles the plugin was given. Another Ask in between would break that.
                const vec3_t eye{v.origin.x + v.view_ofs.x, v.origin.y + v.view_ofs.y, v.origin.z + v.view_ofs.z};
                const vec3_t end{eye.x + forward.x * 128.0f, eye.y + forward.y * 128.0f, eye.z + forward.z * 128.0f};
                const TraceResult aim = engine.TraceLine(eye, end, 0, player);
                // A fraction of 1 means the trace ran its full 128 units without touching
                // anything. A block there counts as a disagreement, and no mine is recorded.
                if (!(aim.flFraction < 1.0f)) {
                    disagreements += blocked;  // nothing to plant on, so nothing to block
                    continue;
                }
                ++onSurface;
                const vec3_t &at = aim.vecEndPos;
                const vec3_t &n = aim.vecPlaneNormal;
                const vec3_t point{at.x + n.x * 8.0f, at.y + n.y * 8.0f, at.z + n.z * 8.0f};
                // The index stored for a new key is the size of mines before the push below, which
                // is the place the new mine then takes. For a known key emplace changes nothing
                // and returns the old entry.
                const auto [known, added] =
                    mineIndex.emplace(std::make_tuple(point.x, point.y, point.z, n.x, n.y, n.z), mines.size());
                if (added) {
                    mines.push_back({point, n, blocked, view, {}});
                } else if (mines[known->second].blocked != blocked) {
                    ++disagreements;
                }
            }
        }
    }
    if (!engine.fatalErrors.empty()) {
        result.failed = true;
        result.failure = "the server stops: " + engine.fatalErrors.front();
        return result;
    }

    // What each mine's blast would do at each spawn point.
    long blockedMines = 0, needless = 0, lethalMisses = 0, hurtingMisses = 0, hurtingMines = 0;
    for (Mine &mine : mines) {
        // The auditor is not there when the mine goes off: his body stops neither trace.
        // The game picks the body target at random: a mine is judged by the most it can deal.
        const TripmineBlast blast = TripmineBlastOf(engine, mine.point, mine.facing, player);
        mine.blastInWall = blast.inSolid;
        for (std::size_t s = 0; s < spawns.size(); ++s) {
            const float damage = static_cast<float>(HighestBlastDamage(engine, blast, victims[s], player));
            // Added before the test below, zero or not, so that the list keeps one entry per spawn
            // point and its indexes stay in step with spawns.
            mine.damage.push_back(damage);
            if (!(damage > 0.0f)) continue;
            mine.hurts = true;
            mine.lethal = mine.lethal || damage >= LethalDamage;
            AuditSpawnPoint &spawn = spawns[s];
            ++spawn.hurting;
            // Each hurting mine goes to one of the two counters, so blocked and let through add up
            // to hurting for every spawn point.
            ++(mine.blocked ? spawn.blocked : spawn.letThrough);
            spawn.lethalMisses += !mine.blocked && damage >= LethalDamage;
        }
        // These totals count each mine once, however many spawn points it reaches. A mine that
        // hurts at three spawn points adds 1 here but appears in three rows of the table, so the
        // rows need not add up to the last line.
        blockedMines += mine.blocked;
        hurtingMines += mine.hurts;
        needless += mine.blocked && !mine.hurts;
        lethalMisses += !mine.blocked && mine.lethal;
        hurtingMisses += !mine.blocked && mine.hurts;
    }

    // Without a slash find_last_of returns npos, and adding 1 wraps to 0, so the whole name is
    // kept.
    const std::string file = map->name.substr(map->name.find_last_of("/\\") + 1);
    say("ZEK audit of " + file);
    std::string settings = "settings: the plugin's defaults";
    for (std::size_t i = 0; i < options.cvars.size(); ++i) {
        settings += (i == 0 ? ", but " : ", ") + options.cvars[i].first + " \"" + options.cvars[i].second + "\"";
    }
    say(settings);
    say("zek_min_distance: " + Number(limit));
    std::string classes;
    for (const AuditSpawnPoint &spawn : spawns) {
        if (classes.find(spawn.className) == std::string::npos) classes += (classes.empty() ? "" : ", ") + spawn.className;
    }
    // Model 0 of a BSP is the world itself, so it is not counted as a brush model.
    say(Count(static_cast<long>(map->entities.size())) + " entities, " + Count(static_cast<long>(map->models.size()) - 1) +
        " brush models, " + Count(static_cast<long>(spawns.size())) + " spawn points" +
        (spawns.empty() ? "" : " (" + classes + ")"));
    const long reached = static_cast<long>(reach.places.size());
    say(Count(reached) + " places players reach from the spawn points (" + Count(standing) + " standing, " +
        Count(reached - standing) + " ducking) on a grid of " + Number(options.grid) + " units; " +
        Count(reach.unreachable) + " open places that no player reaches left out");
    say("from each, " + Count(static_cast<long>(std::size(Pitches)) * Yaws) +
        " views from the eyes (28 above a standing origin, 12 above a ducking one): every 30 degrees around, "
        "pitch -30, 0, 30 and 60");
    say(Count(attacks) + " attacks asked of the plugin, " + Count(onSurface) + " with a surface within 128 units; " +
        Count(static_cast<long>(mines.size())) + " mine points, " + Count(blockedMines) + " blocked, " +
        Count(static_cast<long>(mines.size()) - blockedMines) + " let through");
    say("");
    say("What each mine's blast would do to a player who has just spawned (as the game deals it: 150 - 0.4 x the");
    say("distance to where its line stops on him, within 375 and in sight, a head hit times sk_player_head; the most");
    say("over the body targets the game picks at random: hurting from 1, lethal from 100), and what the plugin did:");
    say("");
    say(Padded("spawn point", 46) + Padded("hurting", 9, true) + Padded("blocked", 9, true) +
        Padded("let through", 13, true) + Padded("lethal misses", 15, true));
    for (const AuditSpawnPoint &spawn : spawns) {
        say(Padded(spawn.className + " " + Point(spawn.origin), 46) + Padded(Count(spawn.hurting), 9, true) +
            Padded(Count(spawn.blocked), 9, true) + Padded(Count(spawn.letThrough), 13, true) +
            Padded(Count(spawn.lethalMisses), 15, true));
    }
    say(Padded("any spawn point (each mine point once)", 46) + Padded(Count(hurtingMines), 9, true) +
        Padded(Count(hurtingMines - hurtingMisses), 9, true) + Padded(Count(hurtingMisses), 13, true) +
        Padded(Count(lethalMisses), 15, true));
    say("");
    say("needless blocks (blocked, hurting no one at any spawn point): " + Count(needless) + " of " +
        Count(blockedMines) + " blocked");
    say("for comparison, blocking exactly the mines whose blast hurts at a spawn point: " + Count(hurtingMines) +
        " blocked, no lethal or hurting misses, no needless blocks");

    // zek_blast beside the distance rule: every mine point asked again with it set, the audited
    // settings otherwise; the variable is put back after.
    cvar_t *blastVariable = engine.FindCvar("zek_blast");
    // A copy of the text, not the pointer, so that the old value survives the SetCvar calls below.
    const std::string blastBefore = blastVariable && blastVariable->string ? blastVariable->string : "";
    // Asks every mine under whatever settings are in force, so the caller sets the variables
    // first. The key is not applied; it only labels the row, and for a zek_blast run it is that
    // value which lands in the row's minDistance.
    auto askAll = [&](float key) {
        AuditSweepRow row{key, 0, 0, 0};
        for (const Mine &mine : mines) {
            const bool blocked = Ask(server, player, mine.view);
            row.lethalMisses += !blocked && mine.lethal;
            row.hurtingMisses += !blocked && mine.hurts;
            row.needlessBlocks += blocked && !mine.hurts;
        }
        return row;
    };
    auto blastRowLine = [&](const std::string &label, const AuditSweepRow &row) {
        say(Padded(label, 34) + Padded(Count(row.lethalMisses), 15, true) + Padded(Count(row.hurtingMisses), 16, true) +
            Padded(Count(row.needlessBlocks), 17, true));
    };
    if (blastVariable) {
        // The audited answers already are one of the two where zek_blast is off or 100.
        const float audited = blastVariable->value;
        const AuditSweepRow asAudited{audited, lethalMisses, hurtingMisses, needless};
        // The questions already answered are not asked again: with zek_blast at 0 only the 100 run
        // is made, at 100 only the 0 run, and at 50 both. sweepAsks grows only for runs really
        // made.
        if (audited > 0.0f) {
            engine.SetCvar("zek_blast", "0");
            result.distanceAlone = askAll(0.0f);
            result.sweepAsks += static_cast<long>(mines.size());
        } else {
            result.distanceAlone = asAudited;
        }
        if (audited != 100.0f) {
            engine.SetCvar("zek_blast", "100");
            result.withBlast = askAll(100.0f);
            result.sweepAsks += static_cast<long>(mines.size());
        } else {
            result.withBlast = asAudited;
        }
        say("");
        say("beside the distance rule (zek_min_distance " + Number(limit) +
            "), zek_blast 100 also blocks every mine whose blast could deal 100 at a spawn point:");
        say("");
        say(Padded("", 34) + Padded("lethal misses", 15, true) + Padded("hurting misses", 16, true) +
            Padded("needless blocks", 17, true));
        blastRowLine("zek_min_distance alone", result.distanceAlone);
        blastRowLine("with zek_blast 100", result.withBlast);
        if (options.blastSweep) {
            const AuditSweep &sweep = *options.blastSweep;
            say("");
            say("zek_blast from " + Number(sweep.from) + " to " + Number(sweep.to) + " by " + Number(sweep.step) +
                " beside zek_min_distance " + Number(limit) + ", every mine point asked of the plugin at each value:");
            say("");
            say(Padded("zek_blast", 34) + Padded("lethal misses", 15, true) + Padded("hurting misses", 16, true) +
                Padded("needless blocks", 17, true));
            // The small addition is there for a quotient that rounding left just under a whole
            // number, which would lose the last value. A step that does not fit stops short of the
            // end: 100 to 500 by 300 gives 100 and 400.
            const long steps = static_cast<long>(std::floor((sweep.to - sweep.from) / sweep.step + 1e-6f));
            for (long k = 0; k <= steps; ++k) {
                // Multiplied out from the start instead of added up, so rounding errors do not
                // pile up along the range.
                const float value = sweep.from + sweep.step * static_cast<float>(k);
                engine.SetCvar("zek_blast", Number(value));
                const AuditSweepRow row = askAll(value);
                result.blastSweep.push_back(row);
                result.sweepAsks += static_cast<long>(mines.size());
                blastRowLine(Number(value), row);
            }
        }
        // Needed before the distance sweep: the runs above leave zek_blast at 100, 0 or the last
        // swept value, and the sweep is meant to show the distance rule under the audited
        // settings.
        engine.SetCvar("zek_blast", blastBefore);
    }

    if (disagreements > 0) {
        say("");
        say("the plugin answered " + Count(disagreements) +
            " attacks otherwise than the mine point they predict (blocked with nothing to plant on, or one point "
            "both ways)");
    }

    // The sweep: each value set and every mine point asked again through a view that planted it.
    if (options.sweep && limitVariable) {
        const AuditSweep &sweep = *options.sweep;
        say("");
        say("zek_min_distance from " + Number(sweep.from) + " to " + Number(sweep.to) + " by " + Number(sweep.step) +
            ", every mine point asked of the plugin at each value:");
        say("");
        say(Padded("zek_min_distance", 18) + Padded("lethal misses", 15, true) + Padded("hurting misses", 16, true) +
            Padded("needless blocks", 17, true));
        const std::string before = limitVariable->string ? limitVariable->string : "";
        const long steps = static_cast<long>(std::floor((sweep.to - sweep.from) / sweep.step + 1e-6f));
        result.sweep.reserve(static_cast<std::size_t>(steps + 1));
        for (long k = 0; k <= steps; ++k) {
            const float value = sweep.from + sweep.step * static_cast<float>(k);
            engine.SetCvar("zek_min_distance", Number(value));
            AuditSweepRow row{value, 0, 0, 0};
            for (const Mine &mine : mines) {
                const bool blocked = Ask(server, player, mine.view);
                row.lethalMisses += !blocked && mine.lethal;
                row.hurtingMisses += !blocked && mine.hurts;
                row.needlessBlocks += blocked && !mine.hurts;
            }
            result.sweep.push_back(row);
            result.sweepAsks += static_cast<long>(mines.size());
            say(Padded(Number(value), 18) + Padded(Count(row.lethalMisses), 15, true) +
                Padded(Count(row.hurtingMisses), 16, true) + Padded(Count(row.needlessBlocks), 17, true));
        }
        // The lethal mines that no value blocks, asked at a limit beyond the size of any map.
        engine.SetCvar("zek_min_distance", "1000000");
        for (const Mine &mine : mines) {
            // Only lethal mines are asked, since the others have no part in the count. zek_blast
            // is still at its audited value here.
            if (!mine.lethal) continue;
            ++result.lethalMines;
            result.unblockableLethal += !Ask(server, player, mine.view);
            ++result.sweepAsks;
        }
        engine.SetCvar("zek_min_distance", before);
        const SweepRecommendation recommendation =
            RecommendFromSweep(result.sweep, result.lethalMines, result.unblockableLethal);
        result.recommended = recommendation.value;
        result.recommendation = recommendation.reason;
        result.sweepFurther = recommendation.sweepFurther;
        result.nextSweep = recommendation.next;
        say("");
        say("lethal mines that no zek_min_distance blocks, since no spawn point sees them: " +
            Count(result.unblockableLethal) + " of " + Count(result.lethalMines));
        say(recommendation.reason);

        // The same values again beside zek_blast 100, which blocks the lethal mines the distance
        // rule cannot see; the pair is then the smallest value still worth it beside it.
        if (blastVariable) {
            engine.SetCvar("zek_blast", "100");
            for (long k = 0; k <= steps; ++k) {
                const float value = sweep.from + sweep.step * static_cast<float>(k);
                engine.SetCvar("zek_min_distance", Number(value));
                result.sweepWithBlast.push_back(askAll(value));
                result.sweepAsks += static_cast<long>(mines.size());
            }
            engine.SetCvar("zek_min_distance", before);
            engine.SetCvar("zek_blast", blastBefore);
            // Beside zek_blast 100 no separate run at a huge limit is made. The fewest lethal
            // misses of any row take the place of the unblockable count, so the handful is
            // measured against what these rows can actually reach.
            long leastLethal = result.sweepWithBlast.front().lethalMisses;
            for (const AuditSweepRow &row : result.sweepWithBlast) leastLethal = std::min(leastLethal, row.lethalMisses);
            const SweepRecommendation pair = RecommendFromSweep(result.sweepWithBlast, result.lethalMines, leastLethal);
            // The row index is shared between the recommendation and the rows it was given, so it
            // must be used on sweepWithBlast here and on result.sweep for the first
            // recommendation.
            const AuditSweepRow &chosen = result.sweepWithBlast[pair.row];
            result.recommendedWithBlast = pair.value;
            result.recommendationWithBlast =
                "recommended with zek_blast 100: zek_min_distance " + Number(pair.value) + " and zek_blast 100: " +
                Count(chosen.lethalMisses) + " lethal misses, " + Count(chosen.hurtingMisses) + " hurting misses, " +
                Count(chosen.needlessBlocks) + " needless blocks, where zek_min_distance " +
                Number(recommendation.value) + " alone has " + Count(result.sweep[recommendation.row].lethalMisses) +
                ", " + Count(result.sweep[recommendation.row].hurtingMisses) + " and " +
                Count(result.sweep[recommendation.row].needlessBlocks);
            say("");
            say("zek_min_distance from " + Number(sweep.from) + " to " + Number(sweep.to) + " by " + Number(sweep.step) +
                " again, with zek_blast 100:");
            say("");
            say(Padded("zek_min_distance", 18) + Padded("lethal misses", 15, true) + Padded("hurting misses", 16, true) +
                Padded("needless blocks", 17, true));
            for (const AuditSweepRow &row : result.sweepWithBlast) {
                say(Padded(Number(row.minDistance), 18) + Padded(Count(row.lethalMisses), 15, true) +
                    Padded(Count(row.hurtingMisses), 16, true) + Padded(Count(row.needlessBlocks), 17, true));
            }
            say("");
            say(result.recommendationWithBlast + "; for this map's config:");
            say("zek_min_distance " + Number(pair.value));
            say("zek_blast 100");
        }
    }

    result.unreachablePlaces = reach.unreachable;
    result.needlessBlocks = needless;
    result.disagreements = disagreements;
    result.attacks = attacks;
    AuditPicture &picture = result.picture;
    picture.title = file;
    for (const auto &[name, value] : options.cvars) picture.title += ", " + name + " " + value;
    picture.map = map;
    picture.minDistance = limit;
    for (const ReachPlace &place : reach.places) picture.places.push_back({place.origin, place.ducking});
    picture.spawnPoints = spawns;
    for (const Mine &mine : mines) picture.mines.push_back({mine.point, mine.blocked, mine.damage, mine.blastInWall});
    // Called with all settings put back, while the server still runs. The engine belongs to this
    // function's server and is gone once it returns, so the callback has to finish its drawing
    // before it comes back.
    if (options.picture) options.picture(picture, engine);

    result.drawing.name = file;
    result.drawing.limit = limit;
    result.drawing.outline = OutlineAt(engine, StandingHeight(engine));
    for (const ReachPlace &place : reach.places) {
        // The drawing's outline is cut at standing height, so only standing places go with it; the
        // picture above keeps the ducking ones as well.
        if (!place.ducking) result.drawing.standingPlaces.push_back(place.origin);
    }
    for (const Mine &mine : mines) result.drawing.minePoints.push_back({mine.point, mine.blocked});
    for (const AuditSpawnPoint &spawn : spawns) result.drawing.spawnPoints.push_back({spawn.className, spawn.origin});
    return result;
}
