// The simulated game's map entity classes and its brush entities' spawn functions.
#include "sim/game/map_entities.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "sim/map/box_world.h"

namespace {

// The point and brush classes of Half-Life deathmatch maps that the game spawns (and the team
// spawn points of the mods servers run); a prefix ending in '_' stands for every class that
// starts with it. The brush classes are hlsdk's own, one by one: another game's func_ class (a
// func_buyzone) has no spawn function here.
constexpr const char *KnownClasses[] = {
    "worldspawn", "info_player_deathmatch", "info_player_start", "info_player_team1", "info_player_team2",
    "info_player_coop", "ctfs1", "ctfs2", "info_target", "info_null", "info_teleport_destination", "info_landmark",
    "info_intermission", "info_node", "info_node_air", "info_bigmomma", "infodecal", "light", "light_spot",
    "light_environment", "ambient_generic", "multi_manager", "multisource", "path_corner", "path_track", "speaker",
    "momentary_door", "momentary_rot_button", "button_target", "target_cdaudio", "scripted_sequence",
    "aiscripted_sequence", "scripted_sentence", "world_items", "weaponbox", "player_weaponstrip", "player_loadsaved",
    "gibshooter", "cycler", "cycler_sprite", "cycler_weapon", "cycler_wreckage", "xen_plantlight", "xen_hair",
    "xen_tree", "xen_spore_small", "xen_spore_medium", "xen_spore_large",
    "func_breakable", "func_button", "func_conveyor", "func_door", "func_door_rotating", "func_friction",
    "func_guntarget", "func_healthcharger", "func_illusionary", "func_ladder", "func_monsterclip",
    "func_mortar_field", "func_pendulum", "func_plat", "func_platrot", "func_pushable", "func_recharge",
    "func_rot_button", "func_rotating", "func_tank", "func_tankcontrols", "func_tanklaser", "func_tankmortar",
    "func_tankrocket", "func_trackautochange", "func_trackchange", "func_tracktrain", "func_train",
    "func_traincontrols", "func_vehicle", "func_vehiclecontrols", "func_wall", "func_wall_toggle", "func_water",
    "env_", "trigger_", "weapon_", "ammo_", "item_", "monster_", "game_",
};

struct BrushClass {
    const char *name;  // a prefix when it ends in '_'
    int solid;
    int passableFlags;  // spawnflags that make it not solid
    bool keepsAngles;   // false: the game zeroes them, the brush staying as compiled
};

// hlsdk's spawn functions, class by class; the first row that matches counts.
constexpr BrushClass BrushClasses[] = {
    // Met by line traces, angles zeroed
    {"func_wall", SolidBsp, 0, false},
    {"func_breakable", SolidBsp, 0, false},
    {"func_button", SolidBsp, 0, false},
    {"func_plat", SolidBsp, 0, false},
    {"func_platrot", SolidBsp, 0, false},
    {"func_trackchange", SolidBsp, 0, false},
    {"func_trackautochange", SolidBsp, 0, false},
    {"func_guntarget", SolidBsp, 0, false},
    {"func_healthcharger", SolidBsp, 0, false},
    {"func_recharge", SolidBsp, 0, false},
    {"func_tank", SolidBsp, 0, false},
    {"func_tanklaser", SolidBsp, 0, false},
    {"func_tankrocket", SolidBsp, 0, false},
    {"func_tankmortar", SolidBsp, 0, false},
    {"func_monsterclip", SolidBsp, 0, false},
    // Doors: passable with spawnflag 8 (the sliding ones also with special contents, below); a
    // momentary_door is solid whatever its flags
    {"func_door_rotating", SolidBsp, 8, true},
    {"func_door", SolidBsp, 8, false},
    {"func_water", SolidBsp, 8, false},
    {"momentary_door", SolidBsp, 0, false},
    // Trains keep their angles
    {"func_train", SolidBsp, 8, true},
    {"func_tracktrain", SolidBsp, 8, true},
    {"func_vehicle", SolidBsp, 8, true},
    {"func_pendulum", SolidBsp, 8, true},
    {"func_rotating", SolidBsp, 64, true},
    {"func_rot_button", SolidBsp, 1, false},
    {"momentary_rot_button", SolidBsp, 1, false},
    {"func_wall_toggle", SolidBsp, 1, false},  // spawnflag 1: starts hidden
    {"func_conveyor", SolidBsp, 2, false},
    {"button_target", SolidBsp, 0, true},
    {"func_pushable", SolidBbox, 0, true},
    // Passable: players climb ladders and see through illusionaries
    {"func_illusionary", SolidNot, 0, false},
    {"func_ladder", SolidNot, 0, true},
    {"func_mortar_field", SolidNot, 0, true},
    {"func_traincontrols", SolidNot, 0, true},
    {"func_vehiclecontrols", SolidNot, 0, true},
    {"env_bubbles", SolidNot, 0, true},
    {"game_zone_player", SolidNot, 0, true},
    // Touched by moving boxes only
    {"trigger_", SolidTrigger, 0, true},
    {"func_friction", SolidTrigger, 0, true},
    {"func_tankcontrols", SolidTrigger, 0, true},
};

// Door spawnflags (hlsdk doors.h).
constexpr int DoorStartsOpen = 1;
constexpr int DoorTurnsBackwards = 2;
constexpr int DoorAboutZ = 64;
constexpr int DoorAboutX = 128;
constexpr int PlatToggles = 1;  // a toggled func_plat makes no trigger of its own

bool Matches(const char *pattern, const std::string &className) {
    const std::size_t length = std::strlen(pattern);
    if (length > 0 && pattern[length - 1] == '_') return className.compare(0, length, pattern) == 0;
    return className == pattern;
}

// A number key as the game's KeyValue reads it (atof), 0 when the block lacks it.
float Number(const EntityKeys &keys, const char *key) {
    const auto found = keys.find(key);
    return found == keys.end() ? 0.0f : static_cast<float>(std::atof(found->second.c_str()));
}

vec3_t Size(const entvars_t &v) { return {v.maxs.x - v.mins.x, v.maxs.y - v.mins.y, v.maxs.z - v.mins.z}; }

// A sliding door's direction from its angles, as SetMovedir takes it: "0 -1 0" up, "0 -2 0"
// down, otherwise the forward vector of the angles (the engine has made "angle" "-1" into
// "-90 0 0", which points up too).
vec3_t MoveDirection(const entvars_t &v) {
    if (v.angles.x == 0 && v.angles.y == -1 && v.angles.z == 0) return {0, 0, 1};
    if (v.angles.x == 0 && v.angles.y == -2 && v.angles.z == 0) return {0, 0, -1};
    vec3_t forward, right, up;
    AngleVectors(&v.angles.x, forward, right, up);
    return forward;
}

// CBaseDoor and CMomentaryDoor: the door travels its size along its direction, less its lip (two
// units less, as the engine spreads a model's bounds by one); a door that starts open is put there.
void PlaceSlidingDoor(entvars_t &v, const vec3_t &direction, const EntityKeys &keys) {
    if (!(v.spawnflags & DoorStartsOpen)) return;
    const vec3_t size = Size(v);
    const float travel = std::fabs(direction.x * (size.x - 2.0f)) + std::fabs(direction.y * (size.y - 2.0f)) +
                         std::fabs(direction.z * (size.z - 2.0f)) - Number(keys, "lip");
    v.origin = {v.origin.x + direction.x * travel, v.origin.y + direction.y * travel, v.origin.z + direction.z * travel};
}

// The axis a rotating door or platform turns about (AxisDir): y unless flagged z or x.
vec3_t TurnAxis(int spawnflags) {
    if (spawnflags & DoorAboutZ) return {0, 0, 1};
    if (spawnflags & DoorAboutX) return {1, 0, 0};
    return {0, 1, 0};
}

vec3_t TurnedBy(const vec3_t &angles, const vec3_t &axis, float degrees) {
    return {angles.x + axis.x * degrees, angles.y + axis.y * degrees, angles.z + axis.z * degrees};
}

// CRotDoor: a door that starts open is turned by its "distance" about its axis, the other way
// when flagged to turn backwards.
void PlaceRotatingDoor(entvars_t &v, const EntityKeys &keys) {
    if (!(v.spawnflags & DoorStartsOpen)) return;
    vec3_t axis = TurnAxis(v.spawnflags);
    if (v.spawnflags & DoorTurnsBackwards) axis = {-axis.x, -axis.y, -axis.z};
    v.angles = TurnedBy(v.angles, axis, Number(keys, "distance"));
}

// CFuncPlat: compiled at its top; it travels its "height", or its size less 8 units. One that no
// button names starts at the bottom. Unless it toggles, its spawn first makes the trigger that
// starts it, about the top. A func_platrot that a button names starts turned by its "rotation".
PlatformTrigger PlacePlatform(entvars_t &v, const std::string &className, const EntityKeys &keys) {
    const float top = v.origin.z;
    const float height = Number(keys, "height");
    const float bottom = height != 0 ? v.origin.z - height : v.origin.z - Size(v).z + 8;
    PlatformTrigger trigger;
    if (!(v.spawnflags & PlatToggles)) {
        trigger.made = true;
        trigger.origin = v.origin;
        trigger.mins = {v.mins.x + 25, v.mins.y + 25, v.mins.z};
        trigger.maxs = {v.maxs.x + 25, v.maxs.y + 25, v.maxs.z + 8};
        trigger.mins.z = trigger.maxs.z - (top - bottom + 8);
        const vec3_t size = Size(v);
        if (size.x <= 50) {
            trigger.mins.x = (v.mins.x + v.maxs.x) / 2;
            trigger.maxs.x = trigger.mins.x + 1;
        }
        if (size.y <= 50) {
            trigger.mins.y = (v.mins.y + v.maxs.y) / 2;
            trigger.maxs.y = trigger.mins.y + 1;
        }
    }
    if (v.targetname == 0) {
        v.origin.z = bottom;
    } else if (className == "func_platrot") {
        const float rotation = Number(keys, "rotation");
        if (rotation != 0) v.angles = TurnedBy(v.angles, TurnAxis(v.spawnflags), rotation);
    }
    return trigger;
}

}  // namespace

bool GameKnowsClass(const std::string &className) {
    for (const char *known : KnownClasses) {
        if (Matches(known, className)) return true;
    }
    return false;
}

PlatformTrigger SpawnBrushEntity(entvars_t &v, const std::string &className, const EntityKeys &keys) {
    // A brush class the table lacks is solid and keeps its angles, as most brush spawns leave them.
    BrushClass shape{"", SolidBsp, 0, true};
    for (const BrushClass &row : BrushClasses) {
        if (Matches(row.name, className)) {
            shape = row;
            break;
        }
    }
    const bool slidingDoor = className == "func_door" || className == "func_water" || className == "momentary_door";
    v.solid = shape.solid;
    // A door with a skin has special contents (water, a current) and only moves; nothing meets it.
    // (A momentary_door's spawn does not ask.)
    const bool contents = (className == "func_door" || className == "func_water") && v.skin != 0;
    if ((v.spawnflags & shape.passableFlags) || contents) v.solid = SolidNot;
    v.movetype = className == "func_pushable" ? MovetypePushStep : MovetypePush;
    const vec3_t direction = slidingDoor ? MoveDirection(v) : vec3_t{};
    if (!shape.keepsAngles) v.angles = {0.0f, 0.0f, 0.0f};
    if (className == "func_monsterclip") v.flags |= FL_MONSTERCLIP;
    if (className == "func_conveyor" && !(v.spawnflags & 1)) v.flags |= FL_CONVEYOR;
    if (className == "func_pushable") v.origin.z += 1;  // picked up off the floor
    if (className == "func_ladder") v.skin = ContentsLadder;
    if (slidingDoor) PlaceSlidingDoor(v, direction, keys);
    if (className == "func_door_rotating") PlaceRotatingDoor(v, keys);
    if (className == "func_plat" || className == "func_platrot") return PlacePlatform(v, className, keys);
    return {};
}

void ActivateTrain(entvars_t &train, const entvars_t &firstCorner) {
    train.target = firstCorner.target;
    const vec3_t middle{(train.mins.x + train.maxs.x) * 0.5f, (train.mins.y + train.maxs.y) * 0.5f,
                        (train.mins.z + train.maxs.z) * 0.5f};
    train.origin = {firstCorner.origin.x - middle.x, firstCorner.origin.y - middle.y, firstCorner.origin.z - middle.z};
}
