// How the game moves a player (hlsdk pm_shared.c and player.h, default settings): his boxes, his
// eyes, how high he steps and jumps, the long-jump module's leap and the jump out of water. The tools that find where players can go and what they see
// take these numbers from here.
#pragma once

// A standing box's origin rests this far above the floor, a ducking one's this far
// (VEC_HULL_MIN, VEC_DUCK_HULL_MIN).
constexpr float StandingHalfHeight = 36.0f;
constexpr float DuckingHalfHeight = 18.0f;
// The eyes above the origin (VEC_VIEW, VEC_DUCK_VIEW).
constexpr float StandingView = 28.0f;
constexpr float DuckingView = 12.0f;

constexpr float StepHeight = 18.0f;  // sv_stepsize
constexpr float Gravity = 800.0f;    // sv_gravity, units/s^2
constexpr float JumpHeight = 45.0f;  // PM_Jump: up at sqrt(2 * 800 * 45)
// PM_Jump with the long-jump module (physinfo "slj" 1), jumping as the duck begins: forward at
// PLAYER_LONGJUMP_SPEED (350) * 1.6 and up at sqrt(2 * 800 * 56); in the air the duck completes
// around the origin.
constexpr float LongJumpSpeed = 350.0f * 1.6f;
constexpr float LongJumpHeight = 56.0f;
// PM_CheckWaterJump: waist deep (waterlevel 2) against a wall he can hop over, the player goes up
// at 225 units/s; gravity takes him only once his origin is out of the water (PM_InWater), so it
// rises 225^2 / (2 * 800) above the surface.
constexpr float WaterJumpSpeed = 225.0f;
constexpr float WaterJumpRise = WaterJumpSpeed * WaterJumpSpeed / (2.0f * Gravity);
constexpr float MinFloorNormal = 0.7f;  // steeper than this a player slides off

constexpr int FL_DUCKING = 1 << 14;  // entvars_t::flags while the player ducks
