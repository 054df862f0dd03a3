// The engine's records and tables, as the engine and the game library lay them out.
#pragma once

#include "host/abi_check.h"

// Engine table interface version, and the game table's.
constexpr int ENGINE_INTERFACE_VERSION = 138;
// The game library's tables are versioned apart from the engine's: 140 belongs with DLL_FUNCTIONS
// below, and 1 with the optional NEW_DLL_FUNCTIONS.
constexpr int INTERFACE_VERSION = 140;
constexpr int NEW_DLL_FUNCTIONS_VERSION = 1;

using byte = unsigned char;
using qboolean = int;
using string_t = int;  // byte offset from globalvars_t::pStringBase
using CRC32_t = unsigned int;

// The guard hands a vector to the engine as the address of its x, and the engine reads or writes
// three floats from there. So x, y and z must stay adjacent and in this order, with no member
// added.
struct vec3_t {
    float x, y, z;
};
ZEK_CHECK_SIZE(vec3_t, 12, 12);

// The underlying type is fixed to int, so a value takes the same 4 bytes in a call as the engine
// expects. The values count up from 0 in this order, so a new name in the middle would renumber
// those after it.
enum ALERT_TYPE : int { at_notice, at_console, at_aiconsole, at_warning, at_error, at_logged };
enum PRINT_TYPE : int { print_console, print_center, print_chat };
enum FORCE_TYPE : int { force_exactfile, force_model_samebounds, force_model_specifybounds, force_model_specifybounds_if_avail };

// Bits of entvars_t::button and entvars_t::flags, message destinations, and TextMsg's print places.
constexpr int IN_ATTACK = 1 << 0;
// Flag bits are tested with a mask, not compared: 1 << 3 is 8 and 1 << 13 is 8192, and a bot can
// carry both at once with other bits beside them.
constexpr int FL_CLIENT = 1 << 3;
constexpr int FL_FAKECLIENT = 1 << 13;
// Broadcast goes out unreliably to everyone and can be lost; the other two destinations are
// reliable. MSG_ONE needs the receiving player's edict in pfnMessageBegin, while the two sent to
// everyone take none.
constexpr int MSG_BROADCAST = 0;
constexpr int MSG_ONE = 1;
constexpr int MSG_ALL = 2;
constexpr int HUD_PRINTNOTIFY = 1;
constexpr int DEAD_NO = 0;

// Bits of cvar_t::flags, meant to be combined: 4 | 8 gives 12. The first has players told when the
// value changes, the second marks a variable that a library outside the engine registered.
constexpr int FCVAR_SERVER = 4;
constexpr int FCVAR_EXTDLL = 8;

// Declared ahead because the tables below name them through pointers, whose size does not depend
// on what they point to. Of these, edict_t is completed further down; the others stay incomplete
// in this header, so code with no more than this header cannot look inside them.
struct edict_t;
struct KeyValueData;
struct SAVERESTOREDATA;
struct TYPEDESCRIPTION;
struct customization_t;
struct playermove_s;
struct clientdata_s;
struct entity_state_s;
struct weapon_data_s;
struct usercmd_s;
struct netadr_s;
struct delta_s;

// A console variable, shared with the engine. No padding falls in either layout: 4+4+4+4+4 is 20
// bytes with 4-byte pointers, 8+8+4+4+8 is 32 with 8-byte ones.
struct cvar_t {
    const char *name;
    const char *string;
    int flags;
    // The number parsed from `string`. The placement test reads it straight through a kept
    // pointer, so a changed setting takes effect at the next test with no lookup by name. Text
    // such as "nan" is why the rules that read it take care how they compare.
    float value;
    cvar_t *next;
};
ZEK_CHECK_SIZE(cvar_t, 20, 32);
ZEK_CHECK_OFFSET(cvar_t, name, 0, 0);
ZEK_CHECK_OFFSET(cvar_t, string, 4, 8);
ZEK_CHECK_OFFSET(cvar_t, flags, 8, 16);
ZEK_CHECK_OFFSET(cvar_t, value, 12, 20);
ZEK_CHECK_OFFSET(cvar_t, next, 16, 24);

// The one record through which the engine and the libraries share server state. Its fields are
// overwritten as calls are made, so what a call leaves here must be used or copied before the next
// call that writes the same fields.
struct globalvars_t {
    // A float's step grows with its value: from 65536 s on, neighbouring times lie 1/128 s apart.
    // The spawn point list widens two such times to double before subtracting, so its age test
    // adds no rounding of its own.
    float time;  // server time, seconds
    float frametime;
    float force_retouch;
    string_t mapname;
    string_t startspot;
    float deathmatch;  // 0.0 = not a deathmatch game
    float coop;
    float teamplay;
    float serverflags;
    float found_secrets;
    // The placement test calls pfnMakeVectors and reads this right after; another call in between
    // would replace the direction. The vector has unit length, so scaling it by 128 gives a look
    // of 128 units.
    vec3_t v_forward;  // set by pfnMakeVectors; note the order forward, up, right
    vec3_t v_up;
    vec3_t v_right;
    // The guard does not read these trace fields: its answers come from the TraceResult it passes
    // to pfnTraceLine. They must still be declared, to hold the later fields in place.
    float trace_allsolid;
    float trace_startsolid;
    float trace_fraction;
    vec3_t trace_endpos;
    vec3_t trace_plane_normal;
    float trace_plane_dist;
    // The first pointer of the record. The fields before it end at byte 116, which is no multiple
    // of 8, so a 64-bit build puts 4 bytes of padding here and the pointer at 120.
    edict_t *trace_ent;
    float trace_inopen;
    float trace_inwater;
    int trace_hitgroup;
    int trace_flags;
    int msg_entity;
    int cdAudioTrack;
    int maxClients;
    int maxEntities;
    // A string_t becomes text by adding it to this pointer, as the spawn point list does to
    // compare an entity's class. The offsets stay 4 bytes wide on 64-bit hosts too, which is why
    // string fields do not grow there.
    const char *pStringBase;
    void *pSaveData;
    vec3_t vecLandmarkOffset;
};
// The sizes follow from the pointers: the 64-bit record gains 4 bytes for each of its three
// pointers, 4 of padding before trace_ent and 4 at its end, so 172 + 12 + 4 + 4 = 192. A size
// alone would not show two exchanged fields of equal size, hence the offsets pinned below it.
ZEK_CHECK_SIZE(globalvars_t, 172, 192);
ZEK_CHECK_OFFSET(globalvars_t, time, 0, 0);
ZEK_CHECK_OFFSET(globalvars_t, deathmatch, 20, 20);
ZEK_CHECK_OFFSET(globalvars_t, teamplay, 28, 28);
ZEK_CHECK_OFFSET(globalvars_t, v_forward, 40, 40);
ZEK_CHECK_OFFSET(globalvars_t, v_up, 52, 52);
ZEK_CHECK_OFFSET(globalvars_t, v_right, 64, 64);
ZEK_CHECK_OFFSET(globalvars_t, trace_ent, 116, 120);
ZEK_CHECK_OFFSET(globalvars_t, maxClients, 144, 152);
ZEK_CHECK_OFFSET(globalvars_t, maxEntities, 148, 156);
ZEK_CHECK_OFFSET(globalvars_t, pStringBase, 152, 160);
ZEK_CHECK_OFFSET(globalvars_t, vecLandmarkOffset, 160, 176);

// The part of an entity that the engine and the game library both read and write. It lies inside
// edict_t rather than behind a pointer, so a field added, dropped or resized here shifts
// everything after it, and the edict's size too.
struct entvars_t {
    string_t classname;  // offset from globalvars_t::pStringBase
    string_t globalname;
    // What this point means depends on the entity: for a player the eye is view_ofs away from it,
    // and for a spawn point the guard sets the standing box of a player around it.
    vec3_t origin;
    vec3_t oldorigin;
    vec3_t velocity;
    vec3_t basevelocity;
    vec3_t clbasevelocity;
    vec3_t movedir;
    vec3_t angles;
    vec3_t avelocity;
    // The kick of recoil or damage, in degrees, on top of v_angle. The placement test adds the two
    // before making its forward vector, so the predicted mine lies where the kicked view points.
    vec3_t punchangle;
    vec3_t v_angle;
    vec3_t endpos;
    vec3_t startpos;
    float impacttime;
    float starttime;
    int fixangle;
    float idealpitch;
    float pitch_speed;
    float ideal_yaw;
    float yaw_speed;
    int modelindex;
    string_t model;
    int viewmodel;
    int weaponmodel;
    // absmin and absmax are the bounding box in world coordinates, while mins and maxs are
    // relative to origin. Mixing the two pairs gives a box shifted by the entity's position.
    vec3_t absmin;
    vec3_t absmax;
    vec3_t mins;
    vec3_t maxs;
    vec3_t size;
    float ltime;
    float nextthink;
    int movetype;
    int solid;
    int skin;
    int body;
    int effects;
    float gravity;
    float friction;
    int light_level;
    int sequence;
    int gaitsequence;
    float frame;
    float animtime;
    float framerate;
    byte controller[4];
    // These two bytes end at offset 322, so the compiler adds two of padding to bring `scale` to
    // 324. The pin on `scale` below holds that gap in place.
    byte blending[2];
    float scale;
    int rendermode;
    float renderamt;
    vec3_t rendercolor;
    int renderfx;
    float health;
    float frags;
    int weapons;
    float takedamage;
    int deadflag;  // 0 = alive
    // Relative to origin, and different when the player ducks, so the eye has to be computed
    // afresh from both: origin + view_ofs.
    vec3_t view_ofs;
    int button;  // IN_* bits of the player's input this frame
    int impulse;
    // Links entities into a temporary list, such as the one pfnEntitiesInPVS returns. It stands at
    // 392 in both layouts, as no pointer comes before it; the fields after it are where the two
    // columns part.
    edict_t *chain;
    edict_t *dmg_inflictor;
    edict_t *enemy;
    edict_t *aiment;
    edict_t *owner;
    edict_t *groundentity;
    int spawnflags;  // the plugin marks disconnected clients here
    // A set of bits, so a player is recognised by masking with FL_CLIENT; comparing the whole
    // number would fail as soon as another bit is set.
    int flags;  // FL_* bits
    int colormap;
    int team;
    float max_health;
    float teleport_time;
    float armortype;
    float armorvalue;
    int waterlevel;
    int watertype;
    string_t target;
    string_t targetname;
    string_t netname;
    string_t message;
    float dmg_take;
    float dmg_save;
    float dmg;
    float dmgtime;
    string_t noise;
    string_t noise1;
    string_t noise2;
    string_t noise3;
    float speed;
    float air_finished;
    float pain_finished;
    float radsuit_finished;
    // Points back to the edict this record lies in. The game library mostly holds entvars pointers
    // and finds the edict through this one.
    edict_t *pContainingEntity;
    int playerclass;
    float maxspeed;
    float fov;
    int weaponanim;
    int pushmsec;
    int bInDuck;
    int flTimeStepSound;
    int flSwimTime;
    int flDuckTime;
    int iStepLeft;
    float flFallVelocity;
    int gamestate;
    // The buttons of the input before this one. A bit set in `button` and clear here is a key
    // newly pressed; set in both, it is being held.
    int oldbuttons;
    int groupinfo;
    // From here to euser4 lie spare fields for the game library's own use, so their meaning
    // differs from game to game.
    int iuser1;
    int iuser2;
    int iuser3;
    int iuser4;
    float fuser1;
    float fuser2;
    float fuser3;
    float fuser4;
    vec3_t vuser1;
    vec3_t vuser2;
    vec3_t vuser3;
    vec3_t vuser4;
    edict_t *euser1;
    edict_t *euser2;
    edict_t *euser3;
    edict_t *euser4;
};
// Eleven fields are pointers: six from chain to groundentity, pContainingEntity and the four
// eusers. Each grows by 4 bytes on 64-bit and all fall on multiples of 8 without padding, so 676 +
// 44 = 720.
ZEK_CHECK_SIZE(entvars_t, 676, 720);
ZEK_CHECK_OFFSET(entvars_t, classname, 0, 0);
ZEK_CHECK_OFFSET(entvars_t, origin, 8, 8);
ZEK_CHECK_OFFSET(entvars_t, angles, 80, 80);
ZEK_CHECK_OFFSET(entvars_t, punchangle, 104, 104);
ZEK_CHECK_OFFSET(entvars_t, v_angle, 116, 116);
ZEK_CHECK_OFFSET(entvars_t, mins, 220, 220);
ZEK_CHECK_OFFSET(entvars_t, maxs, 232, 232);
ZEK_CHECK_OFFSET(entvars_t, solid, 268, 268);
ZEK_CHECK_OFFSET(entvars_t, scale, 324, 324);
ZEK_CHECK_OFFSET(entvars_t, health, 352, 352);
ZEK_CHECK_OFFSET(entvars_t, deadflag, 368, 368);
ZEK_CHECK_OFFSET(entvars_t, view_ofs, 372, 372);
ZEK_CHECK_OFFSET(entvars_t, button, 384, 384);
ZEK_CHECK_OFFSET(entvars_t, chain, 392, 392);
ZEK_CHECK_OFFSET(entvars_t, owner, 408, 424);
ZEK_CHECK_OFFSET(entvars_t, spawnflags, 416, 440);
ZEK_CHECK_OFFSET(entvars_t, flags, 420, 444);
ZEK_CHECK_OFFSET(entvars_t, netname, 464, 488);
ZEK_CHECK_OFFSET(entvars_t, pContainingEntity, 520, 544);
ZEK_CHECK_OFFSET(entvars_t, oldbuttons, 572, 600);
ZEK_CHECK_OFFSET(entvars_t, euser4, 672, 712);

// Part of the layout, not a limit to tune: 48 shorts take 96 bytes, which puts freetime at 24 + 96
// = 120, or 32 + 96 = 128 on 64-bit.
constexpr int MAX_ENT_LEAFS = 48;

// A link embedded in the entity itself, so joining a list needs no allocation. It takes 8 or 16
// bytes, which accounts for the first shift between the two edict layouts.
struct link_t {
    link_t *prev;
    link_t *next;
};

// One slot of the engine's entity array. Slots are reused, so a kept pointer can come to mean
// another entity; whoever keeps one must check before using it, as the spawn point list does with
// `free` and the class name.
struct edict_t {
    // Nonzero while the slot holds no entity. It is tested before anything in `v` is relied on,
    // because the fields of a freed slot do not describe a live entity.
    qboolean free;
    // Changes when the slot is given to a new entity, so a pointer kept together with this number
    // can tell its own entity from a later one in the same slot.
    int serialnumber;
    link_t area;
    int headnode;
    int num_leafs;
    short leafnums[MAX_ENT_LEAFS];
    float freetime;
    // The game library's object for this entity. On 64-bit it follows 4 bytes of padding, since
    // freetime ends at 132 and an 8-byte pointer must start at 136.
    void *pvPrivateData;
    entvars_t v;
};
ZEK_CHECK_SIZE(edict_t, 804, 864);
ZEK_CHECK_OFFSET(edict_t, area, 8, 8);
ZEK_CHECK_OFFSET(edict_t, leafnums, 24, 32);
ZEK_CHECK_OFFSET(edict_t, freetime, 120, 128);
ZEK_CHECK_OFFSET(edict_t, pvPrivateData, 124, 136);
ZEK_CHECK_OFFSET(edict_t, v, 128, 144);

// Filled in by the trace call through the pointer the caller passes. The guard clears one and
// returns it by value for each trace, so an earlier result is not overwritten by a later trace.
struct TraceResult {
    int fAllSolid;
    // Nonzero when the trace began inside something solid. That is separate from how far it got,
    // so flFraction alone does not tell it.
    int fStartSolid;
    int fInOpen;
    int fInWater;
    float flFraction;  // 1.0 = the trace reached its end
    // Where the trace stopped, or its end point when nothing was hit. The mine sight test also
    // compares its distance with the target's, so a trace must both report a full fraction and end
    // no nearer than the mine.
    vec3_t vecEndPos;
    float flPlaneDist;
    // Describes a surface only when the trace hit one. The placement test therefore returns first
    // when flFraction is not below 1, and only then steps 8 units along this normal to the mine
    // point.
    vec3_t vecPlaneNormal;
    edict_t *pHit;
    int iHitgroup;
};
// On 64-bit the 4-byte iHitgroup ends at 60, and the pointer's alignment rounds the record up to
// 64.
ZEK_CHECK_SIZE(TraceResult, 56, 64);
ZEK_CHECK_OFFSET(TraceResult, flFraction, 16, 16);
ZEK_CHECK_OFFSET(TraceResult, vecEndPos, 20, 20);
ZEK_CHECK_OFFSET(TraceResult, vecPlaneNormal, 36, 36);
ZEK_CHECK_OFFSET(TraceResult, pHit, 48, 48);
ZEK_CHECK_OFFSET(TraceResult, iHitgroup, 52, 56);

// The engine function table of interface version 138 (slots 0 to 142, all cdecl), and slot 143,
// pfnGetPlayerAuthId, which every engine since build 1996 appends. Metamod hands plugins a longer
// table than this; the plugin reads no slot past 143.
struct enginefuncs_t {
    // Precaching, models and level changes
    int (*pfnPrecacheModel)(const char *s);
    // Like the other precache calls, it belongs to map loading, when entities spawn; the engine
    // does not accept new resources once the map is running.
    int (*pfnPrecacheSound)(const char *s);
    void (*pfnSetModel)(edict_t *e, const char *m);
    int (*pfnModelIndex)(const char *m);
    int (*pfnModelFrames)(int modelIndex);
    void (*pfnSetSize)(edict_t *e, const float *rgflMin, const float *rgflMax);
    void (*pfnChangeLevel)(const char *s1, const char *s2);
    void (*pfnGetSpawnParms)(edict_t *ent);
    void (*pfnSaveSpawnParms)(edict_t *ent);

    // Movement and entity lookup
    float (*pfnVecToYaw)(const float *rgflVector);
    void (*pfnVecToAngles)(const float *rgflVectorIn, float *rgflVectorOut);
    void (*pfnMoveToOrigin)(edict_t *ent, const float *pflGoal, float dist, int iMoveType);
    void (*pfnChangeYaw)(edict_t* ent);
    void (*pfnChangePitch)(edict_t* ent);
    // The search begins after the given edict, or at the start for null, so a walk passes back
    // what it was last given. Its end can be null or the world entity, and a loop that tests for
    // null alone might not stop; FindNext in the spawn point list checks both.
    edict_t*(*pfnFindEntityByString)(edict_t *pEdictStartSearchAfter, const char *pszField, const char *pszValue);
    int (*pfnGetEntityIllum)(edict_t* pEnt);
    edict_t*(*pfnFindEntityInSphere)(edict_t *pEdictStartSearchAfter, const float *org, float rad);
    edict_t*(*pfnFindClientInPVS)(edict_t *pEdict);
    edict_t*(*pfnEntitiesInPVS)(edict_t *pplayer);

    // Vectors and entity creation
    void (*pfnMakeVectors)(const float *rgflVector);
    // Writes into the caller's buffers and leaves the global vectors alone, unlike pfnMakeVectors.
    // The order here is forward, right, up, while the globals lie forward, up, right.
    void (*pfnAngleVectors)(const float *rgflVector, float *forward, float *right, float *up);
    edict_t*(*pfnCreateEntity)();
    void (*pfnRemoveEntity)(edict_t* e);
    // Takes a string_t, the offset of the class name, not a pointer to its text.
    edict_t*(*pfnCreateNamedEntity)(int className);
    void (*pfnMakeStatic)(edict_t *ent);
    int (*pfnEntIsOnFloor)(edict_t *e);
    int (*pfnDropToFloor)(edict_t* e);
    int (*pfnWalkMove)(edict_t *ent, float yaw, float dist, int iMode);

    // Origins and sounds
    void (*pfnSetOrigin)(edict_t *e, const float *rgflOrigin);
    void (*pfnEmitSound)(edict_t *entity, int channel, const char *sample, float volume, float attenuation, int fFlags, int pitch);
    void (*pfnEmitAmbientSound)(edict_t *entity, const float *pos, const char *samp, float vol, float attenuation, int fFlags, int pitch);

    // Traces
    void (*pfnTraceLine)(const float *v1, const float *v2, int fNoMonsters, edict_t *pentToSkip, TraceResult *ptr);
    void (*pfnTraceToss)(edict_t* pent, edict_t* pentToIgnore, TraceResult *ptr);
    int (*pfnTraceMonsterHull)(edict_t *pEdict, const float *v1, const float *v2, int fNoMonsters, edict_t *pentToSkip, TraceResult *ptr);
    void (*pfnTraceHull)(const float *v1, const float *v2, int fNoMonsters, int hullNumber, edict_t *pentToSkip, TraceResult *ptr);
    void (*pfnTraceModel)(const float *v1, const float *v2, int hullNumber, edict_t *pent, TraceResult *ptr);
    const char*(*pfnTraceTexture)(edict_t *pTextureEntity, const float *v1, const float *v2);
    void (*pfnTraceSphere)(const float *v1, const float *v2, int fNoMonsters, float radius, edict_t *pentToSkip, TraceResult *ptr);

    // Aiming and server commands
    void (*pfnGetAimVector)(edict_t *ent, float speed, float *rgflReturn);
    // Only queues the text, which needs a newline to end the command. It runs when the engine next
    // works through its command buffer, or at once when pfnServerExecute is called.
    void (*pfnServerCommand)(const char *str);
    void (*pfnServerExecute)();

    // Client commands and effects
    void (*pfnClientCommand)(edict_t* pEdict, const char *szFmt, ...);
    void (*pfnParticleEffect)(const float *org, const float *dir, float color, float count);
    void (*pfnLightStyle)(int style, const char *val);
    int (*pfnDecalIndex)(const char *name);
    // Returns a negative contents code for the point, water being -3. A mine's blast takes one
    // such answer to learn whether it goes off in water.
    int (*pfnPointContents)(const float *rgflVector);

    // User messages
    void (*pfnMessageBegin)(int msg_dest, int msg_type, const float *pOrigin, edict_t *ed);
    // Sends what was written since pfnMessageBegin. The two calls must pair up, with no second
    // message begun in between, so a function that returns early after beginning one would leave
    // it open.
    void (*pfnMessageEnd)();
    // Takes an int but sends its low 8 bits: 300 arrives as 44. The bytes written must add up to
    // the size the message was registered with, or clients misread what follows.
    void (*pfnWriteByte)(int iValue);
    void (*pfnWriteChar)(int iValue);
    void (*pfnWriteShort)(int iValue);
    void (*pfnWriteLong)(int iValue);
    void (*pfnWriteAngle)(float flValue);
    void (*pfnWriteCoord)(float flValue);
    void (*pfnWriteString)(const char *sz);
    void (*pfnWriteEntity)(int iValue);

    // Console variables and logging
    void (*pfnCVarRegister)(cvar_t *pCvar);
    float (*pfnCVarGetFloat)(const char *szVarName);
    const char*(*pfnCVarGetString)(const char *szVarName);
    void (*pfnCVarSetFloat)(const char *szVarName, float flValue);
    void (*pfnCVarSetString)(const char *szVarName, const char *szValue);
    // The text is a printf format, so a player's name or other outside text goes in as an argument
    // to "%s", not as the format itself.
    void (*pfnAlertMessage)(ALERT_TYPE atype, const char *szFmt, ...);

    // Private data and strings
    void (*pfnEngineFprintf)(void *pfile, const char *szFmt, ...);  // a FILE * in the engine; obsolete
    void*(*pfnPvAllocEntPrivateData)(edict_t *pEdict, int cb);
    void*(*pfnPvEntPrivateData)(edict_t *pEdict);
    void (*pfnFreeEntPrivateData)(edict_t *pEdict);
    const char*(*pfnSzFromIndex)(int iString);
    int (*pfnAllocString)(const char *szValue);
    // entvars_s is a different, incomplete type to the compiler, not the entvars_t above, so using
    // the result as one takes a cast. The slot's size is the same either way.
    struct entvars_s*(*pfnGetVarsOfEnt)(edict_t *pEdict);

    // Entity handles
    edict_t*(*pfnPEntityOfEntOffset)(int iEntOffset);
    // Gives the entity's byte distance from the first edict, so the world answers 0. That is how
    // the spawn point walk recognises its end.
    int (*pfnEntOffsetOfPEntity)(const edict_t *pEdict);
    int (*pfnIndexOfEdict)(const edict_t *pEdict);
    edict_t*(*pfnPEntityOfEntIndex)(int iEntIndex);

    // Models and user message registration
    edict_t*(*pfnFindEntityByVars)(struct entvars_s* pvars);
    void*(*pfnGetModelPtr)(edict_t* pEdict);
    // Returns the number to pass as msg_type. The size is the exact count of bytes to be written,
    // or -1 for a message whose length varies.
    int (*pfnRegUserMsg)(const char *pszName, int iSize);

    // Animation and functions by name
    void (*pfnAnimationAutomove)(const edict_t* pEdict, float flTime);
    void (*pfnGetBonePosition)(const edict_t* pEdict, int iBone, float *rgflOrigin, float *rgflAngles);
    void*(*pfnFunctionFromName)(const char *pName);
    const char*(*pfnNameForFunction)(void *function);

    // Printing and command arguments
    void (*pfnClientPrintf)(edict_t* pEdict, PRINT_TYPE ptype, const char *szMsg);
    void (*pfnServerPrint)(const char *szMsg);
    const char*(*pfnCmd_Args)();
    // Argument 0 is the command's own name, so the first real argument is 1, and pfnCmd_Argc
    // counts the name too.
    const char*(*pfnCmd_Argv)(int argc);
    int (*pfnCmd_Argc)();

    // Attachments and checksums
    void (*pfnGetAttachment)(const edict_t *pEdict, int iAttachment, float *rgflOrigin, float *rgflAngles);
    void (*pfnCRC32_Init)(CRC32_t *pulCRC);
    void (*pfnCRC32_ProcessBuffer)(CRC32_t *pulCRC, void *p, int len);
    void (*pfnCRC32_ProcessByte)(CRC32_t *pulCRC, unsigned char ch);
    CRC32_t (*pfnCRC32_Final)(CRC32_t pulCRC);

    // Random numbers, view and time
    int (*pfnRandomLong)(int lLow, int lHigh);
    float (*pfnRandomFloat)(float flLow, float flHigh);
    void (*pfnSetView)(const edict_t *pClient, const edict_t *pViewent);
    float (*pfnTime)();
    void (*pfnCrosshairAngle)(const edict_t *pClient, float pitch, float yaw);

    // Files
    byte*(*pfnLoadFileForMe)(const char *filename, int *pLength);
    // Gives back a buffer that pfnLoadFileForMe returned. The engine allocated it, so it must be
    // released here and not with the plugin's own free or delete.
    void (*pfnFreeFile)(void *buffer);
    void (*pfnEndSection)(const char *pszSectionName);
    int (*pfnCompareFileTime)(char *filename1, char *filename2, int *iCompare);
    void (*pfnGetGameDir)(char *szGetGameDir);
    void (*pfnCvar_RegisterVariable)(cvar_t *variable);

    // Clients and bots
    void (*pfnFadeClientVolume)(const edict_t *pEdict, int fadePercent, int fadeOutSeconds, int holdTime, int fadeInSeconds);
    void (*pfnSetClientMaxspeed)(const edict_t *pEdict, float fNewMaxspeed);
    edict_t*(*pfnCreateFakeClient)(const char *netname);
    // The engine gets no input packets for a fake client, so it moves only when this is called.
    // msec is the time the move covers, and as a byte it holds at most 255.
    void (*pfnRunPlayerMove)(edict_t *fakeclient, const float *viewangles, float forwardmove, float sidemove, float upmove, unsigned short buttons, byte impulse, byte msec);

    // Entity counts and info buffers
    int (*pfnNumberOfEntities)();
    char*(*pfnGetInfoKeyBuffer)(edict_t *e);
    // The text returned lies in storage the engine uses again, so it has to be copied if it is
    // needed after later lookups.
    char*(*pfnInfoKeyValue)(char *infobuffer, const char *key);
    void (*pfnSetKeyValue)(char *infobuffer, const char *key, const char *value);
    void (*pfnSetClientKeyValue)(int clientIndex, char *infobuffer, const char *key, const char *value);

    // Maps, decals and user ids
    int (*pfnIsMapValid)(const char *filename);
    void (*pfnStaticDecal)(const float *origin, int decalIndex, int entityIndex, int modelIndex);
    int (*pfnPrecacheGeneric)(const char *s);
    int (*pfnGetPlayerUserId)(edict_t *e);

    // Sound messages and cvar pointers
    void (*pfnBuildSoundMsg)(edict_t *entity, int channel, const char *sample, float volume, float attenuation, int fFlags, int pitch, int msg_dest, int msg_type, const float *pOrigin, edict_t *ed);
    int (*pfnIsDedicatedServer)();
    // Looks the name up once and gives the record itself; later reads of its `value` cost nothing,
    // where pfnCVarGetFloat searches by name on each call.
    cvar_t*(*pfnCVarGetPointer)(const char *szVarName);

    // Physics info and events
    unsigned int (*pfnGetPlayerWONId)(edict_t *e);
    void (*pfnInfo_RemoveKey)(char *s, const char *key);
    const char*(*pfnGetPhysicsKeyValue)(const edict_t *pClient, const char *key);
    void (*pfnSetPhysicsKeyValue)(const edict_t *pClient, const char *key, const char *value);
    const char*(*pfnGetPhysicsInfoString)(const edict_t *pClient);
    unsigned short (*pfnPrecacheEvent)(int type, const char*psz);
    void (*pfnPlaybackEvent)(int flags, const edict_t *pInvoker, unsigned short eventindex, float delay, const float *origin, const float *angles, float fparam1, float fparam2, int iparam1, int iparam2, int bparam1, int bparam2);

    // Visibility and deltas
    unsigned char*(*pfnSetFatPVS)(const float *org);
    unsigned char*(*pfnSetFatPAS)(const float *org);
    int (*pfnCheckVisibility)(const edict_t *entity, unsigned char *pset);
    void (*pfnDeltaSetField)(struct delta_s *pFields, const char *fieldname);
    void (*pfnDeltaUnsetField)(struct delta_s *pFields, const char *fieldname);
    void (*pfnDeltaAddEncoder)(const char *name, void (*conditionalencode)(struct delta_s *pFields, const unsigned char *from, const unsigned char *to));
    int (*pfnGetCurrentPlayer)();
    int (*pfnCanSkipPlayer)(const edict_t *player);
    int (*pfnDeltaFindField)(struct delta_s *pFields, const char *fieldname);
    void (*pfnDeltaSetFieldByIndex)(struct delta_s *pFields, int fieldNumber);
    void (*pfnDeltaUnsetFieldByIndex)(struct delta_s *pFields, int fieldNumber);

    // Baselines, cvars and consistency
    void (*pfnSetGroupMask)(int mask, int op);
    int (*pfnCreateInstancedBaseline)(int classname, struct entity_state_s *baseline);
    void (*pfnCvar_DirectSet)(cvar_t *var, const char *value);
    void (*pfnForceUnmodified)(FORCE_TYPE type, const float *mins, const float *maxs, const char *filename);

    // Stats, commands and voice
    void (*pfnGetPlayerStats)(const edict_t *pClient, int *ping, int *packet_loss);
    // The function receives no arguments; it reads them with pfnCmd_Argc and pfnCmd_Argv while it
    // runs.
    void (*pfnAddServerCommand)(const char *cmd_name, void (*function) (void));
    qboolean (*pfnVoice_GetClientListening)(int iReceiver, int iSender);
    qboolean (*pfnVoice_SetClientListening)(int iReceiver, int iSender, qboolean bListen);

    // Beyond interface version 138. Metamod-P sets it to null where it cannot place the engine's.
    const char *(*pfnGetPlayerAuthId)(edict_t *e);
};
// Every member is a function pointer, so there is no padding and an offset is the slot number
// times the pointer size. pfnTraceLine is slot 31, at 124 or 248, and 144 slots make 576 or 1152
// bytes. A slot left out or inserted would make each later name call its neighbour's function.
ZEK_CHECK_SIZE(enginefuncs_t, 576, 1152);
ZEK_CHECK_OFFSET(enginefuncs_t, pfnPrecacheSound, 4, 8);
ZEK_CHECK_OFFSET(enginefuncs_t, pfnFindEntityByString, 56, 112);
ZEK_CHECK_OFFSET(enginefuncs_t, pfnMakeVectors, 76, 152);
ZEK_CHECK_OFFSET(enginefuncs_t, pfnTraceLine, 124, 248);
ZEK_CHECK_OFFSET(enginefuncs_t, pfnMessageBegin, 184, 368);
ZEK_CHECK_OFFSET(enginefuncs_t, pfnMessageEnd, 188, 376);
ZEK_CHECK_OFFSET(enginefuncs_t, pfnWriteByte, 192, 384);
ZEK_CHECK_OFFSET(enginefuncs_t, pfnWriteChar, 196, 392);
ZEK_CHECK_OFFSET(enginefuncs_t, pfnWriteShort, 200, 400);
ZEK_CHECK_OFFSET(enginefuncs_t, pfnWriteLong, 204, 408);
ZEK_CHECK_OFFSET(enginefuncs_t, pfnWriteAngle, 208, 416);
ZEK_CHECK_OFFSET(enginefuncs_t, pfnWriteCoord, 212, 424);
ZEK_CHECK_OFFSET(enginefuncs_t, pfnWriteString, 216, 432);
ZEK_CHECK_OFFSET(enginefuncs_t, pfnWriteEntity, 220, 440);
ZEK_CHECK_OFFSET(enginefuncs_t, pfnCVarRegister, 224, 448);
ZEK_CHECK_OFFSET(enginefuncs_t, pfnCVarGetFloat, 228, 456);
ZEK_CHECK_OFFSET(enginefuncs_t, pfnAlertMessage, 244, 488);
ZEK_CHECK_OFFSET(enginefuncs_t, pfnEntOffsetOfPEntity, 280, 560);
ZEK_CHECK_OFFSET(enginefuncs_t, pfnIndexOfEdict, 284, 568);
ZEK_CHECK_OFFSET(enginefuncs_t, pfnPEntityOfEntIndex, 288, 576);
ZEK_CHECK_OFFSET(enginefuncs_t, pfnRegUserMsg, 300, 600);
ZEK_CHECK_OFFSET(enginefuncs_t, pfnServerPrint, 324, 648);
ZEK_CHECK_OFFSET(enginefuncs_t, pfnCmd_Args, 328, 656);
ZEK_CHECK_OFFSET(enginefuncs_t, pfnCmd_Argv, 332, 664);
ZEK_CHECK_OFFSET(enginefuncs_t, pfnCmd_Argc, 336, 672);
ZEK_CHECK_OFFSET(enginefuncs_t, pfnLoadFileForMe, 380, 760);
ZEK_CHECK_OFFSET(enginefuncs_t, pfnFreeFile, 384, 768);
ZEK_CHECK_OFFSET(enginefuncs_t, pfnGetGameDir, 396, 792);
ZEK_CHECK_OFFSET(enginefuncs_t, pfnCvar_DirectSet, 548, 1096);
ZEK_CHECK_OFFSET(enginefuncs_t, pfnCreateFakeClient, 412, 824);
ZEK_CHECK_OFFSET(enginefuncs_t, pfnRunPlayerMove, 416, 832);
ZEK_CHECK_OFFSET(enginefuncs_t, pfnGetPlayerUserId, 452, 904);
ZEK_CHECK_OFFSET(enginefuncs_t, pfnCVarGetPointer, 464, 928);
ZEK_CHECK_OFFSET(enginefuncs_t, pfnAddServerCommand, 560, 1120);
ZEK_CHECK_OFFSET(enginefuncs_t, pfnVoice_SetClientListening, 568, 1136);
ZEK_CHECK_OFFSET(enginefuncs_t, pfnGetPlayerAuthId, 572, 1144);
ZEK_CHECK_OFFSET(enginefuncs_t, pfnGetInfoKeyBuffer, 424, 848);
ZEK_CHECK_OFFSET(enginefuncs_t, pfnInfoKeyValue, 428, 856);

// The slots of engine interface version 138: what the hook getters fill in Metamod's buffers.
constexpr int EngineInterfaceSlots = 143;

// The game library's table of interface version 140: 50 slots, all cdecl.
struct DLL_FUNCTIONS {
    // Game start and entity callbacks
    void (*pfnGameInit)();
    // Called for entities of the map as it loads and for those created later. A result of -1 tells
    // the engine to drop the entity again.
    int (*pfnSpawn)(edict_t *pent);
    void (*pfnThink)(edict_t *pent);
    void (*pfnUse)(edict_t *pentUsed, edict_t *pentOther);
    void (*pfnTouch)(edict_t *pentTouched, edict_t *pentOther);
    void (*pfnBlocked)(edict_t *pentBlocked, edict_t *pentOther);
    void (*pfnKeyValue)(edict_t *pentKeyvalue, KeyValueData *pkvd);

    // Save and restore
    void (*pfnSave)(edict_t *pent, SAVERESTOREDATA *pSaveData);
    int (*pfnRestore)(edict_t *pent, SAVERESTOREDATA *pSaveData, int globalEntity);
    void (*pfnSetAbsBox)(edict_t *pent);
    void (*pfnSaveWriteFields)(SAVERESTOREDATA*, const char*, void*, TYPEDESCRIPTION*, int);
    void (*pfnSaveReadFields)(SAVERESTOREDATA*, const char*, void*, TYPEDESCRIPTION*, int);
    void (*pfnSaveGlobalState)(SAVERESTOREDATA *);
    void (*pfnRestoreGlobalState)(SAVERESTOREDATA *);
    void (*pfnResetGlobalState)();

    // Clients
    qboolean (*pfnClientConnect)(edict_t *pEntity, const char *pszName, const char *pszAddress, char szRejectReason[128]);
    void (*pfnClientDisconnect)(edict_t *pEntity);
    void (*pfnClientKill)(edict_t *pEntity);
    void (*pfnClientPutInServer)(edict_t *pEntity);
    void (*pfnClientCommand)(edict_t *pEntity);
    void (*pfnClientUserInfoChanged)(edict_t *pEntity, char *infobuffer);

    // Server and frames
    void (*pfnServerActivate)(edict_t *pEdictList, int edictCount, int clientMax);
    void (*pfnServerDeactivate)();
    // Runs before the player's move of the frame and pfnPlayerPostThink after it, so a change to
    // the player's buttons made here is in place before the game's weapon code runs in the later
    // call.
    void (*pfnPlayerPreThink)(edict_t *pEntity);
    void (*pfnPlayerPostThink)(edict_t *pEntity);
    void (*pfnStartFrame)();

    // Level parameters and game description
    void (*pfnParmsNewLevel)();
    void (*pfnParmsChangeLevel)();
    const char* (*pfnGetGameDescription)();

    // Customisation and spectators
    void (*pfnPlayerCustomization)(edict_t *pEntity, customization_t *pCustom);
    void (*pfnSpectatorConnect)(edict_t *pEntity);
    void (*pfnSpectatorDisconnect)(edict_t *pEntity);
    void (*pfnSpectatorThink)(edict_t *pEntity);

    // Errors and player movement
    void (*pfnSys_Error)(const char *error_string);
    void (*pfnPM_Move)(struct playermove_s *ppmove, qboolean server);
    void (*pfnPM_Init)(struct playermove_s *ppmove);
    char (*pfnPM_FindTextureType)(const char *name);

    // Networking and baselines
    void (*pfnSetupVisibility)(edict_t *pViewEntity, edict_t *pClient, unsigned char **pvs, unsigned char **pas);
    void (*pfnUpdateClientData)(const edict_t *ent, int sendweapons, struct clientdata_s *cd);
    int (*pfnAddToFullPack)(struct entity_state_s *state, int e, edict_t *ent, edict_t *host, int hostflags, int player, unsigned char *pSet);
    void (*pfnCreateBaseline)(int player, int eindex, struct entity_state_s *baseline, edict_t *entity, int playermodelindex, float *player_mins, float *player_maxs);
    void (*pfnRegisterEncoders)();

    // Client-side weapons and commands
    int (*pfnGetWeaponData)(edict_t *player, struct weapon_data_s *info);
    void (*pfnCmdStart)(const edict_t *player, const struct usercmd_s *cmd, unsigned int random_seed);
    void (*pfnCmdEnd)(const edict_t *player);

    // Packets, hulls and consistency
    int (*pfnConnectionlessPacket)(const struct netadr_s *net_from, const char *args, char *response_buffer, int *response_buffer_size);
    int (*pfnGetHullBounds)(int hullnumber, float *mins, float *maxs);
    void (*pfnCreateInstancedBaselines)();
    int (*pfnInconsistentFile)(const edict_t *player, const char *filename, char *disconnect_message);
    int (*pfnAllowLagCompensation)();
};
// Fifty function pointers, 200 or 400 bytes. pfnAllowLagCompensation is slot 49, at 196 or 392, so
// pinning it shows that no slot before it is missing.
ZEK_CHECK_SIZE(DLL_FUNCTIONS, 200, 400);
ZEK_CHECK_OFFSET(DLL_FUNCTIONS, pfnGameInit, 0, 0);
ZEK_CHECK_OFFSET(DLL_FUNCTIONS, pfnSpawn, 4, 8);
ZEK_CHECK_OFFSET(DLL_FUNCTIONS, pfnClientDisconnect, 64, 128);
ZEK_CHECK_OFFSET(DLL_FUNCTIONS, pfnClientPutInServer, 72, 144);
ZEK_CHECK_OFFSET(DLL_FUNCTIONS, pfnServerActivate, 84, 168);
ZEK_CHECK_OFFSET(DLL_FUNCTIONS, pfnServerDeactivate, 88, 176);
ZEK_CHECK_OFFSET(DLL_FUNCTIONS, pfnPlayerPreThink, 92, 184);
ZEK_CHECK_OFFSET(DLL_FUNCTIONS, pfnPlayerPostThink, 96, 192);
ZEK_CHECK_OFFSET(DLL_FUNCTIONS, pfnStartFrame, 100, 200);
ZEK_CHECK_OFFSET(DLL_FUNCTIONS, pfnAllowLagCompensation, 196, 392);

// The game library's optional second table, interface version 1.
struct NEW_DLL_FUNCTIONS {
    void (*pfnOnFreeEntPrivateData)(edict_t *pEnt);
    void (*pfnGameShutdown)();
    // Asked for a pair of entities about to collide; 0 lets them pass through each other.
    int (*pfnShouldCollide)(edict_t *pentTouched, edict_t *pentOther);
    void (*pfnCvarValue)(const edict_t *pEnt, const char *value);
    // Answers a query of a client's variable. It carries the request's number and the variable's
    // name, so several open queries can be told apart, which pfnCvarValue does not allow.
    void (*pfnCvarValue2)(const edict_t *pEnt, int requestID, const char *cvarName, const char *value);
};
ZEK_CHECK_SIZE(NEW_DLL_FUNCTIONS, 20, 40);
