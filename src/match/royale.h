// Battle-royale state kept in the session while a royale match runs (zones, loot, placement) and
// a remote player's sky-dive inputs (`Jump`). Main thread. The mode itself is not built yet: its
// jump messages will write `Jump`, which the remote bodies only read.
#pragma once

namespace qz::royale {

struct Royale {};

// A remote player's free fall and parachute, as the mode's jump messages give it.
struct Jump {
    float jump_descent = 0; // how steeply the player dives; negative while braking
    float jump_roll = 0;    // sideways steering
    float jump_blend = 0; // 0..1: how far the body has gone from its ground pose into the sky pose
    float jump_phase = 0; // seconds, drives the sway
    bool chute_open = false;
};

} // namespace qz::royale
