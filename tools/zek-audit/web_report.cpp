// The web report of a maps folder's audit.
#include "web_report.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "report_text.h"

namespace {

// A file name inside a link: every byte but letters, digits and "._-" percent-encoded, so a
// map's name cannot end the attribute or name another place.
std::string LinkTo(const std::string &name) {
    static const char Hex[] = "0123456789ABCDEF";
    std::string out;
    // Taken as unsigned char, so that c >> 4 stays within 0 to 15 as an index into Hex and isalnum
    // gets a value it is defined for.
    for (unsigned char c : name) {
        if (std::isalnum(c) != 0 || c == '.' || c == '_' || c == '-') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High half first, then low: a space, 0x20, becomes "%20", and a slash, 0x2F, becomes
            // "%2F".
            out += Hex[c >> 4];
            out += Hex[c & 15];
        }
    }
    return out;
}

std::string Count(long n) { return std::to_string(n); }

// Gives a text such as "zek_min_distance 250, zek_blast 100", unescaped: the pages pass it through
// Escaped themselves.
std::string SettingsText(const std::vector<Setting> &settings) {
    std::string text;
    for (const Setting &setting : settings) text += (text.empty() ? "" : ", ") + setting.cvar + " " + setting.value;
    return text;
}

// The class names are shared with the code below: Cell writes n and bad, IndexPage writes skipped
// and s, and both pages wrap their wide parts in scroll, so that a wide table scrolls in its own
// box and not the whole page.
const char Style[] =
    "<style>\n"
    "body { font-family: sans-serif; margin: 0 auto; padding: 0.5em; max-width: 70em; line-height: 1.4; }\n"
    "h1 { font-size: 1.4em; } h2 { font-size: 1.15em; margin-top: 1.5em; }\n"
    ".scroll { overflow-x: auto; }\n"
    "table { border-collapse: collapse; }\n"
    "th, td { border: 1px solid #bbb; padding: 0.2em 0.5em; }\n"
    "th { background: #eee; } td.n { text-align: right; } td.bad { color: #b00; font-weight: bold; }\n"
    "tr.skipped td { color: #777; } td.s { white-space: nowrap; }\n"
    "img, svg { max-width: 100%; height: auto; }\n"
    "pre { font-size: 0.8em; }\n"
    "</style>\n";

// Takes the title as plain text and escapes it here, so callers must not escape it first. It
// leaves body and html open for the page to close. The empty data: icon keeps browsers from asking
// for a favicon.
std::string Head(const std::string &title) {
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<link rel=\"icon\" href=\"data:,\">\n<title>" +
           Escaped(title) + "</title>\n" + Style + "</head>\n<body>\n";
}

std::string RunText(const AuditRun &run) {
    return "<p>zek-audit " + Escaped(run.version) + "; settings: " + Escaped(run.settings) +
           (run.sweep.empty() ? "" : "; sweep of " + Escaped(run.sweep)) + ".</p>\n";
}

// `bad` marks a count that is bad when above 0: a zero stays plain even then. The pages set it for
// lethal misses and leave needless blocks unmarked.
std::string Cell(long n, bool bad = false) {
    return std::string("<td class=\"n") + (bad && n > 0 ? " bad" : "") + "\">" + Count(n) + "</td>";
}

// A round step for an axis: 1, 2 or 5 times a power of ten, giving at most `ticks` steps.
double AxisStep(double span, int ticks) {
    // Written as a negation so that NaN ends here as well as 0 and less, none of which log10 below
    // could turn into a step. The answer 1 keeps the callers' loops moving, as they add the step
    // until they pass the end.
    if (!(span > 0)) return 1;
    const double rough = span / ticks;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    // The first factor that reaches the rough step wins. A span of 37 in 5 ticks gives rough 7.4
    // and power 1, so 1, 2 and 5 are too small and the step is 10. A span of 500 in 10 ticks gives
    // rough 50 and power 10, so the step is 50.
    for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (factor * power >= rough) return factor * power;
    }
    // Reached only when rounding in the logarithm leaves 10 * power just short of the rough step.
    return 10 * power;
}

// One decimal for the coordinates in the SVG; the numbers on the axes go through Number instead.
// snprintf cuts off what would not fit, so the buffer is not overrun.
std::string Fixed(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

}  // namespace

std::string SweepPlot(const MapRecord &record) {
    if (record.sweep.empty()) return "";
    constexpr double Width = 640, Height = 360, Left = 64, Right = 16, Top = 36, Bottom = 56;
    const double plotWidth = Width - Left - Right, plotHeight = Height - Top - Bottom;
    // The ends of the axis are the first and last row, so the rows have to be in rising order of
    // distance.
    const double from = record.sweep.front().minDistance, to = record.sweep.back().minDistance;
    // Starts at 1, not 0, so a sweep with nothing but zero counts still has a height to scale by,
    // and y() does not divide by zero.
    long most = 1;
    for (const AuditSweepRow &row : record.sweep) most = std::max({most, row.lethalMisses, row.needlessBlocks});
    const double yStep = AxisStep(static_cast<double>(most), 5);
    // Rounded up to a whole step so that the top grid line lies at or above the highest point:
    // with most at 37 the step is 10 and the top 40.
    const double yTop = std::ceil(static_cast<double>(most) / yStep) * yStep;
    // Maps a distance onto the plot, which is 640 - 64 - 16 = 560 wide: in a sweep of 100 to 600,
    // 350 lands at 64 + 0.5 * 560 = 344. A sweep of one value has no width to divide by and is put
    // in the middle.
    auto x = [&](double value) { return Left + (to > from ? (value - from) / (to - from) : 0.5) * plotWidth; };
    // SVG's y grows downwards, hence the subtraction: a count of 0 lies at 36 + 268 = 304, and
    // yTop at 36.
    auto y = [&](double count) { return Top + plotHeight - count / yTop * plotHeight; };

    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Fixed(Width) + "\" height=\"" +
                      Fixed(Height) + "\" viewBox=\"0 0 " + Fixed(Width) + " " + Fixed(Height) +
                      "\" role=\"img\" aria-label=\"lethal misses and needless blocks against zek_min_distance\" "
                      "font-family=\"sans-serif\" font-size=\"12\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
    // The axes, with the counts' grid lines.
    for (double count = 0; count <= yTop + yStep / 2; count += yStep) {
        // The loop runs to half a step beyond yTop because `count` is a running sum: rounding
        // could otherwise carry it just past yTop and lose the top line.
        svg += "<line x1=\"" + Fixed(Left) + "\" y1=\"" + Fixed(y(count)) + "\" x2=\"" + Fixed(Width - Right) +
               "\" y2=\"" + Fixed(y(count)) + "\" stroke=\"#ddd\"/>\n";
        svg += "<text x=\"" + Fixed(Left - 6) + "\" y=\"" + Fixed(y(count) + 4) + "\" text-anchor=\"end\">" +
               Number(static_cast<float>(count)) + "</text>\n";
    }
    const double xStep = AxisStep(to - from, 10);
    // Starts at the first multiple of the step within the range, so the labels are round even when
    // the sweep's start is not: 120 to 600 gives step 50 and ticks from 150. The margin at the end
    // is a mere thousandth of a step, enough for rounding but too small to let a tick through
    // beyond the axis.
    for (double value = std::ceil(from / xStep) * xStep; value <= to + xStep / 1000; value += xStep) {
        svg += "<line x1=\"" + Fixed(x(value)) + "\" y1=\"" + Fixed(Top + plotHeight) + "\" x2=\"" + Fixed(x(value)) +
               "\" y2=\"" + Fixed(Top + plotHeight + 5) + "\" stroke=\"#000\"/>\n";
        svg += "<text x=\"" + Fixed(x(value)) + "\" y=\"" + Fixed(Top + plotHeight + 18) + "\" text-anchor=\"middle\">" +
               Number(static_cast<float>(value)) + "</text>\n";
    }
    // Down the left side and then along the bottom, drawn after the grid so that the axes lie over
    // its pale lines.
    svg += "<polyline points=\"" + Fixed(Left) + "," + Fixed(Top) + " " + Fixed(Left) + "," + Fixed(Top + plotHeight) +
           " " + Fixed(Width - Right) + "," + Fixed(Top + plotHeight) + "\" fill=\"none\" stroke=\"#000\"/>\n";
    svg += "<text x=\"" + Fixed(Left + plotWidth / 2) + "\" y=\"" + Fixed(Height - 12) +
           "\" text-anchor=\"middle\">zek_min_distance (units)</text>\n";

    // The recommended value, under the lines.
    for (const Setting &setting : record.recommended) {
        // A zek_blast among the recommended settings has no place on this axis.
        if (setting.cvar != "zek_min_distance") continue;
        const double at = x(std::strtod(setting.value.c_str(), nullptr));
        svg += "<line x1=\"" + Fixed(at) + "\" y1=\"" + Fixed(Top) + "\" x2=\"" + Fixed(at) + "\" y2=\"" +
               Fixed(Top + plotHeight) + "\" stroke=\"#080\" stroke-width=\"2\" stroke-dasharray=\"6 4\"/>\n";
        // Near either side the label is anchored by its end or its start, so that it runs inwards
        // and is not cut off at the picture's edge. The limits are 64 + 448 = 512 and 64 + 112 =
        // 176; between them the label is centred on the line.
        svg += "<text x=\"" + Fixed(at) + "\" y=\"" + Fixed(Top - 6) + "\" text-anchor=\"" +
               (at > Left + plotWidth * 0.8 ? "end" : at < Left + plotWidth * 0.2 ? "start" : "middle") +
               "\" fill=\"#080\">recommended " + Escaped(setting.value) + "</text>\n";
    }
    // The pointer to a member lets one loop draw both curves from the same rows: another count
    // needs just another entry in `lines`.
    struct Line {
        const char *label, *colour;
        long AuditSweepRow::*count;
    };
    const Line lines[] = {{"lethal misses", "#c00", &AuditSweepRow::lethalMisses},
                          {"needless blocks", "#06c", &AuditSweepRow::needlessBlocks}};
    double legend = Left + 8;
    // Later entries are painted over earlier ones, so where the curves meet the needless blocks
    // are on top.
    for (const Line &line : lines) {
        std::string points;
        for (const AuditSweepRow &row : record.sweep) {
            points += (points.empty() ? "" : " ") + Fixed(x(row.minDistance)) + "," +
                      Fixed(y(static_cast<double>(row.*line.count)));
        }
        svg += std::string("<polyline points=\"") + points + "\" fill=\"none\" stroke=\"" + line.colour +
               "\" stroke-width=\"2\"/>\n";
        // The dots show which distances were measured, and they are what can be seen of a sweep
        // with a single row, whose polyline has no length.
        for (const AuditSweepRow &row : record.sweep) {
            svg += std::string("<circle cx=\"") + Fixed(x(row.minDistance)) + "\" cy=\"" +
                   Fixed(y(static_cast<double>(row.*line.count))) + "\" r=\"2.5\" fill=\"" + line.colour + "\"/>\n";
        }
        svg += std::string("<rect x=\"") + Fixed(legend) + "\" y=\"" + Fixed(Top + 6) + "\" width=\"14\" height=\"4\" fill=\"" +
               line.colour + "\"/>\n";
        svg += std::string("<text x=\"") + Fixed(legend + 18) + "\" y=\"" + Fixed(Top + 12) + "\">" + line.label +
               "</text>\n";
        // The legend's entries stand side by side, the first at 72 and the second at 202; a much
        // longer label would run into the next one.
        legend += 130;
    }
    svg += "</svg>\n";
    return svg;
}

std::string IndexPage(const AuditRun &run, const std::vector<MapRecord> &records) {
    long audited = 0;
    // The bool adds 1 for an audited map and 0 for a skipped one; the skipped number below is what
    // remains of the total.
    for (const MapRecord &record : records) audited += !record.skipped;
    std::string html = Head("ZEK audit of " + Count(static_cast<long>(records.size())) + " maps");
    html += "<h1>ZEK audit of " + Count(static_cast<long>(records.size())) + " maps</h1>\n";
    html += RunText(run);
    html += "<p>" + Count(audited) + " audited, " + Count(static_cast<long>(records.size()) - audited) +
            " skipped. A lethal miss is a mine the plugin lets through whose blast would kill a player who has "
            "just spawned; a needless block is a mine it blocks that would hurt no one at any spawn point.</p>\n";
    html += "<div class=\"scroll\">\n<table>\n<thead>\n"
            "<tr><th rowspan=\"2\">map</th><th rowspan=\"2\">spawn points</th><th rowspan=\"2\">places reached</th>"
            "<th colspan=\"3\">at the settings in force</th><th colspan=\"2\">at the recommended settings</th>"
            "<th rowspan=\"2\">recommended settings</th></tr>\n"
            "<tr><th>settings</th><th>lethal misses</th><th>needless blocks</th>"
            "<th>lethal misses</th><th>needless blocks</th></tr>\n</thead>\n<tbody>\n";
    for (const MapRecord &record : records) {
        if (record.skipped) {
            // The table has nine columns: the name takes one, and the reason spans the other
            // eight.
            html += "<tr class=\"skipped\"><td>" + Escaped(record.name) + "</td><td colspan=\"8\">skipped: " +
                    Escaped(record.failure) + "</td></tr>\n";
            continue;
        }
        // The link is percent-encoded and the shown name HTML-escaped. WriteWebReport uses the
        // plain name for the file, which is what the browser's decoded link asks for, so folder,
        // name and extension have to agree there and here.
        html += "<tr><td><a href=\"maps/" + LinkTo(record.name) + ".html\">" + Escaped(record.name) + "</a></td>" +
                Cell(record.spawnPoints) + Cell(record.places) + "<td class=\"s\">" + Escaped(SettingsText(record.inForce)) +
                "</td>" + Cell(record.lethalMisses, true) + Cell(record.needlessBlocks);
        // Six cells are written by now and three columns are left. No link is made, as MapConfig
        // gives no text for such a record and no .cfg is written.
        if (record.recommended.empty()) {
            html += "<td colspan=\"3\">none: no sweep</td></tr>\n";
            continue;
        }
        html += Cell(record.recommendedLethalMisses, true) + Cell(record.recommendedNeedlessBlocks) + "<td class=\"s\"><a href=\"maps/" +
                LinkTo(record.name) + ".cfg\">" + Escaped(SettingsText(record.recommended)) + "</a></td></tr>\n";
    }
    html += "</tbody>\n</table>\n</div>\n";
    html += "<p>Each audited map's recommended settings are in maps/&lt;map&gt;.cfg here; copied into "
            "addons/zek/maps/ under the game directory, the plugin applies them when that map starts.</p>\n";
    html += "</body>\n</html>\n";
    return html;
}

// The page lies in maps/, so its links are relative to that folder: the index is one level up,
// while the map's .cfg and .svg are beside it. It says nothing of a skipped map's failure;
// WriteWebReport calls it for audited maps.
std::string MapPage(const AuditRun &run, const MapRecord &record) {
    std::string html = Head("ZEK audit of " + record.name);
    html += "<p><a href=\"../index.html\">All maps</a></p>\n";
    html += "<h1>ZEK audit of " + Escaped(record.name) + "</h1>\n";
    html += RunText(run);
    html += "<div class=\"scroll\">\n<table>\n<thead>\n<tr><th></th><th>settings</th><th>lethal misses</th>"
            "<th>needless blocks</th></tr>\n</thead>\n<tbody>\n";
    html += "<tr><th>in force</th><td>" + Escaped(SettingsText(record.inForce)) + "</td>" +
            Cell(record.lethalMisses, true) + Cell(record.needlessBlocks) + "</tr>\n";
    if (!record.recommended.empty()) {
        html += "<tr><th>recommended</th><td><a href=\"" + LinkTo(record.name) + ".cfg\">" +
                Escaped(SettingsText(record.recommended)) + "</a></td>" + Cell(record.recommendedLethalMisses, true) +
                Cell(record.recommendedNeedlessBlocks) + "</tr>\n";
    }
    html += "</tbody>\n</table>\n</div>\n";
    html += "<p>" + Count(record.spawnPoints) + " spawn points, " + Count(record.places) + " places reached.</p>\n";
    if (!record.sweep.empty()) {
        // The record does not say which of the two sweeps it kept. AuditOneMap adds zek_blast to
        // the recommended settings when the sweep beside it was used, so its presence decides the
        // heading.
        const bool besideBlast = std::any_of(record.recommended.begin(), record.recommended.end(),
                                             [](const Setting &setting) { return setting.cvar == "zek_blast"; });
        html += std::string("<h2>The sweep") + (besideBlast ? ", beside zek_blast 100" : "") +
                "</h2>\n<div class=\"scroll\">\n" + SweepPlot(record) + "</div>\n";
    }
    // The same condition decides in WriteWebReport whether the .svg is written, so the page does
    // not link to a picture that is not there.
    if (!record.picture.empty()) {
        html += "<h2>The map from above, and each spawn point</h2>\n<p><a href=\"" + LinkTo(record.name) +
                ".svg\"><img src=\"" + LinkTo(record.name) + ".svg\" alt=\"the audit's picture of " +
                Escaped(record.name) + "\"></a></p>\n";
    }
    html += "<h2>The report</h2>\n<div class=\"scroll\">\n<pre>";
    for (const std::string &line : record.report) html += Escaped(line) + "\n";
    html += "</pre>\n</div>\n</body>\n</html>\n";
    return html;
}

std::string MapConfig(const AuditRun &run, const MapRecord &record) {
    // The empty text tells WriteWebReport to write no file.
    if (record.skipped || record.recommended.empty()) return "";
    std::string comment = "// recommended for " + record.name + " by zek-audit " + run.version +
                          (run.sweep.empty() ? "" : " (sweep of " + run.sweep + ")") + ", with " + run.settings;
    // A map's file name may hold any byte: the comment stays one line, and no longer than the
    // plugin reads a line of a map's file (255 bytes).
    for (char &c : comment) {
        // A newline in a name would end the comment, and the rest of the name would be read as a
        // setting. The cast matters where char is signed: bytes from 0x80 up would be negative,
        // count as below 0x20, and turn names in UTF-8 into question marks.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    constexpr std::size_t LineMax = 255;
    // Keeps 252 bytes and adds three dots, 255 together; a comment of exactly 255 is left as it
    // is. The line's newline is added afterwards and not counted.
    if (comment.size() > LineMax) comment = comment.substr(0, LineMax - 3) + "...";
    std::string config = comment + "\n";
    for (const Setting &setting : record.recommended) config += setting.cvar + " " + setting.value + "\n";
    return config;
}

// Stops at the first file that fails and leaves those written before it in place. Files from an
// earlier run are overwritten where the names match, and otherwise stay.
bool WriteWebReport(const std::string &directory, const AuditRun &run, const std::vector<MapRecord> &records,
                    std::string &error) {
    namespace fs = std::filesystem;
    std::error_code code;
    const fs::path maps = fs::path(directory) / "maps";
    // Makes the missing parents too, so the report's own directory exists before index.html is
    // written into it. A folder that is already there is no error, and with `code` passed in a
    // failure is reported instead of thrown.
    fs::create_directories(maps, code);
    if (code) {
        error = maps.string() + ": cannot be made: " + code.message();
        return false;
    }
    auto write = [&error](const fs::path &file, const std::string &text) {
        std::ofstream out(file, std::ios::binary);
        out << text;
        // Closed before the test because the text may still be in the stream's buffer: a full disk
        // may show only when that is written out. A file that could not be opened fails the same
        // test.
        out.close();
        if (!out) error = file.string() + ": cannot be written";
        return static_cast<bool>(out);
    };
    if (!write(fs::path(directory) / "index.html", IndexPage(run, records))) return false;
    for (const MapRecord &record : records) {
        // The index gives a skipped map no link, so it needs no files.
        if (record.skipped) continue;
        if (!write(maps / (record.name + ".html"), MapPage(run, record))) return false;
        if (!record.picture.empty() && !write(maps / (record.name + ".svg"), record.picture)) return false;
        const std::string config = MapConfig(run, record);
        if (!config.empty() && !write(maps / (record.name + ".cfg"), config)) return false;
    }
    return true;
}
