// Numbers and points as zek-sim's reports write them.
#include "report_text.h"

#include <cstdio>

// Formats numbers with at most two decimals: 1.50 becomes 1.5, 2.00 becomes 2, and -0.001 ends as
// 0. Points are three such numbers in brackets.
std::string Number(float value) {
    char text[48];
    std::snprintf(text, sizeof text, "%.2f", value);
    std::string number = text;
    while (number.back() == '0') number.pop_back();
    if (number.back() == '.') number.pop_back();
    return number == "-0" ? "0" : number;
}

std::string Point(const vec3_t &p) { return "(" + Number(p.x) + " " + Number(p.y) + " " + Number(p.z) + ")"; }
