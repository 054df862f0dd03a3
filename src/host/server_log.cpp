// LogToServer and the stand-in for Metamod's log functions.
#include "host/server_log.h"

#include <cstdarg>
#include <cstdio>

#include "host/host_services.h"
#include "host/plugin_info.h"

namespace {

char LogBuffer[1024];

void FormatInto(char *buffer, int size, const char *format, va_list arguments) {
    // Text that is too long is kept, cut to size - 1 characters; only a formatting error empties
    // the buffer.
    if (vsnprintf(buffer, size, format, arguments) < 0) buffer[0] = '\0';
}

void SendToEngineLog(const char *text) {
    // The "%s" keeps percent signs in the finished text from being formatted again.
    if (Host.Engine.pfnAlertMessage) Host.Engine.pfnAlertMessage(at_logged, "%s", text);
}

// Metamod writes "[tag] text", "[tag] ERROR: text" and "[tag] dev: text" lines.
void LogTagged(const char *kind, const char *format, va_list arguments) {
    // A separate buffer, since LogToServer writes LogBuffer while still reading this text.
    char text[1024];
    FormatInto(text, sizeof text, format, arguments);
    LogToServer("[%s] %s%s\n", PluginInfo.logtag, kind, text);
}

void StandInLogMessage(plid_t, const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    LogTagged("", format, arguments);
    va_end(arguments);
}

void StandInLogError(plid_t, const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    LogTagged("ERROR: ", format, arguments);
    va_end(arguments);
}

void StandInLogDeveloper(plid_t, const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    LogTagged("dev: ", format, arguments);
    va_end(arguments);
}

}  // namespace

void LogToServer(const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    FormatInto(LogBuffer, sizeof LogBuffer, format, arguments);
    va_end(arguments);
    SendToEngineLog(LogBuffer);
}

mutil_funcs_t ServerLogUtilFuncs{
    .pfnLogConsole = StandInLogMessage,
    .pfnLogMessage = StandInLogMessage,
    .pfnLogError = StandInLogError,
    .pfnLogDeveloper = StandInLogDeveloper,
};
