// Per-map settings: addons/zek/maps/<map>.cfg under the game directory, read at each map start
// once the server's own configs have run, its zek_ settings applied for that map only.
#pragma once

#include "host/engine_abi.h"

// Where a setting's value came from, as the zek command shows it.
enum class SettingOrigin {
    Default,       // the variable still holds its default text
    ServerConfig,  // set by the server's configs or the console
    MapFile,       // set by this map's file, and not changed since
};
// For a row of ConsoleSettings.
SettingOrigin OriginOf(int setting);

// What became of this map's file.
enum class MapFileState {
    Pending,   // the map has started; the file is read once the server's configs have run
    Refused,   // the map's name is no plain file name, so no file was opened
    Missing,   // the map has no file
    Read,      // the file was read and its settings applied
};
struct MapFileReport {
    MapFileState State;
    const char *Path;  // relative to the game directory; empty unless the file was looked for
    int Applied;       // settings lines applied
    int Ignored;       // lines that were neither settings, comments nor blank
};
const MapFileReport &MapFileStatus();

// After the game's ServerActivate, before the server's configs for the map run: the values the
// last map's file set go back to the server's, and this map's file is due.
void HookPost_ServerActivate(edict_t *pEdictList, int edictCount, int clientMax);
// The first frame whose server time has moved on from the activation reads the map's file.
void Hook_StartFrame();
