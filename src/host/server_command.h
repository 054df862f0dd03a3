// The zek server command: what the plugin runs with on this map, for the server's console.
#pragma once

// Registers the command with the engine (through Metamod's wrapper), once at attach.
void RegisterServerCommand();
