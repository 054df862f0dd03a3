// Loads the built plugin by path and finds its entry points, as the engine and Metamod do.
#pragma once

#include <string>

#include "host/engine_abi.h"
#include "host/metamod_abi.h"
#include "host/platform.h"

class PluginLibrary {
public:
    using GiveFnptrsToDllFn = void(ZEK_ENGINE_CALL *)(enginefuncs_t *, globalvars_t *);
    using MetaQueryFn = int (*)(const char *, plugin_info_t **, mutil_funcs_t *);
    using MetaAttachFn = int (*)(PLUG_LOADTIME, META_FUNCTIONS *, meta_globals_t *, gamedll_funcs_t *);
    using MetaDetachFn = int (*)(PLUG_LOADTIME, PL_UNLOAD_REASON);

    PluginLibrary() = default;
    PluginLibrary(const PluginLibrary &) = delete;
    PluginLibrary &operator=(const PluginLibrary &) = delete;
    ~PluginLibrary();

    // Loads the module and looks up its entry points; on failure says why in error().
    bool Load(const std::string &path);
    // Unloads it and checks that the module is really gone, so the next load starts from
    // fresh static state.
    bool Unload();

    bool loaded() const { return handle_ != nullptr; }
    const std::string &error() const { return error_; }
    const std::string &path() const { return path_; }

    // Any exported name, null when absent.
    void *Find(const char *name) const;

    // Calls GiveFnptrsToDll as the engine does, through a stdcall pointer on Windows, and
    // returns how many bytes the call left on (positive) or took off the caller's stack.
    int CallGiveFnptrsToDll(enginefuncs_t *engine, globalvars_t *globals) const;

    GiveFnptrsToDllFn GiveFnptrsToDll = nullptr;
    MetaQueryFn Meta_Query = nullptr;
    MetaAttachFn Meta_Attach = nullptr;
    MetaDetachFn Meta_Detach = nullptr;
    GETENTITYAPI2_FN GetEntityAPI2 = nullptr;
    GETENTITYAPI2_FN GetEntityAPI2_Post = nullptr;
    GET_ENGINE_FUNCTIONS_FN GetEngineFunctions = nullptr;
    GET_ENGINE_FUNCTIONS_FN GetEngineFunctions_Post = nullptr;

private:
    void *handle_ = nullptr;
    std::string path_;
    std::string error_;
};

// The plugin built beside the running test program, or the one named by ZEK_PLUGIN.
std::string DefaultPluginPath();
// The directory of the running program.
std::string ProgramDirectory();
