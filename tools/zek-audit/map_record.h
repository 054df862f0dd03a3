// What zek-audit keeps of one map's audit: the report's lines, the numbers of the table, the
// sweep and the recommended settings, and the picture. A child process audits one map and hands
// the record to its parent as JSON.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "map_audit.h"

struct Setting {
    std::string cvar, value;
};

struct MapRecord {
    std::string path;  // as found: the folder's path and the file's name
    std::string name;  // the file's name without .bsp, as the server names the map
    bool skipped = false;
    std::string failure;  // why it was skipped: one line
    std::vector<std::string> report;
    long spawnPoints = 0, places = 0;
    std::vector<Setting> inForce;  // what the audit ran with: zek_min_distance and each --set
    long lethalMisses = 0, needlessBlocks = 0;  // at the settings in force
    std::vector<AuditSweepRow> sweep;
    std::vector<Setting> recommended;  // empty when the audit gave no recommendation
    long recommendedLethalMisses = 0, recommendedNeedlessBlocks = 0;
    std::string picture;  // the audit's SVG, when asked for
};

// The map's name as the server knows it: the file's name without its directory and ".bsp".
std::string MapNameOf(const std::string &path);

// Audits one map in this process (which holds the one simulated engine).
MapRecord AuditOneMap(const std::string &path, const std::string &pluginPath, const AuditOptions &options,
                      bool withPicture);

std::string RecordToJson(const MapRecord &record);
// nullopt with the reason in `error` when the text is not a record.
std::optional<MapRecord> RecordFromJson(const std::string &text, std::string &error);
