// Touch input state read by the game loop: where each on-screen control sits, the fingers held
// on them, the stick, the look drags, one-shot requests, toggles, the gyroscope's aim and the
// automatic-fire state. Main thread only. Tap detection and menu scrolling live in the touch
// entry point, and turning this state into the player's command in the frame, not here.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <glm/vec2.hpp>

#include "base/json.h"
#include "store/toque.h"

namespace qz::input {

enum class Kind : uint8_t { Stick, Look, Button };

struct Touch {
    Kind kind = Kind::Look;
    std::string name;       // control name of a Button touch
    glm::vec2 origin{0.0f}; // the stick's centre; for other kinds the touch point
    glm::vec2 start{0.0f};  // where the finger came down (a stick's y is -inf once it toggled run)
    glm::vec2 last{0.0f};   // last position handled
    float radius = 0;       // a fixed stick's radius in pixels; 0 for a floating stick
    bool moved = false;     // a button touch travelled past the drag threshold
};

// A rectangle in pixels where touches do not reach the controls (edges included).
struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
};

// One listed control as drawn and hit: centre and diameter in pixels.
struct ButtonView {
    std::string name;
    float x = 0, y = 0, size = 0;
    bool pressed = false;  // some finger holds it
    bool on = false;       // toggle state: crouch, radio, aim, run
    bool hidden = false;   // in the layout's hidden set (listed so only in the editor)
    bool selected = false; // the editor's selection
};

struct Input {
    std::vector<Rect> blockers;
    toque::Lay lay;
    std::unordered_map<uint64_t, Touch> touches;

    // Drags in pixels since the frame last took them: free look drags, and drags of fingers
    // that came down on a control (their own sensitivity applies).
    glm::vec2 look{0.0f};
    glm::vec2 control_d{0.0f};
    glm::vec2 stick{0.0f};  // x right, y down; (0, 0) without a stick touch
    glm::vec2 screen{0.0f}; // drawable size in pixels, written by the frame
    float scale = 1.0f;     // interface scale from the host, used as max(scale, 0.5)
    // Look sensitivities for look drags and control drags, written by the frame.
    float look_scale = 0, aim_scale = 0;

    // Timed shots of scope-first weapons (monotonic instants): the start of the shot pulse (a
    // release-style press let go, or a scheduled shot falling due) and the scheduled shot.
    std::optional<double> fire_released_at;
    std::optional<double> shot_at;
    bool fire_held = false;     // release style: fire is down, the shot comes on release
    bool aim_by_fire = false;   // aiming was entered by pressing fire
    bool aim_then_fire = false; // tap style: waits for the zoom, then shoots

    // Toggles.
    bool crouched = false, auto_run = false;
    bool stick_active = false;           // the stick is held past its dead zone
    bool aiming = false;                 // the view is zoomed in
    bool invert = false;                 // pitch inverted, from the options
    bool blocked = false;                // controls disabled: an overlay owns the screen
    bool editing = false;                // touch-control editor open: touches do not play
    std::optional<std::string> selected; // the editor's selected control
    // The editor's drag in progress: the touch that moves a control, and that control's name
    // (none when no drag); where its panel sits and which of its four tabs shows.
    std::optional<uint64_t> drag_id;
    std::optional<std::string> dragged;
    bool panel_top = false;
    uint8_t tab = 0;

    // Which controls apply now, written every frame by the game loop before it reads the
    // touches of the next: a control whose flag is clear is not offered and cannot be pressed.
    bool has_knife = false, has_nade = false, has_kit = false, has_c4 = false;
    bool can_drop = false, can_use = false, has_ext = false, chat_ok = false, radio_open = false;
    bool show_aim = false, can_aim = false;
    // The weapon in hand fires scope first (zoom, then the shot: the weapon keys' `scope_fire`),
    // and it has a round loaded.
    bool sniper = false, mag_loaded = false;

    // One-shot requests, taken by the frame. `req_slot` is a slot kind: 3 knife, 4 grenade,
    // 5 kit, 6 bomb.
    bool req_jump = false, req_arms = false, req_drop = false, req_swap = false, req_aim = false;
    bool req_reload = false, req_ext = false, req_menu = false, req_chat = false, req_radio = false,
         req_hand = false;
    uint8_t req_slot = 0;
    // Requests and held flags no on-screen control gives; a host with further input may.
    uint8_t kind_a = 0;
    int8_t step = 0;
    bool last_weapon = false, turn_around = false, fly = false, board_held = false;

    // Gyroscope: gravity low-pass filtered across samples, a further sensitivity factor of the
    // match (used at no less than 0.1) and the aim it produced since the frame last took it.
    float grav[3] = {0, 0, 0};
    bool grav_set = false;
    float gyro_k = 1.0f;
    float gyro_yaw = 0, gyro_pitch = 0;

    // Automatic fire: the crosshair rests on an enemy (written by the aim test), the last such
    // value acted on, whether it shoots, the alternating trigger's phase, the match time from
    // which it may shoot, and whether this frame's shots deal reduced damage.
    bool enemy_in_ray = false;
    bool auto_seen = false, auto_active = false, auto_toggle = false;
    float auto_fire_at = 0;
    bool reduced_damage = false;

    // The control's centre and diameter (fractions): the layout's override, else the default
    // table's, else (0.5, 0.5, 0.1).
    toque::Pos cur(std::string_view name) const;
    // The controls offered now, in drawing order (later ones on top).
    std::vector<ButtonView> buttons() const;
    // The same into `r`, whose storage is reused (the frame draws them every frame).
    void buttons(std::vector<ButtonView>& r) const;

    void touch_start(uint64_t id, float x, float y);
    void touch_move(uint64_t id, float x, float y);
    void touch_end(uint64_t id);
    // Moves the stick from stick touch `id`.
    void stick_set(uint64_t id, float x, float y);
    // Grows or shrinks the selected control (editor).
    void edit_size(float delta);

    // Whether a finger holds "fire" or "fireL".
    bool fire_touched() const;

    // Forgets every held touch and button: a pause must not leave a finger "down".
    void solta();
};

// The default controls in drawing order.
struct Controle {
    const char* name;
    toque::Pos pos;
};
extern const Controle padrao[22];

// Truthiness of a server value as the match state uses it for a player's "dead": null false, a
// boolean itself, a number when not zero, a text when not empty, arrays and objects true.
bool verdade(const Json& v);

} // namespace qz::input
