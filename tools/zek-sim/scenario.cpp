// Reading scenario files: every fault is reported with its place and what was expected.
#include "scenario.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// Turns the JSON text of a scenario into a checked Scenario, or into one error line that gives the
// place and what was expected. ParseScenario parses the text and hands the tree to a Reader, whose
// Document method walks it from the root and calls one method for each kind of value. These
// methods return false on a fault, and their callers return at once, so reading stops there. Later
// sections depend on earlier ones: the start map, the events and the random play are checked
// against maps, players and limits already stored in the Scenario.
std::string KindOf(const json &value) {
    switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "a boolean";
    case json::value_t::string: return "a string";
    case json::value_t::array: return "an array";
    case json::value_t::object: return "an object";
    case json::value_t::discarded: return "nothing";
    // Signed, unsigned and floating-point values have separate types in the library; all are
    // reported alike.
    default: return "a number";
    }
}

// Walks the document and keeps the first fault.
class Reader {
public:
    // Empty as long as no fault has been found; Fail tests this to decide whether to write.
    std::string error;
    std::string directory;  // where the scenario file is, for the compiled maps it names

    // The result is false in every case, so a caller can report and leave in one statement: return
    // Fail(...). The root has the empty path, which is shown as "/"; a fault at "/frame" reads "at
    // /frame: expected ...".
    bool Fail(const std::string &where, const std::string &what) {
        if (error.empty()) error = "at " + (where.empty() ? std::string("/") : where) + ": " + what;
        return false;
    }

    // The caller works out ok, and the message is put together only when it is false. A string
    // where a number belongs gives "expected a number, found a string".
    bool Expect(const json &value, const std::string &where, bool ok, const char *expected) {
        return ok || Fail(where, std::string("expected ") + expected + ", found " + KindOf(value));
    }

    // An object whose keys are all known, with the required ones present.
    bool Object(const json &value, const std::string &where, std::initializer_list<const char *> required,
                std::initializer_list<const char *> optional) {
        // The type comes first because the key checks below make sense only for an object. Callers
        // rely on a true result before they index a required key: on a const json, operator[] with
        // an absent key is undefined.
        if (!Expect(value, where, value.is_object(), "an object")) return false;
        for (const char *key : required) {
            if (!value.contains(key)) return Fail(where, std::string("missing \"") + key + "\"");
        }
        for (const auto &item : value.items()) {
            const std::string &key = item.key();
            const auto known = [&](std::initializer_list<const char *> keys) {
                return std::any_of(keys.begin(), keys.end(), [&](const char *k) { return key == k; });
            };
            // An unknown key is reported at its own path, a missing one at the path of the object.
            // A misspelt optional key is thus refused instead of being silently ignored.
            if (!known(required) && !known(optional)) return Fail(where + "/" + key, "unknown key \"" + key + "\"");
        }
        return true;
    }

    bool Number(const json &value, const std::string &where, double &out) {
        if (!Expect(value, where, value.is_number(), "a number")) return false;
        // Written before the finite check, so the value is good only when the method returns true.
        out = value.get<double>();
        return Expect(value, where, std::isfinite(out), "a finite number");
    }

    // Accepts only numbers written as integers; 5.0 is a floating-point value to the library and
    // is refused.
    bool Integer(const json &value, const std::string &where, int &out) {
        if (!Expect(value, where, value.is_number_integer(), "a whole number")) return false;
        // Compared as a double before narrowing, so 3000000000 is refused here and never reaches
        // the cast to int, which could not hold it.
        const double number = value.get<double>();
        if (number < -1000000 || number > 1000000) return Fail(where, "expected a whole number of a sensible size");
        out = static_cast<int>(number);
        return true;
    }

    bool String(const json &value, const std::string &where, std::string &out) {
        if (!Expect(value, where, value.is_string(), "a string")) return false;
        out = value.get<std::string>();
        return true;
    }

    bool Bool(const json &value, const std::string &where, bool &out) {
        if (!Expect(value, where, value.is_boolean(), "true or false")) return false;
        out = value.get<bool>();
        return true;
    }

    // The length is settled before the elements are indexed, and out changes only once all three
    // numbers have been read. A bad second element is reported at where + "/1".
    bool Vector(const json &value, const std::string &where, vec3_t &out) {
        if (!Expect(value, where, value.is_array() && value.size() == 3, "an array of three numbers [x, y, z]")) {
            return false;
        }
        double x, y, z;
        if (!Number(value[0], where + "/0", x) || !Number(value[1], where + "/1", y) || !Number(value[2], where + "/2", z)) {
            return false;
        }
        out = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
        return true;
    }

    bool Angles(const json &value, const std::string &where, vec3_t &out) {
        if (!Expect(value, where, value.is_array() && (value.size() == 2 || value.size() == 3),
                    "an array [pitch, yaw] or [pitch, yaw, roll] in degrees")) {
            return false;
        }
        // Roll keeps this 0 when only two angles are given: [10, 90] becomes (10, 90, 0).
        double angle[3] = {0, 0, 0};
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (!Number(value[i], where + "/" + std::to_string(i), angle[i])) return false;
        }
        out = {static_cast<float>(angle[0]), static_cast<float>(angle[1]), static_cast<float>(angle[2])};
        return true;
    }

    // Stores the id of the weapon whose name matches exactly, case included. Without a match out
    // is left as it was and the name is quoted in the fault.
    bool Weapon(const json &value, const std::string &where, int &out) {
        std::string name;
        if (!String(value, where, name)) return false;
        for (const WeaponSpec &weapon : HalfLifeWeapons()) {
            if (name == weapon.name) {
                out = weapon.id;
                return true;
            }
        }
        return Fail(where, "expected a weapon name such as \"weapon_tripmine\", found \"" + name + "\"");
    }

    // Each of the three keys is optional, so an empty object passes. They do not exclude one
    // another: a compiled map, boxes and entities can all go into the same spec.
    bool Map(const json &value, const std::string &where, ScenarioMap &map) {
        if (!Object(value, where, {}, {"walls", "entities", "bsp"})) return false;
        if (value.contains("bsp")) {
            std::string file;
            if (!String(value["bsp"], where + "/bsp", file)) return false;
            // A leading slash or backslash, or a colon as second character as in "C:", marks an
            // absolute path. Other paths are taken from the scenario's directory if one is set:
            // "maps/a.bsp" with directory "runs" becomes "runs/maps/a.bsp".
            const bool absolute = !file.empty() && (file[0] == '/' || file[0] == '\\' || (file.size() > 1 && file[1] == ':'));
            const std::string path = absolute || directory.empty() ? file : directory + "/" + file;
            std::string fault;
            std::optional<BspMap> compiled = LoadBspFile(path, fault);
            // The loader's own message becomes the text of the fault, placed at the "bsp" key.
            if (!compiled) return Fail(where + "/bsp", fault);
            map.spec.compiled = std::make_shared<const BspMap>(std::move(*compiled));
        }
        if (value.contains("walls")) {
            const json &walls = value["walls"];
            if (!Expect(walls, where + "/walls", walls.is_array(), "an array of boxes")) return false;
            for (std::size_t i = 0; i < walls.size(); ++i) {
                const std::string at = where + "/walls/" + std::to_string(i);
                Box box;
                // The order in this condition matters: Object proves that "min" and "max" are
                // there before they are indexed, and || stops at the first failure.
                if (!Object(walls[i], at, {"min", "max"}, {}) || !Vector(walls[i]["min"], at + "/min", box.mins) ||
                    !Vector(walls[i]["max"], at + "/max", box.maxs)) {
                    return false;
                }
                // The comparison is strict on each axis, so a flat box with equal z values is
                // refused as well.
                if (!(box.mins.x < box.maxs.x && box.mins.y < box.maxs.y && box.mins.z < box.maxs.z)) {
                    return Fail(at, "expected \"min\" below \"max\" on every axis");
                }
                map.spec.walls.push_back(box);
            }
        }
        if (value.contains("entities")) {
            const json &entities = value["entities"];
            if (!Expect(entities, where + "/entities", entities.is_array(), "an array of entities")) return false;
            for (std::size_t i = 0; i < entities.size(); ++i) {
                const std::string at = where + "/entities/" + std::to_string(i);
                MapEntitySpec entity;
                if (!Object(entities[i], at, {"class", "origin"}, {"mins", "maxs", "brush"}) ||
                    !String(entities[i]["class"], at + "/class", entity.className) ||
                    !Vector(entities[i]["origin"], at + "/origin", entity.origin)) {
                    return false;
                }
                if (entity.className.empty()) return Fail(at + "/class", "expected a class name, found an empty string");
                // True when exactly one of the two is there. With neither, the entity has no box,
                // and its solid and flags keep their defaults.
                if (entities[i].contains("mins") != entities[i].contains("maxs")) {
                    return Fail(at, "expected both \"mins\" and \"maxs\" for a solid entity");
                }
                if (entities[i].contains("mins")) {
                    if (!Vector(entities[i]["mins"], at + "/mins", entity.mins) ||
                        !Vector(entities[i]["maxs"], at + "/maxs", entity.maxs)) {
                        return false;
                    }
                    bool brush = false;
                    if (entities[i].contains("brush") && !Bool(entities[i]["brush"], at + "/brush", brush)) return false;
                    entity.solid = brush ? 4 : 3;
                    // rfind with position 0 can match only at the start, so this is a prefix test:
                    // "monster_tripmine" matches, "my_monster_x" does not.
                    if (entity.className.rfind("monster_", 0) == 0) entity.flags = 1 << 5;  // FL_MONSTER
                }
                map.spec.entities.push_back(entity);
            }
        }
        return true;
    }

    // Works in two steps, because the action decides which keys are allowed. "do" is read first
    // and picks a row of the table, Object then checks the keys against that row, and the fields
    // are read after that. Whether the named player and map exist is checked by Document, which
    // knows them.
    bool Event(const json &value, const std::string &where, ScenarioEvent &event) {
        if (!Expect(value, where, value.is_object(), "an object")) return false;
        // Tested by hand, since Object can run only after the action is known.
        if (!value.contains("do")) return Fail(where, "missing \"do\"");
        std::string action;
        if (!String(value["do"], where + "/do", action)) return false;
        struct Shape {
            const char *name;
            ScenarioEvent::Action action;
            std::initializer_list<const char *> required, optional;
        };
        // Object refuses a key that is in neither list, so "at" and "do" are repeated in each row.
        // A new action needs a row here and its name in the message below.
        static const Shape shapes[] = {
            {"join", ScenarioEvent::Join, {"at", "do", "player"}, {}},
            {"give", ScenarioEvent::Give, {"at", "do", "player", "weapon"}, {"count"}},
            {"draw", ScenarioEvent::Draw, {"at", "do", "player", "weapon"}, {}},
            {"move", ScenarioEvent::Move, {"at", "do", "player"}, {"origin", "angles", "aim"}},
            {"attack", ScenarioEvent::Attack, {"at", "do", "player", "for"}, {}},
            {"disconnect", ScenarioEvent::Disconnect, {"at", "do", "player"}, {}},
            {"set", ScenarioEvent::Set, {"at", "do", "cvar", "value"}, {}},
            {"changemap", ScenarioEvent::ChangeMap, {"at", "do", "map"}, {}},
            {"note", ScenarioEvent::Note, {"at", "do", "text"}, {}},
        };
        const Shape *shape = nullptr;
        for (const Shape &s : shapes) {
            if (action == s.name) shape = &s;
        }
        if (!shape) {
            return Fail(where + "/do", "expected one of join, give, draw, move, attack, disconnect, set, changemap, "
                                       "note; found \"" + action + "\"");
        }
        // From here on a key that is present is one this action takes, so the fields below are
        // read by presence alone, without looking at the action again. It also makes "at" safe to
        // index.
        if (!Object(value, where, shape->required, shape->optional)) return false;
        event.action = shape->action;
        if (!Number(value["at"], where + "/at", event.at)) return false;
        if (event.at < 0) return Fail(where + "/at", "expected a time of 0 seconds or later");
        if (value.contains("player") && !String(value["player"], where + "/player", event.player)) return false;
        if (value.contains("weapon") && !Weapon(value["weapon"], where + "/weapon", event.weapon)) return false;
        if (value.contains("count")) {
            if (!Integer(value["count"], where + "/count", event.count)) return false;
            if (event.count < 1 || event.count > 100) return Fail(where + "/count", "expected 1 to 100 pick-ups");
        }
        if (value.contains("origin")) {
            vec3_t origin;
            if (!Vector(value["origin"], where + "/origin", origin)) return false;
            event.origin = origin;
        }
        if (value.contains("angles") && value.contains("aim")) {
            return Fail(where, "expected either \"angles\" or \"aim\", not both");
        }
        if (value.contains("angles")) {
            vec3_t angles;
            if (!Angles(value["angles"], where + "/angles", angles)) return false;
            event.angles = angles;
        }
        if (value.contains("aim")) {
            vec3_t point;
            if (!Vector(value["aim"], where + "/aim", point)) return false;
            event.aimPoint = point;
        }
        // The key lists cannot say "at least one of these", so a move with only a player passes
        // Object and is stopped here.
        if (event.action == ScenarioEvent::Move && !event.origin && !event.angles && !event.aimPoint) {
            return Fail(where, "expected \"origin\", \"angles\" or \"aim\" in a move");
        }
        if (value.contains("for")) {
            if (!Number(value["for"], where + "/for", event.duration)) return false;
            // 0 itself is refused, while 3600 is still accepted.
            if (event.duration <= 0 || event.duration > 3600) return Fail(where + "/for", "expected 0 to 3600 seconds");
        }
        if (value.contains("cvar") && !String(value["cvar"], where + "/cvar", event.cvar)) return false;
        if (value.contains("value") && !String(value["value"], where + "/value", event.value)) return false;
        if (value.contains("map") && !String(value["map"], where + "/map", event.map)) return false;
        if (value.contains("text") && !String(value["text"], where + "/text", event.text)) return false;
        return true;
    }

    // Must run after "maxplayers" and "players" have been read, because the head count is checked
    // against both.
    bool Random(const json &value, const std::string &where, Scenario &scenario) {
        RandomPlay &random = scenario.random;
        if (!Object(value, where, {"from", "for", "humans", "bots", "state", "area"}, {})) return false;
        // Read as a double and not through Integer, whose limit of 1000000 is far below the
        // 4294967295 allowed here.
        double state = 0;
        if (!Number(value["from"], where + "/from", random.from) || !Number(value["for"], where + "/for", random.duration) ||
            !Integer(value["humans"], where + "/humans", random.humans) || !Integer(value["bots"], where + "/bots", random.bots) ||
            !Number(value["state"], where + "/state", state)) {
            return false;
        }
        if (random.from < 0 || random.duration <= 0 || random.duration > 100000) {
            return Fail(where + "/for", "expected a time from 0 seconds on and a length of up to 100000 seconds");
        }
        // Named players count too: with 8 slots, 3 named players, 3 humans and 3 bots make 9 and
        // are refused. Integer has already limited both counts to a million, so the sum fits an
        // int.
        if (random.humans < 0 || random.bots < 0 ||
            random.humans + random.bots + static_cast<int>(scenario.players.size()) > scenario.maxPlayers) {
            return Fail(where, "expected at most " + std::to_string(scenario.maxPlayers) +
                                   " players with those of \"players\" (maxplayers)");
        }
        // The range and the floor test make the cast below exact: 1.5, -1 and 4294967296 are all
        // refused before it.
        if (state < 0 || state > 4294967295.0 || state != std::floor(state)) {
            return Fail(where + "/state", "expected a whole number from 0 to 4294967295");
        }
        random.state = static_cast<unsigned>(state);
        const json &area = value["area"];
        if (!Object(area, where + "/area", {"min", "max"}, {}) || !Vector(area["min"], where + "/area/min", random.area.mins) ||
            !Vector(area["max"], where + "/area/max", random.area.maxs)) {
            return false;
        }
        // Only x and y are compared; z may be equal or reversed.
        if (!(random.area.mins.x < random.area.maxs.x && random.area.mins.y < random.area.maxs.y)) {
            return Fail(where + "/area", "expected \"min\" below \"max\" in x and y");
        }
        // Set last, so random play is switched on only after its settings have passed the checks
        // above.
        random.enabled = true;
        return true;
    }

    // Reads the sections in order of dependence, not in the order of the file: maps before
    // "start", players before the timeline, and both the slot limit and the players before
    // "random".
    bool Document(const json &root, Scenario &scenario) {
        // The root's path is empty so that the paths below it begin with a single slash, as in
        // "/maps".
        if (!Object(root, "", {"maps", "start", "timeline"}, {"title", "frame", "maxplayers", "cvars", "players", "random"})) {
            return false;
        }
        if (root.contains("title") && !String(root["title"], "/title", scenario.title)) return false;
        if (root.contains("frame")) {
            if (!Number(root["frame"], "/frame", scenario.frame)) return false;
            if (scenario.frame < 0.001 || scenario.frame > 0.1) return Fail("/frame", "expected 0.001 to 0.1 seconds");
        }
        if (root.contains("maxplayers")) {
            if (!Integer(root["maxplayers"], "/maxplayers", scenario.maxPlayers)) return false;
            if (scenario.maxPlayers < 1 || scenario.maxPlayers > SimEngine::MaxClients) {
                return Fail("/maxplayers", "expected 1 to 32 player slots");
            }
        }
        if (root.contains("cvars")) {
            if (!Expect(root["cvars"], "/cvars", root["cvars"].is_object(), "an object of names and texts")) return false;
            for (const auto &[name, value] : root["cvars"].items()) {
                // Values must be texts even for numbers: "800" is accepted, 800 is not. The entry
                // is created before the value is checked, which does no harm as a failed scenario
                // is dropped whole.
                if (!String(value, "/cvars/" + name, scenario.cvars[name])) return false;
            }
        }
        const json &maps = root["maps"];
        // At least one map is needed, since "start" has to name one.
        if (!Expect(maps, "/maps", maps.is_object() && !maps.empty(), "an object of named maps")) return false;
        for (const auto &[name, value] : maps.items()) {
            ScenarioMap map{name, {}};
            if (!Map(value, "/maps/" + name, map)) return false;
            // An object holds one value per key, so no two maps in the list share a name.
            scenario.maps.push_back(std::move(map));
        }
        if (!String(root["start"], "/start", scenario.start)) return false;
        // Can be checked only now, because FindMap searches the list filled by the loop above.
        if (!scenario.FindMap(scenario.start)) return Fail("/start", "expected the name of a map in \"maps\"");
        if (root.contains("players")) {
            const json &players = root["players"];
            if (!Expect(players, "/players", players.is_array(), "an array of players")) return false;
            for (std::size_t i = 0; i < players.size(); ++i) {
                const std::string at = "/players/" + std::to_string(i);
                ScenarioPlayer player;
                if (!Object(players[i], at, {"name"}, {"bot"}) || !String(players[i]["name"], at + "/name", player.name)) {
                    return false;
                }
                if (players[i].contains("bot") && !Bool(players[i]["bot"], at + "/bot", player.bot)) return false;
                // The player is added after this test, so the search sees only earlier entries,
                // and of two equal names the second is reported. An empty name could not be told
                // from the empty player of an event that names none.
                if (player.name.empty() || scenario.FindPlayer(player.name)) {
                    return Fail(at + "/name", "expected a name no other player has");
                }
                scenario.players.push_back(player);
            }
        }
        const json &timeline = root["timeline"];
        if (!Expect(timeline, "/timeline", timeline.is_array(), "an array of events")) return false;
        for (std::size_t i = 0; i < timeline.size(); ++i) {
            const std::string at = "/timeline/" + std::to_string(i);
            ScenarioEvent event;
            if (!Event(timeline[i], at, event)) return false;
            // Actions such as "set" and "note" take no player and leave the name empty, so the
            // lookup is skipped for them.
            if (!event.player.empty() && !scenario.FindPlayer(event.player)) {
                return Fail(at + "/player", "expected the name of a player in \"players\", found \"" + event.player + "\"");
            }
            if (event.action == ScenarioEvent::ChangeMap && !scenario.FindMap(event.map)) {
                return Fail(at + "/map", "expected the name of a map in \"maps\", found \"" + event.map + "\"");
            }
            scenario.timeline.push_back(event);
        }
        if (root.contains("random") && !Random(root["random"], "/random", scenario)) return false;
        // Sorted only after reading, so the indices in faults follow the file. The sort must be
        // stable: a "join" and a "give" both at 0 keep their written order, and swapping them
        // would have the player given a weapon before joining.
        std::stable_sort(scenario.timeline.begin(), scenario.timeline.end(),
                         [](const ScenarioEvent &a, const ScenarioEvent &b) { return a.at < b.at; });
        return true;
    }
};

// "line L, column C" of a byte offset, for a fault in the JSON itself.
std::string LineAndColumn(const std::string &text, std::size_t offset) {
    std::size_t line = 1, column = 1;
    // An offset past the end of the text stops at its end.
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace

// Null when no name matches. The pointer refers to an element of the maps vector, so it is valid
// only until that vector is changed or destroyed.
const ScenarioMap *Scenario::FindMap(const std::string &name) const {
    for (const ScenarioMap &map : maps) {
        if (map.name == name) return &map;
    }
    return nullptr;
}

// Names are compared exactly, and the pointer has the same lifetime limits as in FindMap. Document
// also uses it, while filling the list, to detect a repeated name.
const ScenarioPlayer *Scenario::FindPlayer(const std::string &name) const {
    for (const ScenarioPlayer &player : players) {
        if (player.name == name) return &player;
    }
    return nullptr;
}

// Has two ways to fail: text that is not JSON is reported by line and column, and a wrong value by
// its path in the document. Either way the result is empty, and error is written only then.
std::optional<Scenario> ParseScenario(const std::string &text, std::string &error, const std::string &directory) {
    json root;
    try {
        root = json::parse(text);
    } catch (const json::parse_error &fault) {
        // The library's message names the offset; say where that is.
        std::string what = fault.what();
        const std::size_t colon = what.rfind(": ");
        error = LineAndColumn(text, fault.byte > 0 ? fault.byte - 1 : 0) + ": not valid JSON: " +
                (colon == std::string::npos ? what : what.substr(colon + 2));
        return std::nullopt;
    }
    Reader reader;
    // Must be set before Document runs, since Map uses it to find compiled maps.
    reader.directory = directory;
    Scenario scenario;
    if (!reader.Document(root, scenario)) {
        error = reader.error;
        // The partly filled scenario is dropped here, so a caller never sees one.
        return std::nullopt;
    }
    return scenario;
}
