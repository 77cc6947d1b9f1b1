// The frame's input step: the look sensitivities in force, and the player's command of this
// frame built from the touch input, with the timed shots of scope-first weapons and automatic
// fire. Main thread.
#include <cmath>
#include <numbers>

#include "app/app.h"
#include "base/clock.h"
#include "match/partida.h"

namespace qz::app {
namespace {

constexpr float ZONA_MORTA = 0.22f;  // stick deflection below which it is idle
constexpr float PUXA_ATRAS = 0.35f;  // stick pulled back this far ends auto-run
constexpr double ESPERA_TIRO = 0.2;  // from the zoom to a tap-style shot (s)
constexpr double PULSO = 0.07;       // shortest trigger pulse of a timed shot (s)
constexpr float ESPERA_MIRA = 0.45f; // automatic fire's delay with a scope-first weapon (s)
constexpr float ESPERA_BASE = 0.22f; // its delay otherwise, plus up to 0.1 s of jitter
constexpr float ESPERA_JITTER = 0.1f;

// A weapon that zooms through a scope before it shoots: its aim uses the scope sensitivity.
bool mira_primeiro(const weapon::WStats& w) {
    const int64_t grupo = w.item % 100000;
    return !w.melee && !w.explosion && w.class_ != "throw" && w.scope_fov > 0 &&
           (w.special_class || (grupo >= 5000 && grupo <= 5999));
}

// The wall clock's nanoseconds modulo 1000: a jitter that differs from one reaction to the
// next.
uint32_t nanos_mod_mil() {
    const double s = clock::wall();
    if (!std::isfinite(s)) return 0;
    const double ns = std::round((s - std::floor(s)) * 1e9);
    return static_cast<uint32_t>(std::fmod(ns, 1000.0));
}

} // namespace

void App::input_tick(uint32_t w, uint32_t h, float dt) {
    (void)dt;
    input::Input& in = input;
    const double agora = clock::mono();

    // 1. Drawable size.
    view.screen_w = static_cast<float>(w);
    view.screen_h = static_cast<float>(h);
    in.screen = glm::vec2(view.screen_w, view.screen_h);

    // 2. Sensitivities.
    const partida::WebOpt& web = web_opt();
    const weapon::WStats& arma = em_mao();
    const bool zoom = mira.scope_level != 0;
    const float base = web.sens * (fov_current / web.fov) * opcoes.sens;
    float m = web.touch_sens;
    if (zoom && slot >= 0 && static_cast<size_t>(slot) < slots.size())
        m = mira_primeiro(arma) ? web.scopeSens : web.adsSens;
    in.look_scale = base * 0.005f;
    in.aim_scale = m * base * 0.0085f;
    in.aiming = zoom;
    in.invert = web.invert;

    // 3. Movement axes.
    Comando c;
    c.board = in.board_held;
    const float mag = std::hypot(in.stick.x, in.stick.y);
    if (mag >= ZONA_MORTA) {
        if (!in.stick_active && in.crouched && in.lay.crouchStand) in.crouched = false;
        in.stick_active = true;
        if (in.stick.y > PUXA_ATRAS) in.auto_run = false;
        const float k = std::fmax(mag, 1.0f);
        c.forward -= in.stick.y / k;
        c.strafe += in.stick.x / k;
        c.walk = mag < in.lay.walkZone;
    } else {
        in.stick_active = false;
        if (in.auto_run) c.forward += 1;
    }

    // 4. Fingers on controls. A scope-first press that waits for its timed shot does not fire.
    const bool espera = in.aim_then_fire || in.fire_held || in.shot_at;
    for (const auto& [id, t] : in.touches) {
        if (t.kind != input::Kind::Button) continue;
        if (t.name == "use")
            c.use = true;
        else if (t.name == "board")
            c.board = true;
        else if ((t.name == "fire" || t.name == "fireL") && !espera)
            c.fire = true;
    }

    // 5. Timed shots.
    if (in.aim_then_fire && !in.req_aim) {
        in.aim_then_fire = false;
        if (in.aiming) in.shot_at = agora + ESPERA_TIRO;
    }
    if (in.shot_at && agora >= *in.shot_at) {
        in.shot_at.reset();
        in.fire_released_at = agora;
    }
    if (in.fire_released_at) {
        c.fire = true;
        if (agora - *in.fire_released_at >= PULSO) in.fire_released_at.reset();
    }
    // Holding fire in the release style zooms in first, until the zoom takes.
    if (in.fire_held && !in.aiming && in.sniper &&
        in.lay.sniperMode == toque::SniperMode::Release && in.mag_loaded)
        in.req_aim = true;

    // 6. Look change.
    const float ui = std::fmax(in.scale, 0.5f);
    c.yaw_d = (in.look.x * in.look_scale + in.control_d.x * in.aim_scale) / ui + in.gyro_yaw;
    if (in.turn_around) c.yaw_d -= std::numbers::pi_v<float>;
    c.pitch_d = (in.look.y * in.look_scale + in.control_d.y * in.aim_scale) / ui + in.gyro_pitch;
    if (in.invert) c.pitch_d = -c.pitch_d;
    // A look change that is not a number (a sensor or setting gone bad) turns nothing.
    if (!std::isfinite(c.yaw_d)) c.yaw_d = 0;
    if (!std::isfinite(c.pitch_d)) c.pitch_d = 0;
    c.looked = in.look.x != 0 || in.control_d.x != 0;
    in.look = in.control_d = glm::vec2(0.0f);
    in.gyro_yaw = in.gyro_pitch = 0;
    in.turn_around = false;

    // 7. The command; the one-shot requests are taken.
    c.crouch = in.crouched;
    c.reload = in.req_reload;
    c.jump = in.req_jump;
    c.kind_a = in.kind_a;
    c.kind_b = in.req_slot;
    c.step = in.step;
    c.fly = in.fly;
    c.swap = in.req_swap;
    c.aim = in.req_aim;
    c.menu = in.req_menu;
    c.chat = in.req_chat;
    c.radio = in.req_radio;
    c.hand = in.req_hand;
    c.ext = in.req_ext;
    c.last_weapon = in.last_weapon;
    in.req_jump = in.req_swap = in.req_aim = in.req_reload = in.req_ext = false;
    in.req_menu = in.req_chat = in.req_radio = in.req_hand = in.last_weapon = false;
    in.kind_a = in.req_slot = 0;
    in.step = 0;

    // 8. Automatic fire.
    const bool pode = in.lay.auto_ && !arma.melee && arma.class_ != "c4" &&
                      arma.class_ != "throw" && !in.blocked && !in.editing;
    if (!pode) {
        in.auto_seen = in.auto_active = in.reduced_damage = false;
    } else {
        bool staff = false;
        if (account_json.is_object())
            if (auto s = account_json.find("staff"); s != account_json.end())
                staff = input::verdade(*s);
        const auto t = static_cast<float>(agora - match.t0);
        if (in.enemy_in_ray != in.auto_seen) {
            in.auto_seen = in.enemy_in_ray;
            if (staff)
                in.auto_fire_at = t;
            else if (in.sniper)
                in.auto_fire_at = t + ESPERA_MIRA;
            else
                in.auto_fire_at =
                    t + ESPERA_BASE + ESPERA_JITTER * (static_cast<float>(nanos_mod_mil()) / 1000);
        }
        // A finger on fire decides alone; what automatic fire last did stays as it was.
        if (!in.fire_touched()) {
            in.auto_active = in.enemy_in_ray && t >= in.auto_fire_at;
            in.reduced_damage = in.auto_active && in.sniper && !staff;
            if (arma.auto_) {
                in.auto_toggle = false;
                if (in.auto_active) c.fire = true;
            } else if (in.auto_active) {
                // A weapon that fires once per press: press and release in turn.
                in.auto_toggle = !in.auto_toggle;
                if (in.auto_toggle) c.fire = true;
            } else {
                in.auto_toggle = false;
            }
        }
    }
    cmd = c;
}

} // namespace qz::app
