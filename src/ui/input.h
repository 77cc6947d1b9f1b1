// Touch input state read by the game loop: touches held by on-screen controls, the look drag,
// the stick, held buttons, one-shot requests and the gyroscope aim. Main thread only.
// Tap detection and menu scrolling live in the touch entry point, not here.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/json.h"
#include "store/toque.h"

namespace qz::input {

enum class Kind : uint8_t { Stick, Look, Button };

struct Touch {
    Kind kind = Kind::Look;
    std::string name; // control name of a Button touch
    float origin_x = 0, origin_y = 0;
    float start_x = 0, start_y = 0;
    float last_x = 0, last_y = 0;
    float radius = 0;
    bool moved = false;
};

struct Input {
    toque::Lay lay;
    std::unordered_map<uint64_t, Touch> touches;
    float look_x = 0, look_y = 0;   // accumulated look drag in pixels, consumed by the frame
    float stick_x = 0, stick_y = 0; // stick vector
    float screen_w = 0, screen_h = 0;
    float scale = 1.0f; // interface scale from the host, used as max(scale, 0.5)
    std::optional<double> fire_released_at;
    std::optional<double> shot_at;
    bool fire_held = false, aim_by_fire = false, aim_then_fire = false;
    bool auto_run = false, crouched = false;
    bool aiming = false;
    bool blocked = false; // controls disabled: an overlay owns the screen
    // Which controls apply now, written every frame by the game loop before it reads the
    // touches of the next: a control whose flag is clear is not offered and cannot be pressed.
    bool has_knife = false, has_nade = false, has_kit = false, has_c4 = false;
    bool can_drop = false, can_use = false, has_ext = false, chat_ok = false, radio_open = false;
    bool show_aim = false, can_aim = false;
    // The weapon in hand fires scope first (zoom, then the shot: the weapon keys' `scope_fire`),
    // and it has a round loaded.
    bool sniper = false, mag_loaded = false;
    bool editing = false; // touch-control editor open
    uint64_t pendente = 0;

    // Gyroscope: gravity low-pass filtered across samples, a further sensitivity factor of the
    // match (used at no less than 0.1) and the aim it produced since the frame last took it.
    float grav[3] = {0, 0, 0};
    bool grav_set = false;
    float gyro_k = 1.0f;
    float gyro_yaw = 0, gyro_pitch = 0;

    void touch_start(uint64_t id, float x, float y);
    void touch_move(uint64_t id, float x, float y);
    void touch_end(uint64_t id);

    // Forgets every held touch and button: a pause must not leave a finger "down".
    void solta();
};

// Truthiness of a server value as the match state uses it for a player's "dead": null false, a
// boolean itself, a number when not zero, a text when not empty, arrays and objects true.
bool verdade(const Json& v);

} // namespace qz::input
