// Names of the engine table's slots, for the simulated engine's call log.
#pragma once

// Metamod-P's copy of the engine table, the one it hands to a plugin's GiveFnptrsToDll: 158
// named slots, 16 reserve and 5 dummy ones.
constexpr int MetamodEngineSlots = 179;
// What Metamod allocates for a plugin's engine hook tables.
constexpr int MetamodEngineHookSlots = 158;

extern const char *const EngineSlotNames[MetamodEngineSlots];
