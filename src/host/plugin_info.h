// The plugin's information record: its name for Metamod and its identity in every log call.
#pragma once

#include "host/metamod_abi.h"

// Also the default of the console variable zek_version.
#define ZEK_VERSION "1.1"

extern const plugin_info_t PluginInfo;

// When this module was compiled: "Mmm d yyyy, hh:mm:ss".
extern const char *const BuildStamp;
