// The console-variable records and their registration.
#include "settings/console_vars.h"

#include "host/host_services.h"
#include "host/plugin_info.h"

namespace {

constexpr char MsgDefaultText[] = "Spawnpoint tripmining is not allowed on this server!";
constexpr int ServerFlags = FCVAR_EXTDLL | FCVAR_SERVER;

// Registration records. Through Metamod the engine registers a copy of each, so these never
// change; the plugin reads the live records through the references.
cvar_t OnRecord{"zek_on", "1", FCVAR_EXTDLL, 0.0f, nullptr};
cvar_t VersionRecord{"zek_version", ZEK_VERSION, ServerFlags, 0.0f, nullptr};
cvar_t MsgRecord{"zek_msg", MsgDefaultText, ServerFlags, 0.0f, nullptr};
cvar_t MinDistanceRecord{"zek_min_distance", "392", FCVAR_EXTDLL, 0.0f, nullptr};
cvar_t LogRecord{"zek_log", "1", FCVAR_EXTDLL, 0.0f, nullptr};
cvar_t BeamRecord{"zek_beam", "0", FCVAR_EXTDLL, 0.0f, nullptr};
cvar_t BlastRecord{"zek_blast", "0", FCVAR_EXTDLL, 0.0f, nullptr};

// Read in place of a variable that the engine cannot find, so the plugin keeps working on its
// defaults.
const cvar_t OnDefault{"zek_on", "1", FCVAR_EXTDLL, 1.0f, nullptr};
const cvar_t MsgDefault{"zek_msg", MsgDefaultText, ServerFlags, 0.0f, nullptr};
const cvar_t MinDistanceDefault{"zek_min_distance", "392", FCVAR_EXTDLL, 392.0f, nullptr};
const cvar_t LogDefault{"zek_log", "1", FCVAR_EXTDLL, 1.0f, nullptr};
const cvar_t BeamDefault{"zek_beam", "0", FCVAR_EXTDLL, 0.0f, nullptr};
const cvar_t BlastDefault{"zek_blast", "0", FCVAR_EXTDLL, 0.0f, nullptr};

const cvar_t *LookUp(const cvar_t &record, const cvar_t &fallback) {
    const cvar_t *live = Host.Engine.pfnCVarGetPointer(record.name);
    if (live) return live;
    Host.MetaUtil->pfnLogError(&PluginInfo, "console variable %s not found; using its default \"%s\"",
                               record.name, fallback.string);
    return &fallback;
}

}  // namespace

const cvar_t *CvarOn = &OnDefault;
const cvar_t *CvarMsg = &MsgDefault;
const cvar_t *CvarMinDistance = &MinDistanceDefault;
const cvar_t *CvarLog = &LogDefault;
const cvar_t *CvarBeam = &BeamDefault;
const cvar_t *CvarBlast = &BlastDefault;

const ConsoleSetting ConsoleSettings[] = {
    {&CvarOn, &OnDefault},
    {&CvarMinDistance, &MinDistanceDefault},
    {&CvarBeam, &BeamDefault},
    {&CvarBlast, &BlastDefault},
    {&CvarLog, &LogDefault},
    {&CvarMsg, &MsgDefault},
};
const int ConsoleSettingCount = sizeof ConsoleSettings / sizeof ConsoleSettings[0];

cvar_t *EngineRecordOf(const ConsoleSetting &setting) {
    const cvar_t *live = *setting.Live;
    // The live records are the engine's own, which it lets plugins set; only the references are const.
    return live == setting.Fallback ? nullptr : const_cast<cvar_t *>(live);
}

void RegisterConsoleVars() {
    Host.Engine.pfnCVarRegister(&OnRecord);
    Host.Engine.pfnCVarRegister(&VersionRecord);
    Host.Engine.pfnCVarRegister(&MsgRecord);
    Host.Engine.pfnCVarRegister(&MinDistanceRecord);
    Host.Engine.pfnCVarRegister(&LogRecord);
    Host.Engine.pfnCVarRegister(&BeamRecord);
    Host.Engine.pfnCVarRegister(&BlastRecord);

    CvarOn = LookUp(OnRecord, OnDefault);
    CvarMsg = LookUp(MsgRecord, MsgDefault);
    CvarMinDistance = LookUp(MinDistanceRecord, MinDistanceDefault);
    CvarLog = LookUp(LogRecord, LogDefault);
    CvarBeam = LookUp(BeamRecord, BeamDefault);
    CvarBlast = LookUp(BlastRecord, BlastDefault);
}
