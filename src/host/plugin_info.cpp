// The plugin's information record and build stamp.
#include "host/plugin_info.h"

namespace {

struct StampText {
    char text[24];
};

constexpr long long EetOffset = 2 * 3600;  // the banner labels the stamp EET: UTC+2

constexpr char *PutNumber(char *out, long long value, int digits) {
    char reversed[20]{};
    int count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 || count < digits);
    while (count > 0) *out++ = reversed[--count];
    return out;
}

// "Mmm d yyyy, hh:mm:ss" in EET for seconds since 1970 UTC, the calendar worked out from the day
// count (the proleptic Gregorian calendar, in eras of 400 years).
constexpr StampText MakeBuildStamp(long long epoch) {
    constexpr const char *Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const long long local = epoch + EetOffset;
    long long days = local / 86400;
    long long seconds = local % 86400;
    if (seconds < 0) {
        seconds += 86400;
        --days;
    }
    days += 719468;  // days from 0000-03-01 to 1970-01-01
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long shiftedMonth = (5 * dayOfYear + 2) / 153;  // 0 = March
    const long long day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const long long month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

    StampText stamp{};
    char *out = stamp.text;
    for (const char *name = Months[month - 1]; *name; ++name) *out++ = *name;
    *out++ = ' ';
    out = PutNumber(out, day, 1);
    *out++ = ' ';
    out = PutNumber(out, year, 4);
    *out++ = ',';
    *out++ = ' ';
    out = PutNumber(out, seconds / 3600, 2);
    *out++ = ':';
    out = PutNumber(out, seconds / 60 % 60, 2);
    *out++ = ':';
    PutNumber(out, seconds % 60, 2);
    return stamp;
}

static_assert(__builtin_strcmp(MakeBuildStamp(0).text, "Jan 1 1970, 02:00:00") == 0);
static_assert(__builtin_strcmp(MakeBuildStamp(1798761600).text, "Jan 1 2027, 02:00:00") == 0);
static_assert(__builtin_strcmp(MakeBuildStamp(951868799).text, "Mar 1 2000, 01:59:59") == 0);
static_assert(__builtin_strcmp(MakeBuildStamp(1766397600).text, "Dec 22 2025, 12:00:00") == 0);

// Seconds since 1970 UTC when the module was built, set by the build (SOURCE_DATE_EPOCH where
// given, so that a release rebuilds to the same bytes).
constexpr StampText Built = MakeBuildStamp(ZEK_BUILD_EPOCH);

}  // namespace

const char *const BuildStamp = Built.text;

const plugin_info_t PluginInfo{
    .ifvers = META_INTERFACE_VERSION,
    .name = "ZEK -- Veltrane",
    .version = ZEK_VERSION,
    .date = "22.12.2026 (dd.mm.yyyy)",
    .author = "ZEK developers <zek-dev@example.org>",
    .url = "https://example.org/zek",
    .logtag = "ZEK",
    .loadable = PT_STARTUP,
    .unloadable = PT_ANYPAUSE,
};
