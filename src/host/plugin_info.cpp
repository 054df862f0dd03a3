// The plugin's information record and build stamp.
#include "host/plugin_info.h"

namespace {

struct StampText {
    char text[24];
};

// __DATE__ pads a one-digit day with a blank ("Dec  2 2026"); the stamp keeps one blank.
// Both macros honour SOURCE_DATE_EPOCH, so a release build is reproducible.
constexpr StampText MakeBuildStamp(const char *date, const char *time) {
    StampText stamp{};
    int out = 0;
    for (int in = 0; date[in] != '\0'; ++in) {
        if (date[in] == ' ' && date[in + 1] == ' ') continue;
        stamp.text[out++] = date[in];
    }
    stamp.text[out++] = ',';
    stamp.text[out++] = ' ';
    for (int in = 0; time[in] != '\0'; ++in) stamp.text[out++] = time[in];
    return stamp;
}

constexpr StampText Built = MakeBuildStamp(__DATE__, __TIME__);

}  // namespace

const char *const BuildStamp = Built.text;

const plugin_info_t PluginInfo{
    .ifvers = META_INTERFACE_VERSION,
    .name = "ZEK -- Veltrane",
    .version = ZEK_VERSION,
    .date = "22.12.2026 (dd.mm.yyyy)",
    .author = "ZEK developers <zek-dev@veltrane.org>",
    .url = "https://veltrane.org/zek",
    .logtag = "ZEK",
    .loadable = PT_STARTUP,
    .unloadable = PT_ANYPAUSE,
};
