// The plugin's console variables, their registration and the references it reads them through.
#pragma once

#include "host/engine_abi.h"

// The live records that the engine returns for zek_on, zek_msg, zek_min_distance, zek_log,
// zek_beam and zek_blast, looked up once at attach and read at every use.
extern const cvar_t *CvarOn;
extern const cvar_t *CvarMsg;
extern const cvar_t *CvarMinDistance;
extern const cvar_t *CvarLog;  // not 0: each blocked attempt that may be warned about is logged
extern const cvar_t *CvarBeam;  // not 0: a mine whose beam would cross a spawn point's box is blocked too
// Above 0: a mine whose blast could deal at least this much damage to a player at a spawn point is
// blocked too. Anything else (0, negative, NaN) is off.
extern const cvar_t *CvarBlast;

// Registers the variables, then looks up those that the plugin reads (all but zek_version).
void RegisterConsoleVars();

// The settings an operator gives: every variable the plugin reads, in the order the zek command
// lists them. A new setting is one row in console_vars.cpp.
struct ConsoleSetting {
    const cvar_t *const *Live;  // the reference the plugin reads it through
    const cvar_t *Fallback;     // what the reference holds when the engine has no such variable: its
                                // name and default text
};
extern const ConsoleSetting ConsoleSettings[];
extern const int ConsoleSettingCount;

// The engine's record of a setting, which the plugin may set; null when the engine has none.
cvar_t *EngineRecordOf(const ConsoleSetting &setting);

// Whether a variable's value, truncated toward zero to an integer, is not 0. Spelled as a range
// test because converting NaN or a huge float to int is undefined; NaN counts as not 0, as the
// processors' own conversion gives. It lives with the variables because it is how the plugin reads
// its switches; Meta_Query reads the engine's "developer" by the same rule and includes it here.
inline bool TruncatesToNonZero(float value) {
    return !(value > -1.0f && value < 1.0f);
}
