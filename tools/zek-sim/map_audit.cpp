// The audit of a compiled map through the loaded plugin.
#include "map_audit.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>

#include "map_outline.h"
#include "report_text.h"
#include "sim/bsp_trace.h"
#include "sim/literal_placement.h"
#include "sim/sim_server.h"

namespace {

// Loads the plugin into a simulated server, finds the spots where a standing player fits, and
// presses attack from each in 48 directions. The plugin's post-think hook answers through the
// attack bit, and that answer is stored under the mine point predicted for the view. The points
// are then counted per spawn point and written out as report lines, a drawing and an optional
// picture. StandingPlacesAt and StandingBoxClear supply the spots, and both need the map already
// started, since they trace against its live entities.
constexpr float Pitches[] = {-30.0f, 0.0f, 30.0f, 60.0f};  // degrees, positive looking down
constexpr int Yaws = 12;                                    // every 30 degrees
// Hits on slopes and on floors without headroom use up this cap too, so it bounds the traces
// rather than the places kept.
constexpr int MaxFloorsPerColumn = 16;

// Text as wide as the column or wider comes back whole, so a long name pushes its row to the right
// instead of being cut.
std::string Padded(std::string text, std::size_t width, bool right = false) {
    if (text.size() >= width) return text;
    const std::string pad(width - text.size(), ' ');
    return right ? pad + text : text + pad;
}

struct SpawnPoint {
    std::string className;
    vec3_t origin, raised;  // the guard looks from both
    // Counts of mine points, where near is the sum of the other two. A point close to several
    // spawn points counts at each of them.
    int near = 0, blocked = 0, planted = 0;
};

// The standing box (-16 -16 -36 to 16 16 36 about the origin) touches nothing solid of the world
// or of a brush entity.
bool StandingBoxClear(SimEngine &engine, const BspMap &map, const vec3_t &o) {
    const vec3_t mins{o.x - 16, o.y - 16, o.z - 36}, maxs{o.x + 16, o.y + 16, o.z + 36};
    // The point hull holds the solid at its true size, so the full box is tested against it. The
    // player hulls are already grown by a box.
    if (BoxTouchesSolid(map, map.models[0].headnode[HullPoint], mins, maxs)) return false;
    // Starting past the client slots leaves out the auditor, who would otherwise be looked up as
    // an obstacle.
    for (int number = SimEngine::MaxClients + 1; number < SimEngine::MaxEntities; ++number) {
        const edict_t *entity = engine.Edict(number);
        const int model = engine.BrushModelOf(entity);
        // Model 0 is the world, tested above, so only numbers from 1 up are brush entities.
        if (entity->free || model <= 0) continue;
        const vec3_t &e = entity->v.origin;
        // Brush models are stored about their own origin, so the box moves into the entity's
        // frame: with the entity at x 100, a box from 84 to 116 is tested as -16 to 16.
        if (BoxTouchesSolid(map, map.models[static_cast<std::size_t>(model)].headnode[HullPoint],
                            {mins.x - e.x, mins.y - e.y, mins.z - e.z}, {maxs.x - e.x, maxs.y - e.y, maxs.z - e.z})) {
            return false;
        }
    }
    return true;
}

// Every floor a straight-down trace finds in the column at x, y, from the top of the world down,
// where the standing box fits above it.
void StandingPlacesAt(SimEngine &engine, const BspMap &map, float x, float y, std::vector<vec3_t> &places) {
    const BspModel &world = map.models[0];
    // One unit above the world's top and, in the trace, one below its bottom, so that surfaces
    // lying on the bounds are still crossed.
    float top = world.maxs.z + 1;
    for (int floors = 0; floors < MaxFloorsPerColumn; ++floors) {
        const TraceResult down = engine.TraceLine({x, y, top}, {x, y, world.mins.z - 1}, 1, nullptr);
        if (!(down.flFraction < 1.0f)) return;
        const float floor = down.vecEndPos.z;
        // Half of the 72 unit box: a floor at 0 gives an origin at 36, and the next trace starts
        // at -1.
        const vec3_t origin{x, y, floor + 36.0f};
        // A normal with z of 0.7 leans about 45 degrees. Anything steeper is no place to stand,
        // but the search still goes on below it.
        if (down.vecPlaneNormal.z > 0.7f && StandingBoxClear(engine, map, origin)) places.push_back(origin);
        top = floor - 1.0f;  // on into whatever lies below this floor
    }
}

}  // namespace

// Every failure returns before the first report line, so the sink gets either nothing or a report
// on a finished run.
AuditResult AuditMap(std::shared_ptr<const BspMap> map, const std::string &pluginPath, const AuditOptions &options) {
    AuditResult result;
    auto say = [&](const std::string &line) {
        // The sink is optional, and calling an empty std::function would throw.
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
    // This waits until the plugin has started, so that variables it registers can be found, and
    // comes before the map starts.
    for (const auto &[name, value] : options.cvars) {
        if (!engine.SetCvar(name, value)) {
            // Both flags are set, so a caller can tell a mistyped setting from a plugin that did
            // not load.
            result.failed = result.badSetting = true;
            result.failure = "--set " + name + "=" + value + ": there is no console variable " + name;
            return result;
        }
    }
    MapSpec compiled;
    compiled.compiled = map;
    server.StartMap(compiled);
    edict_t *player = server.Connect("auditor");
    // The tripmine has to be owned, loaded and selected before any attack is asked about, and a
    // frame runs before the first view.
    server.game.GiveWeapon(player, Weapons::Tripmine);
    server.game.GiveAmmo(player, Ammo::TripMine, 4);
    server.game.SelectWeapon(player, Weapons::Tripmine);
    server.Frame();
    const cvar_t *limitVariable = engine.FindCvar("zek_min_distance");
    // Without the variable the limit is 0, and only mine points at distance 0 from a spawn point
    // would count as near.
    const float limit = limitVariable ? limitVariable->value : 0.0f;

    // The spawn points the guard looks at: team ones where the map has them, else deathmatch ones.
    std::vector<SpawnPoint> spawns;
    for (const char *className : {"ctfs1", "ctfs2", "info_player_deathmatch"}) {
        // The deathmatch class must stay last in the list: it is skipped as soon as either team
        // class has given a spawn point.
        if (std::strcmp(className, "info_player_deathmatch") == 0 && !spawns.empty()) break;
        for (int number = SimEngine::MaxClients + 1; number < SimEngine::MaxEntities; ++number) {
            const edict_t *entity = engine.Edict(number);
            if (entity->free || std::strcmp(engine.String(entity->v.classname), className) != 0) continue;
            const vec3_t &o = entity->v.origin;
            // With no floor within 128 units the trace ends at its far end, which puts the raised
            // point 92 below the origin.
            const vec3_t floor = engine.TraceLine(o, {o.x, o.y, o.z - 128.0f}, 1, nullptr).vecEndPos;
            spawns.push_back({className, o, {floor.x, floor.y, floor.z + 36.0f}});
        }
    }

    std::vector<vec3_t> places;
    const BspModel &world = map->models[0];
    const float grid = options.grid;
    // Places sit at cell centres: with a grid of 32 and a world starting at -64, the columns are
    // at -48, -16, 16 and so on. Counting in whole steps keeps rounding from adding up. The grid
    // must be above 0, or the loops would not advance.
    for (int j = 0; world.mins.y + grid * (static_cast<float>(j) + 0.5f) < world.maxs.y; ++j) {
        for (int i = 0; world.mins.x + grid * (static_cast<float>(i) + 0.5f) < world.maxs.x; ++i) {
            StandingPlacesAt(engine, *map, world.mins.x + grid * (static_cast<float>(i) + 0.5f),
                             world.mins.y + grid * (static_cast<float>(j) + 0.5f), places);
        }
    }

    // Every view from every place, asked of the plugin's post-think hook: it clears the attack
    // bit or leaves it. The mine point is predicted as the plugin predicts it.
    std::map<std::tuple<float, float, float>, bool> minePoints;  // blocked or not
    long attacks = 0, onSurface = 0, disagreements = 0;
    for (const vec3_t &place : places) {
        for (float pitch : Pitches) {
            for (int yaw = 0; yaw < Yaws; ++yaw) {
                entvars_t &v = player->v;
                // The player is put there directly and no server frame runs between views, so
                // nothing moves him before the hook is asked.
                v.origin = place;
                v.v_angle = {pitch, static_cast<float>(yaw * 360 / Yaws), 0.0f};
                vec3_t forward, right, up;
                AngleVectors(&v.v_angle.x, forward, right, up);
                const vec3_t eye{v.origin.x + v.view_ofs.x, v.origin.y + v.view_ofs.y, v.origin.z + v.view_ofs.z};
                const vec3_t end{eye.x + forward.x * 128.0f, eye.y + forward.y * 128.0f, eye.z + forward.z * 128.0f};
                // The player is passed as the entity to ignore, since the trace starts inside his
                // own box.
                const TraceResult view = engine.TraceLine(eye, end, 0, player);

                // Set anew for each view, because a block on the one before has cleared it.
                v.button |= IN_ATTACK;
                // Reset so that a result left by the previous call is not carried into this one.
                server.metamod.globals.mres = MRES_UNSET;
                server.metamod.gamePre.pfnPlayerPostThink(player);
                const bool blocked = !(v.button & IN_ATTACK);
                // A bit the plugin left set must not stay behind as a held attack.
                v.button &= ~IN_ATTACK;
                ++attacks;
                // The warnings it sends are not part of the audit.
                engine.sent.clear();
                // Emptied after each view, or the messages would pile up over 48 views from every
                // place.
                engine.ClientOf(player)->received.clear();

                if (!(view.flFraction < 1.0f)) {
                    disagreements += blocked;  // nothing to plant on, so nothing to block
                    continue;
                }
                ++onSurface;
                const vec3_t &at = view.vecEndPos;
                const vec3_t &n = view.vecPlaneNormal;
                // Eight units out from the surface along its normal: a wall at x 100 facing
                // towards lower x gives a mine at x 92.
                const vec3_t mine{at.x + n.x * 8.0f, at.y + n.y * 8.0f, at.z + n.z * 8.0f};
                // The first answer for a point is kept, and emplace leaves it alone when the same
                // coordinates come again. Only exactly equal floats count as the same point.
                const auto [known, added] = minePoints.emplace(std::make_tuple(mine.x, mine.y, mine.z), blocked);
                if (!added && known->second != blocked) ++disagreements;
            }
        }
    }
    if (!engine.fatalErrors.empty()) {
        result.failed = true;
        result.failure = "the server stops: " + engine.fatalErrors.front();
        return result;
    }

    long blockedPoints = 0, plantedPoints = 0, nearNone = 0, nearNoneBlocked = 0;
    for (const auto &[key, blocked] : minePoints) {
        const vec3_t mine{std::get<0>(key), std::get<1>(key), std::get<2>(key)};
        (blocked ? blockedPoints : plantedPoints) += 1;
        result.drawing.minePoints.push_back({mine, blocked});
        bool nearAny = false;
        for (SpawnPoint &spawn : spawns) {
            // Either distance is enough, and a point within the limit of both still counts once
            // for this spawn point.
            if (!(GuardDistance(spawn.origin, mine) <= limit || GuardDistance(spawn.raised, mine) <= limit)) continue;
            nearAny = true;
            ++spawn.near;
            ++(blocked ? spawn.blocked : spawn.planted);
        }
        // Counted once per mine point, unlike the rows above it, whose sum can exceed the number
        // of points when spawn points lie close together.
        if (!nearAny) {
            ++nearNone;
            nearNoneBlocked += blocked;
        }
    }

    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is kept.
    const std::string file = map->name.substr(map->name.find_last_of("/\\") + 1);
    say("ZEK audit of " + file);
    std::string settings = "settings: the plugin's defaults";
    for (std::size_t i = 0; i < options.cvars.size(); ++i) {
        settings += (i == 0 ? ", but " : ", ") + options.cvars[i].first + " \"" + options.cvars[i].second + "\"";
    }
    say(settings);
    say("zek_min_distance: " + Number(limit));
    // Model 0 is the world itself and is left out of the brush models.
    say(std::to_string(map->entities.size()) + " entities, " + std::to_string(map->models.size() - 1) +
        " brush models, " + std::to_string(spawns.size()) + " spawn points" +
        (spawns.empty() ? "" : " (" + spawns.front().className + ")"));
    // The number of views follows the constants, 4 pitches times 12 yaws, but the angles and the
    // eye height are written out in the text and must be changed along with them.
    say(std::to_string(places.size()) + " standing places on a grid of " + Number(grid) +
        " units over the floors; from each, " + std::to_string(std::size(Pitches) * Yaws) +
        " views at eye height (28 above the origin): every 30 degrees around, pitch -30, 0, 30 and 60");
    say(std::to_string(attacks) + " attacks asked of the plugin, " + std::to_string(onSurface) +
        " with a surface within 128 units; " + std::to_string(minePoints.size()) + " mine points, " +
        std::to_string(blockedPoints) + " blocked, " + std::to_string(plantedPoints) + " planted");
    say("");
    say("Mine points within zek_min_distance of a spawn point (of its origin, or of the point 36 above its");
    say("floor, where the guard looks from), and what the plugin did with them:");
    say("");
    say(Padded("spawn point", 46) + Padded("near", 8, true) + Padded("blocked", 10, true) + Padded("planted", 10, true));
    for (const SpawnPoint &spawn : spawns) {
        say(Padded(spawn.className + " " + Point(spawn.origin), 46) + Padded(std::to_string(spawn.near), 8, true) +
            Padded(std::to_string(spawn.blocked), 10, true) + Padded(std::to_string(spawn.planted), 10, true));
        result.drawing.spawnPoints.push_back({spawn.className, spawn.origin});
    }
    say(Padded("near no spawn point", 46) + Padded(std::to_string(nearNone), 8, true) +
        Padded(std::to_string(nearNoneBlocked), 10, true) + Padded(std::to_string(nearNone - nearNoneBlocked), 10, true));
    if (disagreements > 0) {
        say("");
        say("the plugin answered " + std::to_string(disagreements) +
            " attacks otherwise than the mine point they predict (blocked with nothing to plant on, or one point "
            "both ways)");
    }

    result.drawing.name = file;
    result.drawing.limit = limit;
    result.drawing.outline = OutlineAt(engine, StandingHeight(engine));
    result.drawing.standingPlaces = places;
    if (options.picture) {
        // What this audit knows: where players stand and what the plugin did; no blast yet.
        AuditPicture picture{.title = file, .map = map, .minDistance = limit};
        for (const vec3_t &place : places) picture.places.push_back({place, false});
        for (const SpawnPoint &spawn : spawns) {
            // The floor plus 36 plus 28, so a spawn point over a floor at 0 has its eye at 64.
            picture.spawnPoints.push_back({.className = spawn.className, .origin = spawn.origin, .eyeHeight = spawn.raised.z + 28});
        }
        for (const auto &[key, blocked] : minePoints) {
            // One zero per spawn point, in the order of picture.spawnPoints.
            picture.mines.push_back({{std::get<0>(key), std::get<1>(key), std::get<2>(key)}, blocked,
                                     std::vector<float>(spawns.size(), 0.0f)});
        }
        // The server is local to this function, so the callback must not keep the engine reference
        // after it returns.
        options.picture(picture, engine);
    }
    return result;
}
