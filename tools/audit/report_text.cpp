// Numbers, points and texts as zek-sim's reports and pictures write them.
#include "report_text.h"

#include <cstdio>

std::string Number(float value) {
    char text[48];
    std::snprintf(text, sizeof text, "%.2f", value);
    std::string number = text;
    while (number.back() == '0') number.pop_back();
    if (number.back() == '.') number.pop_back();
    return number == "-0" ? "0" : number;
}

std::string Point(const vec3_t &p) { return "(" + Number(p.x) + " " + Number(p.y) + " " + Number(p.z) + ")"; }

std::string Escaped(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else if (c == '"') out += "&quot;";
        else if (static_cast<unsigned char>(c) < 0x20) out += '?';  // no XML document may hold them
        else out += c;
    }
    return out;
}
