// The simulated game's map entity classes and its brush entities' spawn functions.
#include "sim/game/map_entities.h"

#include <cstring>

namespace {

// The point and brush classes of Half-Life deathmatch maps that the game spawns (and the team
// spawn points of the mods servers run); a prefix ending in '_' stands for every class that
// starts with it.
constexpr const char *KnownClasses[] = {
    "worldspawn", "info_player_deathmatch", "info_player_start", "info_player_team1", "info_player_team2",
    "info_player_coop", "ctfs1", "ctfs2", "info_target", "info_null", "info_teleport_destination", "info_landmark",
    "info_intermission", "info_node", "info_node_air", "info_bigmomma", "infodecal", "light", "light_spot",
    "light_environment", "ambient_generic", "multi_manager", "multisource", "path_corner", "path_track", "speaker",
    "momentary_door", "momentary_rot_button", "button_target", "target_cdaudio", "scripted_sequence",
    "aiscripted_sequence", "scripted_sentence", "world_items", "weaponbox", "player_weaponstrip", "player_loadsaved",
    "gibshooter", "cycler", "cycler_sprite", "cycler_weapon", "cycler_wreckage", "xen_plantlight", "xen_hair",
    "xen_tree", "xen_spore_small", "xen_spore_medium", "xen_spore_large", "env_", "func_", "trigger_", "weapon_",
    "ammo_", "item_", "monster_", "game_",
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
    // Doors: passable with spawnflag 8 (and with special contents, below)
    {"func_door_rotating", SolidBsp, 8, true},
    {"func_door", SolidBsp, 8, false},
    {"momentary_door", SolidBsp, 8, false},
    {"func_water", SolidNot, 0, false},
    // Trains keep their angles
    {"func_train", SolidBsp, 8, true},
    {"func_tracktrain", SolidBsp, 8, true},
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
    {"env_bubbles", SolidNot, 0, true},
    {"game_zone_player", SolidNot, 0, true},
    // Touched by moving boxes only
    {"trigger_", SolidTrigger, 0, true},
    {"func_friction", SolidTrigger, 0, true},
    {"func_tankcontrols", SolidTrigger, 0, true},
};

bool Matches(const char *pattern, const std::string &className) {
    const std::size_t length = std::strlen(pattern);
    if (length > 0 && pattern[length - 1] == '_') return className.compare(0, length, pattern) == 0;
    return className == pattern;
}

}  // namespace

bool GameKnowsClass(const std::string &className) {
    for (const char *known : KnownClasses) {
        if (Matches(known, className)) return true;
    }
    return false;
}

void SpawnBrushEntity(entvars_t &v, const std::string &className) {
    // A brush class the table lacks is solid and keeps its angles, as most brush spawns leave them.
    BrushClass shape{"", SolidBsp, 0, true};
    for (const BrushClass &row : BrushClasses) {
        if (Matches(row.name, className)) {
            shape = row;
            break;
        }
    }
    const bool door = className == "func_door" || className == "momentary_door";
    v.solid = shape.solid;
    // A door with a skin has special contents (water, a current) and only moves; nothing meets it.
    if ((v.spawnflags & shape.passableFlags) || (door && v.skin != 0)) v.solid = SolidNot;
    v.movetype = 7;  // MOVETYPE_PUSH
    if (!shape.keepsAngles) v.angles = {0.0f, 0.0f, 0.0f};
    if (className == "func_monsterclip") v.flags |= FL_MONSTERCLIP;
    if (className == "func_conveyor" && !(v.spawnflags & 1)) v.flags |= FL_CONVEYOR;
}
