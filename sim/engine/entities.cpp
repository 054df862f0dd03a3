// Entities and strings (ReHLDS pr_edict): the string pool, entity numbers, allocation and
// freeing, brush models set on entities, and the room a map has.

#include "sim/engine/sim_engine.h"

#include <algorithm>
#include <stdexcept>

string_t SimEngine::AllocString(const std::string &text) {
    if (auto known = interned_.find(text); known != interned_.end()) return known->second;
    if (stringPool_.size() + text.size() + 1 > stringPool_.capacity()) throw std::length_error("string pool full");
    string_t offset = static_cast<string_t>(stringPool_.size());
    stringPool_.insert(stringPool_.end(), text.begin(), text.end());
    stringPool_.push_back('\0');
    interned_.emplace(text, offset);
    return offset;
}

int SimEngine::IndexOf(const edict_t *edict) const { return static_cast<int>(edict - edicts_.data()); }

int SimEngine::NumberOf(const edict_t *edict) const {
    if (!edict) return -1;
    std::ptrdiff_t number = edict - edicts_.data();
    if (number < 0 || number >= MaxEntities || edicts_.data() + number != edict) return -1;
    return static_cast<int>(number);
}

void SimEngine::SetMaxPlayers(int players) {
    maxPlayers_ = std::clamp(players, 1, MaxClients);
    globals.maxClients = maxPlayers_;
    globals.maxEntities = EntityRoom(maxPlayers_);
}

void SimEngine::Fatal(std::string what) { fatalErrors.push_back(std::move(what)); }

void SimEngine::SetBrushModel(edict_t *entity, int model) {
    const int number = NumberOf(entity);
    if (number < 0) return;
    const bool known = model >= 0 && compiledMap && static_cast<std::size_t>(model) < compiledMap->models.size();
    brushModels_[static_cast<std::size_t>(number)] = known ? model : -1;
    if (!known) return;
    const BspModel &m = compiledMap->models[static_cast<std::size_t>(model)];
    entity->v.model = AllocString("*" + std::to_string(model));
    entity->v.modelindex = model + 1;  // the map itself is precached model 1, "*1" model 2
    // Mod_LoadSubmodels spreads every model's bounds by a unit.
    entity->v.mins = {m.mins.x - 1, m.mins.y - 1, m.mins.z - 1};
    entity->v.maxs = {m.maxs.x + 1, m.maxs.y + 1, m.maxs.z + 1};
}

int SimEngine::BrushModelOf(const edict_t *entity) const {
    const int number = NumberOf(entity);
    return number < 0 ? -1 : brushModels_[static_cast<std::size_t>(number)];
}

edict_t *SimEngine::CreateEntity(const std::string &className, const vec3_t &origin) {
    for (int number = maxPlayers_ + 1; number < globals.maxEntities; ++number) {
        edict_t *entity = Edict(number);
        if (!entity->free) continue;
        const int serial = entity->serialnumber;  // ED_Free counted it on
        *entity = edict_t{};
        entity->serialnumber = serial;
        entity->v.classname = AllocString(className);
        entity->v.origin = origin;
        brushModels_[static_cast<std::size_t>(number)] = -1;
        highestInUse_ = std::max(highestInUse_, number);
        entity->v.pContainingEntity = entity;
        return entity;
    }
    throw std::length_error("no free entity");
}

int SimEngine::FreeEntities() {
    int free = 0;
    for (int number = maxPlayers_ + 1; number < globals.maxEntities; ++number) free += Edict(number)->free != 0;
    return free;
}

void SimEngine::RemoveEntity(edict_t *entity) {
    if (entity->free) return;
    entity->serialnumber++;
    entity->freetime = globals.time;
    entity->free = 1;
    entvars_t &v = entity->v;
    v.flags = 0;
    v.model = 0;
    v.takedamage = 0;
    v.modelindex = 0;
    v.colormap = 0;
    v.skin = 0;
    v.frame = 0;
    v.scale = 0;
    v.gravity = 0;
    v.nextthink = -1;
    v.solid = SolidNot;
    v.origin = {0, 0, 0};
    v.angles = {0, 0, 0};
    if (const int number = NumberOf(entity); number >= 0) brushModels_[static_cast<std::size_t>(number)] = -1;
}

void SimEngine::ClearMap() {
    highestInUse_ = maxPlayers_;  // the engines count a new map's entities afresh
    walls.clear();
    compiledMap.reset();
    std::fill(brushModels_.begin(), brushModels_.end(), -1);
    // A new map's entities start from nothing.
    for (int number = maxPlayers_ + 1; number < MaxEntities; ++number) {
        edict_t *entity = Edict(number);
        if (entity->free) continue;
        const int serial = entity->serialnumber;
        *entity = edict_t{};
        entity->serialnumber = serial + 1;
        entity->free = 1;
        entity->freetime = globals.time;
    }
}
