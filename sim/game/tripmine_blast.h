// A tripmine's blast as the game deals it (CTripmineGrenade's detonation, CGrenade::Explode,
// RadiusDamage, CBasePlayer::BodyTarget, TraceAttack and TakeDamage), step by step through the
// simulated engine's traces: where it is centred, and the least and the most it can do to a player
// standing somewhere.
#pragma once

#include "host/engine_abi.h"

class SimEngine;

constexpr float TripmineDamage = 150.0f;                      // sk_plr_tripmine
constexpr float BlastRadius = TripmineDamage * 2.5f;          // 375
constexpr float BlastFalloff = TripmineDamage / BlastRadius;  // 0.4 damage a unit
constexpr float BlastPushOut = (TripmineDamage - 24.0f) * 0.6f;  // 75.6 out from the surface
constexpr float FixedBlastPushOut = 0.6f;                        // with hlsdk-portable's explosionfix 1
constexpr float DefaultHeadMultiplier = 3.0f;                    // sk_player_head in the stock skill.cfg
// The player's body target is his centre plus view_ofs times RANDOM_FLOAT(0.5, 1.1).
constexpr float BodyTargetLow = 0.5f, BodyTargetHigh = 1.1f;
constexpr int LethalBlast = 100;  // kills a player who has just spawned (100 health, no armour)

// The game's own settings that change the blast.
struct BlastSettings {
    bool explosionFix = false;  // hlsdk-portable's explosionfix 1: the centre 0.6 out, not 75.6
};

struct TripmineBlast {
    vec3_t centre;          // where RadiusDamage measures from: after the push-out and the lift
    bool inWater = false;   // CONTENTS_WATER at the centre before the lift
    bool inSolid = false;   // the centre lies in something solid: every sight line starts in a wall
    float headMultiplier = DefaultHeadMultiplier;  // the game's sk_player_head when the blast went off
};

// The blast of a mine whose entity stands at `mine` (8 out from the surface the attack met), facing
// along `facing` (that surface's normal). Its surface is found again by a trace from mine + facing *
// 8 back to mine - facing * 64 (bodies stop it, `skip` passed through, as the mine itself); the
// centre is that trace's end plus its normal * 75.6 (0.6 with explosionfix), or the mine's own
// place where it meets nothing. The water test is made there; then the centre is lifted one unit.
// The head multiplier is the simulated game's `sk_player_head` of its skill level (sk_player_head1
// to 3, by `skill`, as the game's GetSkillCvar reads it) where the server has one with a
// value, 3 otherwise.
TripmineBlast TripmineBlastOf(SimEngine &engine, const vec3_t &mine, const vec3_t &facing, const edict_t *skip,
                              const BlastSettings &settings = {});

// What the trace meets of a player.
enum class BlastBody {
    Hitboxes,  // a real player model: his body and his head, the head times sk_player_head
    BoxOnly,   // a model whose only hitbox is the player's box
};

struct BlastVictim {
    vec3_t origin;
    bool ducking = false;
    int waterLevel = 0;  // 0 dry, 1 feet, 2 waist, 3 eyes (WaterLevel below)
    BlastBody body = BlastBody::Hitboxes;
};

struct BlastDamage {
    bool inReach = false;      // the nearest point of his box is within the radius
    bool acrossWater = false;  // in reach, but the blast does not pass into or out of the water he is in
    bool inSight = false;      // a sight line to one of his body targets counts (reaches it or stops on him)
    bool startsInSolid = false;  // that line started inside a wall, so the distance is taken as 0
    int lowest = 0, highest = 0;  // the least and the most the game deals, over its body targets
};

// The damage the blast deals to a player standing (ducking) at `victim.origin`, not himself an
// entity of the engine: reach by the engines' sphere test on his linked box, sight by a line trace
// (monsters not ignored, `skip` passed through) to each body target, stopping on his hitboxes
// where they lie before what the trace met; 150 - 0.4 x the distance to where it stopped (0 when it
// started inside a wall), times the hitgroup's multiplier, the whole number taken. As the game
// picks the body target at random, the answer is the lowest and the highest over the heights it can
// pick; whether a blast hurts or kills is judged on the highest.
BlastDamage BlastDamageTo(SimEngine &engine, const TripmineBlast &blast, const BlastVictim &victim,
                          const edict_t *skip);

// The highest of BlastDamageTo alone, as the audit judges a mine by it: the same answer, with fewer
// traces (the body targets whose lines could deal more than the most found so far).
int HighestBlastDamage(SimEngine &engine, const TripmineBlast &blast, const BlastVictim &victim, const edict_t *skip);

// How far under water a player at `origin` is: 0 feet dry, 1 feet, 2 waist, 3 eyes (`eyeHeight`
// above the origin), as the game's movement code tests it.
int WaterLevel(SimEngine &engine, const vec3_t &origin, float eyeHeight);
