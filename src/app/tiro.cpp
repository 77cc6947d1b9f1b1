// The weapon side of the local player's frame: the crosshair that sizes the spread, the kick and
// the horizontal recoil with their recovery, and the answer to the first-person view's report:
// guns make one ray per pellet, thrown weapons start a throw, melee weapons schedule their strike,
// a dual pair switches hands when one gun runs dry. Main thread.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/app.h"
#include "base/log.h"
#include "base/sat.h"
#include "content/itens.h"

namespace qz::app {
namespace {

constexpr float kGrau = std::numbers::pi_v<float> / 180.0f;
constexpr uint32_t kPelletsMax = 64;

constexpr const char* kSomVazio = "sound/weapon/common/emptybullet/wm_bullet_empty_1.wav";
constexpr const char* kSomZoomFora = "sound/weapon/common/zoom/wm_zoom_out.wav";
constexpr const char* kSomFaca = "sound/weapon/melee/m-7/wm_m7_fire.wav";

// The aim log of the scripted HUD test, read once.
bool log_mira() {
    return cenario_teste() == "mira";
}

float sinal(float v) {
    return v > 0 ? 1.0f : v < 0 ? -1.0f : 0.0f;
}

glm::vec3 direcao(float yaw, float pitch) {
    return {-std::sin(yaw) * std::cos(pitch), std::sin(pitch), -std::cos(yaw) * std::cos(pitch)};
}

// 1. The crosshair's resting size for the body's state, eased toward.
void cruz(Mira& m, const weapon::WStats& w, const player::Player* p, bool dano, float dt) {
    float base = w.ch_min;
    if (const float a = itens::tfx("WeaponAccuracy"); a != 0) base += a;
    if (!(base > 0)) base = 0.01f;
    const bool agachado = p && p->mover.crouch;
    float size = agachado ? base : base * (1 + w.ch_stand);
    if (m.scope_level != 0)
        size += base * w.ch_zoom;
    else if (w.ch_no_zoom != 0 && w.scope_fov > 0)
        size += base * w.ch_no_zoom;
    if (!p || p->mover.on_ground) {
        const glm::vec3 v = p ? p->mover.vel : glm::vec3(0.0f);
        if (v.x * v.x + v.z * v.z > 0.05f) size += base * (agachado ? w.ch_move_sit : w.ch_move);
    } else {
        size += base * w.ch_jump;
    }
    if (dano) size += base * w.ch_damage;
    const float alvo = std::min(std::max(size, 0.0f), w.ch_max);
    if (std::abs(alvo - m.cross_target) > 0.0001f) {
        m.cross_start = m.cross_size;
        m.cross_target = alvo;
        const float f = itens::tfx("CrossHair_SpeedFactor");
        m.cross_duration = alvo > m.cross_size ? w.ch_expand_time
                                               : w.ch_contract_time * w.ch_speed * (f > 0 ? f : 1);
        m.cross_elapsed = dt;
    } else {
        m.cross_elapsed += dt;
    }
    m.cross_size = m.cross_elapsed < m.cross_duration
                       ? m.cross_start + (m.cross_target - m.cross_start) *
                                             std::sin(m.cross_elapsed / m.cross_duration *
                                                      std::numbers::pi_v<float> / 2)
                       : m.cross_target;
}

// 2. The kick falls back along a quarter cosine; a duration of 0 or less ends it at once.
void recupera(Mira& m, float dt) {
    if (!(m.kick > 0)) return;
    m.kick_elapsed += dt;
    if (m.kick_duration > 0) {
        m.kick = std::max(m.kick_amp * (1 + std::cos(std::numbers::pi_v<float> / 2 *
                                                     (1 + m.kick_elapsed / m.kick_duration))),
                          0.0f);
        if (m.kick_elapsed > m.kick_duration) m.kick = m.kick_elapsed = 0;
    } else {
        m.kick = m.kick_elapsed = 0;
    }
}

// 3. The horizontal recoil still owed is paid into the yaw; once the trigger is let go the yaw
// drifts back to where the recoil began.
void horizontal(Mira& m, float& yaw, bool fogo, float dt) {
    if (!fogo) m.shot_count = 0;
    if (m.h_offset != 0) {
        const float passo = sinal(m.h_offset) * std::min(std::abs(m.h_offset), dt * m.h_speed);
        m.h_offset -= passo;
        yaw -= passo * kGrau;
    }
    if (m.h_offset == 0 && m.h_state == 1 && m.shot_count == 0) {
        m.h_state = 2;
        m.h_return_elapsed = 0;
    }
    if (m.h_state == 2) {
        const float f = std::min(m.h_return_rate * 0.07f * dt * 60.0f, 1.0f);
        yaw += (m.h_anchor_yaw - yaw) * f;
        m.h_return_elapsed += dt;
        if (m.h_return_elapsed > 2 || std::abs(m.h_anchor_yaw - yaw) < 0.0001f) m.h_state = 0;
    }
}

} // namespace

void App::fire_tick(float dt) {
    if (!std::isfinite(dt) || dt < 0) dt = 0;
    tiros.hit_marker = std::max(tiros.hit_marker - dt, 0.0f);
    Mira& m = mira;
    m.muzzle_timer = std::max(m.muzzle_timer - dt, 0.0f);

    if (fp) {
        const weapon::WStats& w = em_mao();
        float yaw_livre = 0;
        float& yaw = player ? player->yaw : yaw_livre;
        cruz(m, w, player ? &*player : nullptr, hurt_flash > 0, dt);
        recupera(m, dt);
        horizontal(m, yaw, cmd.fire, dt);

        // 5. A dual pair whose gun in hand ran dry passes to the other hand.
        if (dual && slot == dual_slot && fp->ammo == 0) {
            if (m.dual_timer < 0) m.dual_timer = 0.15f;
            m.dual_timer -= dt;
            if (m.dual_timer < 0) {
                m.dual_timer = -1;
                toggle_dual();
            }
        } else {
            m.dual_timer = -1;
        }
    }

    if (fp) {
        // 6. The launcher of the weapon's extension: its sound here; the grenade it launches
        // flies with the grenades in flight.
        if (fp->ext_fired) {
            const weapon::WStats& w = em_mao();
            const bool ext = w.ext && !w.ext->fire_sound.empty();
            audio.play(ext ? std::string_view(w.ext->fire_sound) : std::string_view(w.fire_sound),
                       0.9f);
        }
        // 7. The view's attack.
        if (m.ataque) ataque();
        m.ataque = false;
        // 12.
        if (fp && fp->dry_click) audio.play(kSomVazio, 1.0f);
        if (fp && fp->reload_started) {
            fp->reload_started = false;
            if (m.scope_level != 0) {
                m.scope_level = 0;
                audio.play(kSomZoomFora, 0.6f);
            }
            if (!fp->ws.reload_sound.empty()) audio.play(fp->ws.reload_sound, 1.0f);
        }
    }
    m.ataque = false;

    // 13. The scheduled strike lands.
    if (m.melee_timer >= 0) {
        m.melee_timer -= dt;
        if (m.melee_timer < 0 && vivo()) {
            weapon::WStats w = em_mao();
            if (m.melee_override) {
                w.damage = m.melee_damage;
                w.range = m.melee_reach;
            }
            m.melee_override = false;
            golpe(w, camera_pos, look_dir);
        }
    }
}

void App::ataque() {
    Mira& m = mira;
    const weapon::WStats& na = em_mao();
    if (na.class_ == "throw") {
        m.throw_countdown = 0.1f;
        m.pending_throw = na;
        return;
    }
    const bool secundario = fp->bayonet_hit != 0;
    if (na.melee || secundario) {
        audio.play(na.fire_sound.empty() ? std::string_view(kSomFaca) : na.fire_sound, 0.8f);
        if (secundario) {
            m.melee_timer = na.attack_time_a > 0 ? na.attack_time_a : 0.18f;
            m.melee_override = true;
            m.melee_damage = fp->bayonet_damage;
            m.melee_reach = fp->bayonet_range;
        } else if (fp->heavy_melee) {
            m.melee_timer = na.attack_time_b > 0 ? na.attack_time_b : 0.31f;
            m.melee_override = true;
            m.melee_damage = na.damage_b > 0 ? na.damage_b : 2 * na.damage;
            m.melee_reach = na.range;
        } else {
            m.melee_timer = na.attack_time_a > 0 ? na.attack_time_a : 0.18f;
            m.melee_override = false;
        }
        return;
    }

    // A gun. Nothing a ray does changes the hand, so the shot reads its statistics in place.
    const weapon::WStats& w = na;
    m.muzzle_timer = 0.06f;
    const bool ext_som = fp->ext_on && w.ext && !w.ext->fire_sound.empty();
    audio.play(ext_som ? std::string_view(w.ext->fire_sound) : std::string_view(w.fire_sound),
               1.0f);
    if (m.casing_timers.size() < m.casing_timers.capacity()) m.casing_timers.push_back(0.35f);

    // 8. Spread and kick, from the values before this shot.
    const float c = m.cross_size, k = m.kick;
    const bool zoom = m.scope_level != 0;
    float dev = zoom ? w.dev * w.ext_dev_factor : w.dev;
    if (m.shot_count == 0) dev += itens::tfx("FirstShot");
    m.cross_size = m.cross_start = std::min(
        std::max(c + dev * std::max(1 + itens::tfx("Declination") * 0.01f, 0.0f), 0.0f), w.ch_max);
    m.cross_elapsed = 0;
    const float f = itens::tfx("CrossHair_SpeedFactor");
    m.cross_duration = w.ch_contract_time * w.ch_speed * (f > 0 ? f : 1);
    m.shot_count += 1;
    const float r = std::max(1 + itens::tfx("WeaponReact") * 0.01f, 0.0f);
    const float v = w.rec_v * (zoom ? w.ext_v_factor : 1);
    m.kick = m.kick_amp = std::min(k + r * v, w.rec_v_max);
    m.kick_elapsed = 0;
    m.kick_duration = std::log10(m.kick / w.v_rt);

    float yaw_livre = std::atan2(-look_dir.x, -look_dir.z);
    float& yaw = player ? player->yaw : yaw_livre;
    const float pitch = player ? player->pitch : std::asin(std::clamp(look_dir.y, -1.0f, 1.0f));
    Xorshift aim{m.aim_rng};
    const uint32_t conta = mais(zoom ? w.ext_h_count : w.rec_h_count,
                                sat_u32(std::floor(std::max(itens::tfx("RecoilHorzCount"), 0.0f))));
    if (m.shot_count > conta || (w.one_hand && m.shot_count == conta)) {
        if (m.h_state != 1) {
            m.h_anchor_yaw = yaw;
            m.h_state = 1;
        }
        const float u = static_cast<float>(aim.proximo() % 20001) / 10000.0f - 1.0f;
        const float h = u * w.rec_h * (zoom ? w.ext_h_factor : 1);
        float passo = r * h;
        if (std::abs((m.h_anchor_yaw - yaw) / kGrau + passo) > w.rec_h_max) passo = -r * h;
        m.h_offset += passo;
        m.h_speed = std::abs(r * h) / std::clamp(w.delay, 0.01f, 0.5f);
        m.h_return_rate = w.h_rt;
    }

    // 10. The shot's damage with the items' bonuses.
    const float dano = (w.damage + itens::zab("Damage")) * (1 + itens::zab("DamageRate"));

    // 9. One ray per pellet and reported shot.
    const uint32_t pellets = std::clamp<uint32_t>(w.pellets, 1, kPelletsMax);
    const uint32_t n = pellets * std::max<uint32_t>(fp->shots, 1);
    const float s = c * 0.25f * kGrau;
    const glm::vec3 o = camera_pos;
    const float u1 = static_cast<float>(aim.proximo() % 20001) / 10000.0f - 1.0f;
    const float u2 = static_cast<float>(aim.proximo() % 20001) / 10000.0f - 1.0f;
    m.aim_rng = aim.x;
    const glm::vec3 primeiro = direcao(yaw + s * u1, pitch + k * kGrau + s * u2);
    if (log_mira()) {
        const float ang = std::acos(std::clamp(glm::dot(primeiro, look_dir), -1.0f, 1.0f));
        log_linha(
            fmt::format("mira: tiro {} a {:.3} graus do centro da camera (desvio {:.3}, recuo "
                        "{:.3}); ponto do laser depois do tiro a {:.3} graus do centro",
                        m.shot_count, ang / kGrau, c, k, m.kick * (1 - w.cam_sync)));
    }
    resolve_tiro(o, primeiro, w, dano);
    Xorshift pel{(seed_counter * 2654435761u) | 1u};
    for (uint32_t i = 1; i < n; ++i) {
        const float dy = s * (2 * static_cast<float>(pel.proximo() % 10000) / 10000.0f - 1);
        const float dp = s * (2 * static_cast<float>(pel.proximo() % 10000) / 10000.0f - 1);
        resolve_tiro(o, direcao(yaw + dy, pitch + k * kGrau + dp), w, dano);
    }
}

} // namespace qz::app
