// The local player's command of one frame: built from the input state by the input step
// (`App::input_tick`), then read (and in places adjusted) by the weapon keys, the local player's
// step and firing. Plain data; main thread.
#pragma once
#include <cstdint>

namespace qz::app {

struct Comando {
    float strafe = 0;    // right positive
    float forward = 0;   // forward positive
    float yaw_d = 0;     // radians
    float pitch_d = 0;   // radians
    uint8_t kind_a = 0;  // requested slot kind (0 none)
    uint8_t kind_b = 0;  // requested slot kind of the knife, grenade, kit and bomb buttons
    int8_t step = 0;     // weapon step request
    bool jump = false;   // with `fly`: rise
    bool crouch = false; // with `fly`: sink
    bool walk = false;   // walk instead of run
    bool fire = false;   // trigger pressed
    bool fly = false;    // free-flight movement
    bool reload = false;
    bool swap = false;
    bool board = false; // board held
    bool aim = false;   // aim (zoom) request
    bool use = false;   // use held
    bool menu = false, chat = false, radio = false, hand = false, ext = false;
    bool last_weapon = false; // back to the previous weapon
    bool looked = false;      // the view was dragged horizontally this frame
};

} // namespace qz::app
