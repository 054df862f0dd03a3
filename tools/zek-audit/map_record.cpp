// One map's audit as zek-audit keeps it, and its JSON form between the processes.
#include "map_record.h"

#include <algorithm>
#include <memory>

#include <nlohmann/json.hpp>

#include "report_text.h"

// Takes one map from its file through the audit to a flat record, and carries that record between
// processes as JSON. AuditOneMap leaves early, with the record marked as skipped, when the map
// cannot be loaded or the audit fails; otherwise it sums up the mines and picks the sweep that the
// recommendation is read from. RecordToJson and RecordFromJson are a pair: the reader demands the
// keys that the writer puts down, so a new field belongs in both. Bytes that are not UTF-8 do not
// come through the JSON unchanged.
std::string MapNameOf(const std::string &path) {
    // Without a separator find_last_of gives npos, and npos + 1 wraps round to 0, so a bare file
    // name is kept whole.
    std::string name = path.substr(path.find_last_of("/\\") + 1);
    // A file called just ".bsp" keeps its name rather than ending with an empty one.
    if (name.size() > 4) {
        std::string extension = name.substr(name.size() - 4);
        // The lower case is made in a copy of the last four characters: "ZE_Map.BSP" becomes
        // "ZE_Map", its own case kept. The lambda takes unsigned char because tolower is undefined
        // for negative values.
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (extension == ".bsp") name.resize(name.size() - 4);
    }
    return name;
}

MapRecord AuditOneMap(const std::string &path, const std::string &pluginPath, const AuditOptions &given,
                      bool withPicture) {
    MapRecord record;
    // Path and name are set before anything can fail, so a skipped record still tells which map it
    // stands for.
    record.path = path;
    record.name = MapNameOf(path);
    std::string error;
    std::optional<BspMap> map = LoadBspFile(path, error);
    if (!map) {
        record.skipped = true;
        record.failure = error;
        return record;
    }
    // A copy, because the callbacks set below hold references to this call's record and have to
    // end with it.
    AuditOptions options = given;
    options.sink = [&record](const std::string &line) { record.report.push_back(line); };
    // The picture is drawn while the audit's server still holds the map, whose walls it cuts.
    if (withPicture) {
        options.picture = [&record](const AuditPicture &audited, SimEngine &engine) {
            record.picture = DrawAuditPicture(audited, engine);
        };
    }
    // The map is moved into the shared pointer, so `map` must not be read after this call.
    const AuditResult result = AuditMap(std::make_shared<const BspMap>(std::move(*map)), pluginPath, options);
    // Report lines that came in before the failure stay in the record.
    if (result.failed) {
        record.skipped = true;
        record.failure = path + ": " + result.failure;
        return record;
    }
    const AuditPicture &picture = result.picture;
    record.spawnPoints = static_cast<long>(picture.spawnPoints.size());
    record.places = static_cast<long>(picture.places.size());
    // The distance is taken from what the audit ran with, and goes first. The loop below leaves
    // out a zek_min_distance among the given settings, or it would be listed twice.
    record.inForce.push_back({"zek_min_distance", Number(picture.minDistance)});
    for (const auto &[cvar, value] : options.cvars) {
        if (cvar != "zek_min_distance") record.inForce.push_back({cvar, value});
    }
    // A lethal miss: a mine let through whose blast kills a player at some spawn point.
    for (const AuditMine &mine : picture.mines) {
        const bool lethal = std::any_of(mine.damage.begin(), mine.damage.end(),
                                        [](float damage) { return damage >= LethalDamage; });
        // The bool adds 1 or 0, so a mine counts once however many of its damages are lethal, and
        // not at all when it was blocked.
        record.lethalMisses += !mine.blocked && lethal;
    }
    record.needlessBlocks = result.needlessBlocks;
    // Where the plugin has zek_blast, the audit recommends it at 100 beside the distance it then
    // finds worth it: the pair lets no lethal mine through that the blast rule sees.
    const bool pair = !result.sweepWithBlast.empty();
    // Rows and recommended value have to come from the same sweep: the loop below looks the value
    // up among these rows.
    const std::vector<AuditSweepRow> &rows = pair ? result.sweepWithBlast : result.sweep;
    const float recommended = pair ? result.recommendedWithBlast : result.recommended;
    record.sweep = rows;  // the sweep the recommendation came from, as its page plots it
    for (const AuditSweepRow &row : rows) {
        // An exact comparison of floats: the recommended value has to be the very number a row
        // holds. When no row matches, as with an empty sweep, `recommended` stays empty and both
        // of its counts stay 0, which the pages take as no recommendation.
        if (row.minDistance != recommended) continue;
        record.recommended.push_back({"zek_min_distance", Number(recommended)});
        if (pair) record.recommended.push_back({"zek_blast", "100"});
        record.recommendedLethalMisses = row.lethalMisses;
        record.recommendedNeedlessBlocks = row.needlessBlocks;
        break;
    }
    return record;
}

namespace {

using nlohmann::json;

json SettingsToJson(const std::vector<Setting> &settings) {
    json list = json::array();
    // Inside the outer braces each pair starts with a string, so the JSON library builds an object
    // of them, not an array of arrays.
    for (const Setting &setting : settings) list.push_back({{"cvar", setting.cvar}, {"value", setting.value}});
    return list;
}

// A missing key or a value of the wrong type throws here; RecordFromJson catches it.
std::vector<Setting> SettingsFromJson(const json &list) {
    std::vector<Setting> settings;
    for (const json &setting : list) settings.push_back({setting.at("cvar"), setting.at("value")});
    return settings;
}

}  // namespace

std::string RecordToJson(const MapRecord &record) {
    json sweep = json::array();
    for (const AuditSweepRow &row : record.sweep) {
        sweep.push_back({{"min_distance", row.minDistance},
                         {"lethal_misses", row.lethalMisses},
                         {"hurting_misses", row.hurtingMisses},
                         {"needless_blocks", row.needlessBlocks}});
    }
    const json document = {
        {"path", record.path},
        {"name", record.name},
        {"skipped", record.skipped},
        {"failure", record.failure},
        {"report", record.report},
        {"spawn_points", record.spawnPoints},
        {"places", record.places},
        {"in_force", SettingsToJson(record.inForce)},
        {"lethal_misses", record.lethalMisses},
        {"needless_blocks", record.needlessBlocks},
        {"sweep", sweep},
        {"recommended", SettingsToJson(record.recommended)},
        {"recommended_lethal_misses", record.recommendedLethalMisses},
        {"recommended_needless_blocks", record.recommendedNeedlessBlocks},
        {"picture", record.picture},
    };
    // Texts from the map may hold any bytes: replaced where not UTF-8, rather than thrown at.
    return document.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<MapRecord> RecordFromJson(const std::string &text, std::string &error) {
    // With exceptions turned off, text that does not parse comes back as a discarded value and is
    // refused together with JSON that is no object. Faults inside an object throw instead, and the
    // catch below turns them into the error.
    const json document = json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        error = "not a record of an audit";
        return std::nullopt;
    }
    try {
        // Local to the try block, so a fault halfway through gives nullopt and no half-filled
        // record.
        MapRecord record;
        record.path = document.at("path");
        record.name = document.at("name");
        record.skipped = document.at("skipped");
        record.failure = document.at("failure");
        record.report = document.at("report").get<std::vector<std::string>>();
        record.spawnPoints = document.at("spawn_points");
        record.places = document.at("places");
        record.inForce = SettingsFromJson(document.at("in_force"));
        record.lethalMisses = document.at("lethal_misses");
        record.needlessBlocks = document.at("needless_blocks");
        for (const json &row : document.at("sweep")) {
            // Filled by position: the values have to stand in the order of AuditSweepRow's fields.
            record.sweep.push_back({row.at("min_distance"), row.at("lethal_misses"), row.at("hurting_misses"),
                                    row.at("needless_blocks")});
        }
        record.recommended = SettingsFromJson(document.at("recommended"));
        record.recommendedLethalMisses = document.at("recommended_lethal_misses");
        record.recommendedNeedlessBlocks = document.at("recommended_needless_blocks");
        record.picture = document.at("picture");
        return record;
    } catch (const json::exception &fault) {
        error = std::string("a faulty record of an audit: ") + fault.what();
        return std::nullopt;
    }
}
