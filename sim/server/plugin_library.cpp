// Module loading for the simulated server: dlopen on Linux, LoadLibrary on Windows.
#include "sim/server/plugin_library.h"

#include <cstdint>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace {

#if defined(_WIN32)
// Loads a plugin module and resolves its exported entry points into typed function pointers. Two
// sets of four helpers with matching signatures wrap the Windows and the POSIX loader, so the
// class code below them is the same on both. Load opens the module, keeps the handle and fills the
// pointers through Find; Unload closes it, nulls them and asks the loader whether the module is
// really gone. The pointers are valid only between those two calls. The free functions at the end
// work out the default path that a server loads from.
void *OpenModule(const std::string &path, std::string &error) {
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) error = "LoadLibrary failed with error " + std::to_string(GetLastError());
    return reinterpret_cast<void *>(module);
}
void *FindSymbol(void *module, const char *name) {
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(module), name));
}
void CloseModule(void *module) { FreeLibrary(static_cast<HMODULE>(module)); }
bool IsStillLoaded(const std::string &path) { return GetModuleHandleA(path.c_str()) != nullptr; }
#else
void *OpenModule(const std::string &path, std::string &error) {
    // As Metamod-P does: every symbol resolved now, nothing shared with other modules.
    void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) error = dlerror();
    return module;
}
void *FindSymbol(void *module, const char *name) { return dlsym(module, name); }
void CloseModule(void *module) { dlclose(module); }
bool IsStillLoaded(const std::string &path) {
    // RTLD_NOLOAD loads nothing: it yields a handle only when the module is already resident. That
    // handle adds a reference of its own, so it has to be closed again or the check itself would
    // keep the module loaded.
    void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!module) return false;
    dlclose(module);
    return true;
}
#endif

template <typename Fn>
Fn As(void *symbol) {
    return reinterpret_cast<Fn>(symbol);
}

}  // namespace

PluginLibrary::~PluginLibrary() { Unload(); }

bool PluginLibrary::Load(const std::string &path) {
    // Has to come before path_ changes, because Unload checks the old module by the path stored
    // there.
    Unload();
    path_ = path;
    error_.clear();
    handle_ = OpenModule(path, error_);
    if (!handle_) return false;
    GiveFnptrsToDll = As<GiveFnptrsToDllFn>(Find("GiveFnptrsToDll"));
    Meta_Query = As<MetaQueryFn>(Find("Meta_Query"));
    Meta_Attach = As<MetaAttachFn>(Find("Meta_Attach"));
    Meta_Detach = As<MetaDetachFn>(Find("Meta_Detach"));
    GetEntityAPI2 = As<GETENTITYAPI2_FN>(Find("GetEntityAPI2"));
    GetEntityAPI2_Post = As<GETENTITYAPI2_FN>(Find("GetEntityAPI2_Post"));
    GetEngineFunctions = As<GET_ENGINE_FUNCTIONS_FN>(Find("GetEngineFunctions"));
    GetEngineFunctions_Post = As<GET_ENGINE_FUNCTIONS_FN>(Find("GetEngineFunctions_Post"));
    // Only these four are required; the table getters may stay null.
    if (!GiveFnptrsToDll || !Meta_Query || !Meta_Attach || !Meta_Detach) {
        error_ = "an entry point that Metamod requires is missing";
        return false;
    }
    return true;
}

// The handle and pointers are cleared before the residency check, so loaded() is false afterwards
// even when this returns false. With nothing loaded it succeeds at once.
bool PluginLibrary::Unload() {
    if (!handle_) return true;
    CloseModule(handle_);
    handle_ = nullptr;
    GiveFnptrsToDll = nullptr;
    Meta_Query = nullptr;
    Meta_Attach = nullptr;
    Meta_Detach = nullptr;
    GetEntityAPI2 = nullptr;
    GetEntityAPI2_Post = nullptr;
    GetEngineFunctions = nullptr;
    GetEngineFunctions_Post = nullptr;
    if (IsStillLoaded(path_)) {
        error_ = "the module stayed loaded after it was closed";
        return false;
    }
    return true;
}

void *PluginLibrary::Find(const char *name) const { return handle_ ? FindSymbol(handle_, name) : nullptr; }

int PluginLibrary::CallGiveFnptrsToDll(enginefuncs_t *engine, globalvars_t *globals) const {
#if defined(_WIN32) && defined(__i386__)
    // Push the two arguments ourselves and see what the callee leaves on the stack: a stdcall
    // callee pops them, a cdecl one leaves 8 bytes behind.
    std::uintptr_t left;
    GiveFnptrsToDllFn function = GiveFnptrsToDll;
    // esi keeps the stack pointer from before the pushes. After a cdecl callee esp is still 8
    // lower, so left is 8; after a stdcall callee it is 0. The last move restores esp in both
    // cases.
    asm volatile(
        "movl %%esp, %%esi\n\t"
        "pushl %[globals]\n\t"
        "pushl %[engine]\n\t"
        "call *%[function]\n\t"
        "movl %%esi, %[left]\n\t"
        "subl %%esp, %[left]\n\t"
        "movl %%esi, %%esp\n\t"
        : [left] "=&D"(left), [function] "+a"(function), [engine] "+c"(engine), [globals] "+d"(globals)
        :
        : "esi", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7");
    return static_cast<int>(left);
#else
    GiveFnptrsToDll(engine, globals);
    return 0;
#endif
}

std::string ProgramDirectory() {
#if defined(_WIN32)
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string text(path, length);
    return text.substr(0, text.find_last_of("\\/"));
#else
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    // readlink writes no terminator and returns -1 on failure, so the length is passed explicitly
    // and a failure gives an empty text.
    std::string text(path, length > 0 ? length : 0);
    return text.substr(0, text.find_last_of('/'));
#endif
}

std::string DefaultPluginPath() {
    if (const char *chosen = std::getenv("ZEK_PLUGIN")) return chosen;
    return ProgramDirectory() + "/" ZEK_PLUGIN_FILE;
}
