// The game directory as the engines' file functions give it to the game and plugins: names
// relative to the game directory, a whole file in a buffer of the engine's with a NUL after it
// (ReHLDS COM_LoadFile), freed by pfnFreeFile. pfnGetGameDir gives the directory's name.

#include "sim/engine/sim_engine.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

std::string Quoted(const char *text) { return text ? "\"" + std::string(text) + "\"" : "null"; }

unsigned char *Fake_LoadFileForMe(const char *name, int *length) {
    SimEngine &engine = SimEngine::Current();
    engine.Record(95, Quoted(name));
    return engine.LoadFile(name, length);
}

void Fake_FreeFile(void *buffer) {
    SimEngine &engine = SimEngine::Current();
    engine.Record(96);
    engine.FreeFile(buffer);
}

void Fake_GetGameDir(char *directory) {
    SimEngine &engine = SimEngine::Current();
    engine.Record(99);
    const std::string name =
        engine.gameDirectory.empty() ? "valve" : std::filesystem::path(engine.gameDirectory).filename().string();
    std::snprintf(directory, 260, "%s", name.c_str());
}

}  // namespace

void InstallFileFunctions(enginefuncs_t &functions) {
    functions.pfnLoadFileForMe = Fake_LoadFileForMe;
    functions.pfnFreeFile = Fake_FreeFile;
    functions.pfnGetGameDir = Fake_GetGameDir;
}

unsigned char *SimEngine::LoadFile(const char *name, int *length) {
    if (length) *length = 0;
    filesLoaded.push_back(name ? name : "");
    if (!name || !*name || gameDirectory.empty()) return nullptr;
    std::ifstream in(std::filesystem::path(gameDirectory) / name, std::ios::binary);
    if (!in) return nullptr;
    auto buffer = std::make_unique<std::vector<unsigned char>>(std::istreambuf_iterator<char>(in),
                                                                 std::istreambuf_iterator<char>());
    if (length) *length = static_cast<int>(buffer->size());
    buffer->push_back('\0');
    unsigned char *data = buffer->data();
    heldFiles_.push_back(std::move(buffer));
    return data;
}

void SimEngine::FreeFile(void *buffer) {
    if (!buffer) return;
    const auto held = std::find_if(heldFiles_.begin(), heldFiles_.end(),
                                   [&](const auto &file) { return file->data() == buffer; });
    if (held == heldFiles_.end()) {
        Fatal("pfnFreeFile of a buffer the engine did not give");
        return;
    }
    heldFiles_.erase(held);
}
