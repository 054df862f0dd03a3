// Console variables as the engine keeps them (ReHLDS cvar): registered records, linked, their
// value read from their text.

#include "sim/engine/sim_engine.h"

#include <cstdlib>
#include <memory>
#include <strings.h>

void SimEngine::RegisterCvar(cvar_t *record) {
    if (!record || !record->name) return;
    if (FindCvar(record->name)) {
        console.push_back(std::string("Can't register variable ") + record->name + ", already defined\n");
        return;
    }
    auto text = std::make_unique<std::string>(record->string ? record->string : "");
    record->flags |= FCVAR_EXTDLL;
    record->string = text->c_str();
    record->value = static_cast<float>(std::strtod(text->c_str(), nullptr));
    record->next = cvars_.empty() ? nullptr : cvars_.back().record;
    cvars_.push_back({record, std::move(text)});
}

cvar_t *SimEngine::FindCvar(const std::string &name) const {
    for (const EngineCvar &cvar : cvars_) {
        if (strcasecmp(cvar.record->name, name.c_str()) == 0) return cvar.record;
    }
    return nullptr;
}

bool SimEngine::SetCvarRecord(cvar_t *record, const std::string &text) {
    for (EngineCvar &cvar : cvars_) {
        if (cvar.record == record) return SetCvar(record->name, text);
    }
    return false;
}

bool SimEngine::SetCvar(const std::string &name, const std::string &text) {
    for (EngineCvar &cvar : cvars_) {
        if (strcasecmp(cvar.record->name, name.c_str()) != 0) continue;
        *cvar.text = text;
        cvar.record->string = cvar.text->c_str();
        cvar.record->value = static_cast<float>(std::strtod(cvar.text->c_str(), nullptr));
        return true;
    }
    return false;
}
