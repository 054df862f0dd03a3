// A scenario for the simulated server: maps, console variables, players and a timeline of what
// each of them does, read from JSON.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/server/sim_server.h"

struct ScenarioMap {
    std::string name;
    MapSpec spec;
};

struct ScenarioPlayer {
    std::string name;
    bool bot = false;
};

// One step of the timeline.
struct ScenarioEvent {
    enum Action { Join, Give, Draw, Move, Attack, Disconnect, Set, ChangeMap, Note };
    double at = 0.0;  // seconds from the start
    Action action = Note;
    std::string player;
    int weapon = 0;                   // give, draw: a weapon id
    int count = 1;                    // give: how many pick-ups
    std::optional<vec3_t> origin;     // move
    std::optional<vec3_t> angles;     // move: pitch, yaw, roll in degrees
    std::optional<vec3_t> aimPoint;   // move: look at this point instead
    double duration = 0.0;            // attack: how long the attack is held
    std::string cvar, value;          // set
    std::string map;                  // changemap
    std::string text;                 // note
};

// Players who come and go, draw weapons, attack from random places and receive random messages,
// from a fixed generator state so every run plays the same.
struct RandomPlay {
    bool enabled = false;
    double from = 0.0, duration = 0.0;  // seconds
    int humans = 0, bots = 0;
    unsigned state = 1;
    Box area{};  // where they stand: x and y anywhere in it, z at its bottom
};

struct Scenario {
    std::string title;
    double frame = 0.01;  // seconds per server frame
    int maxPlayers = SimEngine::MaxClients;  // the server's player slots; the room for entities follows
    std::map<std::string, std::string> cvars;
    std::vector<ScenarioMap> maps;
    std::string start;  // the first map's name
    std::vector<ScenarioPlayer> players;
    std::vector<ScenarioEvent> timeline;  // in order of time, then of the file
    RandomPlay random;

    const ScenarioMap *FindMap(const std::string &name) const;
    const ScenarioPlayer *FindPlayer(const std::string &name) const;
};

// The default scenario, scenarios/default.json, built into the program.
extern const char DefaultScenarioName[];
extern const char DefaultScenarioText[];

// Reads a scenario; on a fault returns nothing and sets `error` to one line naming the place in
// the file and what was expected there. A compiled map it names is read from `directory` (the
// scenario file's), unless its path is absolute.
std::optional<Scenario> ParseScenario(const std::string &text, std::string &error, const std::string &directory = {});
