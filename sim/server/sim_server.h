// A simulated server: the engine, Metamod and the plugin loaded into them by path.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/map/bsp_file.h"
#include "sim/server/plugin_library.h"
#include "sim/game/sim_game.h"
#include "sim/engine/sim_engine.h"
#include "sim/metamod/sim_metamod.h"

// A map: its solid boxes and its entities, or a compiled map with its own entities (then the
// boxes and entities given here are added to it).
struct MapEntitySpec {
    std::string className;
    vec3_t origin{};
    vec3_t mins{}, maxs{};  // a size makes the entity solid to traces
    int solid = 0;          // 0 none, 2 a box, 3 a box that moves (players, monsters), 4 a brush
    int movetype = 0;       // MovetypePushStep: a func_pushable, which even no-monsters traces meet
    int flags = 0;
};
struct MapSpec {
    std::vector<Box> walls;
    std::vector<MapEntitySpec> entities;
    std::shared_ptr<const BspMap> compiled;
    std::string name = "boxes";  // globals.mapname: the name the map was started by
};

class SimServer {
public:
    explicit SimServer(std::string pluginPath = DefaultPluginPath());
    ~SimServer();

    SimEngine engine;
    SimMetamod metamod{engine};
    SimGame game{metamod};
    PluginLibrary plugin;

    // Loads the module; false with the reason in failure().
    bool Load();
    // Loads the plugin and takes it through the hosts' start-up order: GiveFnptrsToDll,
    // Meta_Query, Meta_Attach at server start-up, then the table getters.
    bool Start();
    // The same start-up for a module that the caller loaded and keeps loaded, so a long-lived
    // program can give one module many fresh servers in turn.
    bool StartWith(const PluginLibrary &loaded);
    // Meta_Detach as at server shutdown, then unloads the module; false if it stayed loaded.
    bool Stop();

    // A map starts. If one was running, the map changes as ReHLDS changes it: the game's
    // ClientDisconnect runs for every client still connected (through the plugins' hooks) and the
    // fake clients are dropped; bots must be made again, as their plugins make them. Then the
    // world spawns (the game makes its own entities), then every entity of the compiled map (a
    // block without a classname, or of a class the game does not know, is left out with a
    // console line; brush entities get their models; the game's KeyValue hears each key before
    // the spawn), then the map's other entities; the game registers its messages, the humans still
    // connected reconnect and spawn afresh (their entities zeroed, their user ids kept), and the
    // frame ends. Between the spawns and the reconnects the map is activated as ReHLDS activates
    // it: the game's ServerActivate, then 16 frames' StartFrame at the same server time for the
    // world to settle, then the server's configs: on the first map the server config
    // (servercfgfile) has run before anything else, and after every activation the map change
    // config (mapchangecfgfile, when set) runs, with anything else in the command buffer.
    void StartMap(const MapSpec &map = {});
    // A line typed at the server's console, run at once.
    void RunConsoleCommand(const std::string &line) { engine.RunConsoleCommand(line); }
    // A client connects and enters the game. A human connects through the engine, which calls
    // the game through Metamod (so the plugin's hooks see it) and zeroes the entity's variables
    // when it spawns. A bot is made as bot plugins make one: pfnCreateFakeClient, then the game's
    // ClientConnect and ClientPutInServer called straight through gamedll_funcs, past every
    // plugin's hooks; its entity keeps what the slot's last occupant left.
    edict_t *Connect(const std::string &name, bool bot = false);
    // The game hears of the disconnect, then the engine lets go of the client's entity. In
    // between, while the engine still reports the client's user id, `beforeRelease` runs: what
    // the game does last for a leaving client (messages, frames).
    void Disconnect(edict_t *player, const std::function<void()> &beforeRelease = {});
    // One server frame, in ReHLDS's order: the command buffer runs, every client in the game
    // thinks, the game's StartFrame (the frame's physics) runs, then every client hears what the
    // game tells it.
    void Frame(float seconds = 0.01f);

    const std::string &failure() const { return failure_; }

private:
    std::string pluginPath_;
    std::string failure_;
    bool serverConfigRun_ = false;
    void Activate();
};
