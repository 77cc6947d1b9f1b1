/*
 * Turns finger events into the stick, the look drags and one-shot requests. touch_start tests the
 * point against the list made by buttons() and stores a Touch whose kind holds until the finger
 * lifts; touch_move and touch_end look it up by id and act by that kind. While editing, no Touch
 * is stored: the finger moves a control and the result goes into lay.btn, which cur reads before
 * the defaults. The req_ flags are only raised here, and look and control_d add up until they are
 * reset.
 */
#include "ui/input.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/clock.h"

namespace qz::input {

// Centre and size as fractions: x of the screen's width, y and the size of its height. On 2000 x
// 1000 pixels fire is centred at (1720, 620) and is 240 wide. The order counts: where controls
// overlap, the later one takes the touch.
const Controle padrao[22] = {
    {"fire", {0.86f, 0.62f, 0.24f}},   {"fireL", {0.10f, 0.34f, 0.15f}},
    {"aim", {0.95f, 0.40f, 0.13f}},    {"jump", {0.95f, 0.72f, 0.14f}},
    {"crouch", {0.84f, 0.90f, 0.13f}}, {"reload", {0.72f, 0.80f, 0.12f}},
    {"nade", {0.70f, 0.55f, 0.11f}},   {"kit", {0.62f, 0.55f, 0.10f}},
    {"knife", {0.62f, 0.72f, 0.10f}},  {"swap", {0.77f, 0.38f, 0.11f}},
    {"c4", {0.56f, 0.42f, 0.11f}},     {"use", {0.56f, 0.60f, 0.12f}},
    {"board", {0.30f, 0.07f, 0.09f}},  {"stk", {0.15f, 0.72f, 0.30f}},
    {"hand", {0.70f, 0.07f, 0.09f}},   {"menu", {0.035f, 0.30f, 0.09f}},
    {"chat", {0.40f, 0.07f, 0.09f}},   {"run", {0.30f, 0.32f, 0.11f}},
    {"radio", {0.20f, 0.07f, 0.09f}},  {"ext", {0.64f, 0.42f, 0.10f}},
    {"arms", {0.60f, 0.07f, 0.09f}},   {"drop", {0.85f, 0.20f, 0.09f}},
};

namespace {

constexpr float ZONA_ESQUERDA = 0.45f;  // share of the width where a free finger takes the stick
constexpr float RAIO_FLUTUANTE = 0.13f; // floating stick radius, share of the height
constexpr float ARRASTO = 10.0f;        // interface points before a button drags the view

bool eh_fogo(std::string_view n) {
    return n == "fire" || n == "fireL";
}

// Whether the drags of a finger on control `n` turn the view.
bool arrasta_vista(const toque::Lay& lay, std::string_view n) {
    if (n == "aim") return lay.aimDrag;
    if (n == "fire")
        return lay.fireAim == toque::FireAim::Both || lay.fireAim == toque::FireAim::Right;
    if (n == "fireL") return lay.fireAim == toque::FireAim::Both;
    return false;
}

// The stick within its circle, whatever the rounding of a division did; nothing for a value
// that is not a number.
glm::vec2 no_circulo(glm::vec2 s) {
    if (!std::isfinite(s.x) || !std::isfinite(s.y)) return glm::vec2(0.0f);
    // Scaling by 1/n can still round to a length just above 1, so close to the edge a small fixed
    // shrink takes over and the loop ends. (3, 4) becomes about (0.6, 0.8).
    for (float n; (n = std::hypot(s.x, s.y)) > 1.0f;)
        s *= n > 1.0001f ? 1.0f / n : 0.99999f;
    return s;
}

// Adds a drag; one that would leave the float range (coordinates near its ends) moves nothing.
void soma(glm::vec2& acc, glm::vec2 d) {
    const glm::vec2 r = acc + d;
    if (std::isfinite(r.x) && std::isfinite(r.y)) acc = r;
}

} // namespace

toque::Pos Input::cur(std::string_view name) const {
    if (auto it = lay.btn.find(std::string(name)); it != lay.btn.end()) return it->second;
    for (const auto& c : padrao)
        if (name == c.name) return c.pos;
    return toque::Pos{};
}

std::vector<ButtonView> Input::buttons() const {
    std::vector<ButtonView> r;
    buttons(r);
    return r;
}

void Input::buttons(std::vector<ButtonView>& r) const {
    r.clear();
    r.reserve(std::size(padrao));
    const float w = screen.x, h = screen.y;
    for (const auto& c : padrao) {
        const std::string_view n = c.name;
        const bool oculto = lay.hide.contains(c.name);
        if (n == "stk") {
            // The fixed stick is the only way to walk in its mode: hiding it is not offered.
            if (lay.stickMode != toque::StickMode::Fixed) continue;
        } else if (!editing) {
            if (oculto) continue;
            bool oferecido = true;
            if (n == "c4")
                oferecido = has_c4;
            else if (n == "aim")
                oferecido = show_aim;
            else if (n == "kit")
                oferecido = has_kit;
            else if (n == "use")
                oferecido = can_use;
            else if (n == "ext")
                oferecido = has_ext;
            else if (n == "chat" || n == "radio")
                oferecido = chat_ok;
            else if (n == "nade")
                oferecido = has_nade;
            else if (n == "drop")
                oferecido = can_drop;
            else if (n == "fireL")
                oferecido = lay.leftFire;
            else if (n == "knife")
                oferecido = has_knife;
            if (!oferecido) continue;
        }
        const toque::Pos p = cur(n);
        ButtonView b;
        b.name = c.name;
        b.x = p.x * w;
        b.y = p.y * h;
        b.size = std::round(p.s * h);
        for (const auto& [id, t] : touches)
            if (t.kind == Kind::Button && t.name == n) b.pressed = true;
        if (n == "crouch")
            b.on = crouched;
        else if (n == "radio")
            b.on = radio_open;
        else if (n == "aim")
            b.on = aiming;
        else if (n == "run")
            b.on = auto_run;
        // Can be true only in the editor, since in play the hidden controls were skipped above.
        b.hidden = oculto && n != "stk";
        b.selected = selected && *selected == n;
        r.push_back(std::move(b));
    }
}

void Input::touch_start(uint64_t id, float x, float y) {
    // Refused like a non-finite move: a touch kept at NaN or infinity would put it into the
    // look drag at its first finite move.
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    // A finger refused here gets no Touch, so its later moves find nothing to act on.
    if (blocked) return;
    for (const Rect& b : blockers)
        if (x >= b.x && x <= b.x + b.w && y >= b.y && y <= b.y + b.h) return;

    const glm::vec2 p(x, y);
    // alvo and later n point into this list, so it must live to the end of the call.
    const std::vector<ButtonView> bs = buttons();
    const ButtonView* alvo = nullptr;
    for (auto it = bs.rbegin(); it != bs.rend(); ++it) {
        // A control with no size (no drawable yet) is nowhere.
        if (it->size > 0 && std::hypot(x - it->x, y - it->y) <= it->size / 2) {
            alvo = &*it;
            break;
        }
    }
    if (editing) {
        // The editor: the control under the finger is selected and follows it.
        if (alvo) {
            // A touch beside the controls keeps the selection, so edit_size still has its target.
            selected = alvo->name;
            drag_id = id;
            dragged = alvo->name;
        }
        return;
    }
    const bool tem_stick =
        std::ranges::any_of(touches, [](const auto& kv) { return kv.second.kind == Kind::Stick; });

    Touch t;
    t.origin = t.start = t.last = p;
    // Off the controls a finger steers or looks. A second finger on the stick looks as well, since
    // one finger at a time steers.
    if (!alvo || alvo->name == "stk") {
        const bool fixo = lay.stickMode == toque::StickMode::Fixed;
        bool vara = false;
        if (alvo) {
            vara = !tem_stick;
            if (vara) {
                t.origin = glm::vec2(alvo->x, alvo->y);
                // A radius above zero tells stick_set that the stick is fixed.
                t.radius = alvo->size / 2;
            }
        } else {
            vara = !fixo && x < ZONA_ESQUERDA * screen.x && !tem_stick;
        }
        t.kind = vara ? Kind::Stick : Kind::Look;
        touches[id] = std::move(t);
        // Comes after the store, because stick_set looks the touch up. A fixed stick deflects at
        // once; a floating one starts at zero under the finger.
        if (vara) stick_set(id, x, y);
        return;
    }

    const std::string& n = alvo->name;
    // At most one of these modes applies. With Release, fire_held lasts until the lift; with Tap,
    // the aim is asked for and aim_then_fire is set; with Ads, aim_by_fire remembers that this
    // press asked for the aim, so that touch_end can ask again.
    if (eh_fogo(n)) {
        if (sniper && lay.sniperMode == toque::SniperMode::Release) {
            fire_held = true;
            if (!aiming && can_aim) req_aim = true;
        } else if (sniper && lay.sniperMode == toque::SniperMode::Tap && !aiming && can_aim) {
            req_aim = aim_then_fire = true;
        } else if (!aiming && lay.fireMode == toque::FireMode::Ads && !sniper && show_aim) {
            req_aim = aim_by_fire = true;
        }
    } else if (n == "aim") {
        req_aim = true;
    } else if (n == "jump") {
        req_jump = true;
    } else if (n == "crouch") {
        crouched = !crouched;
    } else if (n == "reload") {
        req_reload = true;
    } else if (n == "nade") {
        req_slot = 4;
    } else if (n == "kit") {
        req_slot = 5;
    } else if (n == "knife") {
        req_slot = 3;
    } else if (n == "c4") {
        req_slot = 6;
    } else if (n == "swap") {
        req_swap = true;
    } else if (n == "ext") {
        req_ext = true;
    } else if (n == "menu") {
        req_menu = true;
    } else if (n == "chat") {
        req_chat = true;
    } else if (n == "radio") {
        req_radio = true;
    } else if (n == "hand") {
        req_hand = true;
    } else if (n == "arms") {
        req_arms = true;
    } else if (n == "drop") {
        req_drop = true;
    } else if (n == "run") {
        // Minus infinity in start.y keeps the upward distance in stick_set below its threshold for
        // the rest of that touch.
        auto_run = !auto_run;
        // Switched off: the finger still pushing the stick must not switch it on again.
        if (!auto_run)
            for (auto& [k, s] : touches)
                if (s.kind == Kind::Stick) s.start.y = -std::numeric_limits<float>::infinity();
    }
    t.kind = Kind::Button;
    t.name = n;
    touches[id] = std::move(t);
}

void Input::touch_move(uint64_t id, float x, float y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    if (dragged && drag_id == id) {
        // Without a drawable the fractions are not numbers: the control stays.
        const float fx = x / screen.x, fy = y / screen.y;
        if (!std::isfinite(fx) || !std::isfinite(fy)) return;
        // Starting from cur keeps the size; the centre is held between 2% and 98% of each axis.
        toque::Pos p = cur(*dragged);
        p.x = std::clamp(fx, 0.02f, 0.98f);
        p.y = std::clamp(fy, 0.02f, 0.98f);
        lay.btn[*dragged] = p;
        return;
    }
    auto it = touches.find(id);
    if (it == touches.end()) return;
    Touch& t = it->second;
    const glm::vec2 p(x, y);
    switch (t.kind) {
    case Kind::Stick:
        stick_set(id, x, y);
        return;
    case Kind::Look:
        soma(look, p - t.last);
        t.last = p;
        return;
    case Kind::Button:
        break;
    }
    if (!t.moved) {
        // A finger resting on a button trembles: only a clear drag turns the view, and then
        // from where it came down.
        if (std::hypot(x - t.start.x, y - t.start.y) < std::fmax(scale, 0.5f) * ARRASTO) {
            t.last = p;
            return;
        }
        t.moved = true;
        t.last = t.start;
    }
    if (arrasta_vista(lay, t.name)) soma(control_d, p - t.last);
    t.last = p;
}

void Input::stick_set(uint64_t id, float x, float y) {
    auto it = touches.find(id);
    if (it == touches.end() || it->second.kind != Kind::Stick) return;
    Touch& t = it->second;
    const float R = t.radius > 0 ? t.radius : RAIO_FLUTUANTE * screen.y;
    if (!(R > 0) || !std::isfinite(R)) return; // no drawable yet: the stick has no size
    const glm::vec2 p(x, y);
    const glm::vec2 d = p - t.origin;
    const float L = std::hypot(d.x, d.y);
    if (!std::isfinite(L)) return;
    // Inside the circle the stick is proportional to the distance; beyond it a fixed stick keeps
    // length 1 and just turns.
    if (L <= R) {
        stick = d / R;
    } else if (t.radius > 0) {
        stick = d / L;
    } else {
        // A floating stick is pulled along so that the finger stays on its rim: with R = 100 and
        // the finger 150 away, the origin moves 50 and the stick's length is 1.
        t.origin += d * (1 - R / L);
        stick = (p - t.origin) / R;
    }
    stick = no_circulo(stick);
    // A push of more than 1.7 R towards smaller y from where the finger landed, with less than 0.9
    // R sideways, switches running on. It stays on after the lift; the run button or solta ends
    // it.
    if (!auto_run && t.start.y - y > 1.7f * R && std::fabs(x - t.start.x) < 0.9f * R) {
        auto_run = true;
        t.start.y = -std::numeric_limits<float>::infinity(); // once per touch
    }
}

void Input::touch_end(uint64_t id) {
    if (drag_id == id) {
        drag_id.reset();
        dragged.reset();
    }
    auto it = touches.find(id);
    if (it == touches.end()) return;
    // Taken out and erased first, so that fire_touched below counts the fingers that remain.
    const Touch t = std::move(it->second);
    touches.erase(it);
    if (t.kind == Kind::Stick) stick = glm::vec2(0.0f);
    if (t.kind != Kind::Button || !eh_fogo(t.name)) return;
    // Two fingers on the fire controls: only the last one lifted lets go.
    if (fire_touched()) return;
    if (fire_held) {
        fire_held = false;
        fire_released_at = clock::mono();
    }
    // The press asked for the aim, so the lift sends the same request again, unless the aim is off
    // by then.
    if (aim_by_fire) {
        aim_by_fire = false;
        if (aiming) req_aim = true;
    }
}

void Input::edit_size(float delta) {
    if (!selected || !std::isfinite(delta)) return;
    // The size is a share of the screen's height: fire at 0.24 plus 0.15 stops at 0.34. The first
    // change copies the default position into the layout, which then overrides it.
    toque::Pos p = cur(*selected);
    p.s = std::clamp(p.s + delta, 0.06f, 0.34f);
    lay.btn[*selected] = p;
}

bool Input::fire_touched() const {
    return std::ranges::any_of(touches, [](const auto& kv) {
        return kv.second.kind == Kind::Button && eh_fogo(kv.second.name);
    });
}

// Forgets the fingers without the work of touch_end: no release time is set and no aim is asked
// for. A finger still down must land again to count. crouched, selected and the req_ flags keep
// their values.
void Input::solta() {
    touches.clear();
    fire_released_at.reset();
    shot_at.reset();
    look = control_d = stick = glm::vec2(0.0f);
    fire_held = aim_by_fire = aim_then_fire = auto_run = false;
    drag_id.reset();
    dragged.reset();
}

// Truth as in JavaScript: zero, null and the empty text are false, while "0", an empty array and
// an empty object are true.
bool verdade(const Json& v) {
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number_integer())
        return v.is_number_unsigned() ? v.get<uint64_t>() != 0 : v.get<int64_t>() != 0;
    if (v.is_number_float()) return v.get<double>() != 0.0;
    if (v.is_string()) return !v.get_ref<const std::string&>().empty();
    return v.is_array() || v.is_object();
}

} // namespace qz::input
