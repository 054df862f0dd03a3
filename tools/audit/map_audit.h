// The audit of a compiled map: a player at every place players can reach, standing and ducking,
// looks around and attacks with the tripmine, and the loaded plugin decides each time; the report
// tells, per spawn point, which of the mines its blast would hurt a player there the plugin
// blocked and which it let through, and a sweep of zek_min_distance finds the value for the map.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audit_picture.h"
#include "map_drawing_data.h"
#include "sim/map/bsp_file.h"

// zek_min_distance from `from` to `to` by `step`, each value asked of the plugin.
struct AuditSweep {
    float from = 0.0f, to = 0.0f, step = 0.0f;
};

// A sweep as the command lines give it, "FROM:TO:STEP": FROM at most TO, STEP above 0, at most
// 1000 steps; nullopt otherwise.
std::optional<AuditSweep> ParseAuditSweep(const std::string &range);

struct AuditOptions {
    float grid = 32.0f;  // world units between places, in x and in y
    std::vector<std::pair<std::string, std::string>> cvars;  // set once the plugin is attached
    std::function<void(const std::string &)> sink;          // each line of the report
    std::optional<AuditSweep> sweep;
    std::optional<AuditSweep> blastSweep;  // zek_blast from, to, by (the values of the struct's fields)
    // Called once at the end, while the simulated server still holds the map.
    std::function<void(const AuditPicture &, SimEngine &)> picture;
};

// One value of a sweep: distinct mine points let through whose blast kills or hurts a player
// at some spawn point, and blocked ones that would hurt nobody at any.
struct AuditSweepRow {
    float minDistance;
    long lethalMisses, hurtingMisses, needlessBlocks;
};

// What a sweep recommends. Going from a value v to a larger one w blocks L(v) - L(w) more lethal
// mines and N(w) - N(v) more needlessly (L the lethal misses, N the needless blocks of a row); it
// is worth it when the first exceeds the second by more than a handful. The recommendation is the
// smallest value swept from which no larger value swept is worth going to, so that neither the
// step between rows nor the end of the range decides it.
struct SweepRecommendation {
    std::size_t row = 0;  // into the rows
    float value = 0.0f;   // its zek_min_distance
    long handful = 1;     // lethal mines a step must gain beyond its needless blocks to be worth it
    // The range ends with a step still worth it while lethal mines some value blocks are let
    // through: what lies beyond may be better, and `next` is the range to sweep then.
    bool sweepFurther = false;
    AuditSweep next;
    std::string reason;  // one line: the value and why
};

// The rows in increasing zek_min_distance, none empty; `lethalMines` the distinct mine points
// lethal at some spawn point, `unblockable` those of them that no value blocks.
SweepRecommendation RecommendFromSweep(const std::vector<AuditSweepRow> &rows, long lethalMines, long unblockable);

struct AuditResult {
    bool failed = false;  // the plugin did not load, a setting was refused, or the server would stop
    bool badSetting = false;
    std::string failure;
    MapDrawing drawing;
    AuditPicture picture;  // what the report counted, as the picture draws it
    long unreachablePlaces = 0;
    long needlessBlocks = 0;  // blocked mine points whose blast hurts no spawn point
    long disagreements = 0;
    long attacks = 0;    // asked of the plugin for the report, one per view
    long sweepAsks = 0;  // asked of it for the sweep: one per mine point and value, and once more each lethal one
    std::vector<AuditSweepRow> sweep;
    float recommended = 0.0f;  // the sweep's answer
    std::string recommendation;  // the report's line: the value and its reason
    bool sweepFurther = false;   // the range ended while lethal misses still fell steeply
    AuditSweep nextSweep;        // the range to sweep then
    long lethalMines = 0;        // distinct mine points lethal at some spawn point
    long unblockableLethal = 0;  // of them, those no zek_min_distance blocks: no spawn point sees them (sweep only)
    // Beside the distance rule at the audited settings: zek_blast 0 (the distance rule alone) and
    // zek_blast 100. Their minDistance field holds the zek_blast value.
    AuditSweepRow distanceAlone{}, withBlast{};
    std::vector<AuditSweepRow> blastSweep;  // --sweep-blast: by zek_blast, minDistance holding it
    std::vector<AuditSweepRow> sweepWithBlast;  // the distance sweep again with zek_blast 100
    float recommendedWithBlast = 0.0f;  // the sweep's answer beside zek_blast 100
    std::string recommendationWithBlast;  // its line: the pair of settings and why
};

AuditResult AuditMap(std::shared_ptr<const BspMap> map, const std::string &pluginPath, const AuditOptions &options);
