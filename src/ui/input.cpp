#include "ui/input.h"

#include <cmath>

namespace qz::input {

// The on-screen controls are not laid out yet: every touch drags the view.
void Input::touch_start(uint64_t id, float x, float y) {
    // Refused like a non-finite move: a touch kept at NaN or infinity would put it into the
    // look delta at its first finite move.
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    if (blocked || editing) return;
    Touch t;
    t.kind = Kind::Look;
    t.origin_x = t.start_x = t.last_x = x;
    t.origin_y = t.start_y = t.last_y = y;
    touches[id] = std::move(t);
}

void Input::touch_move(uint64_t id, float x, float y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    auto it = touches.find(id);
    if (it == touches.end()) return;
    Touch& t = it->second;
    if (t.kind == Kind::Look) {
        look_x += x - t.last_x;
        look_y += y - t.last_y;
    }
    t.last_x = x;
    t.last_y = y;
}

void Input::touch_end(uint64_t id) {
    auto it = touches.find(id);
    if (it == touches.end()) return;
    if (it->second.kind == Kind::Stick) stick_x = stick_y = 0;
    touches.erase(it);
}

void Input::solta() {
    touches.clear();
    fire_released_at.reset();
    shot_at.reset();
    look_x = look_y = 0;
    stick_x = stick_y = 0;
    fire_held = aim_by_fire = aim_then_fire = auto_run = false;
    pendente = 0;
}

bool verdade(const Json& v) {
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number_integer())
        return v.is_number_unsigned() ? v.get<uint64_t>() != 0 : v.get<int64_t>() != 0;
    if (v.is_number_float()) return v.get<double>() != 0.0;
    if (v.is_string()) return !v.get_ref<const std::string&>().empty();
    return v.is_array() || v.is_object();
}

} // namespace qz::input
