// The simulated engine: its function table of recording fakes, its globals, console variables,
// string pool, entities and the server log.
#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/engine_abi.h"
#include "sim/map/bsp_file.h"
#include "sim/engine/engine_slot_names.h"
#include "sim/map/box_world.h"

// The slots that the plugin's declaration of the engine table holds (0 to 143).
constexpr int PluginEngineSlots = static_cast<int>(sizeof(enginefuncs_t) / sizeof(void *));

// The engine table as Metamod-P holds it: the slots that the plugin knows, then the newer named
// slots and Metamod's reserve.
struct FullEngineTable {
    enginefuncs_t known;
    void (*beyond[MetamodEngineSlots - PluginEngineSlots])();
};
static_assert(sizeof(FullEngineTable) == MetamodEngineSlots * sizeof(void *));

// One call into the engine table, in the order the calls were made.
struct EngineCall {
    int slot;
    std::string arguments;  // a short text of the arguments, for failure messages and checks
};

// One argument of a user message, as the game wrote it.
struct MessageArgument {
    enum Kind { Byte, Char, Short, Long, Angle, Coord, String, Entity };
    Kind kind;
    int integer = 0;  // as passed, before the engine narrows it for the wire
    float real = 0.0f;
    std::string text;
};

// A message as the engine built it.
struct EngineMessage {
    int dest;
    int type;
    std::string name;  // of a user message; empty for the engine's own
    int target;        // entity number for MSG_ONE; -1 for none
    std::vector<MessageArgument> arguments;
    std::vector<unsigned char> body;  // the bytes on the wire, after the type (and length)
};

// A registered user message.
struct UserMessage {
    std::string name;
    int size;  // -1 = variable
    int id;
    bool linked;  // names are linked at the end of the server frame in which they were registered
};

// One line of the engine's log (pfnAlertMessage).
struct AlertLine {
    ALERT_TYPE type;
    std::string text;
};

// entvars_t::solid, as the engines read it.
constexpr int SolidNot = 0;
constexpr int SolidTrigger = 1;   // touched by moving boxes only; no trace meets it
constexpr int SolidBbox = 2;
constexpr int SolidSlideBox = 3;  // players
constexpr int SolidBsp = 4;       // traced through its model's hulls

// entvars_t::movetype of brush entities.
constexpr int MovetypePush = 7;
constexpr int MovetypePushStep = 13;  // a func_pushable: even a no-monsters trace meets it

constexpr int FL_CONVEYOR = 1 << 2;       // a tripmine does not stick to it
constexpr int FL_MONSTERCLIP = 1 << 23;   // met only by monsters' own moves

// The entity flag the engine leaves on a client slot it has let go of.
constexpr int FL_DORMANT = static_cast<int>(0x80000000u);

class SimEngine {
public:
    static constexpr int MaxClients = 32;
    // The engines make room for 900 + 15 x (maxplayers - 1) entities (ReHLDS, as HLDS): 1365 on a
    // 32-player server, the most this engine holds.
    static constexpr int MaxEntities = 1365;
    static constexpr int EntityRoom(int maxPlayers) { return 900 + 15 * (maxPlayers - 1); }

    SimEngine();
    ~SimEngine();
    SimEngine(const SimEngine &) = delete;
    SimEngine &operator=(const SimEngine &) = delete;

    // The engine serving the fakes; there is one at a time.
    static SimEngine &Current();

    globalvars_t globals{};

    // The engine's own functions, every slot filled; unused ones only record that they were called.
    const FullEngineTable &Functions() const { return functions_; }

    // --- Call log: every call is counted by slot; while keepCallLog is on it is also kept in
    // `calls` with a text of its arguments. Long runs and benchmarks turn the log off, so a call
    // costs the engine's work and one count.
    std::vector<EngineCall> calls;
    bool keepCallLog = true;
    // Calls since the last ClearCalls, whether or not the log was on.
    int CallCount(int slot) const;
    int CallCount(const char *slotName) const;
    int TotalCallCount() const;
    void Record(int slot, std::string arguments = {});
    // As above, with the text made only when the log keeps it.
    template <std::invocable Describe>
    void Record(int slot, Describe describe) {
        ++callCounts_[slot];
        if (keepCallLog) calls.push_back({slot, describe()});
    }
    void ClearCalls();

    // --- Server log
    std::vector<AlertLine> alerts;  // every pfnAlertMessage text, as formatted into its 2048 bytes
    // ReHLDS's Log_Printf formats "L MM/DD/YYYY - HH:MM:SS: " (25 bytes) and the text into 1024
    // bytes with the terminator: 998 bytes are left for the text and its newline. (Xash3D FWGS's
    // prefix has no "L ", which leaves it 1000.)
    static constexpr std::size_t LogPrefixSize = 25;
    static constexpr std::size_t LogTextMax = 1024 - LogPrefixSize - 1;
    // The at_logged lines as the log file holds them after the prefix, on a server of more than
    // one player slot: a text longer than LogTextMax is cut there and loses its newline, so the
    // next text runs on in the same line.
    std::vector<std::string> LoggedLines() const;
    // Anything the console prints (pfnServerPrint and the engine's own notices).
    std::vector<std::string> console;

    // --- Console variables, held as the engine holds them
    // Registers a record and links it, as pfnCVarRegister does: the record's string is replaced
    // by the engine's own copy and its value set from it. A name that exists is refused.
    void RegisterCvar(cvar_t *record);
    cvar_t *FindCvar(const std::string &name) const;
    // Sets a variable's text; its value becomes the number the text reads as.
    bool SetCvar(const std::string &name, const std::string &text);
    std::vector<std::string> cvarLookups;  // names passed to pfnCVarGetPointer, in order
    // pfnCvar_DirectSet: the engine's own record, set as by name; false for one it does not hold.
    bool SetCvarRecord(cvar_t *record, const std::string &text);

    // --- Console commands, run as the engines run them (ReHLDS cmd.cpp): a command buffer of
    // lines ended by a newline or a semicolon outside quotes; each line split into words, then
    // run as a registered command, exec, quit or a variable (set with a value, shown without).
    using CommandFunction = void (*)();
    // pfnAddServerCommand; a name that exists is refused, as the engine refuses it.
    void AddServerCommand(const char *name, CommandFunction function);
    bool HasServerCommand(const std::string &name) const;
    void AddCommandText(const std::string &text);     // Cbuf_AddText: after what is queued
    void InsertCommandText(const std::string &text);  // Cbuf_InsertText: before it (exec does this)
    void ExecuteCommands();                           // Cbuf_Execute: until the buffer is empty
    // A line typed at the server's console: queued and run at once, with what it queues.
    void RunConsoleCommand(const std::string &line);
    // What the command being run sees through pfnCmd_Argc, pfnCmd_Argv and pfnCmd_Args.
    std::vector<std::string> commandWords;
    std::string commandArguments;
    std::vector<std::string> commandsRun;  // every line the buffer ran, in order
    bool quitRequested = false;            // a quit reached the console

    // --- Game files: the game directory on disk (a test's temporary folder), as the engines'
    // file functions see it: names relative to it, '/' between folders. Unset, there are none.
    std::string gameDirectory;
    // pfnLoadFileForMe: the whole file in a buffer of the engine's with a NUL after it, or null.
    unsigned char *LoadFile(const char *name, int *length);
    // pfnFreeFile: a buffer that LoadFile gave; any other is a fault that would crash an engine.
    void FreeFile(void *buffer);
    int FilesHeld() const { return static_cast<int>(heldFiles_.size()); }
    std::vector<std::string> filesLoaded;  // names passed to pfnLoadFileForMe, in order

    // --- Strings: offsets from globals.pStringBase. The same text gets the same offset, so a
    // long run does not fill the pool.
    string_t AllocString(const std::string &text);
    const char *String(string_t offset) const { return globals.pStringBase + offset; }

    // maxplayers, 1 to MaxClients (32 unless set): the client slots, entities 1 to maxplayers,
    // and the room for entities, world and clients included (globals.maxEntities). Map entities
    // come after the client slots, as in the engines. Set before the plugin starts.
    void SetMaxPlayers(int players);
    int MaxPlayers() const { return maxPlayers_; }

    // --- Entities: number 0 is the world, 1 to MaxPlayers() the client slots
    edict_t *Edict(int index) { return &edicts_[index]; }
    edict_t *Edicts() { return edicts_.data(); }
    int IndexOf(const edict_t *edict) const;
    // The entity's number when it is one of this engine's, otherwise -1.
    int NumberOf(const edict_t *edict) const;

    // --- Clients. A slot's entity is handed from one client to the next as the engines do: a
    // human's variables are zeroed when it spawns, a fake client's never, so a bot carries what
    // the slot's last occupant left (spawnflags, origin, buttons...).
    struct Client {
        bool connected = false;
        bool fake = false;  // made by pfnCreateFakeClient
        int userId = -1;  // of the last connection to the slot; pfnGetPlayerUserId gives it while connected
        std::string name;
        std::vector<EngineMessage> received;
        std::string authId = "STEAM_ID_LAN";  // what pfnGetPlayerAuthId gives a human; bots get fakeClientAuthId
        std::string infoBuffer;               // "\\key\\value..." as pfnGetInfoKeyBuffer gives it
    };
    std::array<Client, MaxClients> clients;
    // What pfnGetPlayerAuthId gives a client made by pfnCreateFakeClient, whatever its entity's
    // flags now say: BOT on HLDS and ReHLDS, ID_BOT on Xash3D FWGS.
    std::string fakeClientAuthId = "BOT";
    // A human connects: the first free client slot and the next user id. Its entity keeps what
    // the last occupant left until the client spawns.
    edict_t *ConnectClient(const std::string &name);
    // The human enters the game: its entity variables are zeroed, then colormap and netname set
    // (the engine then calls the game's ClientPutInServer).
    void SpawnClient(edict_t *player);
    // pfnCreateFakeClient: the first free slot and the next user id; netname, pContainingEntity
    // and flags (FL_FAKECLIENT | FL_CLIENT) are set, nothing else.
    edict_t *CreateFakeClient(const std::string &name);
    // The engine lets go of a leaving client's entity, after the game has been told: the user id
    // reads -1, flags keep only FL_DORMANT, takedamage and solid are cleared, the rest stays.
    void DropClient(edict_t *player);
    Client *ClientOf(const edict_t *edict);
    int UserIdOf(const edict_t *edict) const;

    // --- User messages
    std::vector<UserMessage> userMessages;
    int RegisterUserMessage(const char *name, int size);
    // What the end of a server frame does here: newly registered names become linked.
    void EndFrame();
    const UserMessage *UserMessageById(int id) const;

    // --- Message building
    std::vector<EngineMessage> sent;  // every message that reached the end, delivered or dropped
    void BeginMessage(int dest, int type, const float *origin, edict_t *target);
    void WriteArgument(MessageArgument argument);
    void EndMessage();
    bool MessageOpen() const { return building_.has_value(); }

    // --- The world: solid boxes of the map, and the compiled map when it is one; both belong
    // to entity 0
    std::vector<Box> walls;
    std::shared_ptr<const BspMap> compiledMap;
    // pfnTraceLine: against the walls, the brush entities that are solid to traces (SOLID_BSP),
    // a func_pushable (MOVETYPE_PUSHSTEP) whatever noMonsters says, and with noMonsters 0 also
    // against the other entities that have a size (players, monsters). The skipped entity, what it owns and its owner are passed through. In a
    // world of boxes a trace stops exactly on the face of the box it hits; through a compiled map
    // it goes as the engines' trace goes: the world first, then each entity only as far as the
    // world let it, every hull and box stopping it 1/32 unit short, and the nearest hit wins.
    TraceResult TraceLine(const vec3_t &start, const vec3_t &end, int noMonsters, const edict_t *skip);
    // pfnTraceHull: the same for the box of the hull (HullPoint, HullStanding, HullLarge,
    // HullDucking) moved from start to end, through the map's clipnode hulls and the brush
    // entities' own; hull 0 is TraceLine.
    TraceResult TraceHull(const vec3_t &start, const vec3_t &end, int noMonsters, int hull, const edict_t *skip);
    // Whether a standing (ducking) player's box fits at the origin: hull 1 (3) of the world and of
    // every solid brush entity is not solid there. Players and monsters are not asked.
    bool PlayerFits(const vec3_t &origin, bool ducking);
    // pfnPointContents, as the engines' SV_PointContents: hull 0 of the world (a current counts as
    // water) and, where that is not solid, the contents that a brush entity nothing meets holds in
    // its skin (a func_water's water; a skin below -1) where hull 0 of its model, moved by its
    // origin but never turned, holds the point.
    int PointContents(const vec3_t &point);
    // Map entities, after the client slots.
    edict_t *CreateEntity(const std::string &className, const vec3_t &origin);
    int FreeEntities();  // how many more CreateEntity can make
    // ReHLDS's words when a map needs more entities than there is room for.
    static constexpr const char *NoFreeEdicts = "ED_Alloc_internal: no free edicts";
    // One past the highest entity number used since the map started (the engines' num_edicts).
    int EntitiesInUse() const { return highestInUse_ + 1; }
    // ED_Free: the entity is marked free with the time; its flags, model, skin, solid, origin and
    // angles and a few more are cleared, the rest (its class name, target names, bounds) stays.
    void RemoveEntity(edict_t *entity);
    // Makes an entity a brush entity of the compiled map, as the engine's SET_MODEL does: model N
    // ("*N") in its own space, moved by its origin and turned by its angles, with the model's
    // bounds as the engines load them (the file's, a unit larger all round). How solid it is, the
    // game's spawn decides. A model the map lacks makes it none.
    void SetBrushModel(edict_t *entity, int model);
    int BrushModelOf(const edict_t *entity) const;  // -1 for none
    // A new map: every entity but the world and the client slots is freed; the walls and the
    // compiled map go.
    void ClearMap();
    // Lets a test change what a trace answers, to see the plugin face an odd engine.
    std::function<void(const vec3_t &start, const vec3_t &end, int noMonsters, TraceResult &result)> traceOverride;
    // Answers a trace in the world's place when it returns true: for benchmarks that replay a
    // frame's recorded traces, to time what the frame costs besides them.
    std::function<bool(const vec3_t &start, const vec3_t &end, int noMonsters, TraceResult &result)> traceAnswer;
    // When true pfnFindEntityByString ends a search with a null pointer instead of the world.
    bool findEndsWithNull = false;

    // What would have stopped a real server (Sys_Error, Host_Error); tests expect none.
    std::vector<std::string> fatalErrors;
    void Fatal(std::string what);

private:
    struct Command {
        std::string name;
        CommandFunction function;
    };
    std::vector<Command> commands_;
    std::string commandBuffer_;
    std::vector<std::unique_ptr<std::vector<unsigned char>>> heldFiles_;
    void RunCommandLine(const std::string &line);
    void Exec(const std::string &name);

    struct EngineCvar {
        cvar_t *record;
        std::unique_ptr<std::string> text;  // what record->string points to
    };

    FullEngineTable functions_{};
    std::array<int, MetamodEngineSlots> callCounts_{};
    std::deque<EngineCvar> cvars_;
    cvar_t developer_{};
    cvar_t serverConfigFile_{};     // servercfgfile: run once, before the first map
    cvar_t mapChangeConfigFile_{};  // mapchangecfgfile: run after each map's ServerActivate
    std::vector<char> stringPool_;
    std::map<std::string, string_t> interned_;
    std::vector<edict_t> edicts_;
    std::optional<EngineMessage> building_;
    std::vector<int> brushModels_;  // by entity number: the compiled map's model, -1 for none
    TraceResult TraceBoxes(const vec3_t &start, const vec3_t &end, int noMonsters, int hull, const edict_t *skip);
    TraceResult Trace(const vec3_t &start, const vec3_t &end, int noMonsters, int hull, const edict_t *skip);
    int nextUserId_ = 1;  // only grows: no two connections of a server run share an id
    edict_t *TakeClientSlot(const std::string &name);
    int highestInUse_ = 0;  // no entity past this one has been used
    int maxPlayers_ = MaxClients;
    int nextMessageId_ = 64;
};

// The fakes of the console-command and game-file slots, set into the engine's table.
void InstallCommandFunctions(enginefuncs_t &functions);
void InstallFileFunctions(enginefuncs_t &functions);
