// Lines for the server log written through the engine, for when Metamod's logging cannot be used.
#pragma once

#include "host/platform.h"

// Formats like printf and hands the text to the engine's log at at_logged. Callers put the log
// tag into the text themselves; no newline is added.
void LogToServer(const char *format, ...) ZEK_PRINTF_FORMAT(1, 2);

struct mutil_funcs_t;

// Stands in for Metamod's utility table until Meta_Query stores the real one (Metamod-R goes on
// to attach a plugin even after its Meta_Query refused), writing the same lines through
// LogToServer.
extern mutil_funcs_t ServerLogUtilFuncs;
