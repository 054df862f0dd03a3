// How the game moves a player (hlsdk pm_shared.c and player.h, default settings): his boxes, his
// eyes, how high he steps and jumps. The tools that find where players can go and what they see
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
constexpr float JumpHeight = 45.0f;  // gravity 800, jump speed sqrt(2 * 800 * 45)
constexpr float MinFloorNormal = 0.7f;  // steeper than this a player slides off

constexpr int FL_DUCKING = 1 << 14;  // entvars_t::flags while the player ducks
