// The scenario runner: server frames, the timeline's events, and the lines of the report.
#include "simulation.h"

#include <cmath>
#include <cstdio>
#include <map>

namespace {

constexpr float StartTime = 1.0f;  // server time when the first map starts

// Coordinates to two decimals, without trailing zeros or a sign on zero: "292", "77.05".
std::string Number(float value) {
    char text[48];
    std::snprintf(text, sizeof text, "%.2f", value);
    std::string number = text;
    while (number.back() == '0') number.pop_back();
    if (number.back() == '.') number.pop_back();
    return number == "-0" ? "0" : number;
}

std::string Distance(float value) {
    char text[48];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string Point(const vec3_t &p) { return "(" + Number(p.x) + " " + Number(p.y) + " " + Number(p.z) + ")"; }

// A text as a C string literal, so a newline or a control byte shows.
std::string Quoted(const std::string &text) {
    std::string quoted = "\"";
    for (unsigned char c : text) {
        if (c == '\n') {
            quoted += "\\n";
        } else if (c == '"' || c == '\\') {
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

const char *WeaponName(int id) {
    for (const WeaponSpec &weapon : HalfLifeWeapons()) {
        if (weapon.id == id) return weapon.name;
    }
    return "no weapon";
}

class Runner {
public:
    Runner(const Scenario &scenario, const std::string &pluginPath) : scenario_(scenario), server_(pluginPath) {}

    SimulationResult Run() {
        if (!server_.Start()) {
            result_.lines.push_back("the plugin did not load: " + server_.failure());
            result_.serverStopped = true;
            return result_;
        }
        SetTime();
        FlushLog();
        for (const auto &[name, value] : scenario_.cvars) SetCvar(name, value);
        ChangeMap(*scenario_.FindMap(scenario_.start));

        long last = 0;
        for (const ScenarioEvent &event : scenario_.timeline) {
            last = std::max(last, FrameOf(event.at) + (event.action == ScenarioEvent::Attack ? Frames(event.duration) : 0));
        }
        last += Frames(1.0);
        std::size_t next = 0;
        for (frame_ = 0; frame_ <= last && !result_.serverStopped; ++frame_) {
            SetTime();
            while (next < scenario_.timeline.size() && FrameOf(scenario_.timeline[next].at) <= frame_) {
                Apply(scenario_.timeline[next++]);
            }
            ServerFrame();
        }
        FinishAttacks();
        if (!result_.maps.empty()) result_.maps.back().limit = Limit();
        Say("attacks with the tripmine: " + std::to_string(result_.attacks) + ", blocked: " +
            std::to_string(result_.blocked) + ", planted: " + std::to_string(result_.planted));
        return result_;
    }

private:
    struct Hold {
        edict_t *player;
        long lastFrame;
        bool tripmine;
        AttackReport report;
    };

    long FrameOf(double seconds) const { return static_cast<long>(std::floor(seconds / scenario_.frame + 0.5)); }
    long Frames(double seconds) const { return std::max(1L, FrameOf(seconds)); }
    double Elapsed() const { return frame_ * scenario_.frame; }
    void SetTime() { server_.engine.globals.time = static_cast<float>(StartTime + frame_ * scenario_.frame); }

    void Say(const std::string &text) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%8.2fs  ", Elapsed());
        result_.lines.push_back(stamp + text);
    }

    // The server log's new lines, as the log file has them.
    void FlushLog() {
        const std::vector<AlertLine> &alerts = server_.engine.alerts;
        for (; logged_ < alerts.size(); ++logged_) {
            if (alerts[logged_].type != at_logged) continue;
            const long seconds = static_cast<long>(Elapsed());
            char stamp[48];
            std::snprintf(stamp, sizeof stamp, "L 01/01/2027 - %02ld:%02ld:%02ld: ", seconds / 3600 % 24,
                          seconds / 60 % 60, seconds % 60);
            std::string text = alerts[logged_].text;
            if (!text.empty() && text.back() == '\n') text.pop_back();
            result_.lines.push_back(stamp + text);
        }
    }

    float Limit() const {
        const cvar_t *limit = server_.engine.FindCvar("zek_min_distance");
        return limit ? limit->value : 0.0f;
    }

    void SetCvar(const std::string &name, const std::string &value) {
        if (server_.engine.SetCvar(name, value)) {
            Say(name + " is set to " + Quoted(value));
        } else {
            Say("there is no console variable " + name);
        }
    }

    void ChangeMap(const ScenarioMap &map) {
        FinishAttacks();
        if (!result_.maps.empty()) result_.maps.back().limit = Limit();
        server_.StartMap(map.spec);
        MapDrawing drawing{map.name, map.spec.walls, {}, Limit(), {}};
        int spawns = 0;
        for (const MapEntitySpec &entity : map.spec.entities) {
            const std::string &c = entity.className;
            if (c == "info_player_deathmatch" || c == "ctfs1" || c == "ctfs2") {
                drawing.spawnPoints.push_back({c, entity.origin});
                ++spawns;
            }
        }
        result_.maps.push_back(drawing);
        Say("map " + map.name + " starts: " + std::to_string(map.spec.walls.size()) + " solid boxes, " +
            std::to_string(map.spec.entities.size()) + " entities, " + std::to_string(spawns) + " spawn points");
        for (auto &[name, player] : connected_) {
            PlaceAtSpawn(player);
            Say(name + " enters the map at " + Point(player->v.origin));
        }
        FlushLog();
    }

    // Where the game puts a player who enters: the first spawn point, else the map's middle.
    void PlaceAtSpawn(edict_t *player) {
        const MapDrawing &map = result_.maps.back();
        player->v.origin = map.spawnPoints.empty() ? vec3_t{0.0f, 0.0f, 36.0f} : map.spawnPoints.front().second;
        player->v.v_angle = {};
    }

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
            const bool bot = scenario_.FindPlayer(event.player)->bot;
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
            const bool drawn = game.PlayerOf(player).active == event.weapon;
            return Say(event.player + (drawn ? " draws " : " cannot draw ") + WeaponName(event.weapon));
        }
        case ScenarioEvent::Move: {
            edict_t *player = Player(event.player);
            if (!player) return;
            entvars_t &v = player->v;
            if (event.origin) v.origin = *event.origin;
            if (event.angles) v.v_angle = *event.angles;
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
            AttackReport report{Elapsed(), event.player, scenario_.FindPlayer(event.player)->bot, player->v.origin,
                                player->v.v_angle, {}, Limit()};
            if (tripmine) report.analysis = AnalysePlacement(server_.engine, player);
            if (!tripmine) Say(event.player + " attacks with " + WeaponName(game.PlayerOf(player).active));
            holds_.push_back({player, frame_ + Frames(event.duration) - 1, tripmine, report});
            return;
        }
        case ScenarioEvent::Disconnect: {
            edict_t *player = Player(event.player);
            if (!player) return;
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
            if (!(hold.player->v.button & IN_ATTACK)) ++report.framesBlocked;
            hold.player->v.button &= ~IN_ATTACK;
            const int number = server_.engine.NumberOf(hold.player);
            for (std::size_t m = before[i].planted; m < game.planted.size(); ++m) {
                if (game.planted[m].player == number) ++report.minesPlanted;
            }
            const std::vector<EngineMessage> &received = server_.engine.ClientOf(hold.player)->received;
            for (std::size_t m = before[i].received; m < received.size(); ++m) {
                if (received[m].name == "TextMsg" && received[m].arguments.size() >= 2) {
                    report.warnings.push_back(received[m].arguments[1].text);
                }
            }
        }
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
            result_.serverStopped = true;
        }
        for (; badResults_ < server_.metamod.badResults.size(); ++badResults_) {
            Say("Metamod: the plugin's hook in " + server_.metamod.badResults[badResults_]);
        }
    }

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
        }
        if (r.framesBlocked > 0) {
            ++result_.blocked;
            line += " -> BLOCKED";
            if (r.framesBlocked < r.framesHeld) {
                line += " in " + std::to_string(r.framesBlocked) + " of " + std::to_string(r.framesHeld) + " frames";
            }
        }
        if (r.minesPlanted > 0) {
            ++result_.planted;
            line += r.framesBlocked > 0 ? ", " : " -> ";
            line += "PLANTED " + std::to_string(r.minesPlanted) + (r.minesPlanted == 1 ? " mine" : " mines");
        }
        if (r.framesBlocked == 0 && r.minesPlanted == 0) line += " -> not blocked, nothing planted";
        if (r.warnings.empty()) {
            line += r.framesBlocked > 0 ? (r.bot ? ", no warning (a bot)" : ", no warning") : "";
        } else {
            line += ", warned " + std::to_string(r.warnings.size()) + " x " + Quoted(r.warnings.front());
            for (const std::string &warning : r.warnings) {
                if (warning != r.warnings.front()) line += " and " + Quoted(warning);
            }
        }
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%8.2fs  ", r.at);
        result_.lines.push_back(stamp + line);
        if (!result_.maps.empty()) result_.maps.back().attacks.push_back(r);
    }

    const Scenario &scenario_;
    SimServer server_;
    SimulationResult result_;
    std::map<std::string, edict_t *> connected_;
    std::vector<Hold> holds_;
    long frame_ = 0;
    std::size_t logged_ = 0, faults_ = 0, badResults_ = 0;
};

}  // namespace

SimulationResult RunScenario(const Scenario &scenario, const std::string &pluginPath) {
    Runner runner(scenario, pluginPath);
    SimulationResult result = runner.Run();
    return result;
}
