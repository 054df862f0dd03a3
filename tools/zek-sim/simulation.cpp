// The scenario runner: server frames, the timeline's events, and the lines of the report.
#include "simulation.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <random>

#include "guard/spawn_classes.h"
#include "map_outline.h"
#include "memory_use.h"
#include "report_text.h"

namespace {

// Plays a scenario one server frame at a time and turns what happens into report lines, counts and
// data for drawings. Runner owns the simulated server: Run starts it, sets the variables and the
// first map, then for each frame applies the events due, adds random play, runs the server and
// reads back what it recorded. An attack lives as a Hold across frames, gathers its results there
// and is reported by Finish when it ends. Scripted and random events share Apply. The order
// matters: attacks are finished before a map change or a disconnect, and records are read before
// ForgetFrame clears them.
constexpr float StartTime = 1.0f;  // server time when the first map starts

// Rounds for display only: 200.04 prints as 200.0, while Finish compares the full value with the
// limit. The buffer holds even the largest float, which has 39 digits before the point.
std::string Distance(float value) {
    char text[48];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// A text as a C string literal, so a newline or a control byte shows.
std::string Quoted(const std::string &text) {
    std::string quoted = "\"";
    // The byte must be unsigned: as a signed char, a byte from 0x80 up would be negative, pass the
    // test below 0x20 and be escaped. As it is, such bytes go through unchanged, so UTF-8 text
    // stays readable.
    for (unsigned char c : text) {
        if (c == '\n') {
            quoted += "\\n";
        } else if (c == '"' || c == '\\') {
            // Escaping the backslash too keeps a real newline, shown as \n, distinct from a text
            // that contains a backslash and an n, shown as \\n.
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            quoted += escaped;
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return quoted + "\"";
}

// An id missing from the table gives a printable text instead of null, so callers can append the
// result directly.
const char *WeaponName(int id) {
    for (const WeaponSpec &weapon : HalfLifeWeapons()) {
        if (weapon.id == id) return weapon.name;
    }
    return "no weapon";
}

// Plays one scenario once. The maps, counters and frame number build up in the members and are not
// reset, so a second run needs a new Runner.
class Runner {
public:
    Runner(const Scenario &scenario, const std::string &pluginPath, const SimulationOptions &options)
        : scenario_(scenario), options_(options), server_(pluginPath), random_(scenario.random.state) {
        // bots_ must know each name before it joins: a lookup with [] of an unknown name would add
        // it as a human. The random players get generated names such as p01 and bot01.
        for (const ScenarioPlayer &player : scenario.players) bots_[player.name] = player.bot;
        char name[16];
        for (int i = 1; i <= scenario.random.humans; ++i) {
            std::snprintf(name, sizeof name, "p%02d", i);
            bots_[name] = false;
            randomPlayers_.push_back(name);
        }
        for (int i = 1; i <= scenario.random.bots; ++i) {
            std::snprintf(name, sizeof name, "bot%02d", i);
            bots_[name] = true;
            randomPlayers_.push_back(name);
        }
        server_.engine.keepCallLog = false;
        server_.engine.SetMaxPlayers(scenario.maxPlayers);
    }

    SimulationResult Run() {
        if (!server_.Start()) {
            Emit("the plugin did not load: " + server_.failure());
            result_.serverStopped = true;
            return result_;
        }
        // frame_ is still 0, so the server time is StartTime here and the lines logged while the
        // plugin loaded are stamped 00:00:00.
        SetTime();
        FlushLog();
        // Variables are set before the first map starts, so that map already runs with them. They
        // are applied in order of name, because the container is a sorted map.
        for (const auto &[name, value] : scenario_.cvars) SetCvar(name, value);
        ChangeMap(*scenario_.FindMap(scenario_.start));

        long last = 0;
        for (const ScenarioEvent &event : scenario_.timeline) {
            // Finds the frame where the scripted play ends, counting how long attacks are held.
            // With 0.01 s frames, an attack at 2.0 s for 0.5 s gives 200 + 50 = 250.
            last = std::max(last, FrameOf(event.at) + (event.action == ScenarioEvent::Attack ? Frames(event.duration) : 0));
        }
        const RandomPlay &random = scenario_.random;
        const long randomFrom = FrameOf(random.from);
        // The end is exclusive, so with random play off both bounds are equal and the test in the
        // loop does not hold for any frame.
        const long randomUntil = random.enabled ? randomFrom + Frames(random.duration) : randomFrom;
        // One more second lets late results appear. It also covers random attacks, which last at
        // most 1.00 s and start before randomUntil, so they end before the last frame.
        last = std::max(last, randomUntil) + Frames(1.0);
        std::size_t next = 0;
        for (frame_ = 0; frame_ <= last && !result_.serverStopped; ++frame_) {
            SetTime();
            // next only moves forward, so the timeline must be sorted by time. Events that round
            // to the same frame are applied in their listed order, before that frame runs.
            while (next < scenario_.timeline.size() && FrameOf(scenario_.timeline[next].at) <= frame_) {
                Apply(scenario_.timeline[next++]);
            }
            if (frame_ >= randomFrom && frame_ < randomUntil) PlayRandomly();
            ServerFrame();
            // An early sample to compare with the one at the end, so that growth during the run
            // shows. If the server stops before this frame, residentEarly stays 0.
            if (frame_ == last / 4) result_.residentEarly = ResidentBytes();
        }
        result_.residentLate = ResidentBytes();
        // Attacks are still held here only when the loop ended early because the server stopped;
        // they are reported with what they had gathered.
        FinishAttacks();
        if (!result_.maps.empty()) result_.maps.back().limit = Limit();
        Say("attacks with the tripmine: " + std::to_string(result_.attacks) + ", blocked: " +
            std::to_string(result_.blocked) + ", planted: " + std::to_string(result_.planted) +
            (random.enabled ? ", random messages: " + std::to_string(randomMessages_) : ""));
        return result_;
    }

private:
    // An attack in progress. Whether it is a tripmine attack is settled when it starts, so drawing
    // another weapon meanwhile does not change how it is reported.
    struct Hold {
        edict_t *player;
        // The last frame with the button down, inclusive: an attack of 5 frames begun in frame 200
        // ends with 204.
        long lastFrame;
        bool tripmine;
        AttackReport report;
    };

    // Rounds to the nearest frame. Plain truncation would lose a frame whenever the division lands
    // just below a whole number, as decimal fractions such as 0.01 have no exact binary form.
    long FrameOf(double seconds) const { return static_cast<long>(std::floor(seconds / scenario_.frame + 0.5)); }
    // A length is at least one frame, so an attack with duration 0 still presses the button once.
    long Frames(double seconds) const { return std::max(1L, FrameOf(seconds)); }
    double Elapsed() const { return frame_ * scenario_.frame; }
    void SetTime() { server_.engine.globals.time = static_cast<float>(StartTime + frame_ * scenario_.frame); }

    void Say(const std::string &text) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%8.2fs  ", Elapsed());
        Emit(stamp + text);
    }

    // With a sink the lines are not stored, so a long run does not pile them up in the result.
    void Emit(const std::string &line) {
        if (options_.sink) {
            options_.sink(line);
        } else {
            result_.lines.push_back(line);
        }
    }

    // The server log's new lines, as the log file has them.
    void FlushLog() {
        const std::vector<AlertLine> &alerts = server_.engine.alerts;
        // logged_ marks how far the log has been read. It lets ChangeMap and ServerFrame both
        // flush in one frame without repeating a line.
        for (; logged_ < alerts.size(); ++logged_) {
            if (alerts[logged_].type != at_logged) continue;
            const long seconds = static_cast<long>(Elapsed());
            char stamp[48];
            // The clock comes from the simulated time and wraps after 24 hours: 3725 seconds gives
            // 01:02:05.
            std::snprintf(stamp, sizeof stamp, "L 01/01/2027 - %02ld:%02ld:%02ld: ", seconds / 3600 % 24,
                          seconds / 60 % 60, seconds % 60);
            std::string text = alerts[logged_].text;
            if (!text.empty() && text.back() == '\n') text.pop_back();
            Emit(stamp + text);
        }
    }

    float Limit() const {
        const cvar_t *limit = server_.engine.FindCvar("zek_min_distance");
        return limit ? limit->value : 0.0f;
    }

    // zek_beam as the plugin reads it: on when its value, cut to a whole number, is not 0.
    bool BeamRule() const {
        const cvar_t *beam = server_.engine.FindCvar("zek_beam");
        // Comparing with the range instead of casting gives the same answer for ordinary values,
        // 0.5 and -0.9 being off and 1 being on, and avoids a cast that is undefined when the
        // float does not fit an int.
        return beam && !(beam->value > -1.0f && beam->value < 1.0f);
    }

    void SetCvar(const std::string &name, const std::string &value) {
        if (server_.engine.SetCvar(name, value)) {
            Say(name + " is set to " + Quoted(value));
        } else {
            Say("there is no console variable " + name);
        }
    }

    void ChangeMap(const ScenarioMap &map) {
        // Must come before the new map is added: Finish stores attacks under the last entry of
        // result_.maps, which is still the old map here. The old map's limit is also recorded now,
        // as it may have been changed during play.
        FinishAttacks();
        if (!result_.maps.empty()) result_.maps.back().limit = Limit();
        server_.StartMap(map.spec);
        MapDrawing drawing{map.name, map.spec.walls, {}, Limit(), {}};
        int spawns = 0;
        auto spawnPoint = [&](const std::string &c, const vec3_t &origin) {
            if (SpawnClassIndex(c.c_str()) != -1) {
                drawing.spawnPoints.push_back({c, origin});
                ++spawns;
            }
        };
        const BspMap *compiled = map.spec.compiled.get();
        if (compiled) {
            // The compiled map's entities go before those the scenario adds, so its first spawn
            // point, if it has one, is where PlaceAtSpawn puts players.
            for (const BspEntity &entity : compiled->entities) spawnPoint(entity.className, entity.origin);
            drawing.outline = OutlineAt(server_.engine, StandingHeight(server_.engine));
        }
        for (const MapEntitySpec &entity : map.spec.entities) spawnPoint(entity.className, entity.origin);
        result_.maps.push_back(drawing);
        // When the name has no slash, find_last_of returns npos, and npos + 1 wraps to 0, which
        // keeps the whole name.
        const std::string file = compiled ? compiled->name.substr(compiled->name.find_last_of("/\\") + 1) : "";
        Say("map " + map.name + " starts: " +
            (compiled ? "compiled map " + file + " with " + std::to_string(compiled->entities.size() - 1 + map.spec.entities.size())
                      : std::to_string(map.spec.walls.size()) + " solid boxes, " + std::to_string(map.spec.entities.size())) +
            " entities, " + std::to_string(spawns) + " spawn points");
        // The engine dropped the bots with the old map; their plugin makes them again.
        for (auto it = connected_.begin(); it != connected_.end();) {
            // player is a reference into connected_, so the assignment below stores the bot's new
            // edict there. Humans keep the edict they had.
            auto &[name, player] = *it;
            if (bots_[name] && !(player = server_.Connect(name, true))) {
                // The message must come before the erase, since name refers to the entry being
                // removed.
                Say(name + " (a bot) finds the server full");
                it = connected_.erase(it);
                continue;
            }
            PlaceAtSpawn(player);
            Say(name + (bots_[name] ? " (a bot, made again)" : "") + " enters the map at " + Point(player->v.origin));
            ++it;
        }
        FlushLog();
    }

    // Where the game puts a player who enters: the first spawn point, else the map's middle.
    void PlaceAtSpawn(edict_t *player) {
        const MapDrawing &map = result_.maps.back();
        player->v.origin = map.spawnPoints.empty() ? vec3_t{0.0f, 0.0f, 36.0f} : map.spawnPoints.front().second;
        player->v.v_angle = {};
    }

    // Reports a missing player itself; callers only have to return on null, which skips the event.
    edict_t *Player(const std::string &name) {
        auto found = connected_.find(name);
        if (found != connected_.end()) return found->second;
        Say(name + " is not in the game");
        return nullptr;
    }

    void Apply(const ScenarioEvent &event) {
        SimGame &game = server_.game;
        switch (event.action) {
        case ScenarioEvent::Join: {
            if (connected_.count(event.player)) return Say(event.player + " is already in the game");
            const bool bot = bots_[event.player];
            edict_t *player = server_.Connect(event.player, bot);
            if (!player) return Say(event.player + " finds the server full");
            connected_[event.player] = player;
            PlaceAtSpawn(player);
            return Say(event.player + (bot ? " (a bot)" : "") + " joins at " + Point(player->v.origin));
        }
        case ScenarioEvent::Give: {
            edict_t *player = Player(event.player);
            if (!player) return;
            for (int i = 0; i < event.count; ++i) game.GiveWeapon(player, event.weapon);
            return Say(event.player + " picks up " + (event.count > 1 ? std::to_string(event.count) + " x " : "") +
                       WeaponName(event.weapon));
        }
        case ScenarioEvent::Draw: {
            edict_t *player = Player(event.player);
            if (!player) return;
            game.SelectWeapon(player, event.weapon);
            // Success is read from the game's state after the request, so selecting the weapon
            // already in hand also counts as drawn.
            const bool drawn = game.PlayerOf(player).active == event.weapon;
            return Say(event.player + (drawn ? " draws " : " cannot draw ") + WeaponName(event.weapon));
        }
        case ScenarioEvent::Move: {
            edict_t *player = Player(event.player);
            if (!player) return;
            entvars_t &v = player->v;
            if (event.origin) v.origin = *event.origin;
            if (event.angles) v.v_angle = *event.angles;
            // Comes after the origin, because the angles are computed from the eye, origin plus
            // view_ofs, at the new place. A given aim point replaces any angles set just above.
            if (event.aimPoint) {
                v.v_angle = AnglesToward({v.origin.x + v.view_ofs.x, v.origin.y + v.view_ofs.y, v.origin.z + v.view_ofs.z},
                                         *event.aimPoint);
            }
            return Say(event.player + " stands at " + Point(v.origin) + ", looking at pitch " + Number(v.v_angle.x) +
                       ", yaw " + Number(v.v_angle.y));
        }
        case ScenarioEvent::Attack: {
            edict_t *player = Player(event.player);
            if (!player) return;
            const bool tripmine = game.PlayerOf(player).active == Weapons::Tripmine;
            // A player has at most one attack at a time; another one is dropped without a line in
            // the report.
            if (Holding(player)) return;
            // Position, limit, beam rule and analysis are taken once, at the start. A move or a
            // changed variable during the attack does not alter what the report says about them.
            AttackReport report{Elapsed(), event.player, bots_[event.player], player->v.origin,
                                player->v.v_angle, {}, Limit()};
            report.beamRule = BeamRule();
            if (tripmine) report.analysis = AnalysePlacement(server_.engine, player);
            // Other weapons are reported now because Finish writes nothing for them.
            if (!tripmine) Say(event.player + " attacks with " + WeaponName(game.PlayerOf(player).active));
            holds_.push_back({player, frame_ + Frames(event.duration) - 1, tripmine, report});
            return;
        }
        case ScenarioEvent::Disconnect: {
            edict_t *player = Player(event.player);
            if (!player) return;
            // The hold keeps the player's edict, so it has to be closed while that player is still
            // connected.
            FinishAttacks(player);
            server_.Disconnect(player);
            connected_.erase(event.player);
            return Say(event.player + " leaves");
        }
        case ScenarioEvent::Set: return SetCvar(event.cvar, event.value);
        case ScenarioEvent::ChangeMap: return ChangeMap(*scenario_.FindMap(event.map));
        case ScenarioEvent::Note: return Say("-- " + event.text);
        }
    }

    void ServerFrame() {
        SimGame &game = server_.game;
        struct Before {
            std::size_t planted, received;
        };
        // Runs parallel to holds_ by index. It marks what was there before the frame, so a random
        // message sent just earlier is not taken for a warning about the attack.
        std::vector<Before> before;
        for (Hold &hold : holds_) {
            hold.player->v.button |= IN_ATTACK;
            before.push_back({game.planted.size(), server_.engine.ClientOf(hold.player)->received.size()});
        }
        server_.Frame(0.0f);
        for (std::size_t i = 0; i < holds_.size(); ++i) {
            Hold &hold = holds_[i];
            AttackReport &report = hold.report;
            ++report.framesHeld;
            // The button was pressed before the frame; if it is gone afterwards, the attack was
            // blocked in this frame. It is then released, and pressed again next frame if the hold
            // goes on.
            if (!(hold.player->v.button & IN_ATTACK)) ++report.framesBlocked;
            hold.player->v.button &= ~IN_ATTACK;
            const int number = server_.engine.NumberOf(hold.player);
            for (std::size_t m = before[i].planted; m < game.planted.size(); ++m) {
                if (game.planted[m].player == number) ++report.minesPlanted;
            }
            const std::vector<EngineMessage> &received = server_.engine.ClientOf(hold.player)->received;
            for (std::size_t m = before[i].received; m < received.size(); ++m) {
                // The text is the second argument of a TextMsg; shorter ones are skipped.
                if (received[m].name == "TextMsg" && received[m].arguments.size() >= 2) {
                    report.warnings.push_back(received[m].arguments[1].text);
                }
            }
        }
        // A separate pass, because erasing holds in the loop above would shift them against
        // before.
        for (std::size_t i = 0; i < holds_.size();) {
            if (holds_[i].lastFrame <= frame_) {
                Finish(holds_[i]);
                holds_.erase(holds_.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
        FlushLog();
        for (; faults_ < server_.engine.fatalErrors.size(); ++faults_) {
            Say("the server stops: " + server_.engine.fatalErrors[faults_]);
            // Ends the loop in Run after this frame; the summary is still written.
            result_.serverStopped = true;
        }
        for (; badResults_ < server_.metamod.badResults.size(); ++badResults_) {
            Say("Metamod: the plugin's hook in " + server_.metamod.badResults[badResults_]);
        }
        ForgetFrame();
    }

    // What the frame left in the hosts' records has been read; a long run keeps none of it.
    void ForgetFrame() {
        SimEngine &engine = server_.engine;
        engine.alerts.clear();
        logged_ = 0;
        engine.sent.clear();
        for (SimEngine::Client &client : engine.clients) client.received.clear();
        engine.console.clear();
        engine.cvarLookups.clear();
        server_.metamod.reports.clear();
        server_.metamod.log.clear();
        server_.game.planted.clear();
    }

    bool Holding(const edict_t *player) const {
        for (const Hold &hold : holds_) {
            if (hold.player == player) return true;
        }
        return false;
    }

    // The range must not be 0. The standard fixes the output of mt19937 but not that of its
    // distributions, so a plain remainder gives the same play with every library. Adding or
    // removing a call changes all later draws.
    unsigned Draw(unsigned range) { return static_cast<unsigned>(random_() % range); }

    // One frame of random play: each random player may join, leave, pick up or draw a weapon, or
    // attack from a random place; and the game may send someone a random message.
    void PlayRandomly() {
        const RandomPlay &random = scenario_.random;
        for (const std::string &name : randomPlayers_) {
            const unsigned roll = Draw(10000);
            const bool in = connected_.count(name) != 0;
            ScenarioEvent event;
            event.player = name;
            if (!in) {
                // 20 in 10000 per frame: at 100 frames a second an absent player joins after about
                // 5 seconds on average.
                if (roll < 20) {
                    event.action = ScenarioEvent::Join;
                    Apply(event);
                }
                continue;
            }
            edict_t *player = connected_[name];
            if (roll < 5) {
                event.action = ScenarioEvent::Disconnect;
            } else if (roll < 15) {
                event.action = ScenarioEvent::Give;
                event.weapon = Weapons::Tripmine;
                event.count = 1 + static_cast<int>(Draw(3));
            } else if (roll < 25) {
                event.action = ScenarioEvent::Draw;
                event.weapon = Weapons::Tripmine;
            } else if (roll < 30) {
                event.action = ScenarioEvent::Draw;
                event.weapon = Draw(2) ? Weapons::Glock : Weapons::Crowbar;
            } else if (roll < 50 && !Holding(player)) {
                const Box &area = random.area;
                // Adding 1 includes the far edge and keeps the range above 0 for an area without
                // width: a width of 512 gives offsets 0 to 512 in whole units.
                const float x = area.mins.x + static_cast<float>(Draw(static_cast<unsigned>(area.maxs.x - area.mins.x) + 1));
                const float y = area.mins.y + static_cast<float>(Draw(static_cast<unsigned>(area.maxs.y - area.mins.y) + 1));
                player->v.origin = {x, y, area.mins.z};
                // Pitch runs from -30 to 60 and yaw from 0 to 359. Braces evaluate left to right,
                // so the two draws come in a fixed order.
                player->v.v_angle = {static_cast<float>(Draw(91)) - 30.0f, static_cast<float>(Draw(360)), 0.0f};
                event.action = ScenarioEvent::Attack;
                event.duration = 0.05 + Draw(96) * 0.01;
            } else {
                continue;
            }
            Apply(event);
        }
        if (Draw(100) < 5) RandomMessage();
    }

    // A user message of any registered type, towards any player in the game, with arguments of
    // any kind and value that the engine still sends: the registered size for a fixed-size
    // message, at most 192 bytes for another.
    void RandomMessage() {
        const std::vector<UserMessage> &messages = server_.engine.userMessages;
        // An empty list would make Draw divide by 0.
        if (messages.empty() || connected_.empty()) return;
        const UserMessage &message = messages[Draw(static_cast<unsigned>(messages.size()))];
        auto target = connected_.begin();
        std::advance(target, Draw(static_cast<unsigned>(connected_.size())));
        SimGame &game = server_.game;
        auto value = [&]() -> int {
            switch (Draw(4)) {
            case 0: return static_cast<int>(Draw(40)) - 2;  // ids, indexes and counts, a little out of range
            case 1: return static_cast<int>(Draw(256));
            case 2: return -static_cast<int>(Draw(256));
            default: return static_cast<int>(random_());
            }
        };
        game.Begin(MSG_ONE, message.id, target->second);
        // A negative size marks a message of variable length, which gets 0 to 192 bytes.
        int left = message.size >= 0 ? message.size : static_cast<int>(Draw(193));
        while (left > 0) {
            // Only variable messages draw kinds 3 to 5, the strings. A kind too big for the bytes
            // left falls through to a single byte, so the total comes out exact: with 3 left, kind
            // 2 writes one byte, then kind 1 can write a short.
            const unsigned kind = Draw(message.size >= 0 ? 3 : 6);
            if (kind == 2 && left >= 4) {
                game.Long(value());
                left -= 4;
            } else if (kind == 1 && left >= 2) {
                game.Short(value());
                left -= 2;
            } else if (kind >= 3 && left >= 2) {
                // Leaves room for the terminating zero: with 2 bytes left the text has 0 or 1
                // characters.
                std::string text(Draw(static_cast<unsigned>(std::min(left - 1, 80)) + 1), ' ');
                for (char &c : text) c = static_cast<char>(' ' + Draw(95));
                game.String(text.c_str());
                left -= static_cast<int>(text.size()) + 1;
            } else {
                Draw(2) ? game.Byte(value()) : game.Char(value());
                left -= 1;
            }
        }
        game.End();
        ++randomMessages_;
    }

    // Without a player it closes every attack. The index stays put after an erase, since the next
    // hold has moved into that place.
    void FinishAttacks(edict_t *player = nullptr) {
        for (std::size_t i = 0; i < holds_.size();) {
            if (!player || holds_[i].player == player) {
                Finish(holds_[i]);
                holds_.erase(holds_.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
    }

    void Finish(const Hold &hold) {
        if (!hold.tripmine) return;
        const AttackReport &r = hold.report;
        ++result_.attacks;
        std::string line = r.player + " attacks with the tripmine at " + Point(r.origin) + ": ";
        if (!r.analysis.surfaceInReach) {
            line += "nothing within 128 units to plant on";
        } else {
            line += "mine point " + Point(r.analysis.minePoint) + "; ";
            if (const auto &nearest = r.analysis.nearest) {
                line += "nearest spawn point that sees it: " + nearest->className + " at " + Point(nearest->origin) +
                        (nearest->fromFloor ? ", from 36 above its floor, " : ", ") + Distance(nearest->distance) +
                        " units (limit " + Number(r.limit) + ")";
            } else {
                line += "no spawn point sees it";
            }
            if (r.beamRule) {
                if (const auto &crossing = r.analysis.beamCrossing) {
                    line += "; its beam crosses the box of " + crossing->className + " at " + Point(crossing->origin) +
                            ", " + Distance(crossing->distance) + " units away";
                } else {
                    line += "; its beam crosses no spawn point's box";
                }
            }
        }
        if (r.framesBlocked > 0) {
            ++result_.blocked;
            line += " -> BLOCKED";
            // With zek_beam on, which of the two rules did: the distance rule whenever a spawn
            // point sees the mine point within the limit (it is asked first), the beam otherwise.
            if (r.beamRule) {
                const auto &nearest = r.analysis.nearest;
                // A distance equal to the limit counts as near. With a limit of 200, 200 gives
                // near and 200.5 gives beam.
                line += nearest && !(nearest->distance > r.limit) ? " (near)" : " (beam)";
            }
            if (r.framesBlocked < r.framesHeld) {
                line += " in " + std::to_string(r.framesBlocked) + " of " + std::to_string(r.framesHeld) + " frames";
            }
        }
        if (r.minesPlanted > 0) {
            // Counts attacks, not mines. An attack blocked in some frames and planting in others
            // adds to both blocked and planted, so the two can exceed the number of attacks.
            ++result_.planted;
            line += r.framesBlocked > 0 ? ", " : " -> ";
            line += "PLANTED " + std::to_string(r.minesPlanted) + (r.minesPlanted == 1 ? " mine" : " mines");
        }
        if (r.framesBlocked == 0 && r.minesPlanted == 0) line += " -> not blocked, nothing planted";
        if (r.warnings.empty()) {
            line += r.framesBlocked > 0 ? (r.bot ? ", no warning (a bot)" : ", no warning") : "";
        } else {
            // The count covers all warnings, but only texts that differ from the first are added:
            // A, A, B reads as 3 x "A" and "B".
            line += ", warned " + std::to_string(r.warnings.size()) + " x " + Quoted(r.warnings.front());
            for (const std::string &warning : r.warnings) {
                if (warning != r.warnings.front()) line += " and " + Quoted(warning);
            }
        }
        char stamp[32];
        // Stamped with the start of the attack although written at its end, so it can follow lines
        // with later times.
        std::snprintf(stamp, sizeof stamp, "%8.2fs  ", r.at);
        Emit(stamp + line);
        if (options_.keepAttacks && !result_.maps.empty()) result_.maps.back().attacks.push_back(r);
    }

    // Both references are borrowed, so the scenario and the options must outlive the runner.
    // RunScenario meets this even with default options, whose temporary lives until the end of the
    // caller's full expression.
    const Scenario &scenario_;
    const SimulationOptions &options_;
    SimServer server_;
    std::mt19937 random_;
    std::map<std::string, bool> bots_;
    std::vector<std::string> randomPlayers_;
    long randomMessages_ = 0;
    SimulationResult result_;
    // Holds only players who have a slot; the edict pointers are renewed for bots at each map
    // change.
    std::map<std::string, edict_t *> connected_;
    std::vector<Hold> holds_;
    long frame_ = 0;
    std::size_t logged_ = 0, faults_ = 0, badResults_ = 0;
};

}  // namespace

SimulationResult RunScenario(const Scenario &scenario, const std::string &pluginPath,
                             const SimulationOptions &options) {
    Runner runner(scenario, pluginPath, options);
    SimulationResult result = runner.Run();
    return result;
}
