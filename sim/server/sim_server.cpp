// Start-up and shutdown of the simulated server.
#include "sim/server/sim_server.h"

#include <cstdlib>
#include <utility>

#include "sim/game/map_entities.h"

SimServer::SimServer(std::string pluginPath) : pluginPath_(std::move(pluginPath)) {}

SimServer::~SimServer() { plugin.Unload(); }

bool SimServer::Load() {
    if (plugin.loaded()) return true;
    if (plugin.Load(pluginPath_)) return true;
    failure_ = pluginPath_ + ": " + plugin.error();
    return false;
}

bool SimServer::Start() { return Load() && StartWith(plugin); }

bool SimServer::StartWith(const PluginLibrary &loaded) {
    loaded.CallGiveFnptrsToDll(&metamod.pluginEngine.known, &engine.globals);
    if (metamod.Query(loaded) != 1) {
        failure_ = "Meta_Query refused";
        return false;
    }
    if (metamod.Attach(loaded) != 1) {
        failure_ = "Meta_Attach refused";
        return false;
    }
    if (!metamod.CollectTables()) {
        failure_ = "a table getter refused";
        return false;
    }
    return true;
}

bool SimServer::Stop() {
    if (!plugin.loaded()) return true;
    metamod.Detach(plugin, PT_ANYTIME, PNL_NULL);
    if (plugin.Unload()) return true;
    failure_ = plugin.error();
    return false;
}

void SimServer::StartMap(const MapSpec &map) {
    // ReHLDS puts the server config at the front of the command buffer once the engine has loaded,
    // so it runs before the first map's command.
    if (!serverConfigRun_) {
        serverConfigRun_ = true;
        const cvar_t *serverConfig = engine.FindCvar("servercfgfile");
        if (serverConfig && *serverConfig->string) engine.InsertCommandText(std::string("exec ") + serverConfig->string + "\n");
        engine.ExecuteCommands();
    }
    // The map changes as ReHLDS changes it: the game hears every client still connected leave,
    // through the plugins' hooks, and the fake clients are dropped; humans come back below.
    for (int number = 1; number <= SimEngine::MaxClients; ++number) {
        const SimEngine::Client &client = engine.clients[number - 1];
        if (!client.connected) continue;
        metamod.CallGame(&DLL_FUNCTIONS::pfnClientDisconnect, engine.Edict(number));
        if (client.fake) engine.DropClient(engine.Edict(number));
    }
    engine.ClearMap();
    engine.globals.mapname = engine.AllocString(map.name);
    game.ForgetMines();
    engine.walls = map.walls;
    engine.compiledMap = map.compiled;
    metamod.CallGame(&DLL_FUNCTIONS::pfnSpawn, engine.Edict(0));
    if (map.compiled) {
        // The first block is the world's own. The engine sets the keys it knows, then the game's
        // spawn function of the class decides the rest.
        for (std::size_t i = 1; i < map.compiled->entities.size(); ++i) {
            const BspEntity &block = map.compiled->entities[i];
            if (block.className.empty()) {
                engine.console.push_back("No classname for entity " + std::to_string(i) + "\n");
                continue;
            }
            if (!GameKnowsClass(block.className)) {
                engine.console.push_back("Can't init " + block.className + "\n");
                continue;
            }
            if (!engine.fatalErrors.empty()) break;  // a spawn found no room for what it makes
            if (engine.FreeEntities() == 0) {
                engine.Fatal(SimEngine::NoFreeEdicts);  // the map holds more than the engine can
                break;
            }
            edict_t *entity = engine.CreateEntity(block.className, block.origin);
            entvars_t &v = entity->v;
            v.angles = block.angles;
            v.spawnflags = std::atoi(BspMap::Value(block, "spawnflags").c_str());
            v.skin = std::atoi(BspMap::Value(block, "skin").c_str());
            for (const auto &[key, field] : {std::pair{"target", &v.target}, std::pair{"targetname", &v.targetname}}) {
                const std::string value = BspMap::Value(block, key);
                if (!value.empty()) *field = engine.AllocString(value);
            }
            if (block.model > 0) engine.SetBrushModel(entity, block.model);
            for (const auto &[key, value] : block.keys) game.KeyValue(key, value);
            metamod.CallGame(&DLL_FUNCTIONS::pfnSpawn, entity);
        }
    }
    for (const MapEntitySpec &spec : map.entities) {
        edict_t *entity = engine.CreateEntity(spec.className, spec.origin);
        entity->v.mins = spec.mins;
        entity->v.maxs = spec.maxs;
        entity->v.solid = spec.solid;
        entity->v.movetype = spec.movetype;
        entity->v.flags = spec.flags;
        metamod.CallGame(&DLL_FUNCTIONS::pfnSpawn, entity);
    }
    game.RegisterMessages();
    Activate();
    // The humans reconnect, keeping their user ids, and spawn afresh (their entities zeroed).
    for (int number = 1; number <= SimEngine::MaxClients; ++number) {
        const SimEngine::Client &client = engine.clients[number - 1];
        if (!client.connected) continue;
        edict_t *player = engine.Edict(number);
        char rejectReason[128] = "";
        metamod.CallGame(&DLL_FUNCTIONS::pfnClientConnect, player, client.name.c_str(), "127.0.0.1", rejectReason);
        engine.SpawnClient(player);
        metamod.CallGame(&DLL_FUNCTIONS::pfnClientPutInServer, player);
    }
    engine.EndFrame();
}

edict_t *SimServer::Connect(const std::string &name, bool bot) {
    char rejectReason[128] = "";
    if (!bot) {
        edict_t *player = engine.ConnectClient(name);
        if (!player) return nullptr;
        metamod.CallGame(&DLL_FUNCTIONS::pfnClientConnect, player, name.c_str(), "127.0.0.1", rejectReason);
        engine.SpawnClient(player);
        metamod.CallGame(&DLL_FUNCTIONS::pfnClientPutInServer, player);
        return player;
    }
    edict_t *player = engine.CreateFakeClient(name);
    if (!player) return nullptr;
    const DLL_FUNCTIONS &game = *metamod.gamedll.dllapi_table;
    game.pfnClientConnect(player, name.c_str(), "127.0.0.1", rejectReason);
    game.pfnClientPutInServer(player);
    return player;
}

void SimServer::Disconnect(edict_t *player, const std::function<void()> &beforeRelease) {
    metamod.CallGame(&DLL_FUNCTIONS::pfnClientDisconnect, player);
    if (beforeRelease) beforeRelease();
    engine.DropClient(player);
}

// SV_ActivateServer, then the rest of the command buffer that the map's command ran from: the
// map change config that the activation queued last, and whatever it brings.
void SimServer::Activate() {
    metamod.CallGame(&DLL_FUNCTIONS::pfnServerActivate, engine.Edicts(), engine.EntitiesInUse(), engine.MaxPlayers());
    const int settleFrames = engine.MaxPlayers() > 1 ? 16 : 2;
    for (int frame = 0; frame < settleFrames; ++frame) metamod.CallGame(&DLL_FUNCTIONS::pfnStartFrame);
    const cvar_t *mapChangeConfig = engine.FindCvar("mapchangecfgfile");
    if (mapChangeConfig && *mapChangeConfig->string) {
        engine.AddCommandText(std::string("exec ") + mapChangeConfig->string + "\n");
    }
    engine.ExecuteCommands();
}

void SimServer::Frame(float seconds) {
    engine.ExecuteCommands();
    engine.globals.time += seconds;
    for (int number = 1; number <= SimEngine::MaxClients; ++number) {
        if (!engine.clients[number - 1].connected) continue;
        metamod.CallGame(&DLL_FUNCTIONS::pfnPlayerPostThink, engine.Edict(number));
    }
    metamod.CallGame(&DLL_FUNCTIONS::pfnStartFrame);
    for (int number = 1; number <= SimEngine::MaxClients; ++number) {
        if (engine.clients[number - 1].connected) game.UpdateClientData(engine.Edict(number));
    }
    engine.EndFrame();
}
