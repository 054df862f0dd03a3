// zek-audit's pages: index.html with a table of every map, a page per map with its report, the
// audit's picture and a plot of the sweep, and maps/<map>.cfg with the recommended settings. Plain
// HTML and SVG, readable without script and on a phone's width; every text from a map escaped.
#pragma once

#include <string>
#include <vector>

#include "map_record.h"

// What the whole run was: shown at the head of the pages and in the configs' comment.
struct AuditRun {
    std::string version;   // "1.1"
    std::string settings;  // "the plugin's defaults", or with the --set ones
    std::string sweep;     // "zek_min_distance 100 to 600 by 25", empty without one
};

std::string IndexPage(const AuditRun &run, const std::vector<MapRecord> &records);
std::string MapPage(const AuditRun &run, const MapRecord &record);
// The sweep's lethal misses and needless blocks against zek_min_distance, the recommended value
// marked; empty without a sweep.
std::string SweepPlot(const MapRecord &record);
// Only the recommended zek_ settings, after a comment line saying where they came from; empty
// when the audit recommended none.
std::string MapConfig(const AuditRun &run, const MapRecord &record);

// Writes index.html and, under maps/, each audited map's page, picture and config. False with
// the reason in `error` when a file cannot be written.
bool WriteWebReport(const std::string &directory, const AuditRun &run, const std::vector<MapRecord> &records,
                    std::string &error);
