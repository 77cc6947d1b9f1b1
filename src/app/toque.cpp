// Touches and motion samples of the host: tap detection, the menus' drag scrolling and the
// gyroscope's aim filter. Main thread.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/app.h"
#include "base/clock.h"
#include "base/sat.h"
#include "base/settings.h"

namespace qz::app {
namespace {

constexpr float TAP_DIST = 24.0f; // pixels
constexpr float TAP_TEMPO = 0.6f; // seconds
constexpr float PASSO_MENU = 40.0f;

// Finger drags over the loadout menu's tab strip (along x) and card grid (along y).
void arrasta_troca(troca::Troca& t, uint64_t id, float x, float y) {
    troca::Arrasto& a = t.arrasto;
    if (a.ativo && a.id == id) {
        float c = a.eixo == 0 ? x : y;
        a.resto += c - a.ultimo;
        float passo = std::max(a.eixo == 0 ? t.passo_aba : t.passo_linha, 8.0f);
        float n = std::trunc(-a.resto / passo);
        if (!std::isfinite(n)) a.resto = 0, n = 0; // a bad coordinate from the host scrolls nothing
        if (n != 0) {
            uint32_t& pos = a.eixo == 0 ? t.rolagem_abas : t.rolagem_grade;
            uint32_t max = a.eixo == 0 ? t.max_abas : t.max_grade;
            double novo = std::clamp(static_cast<double>(pos) + n, 0.0, static_cast<double>(max));
            pos = static_cast<uint32_t>(novo);
        }
        a.ultimo = c;
        a.resto += passo * n;
    } else if (t.area_abas.tem(x, y)) {
        a = troca::Arrasto{true, id, 0, x, 0};
    } else if (t.area_grade.tem(x, y)) {
        a = troca::Arrasto{true, id, 1, y, 0};
    }
}

void rola_telas(telas::Telas& telas, uint64_t id, float x, float y) {
    auto [it, novo] = telas.drags.try_emplace(id, telas::Drag{x, y, 0});
    if (novo) return; // the first movement only registers the finger
    telas::Drag& d = it->second;
    d.resto += y - d.y;
    d.x = x;
    d.y = y;
    float k = std::trunc(d.resto / PASSO_MENU);
    if (!std::isfinite(k)) d.resto = 0, k = 0; // a bad coordinate from the host scrolls nothing
    if (k == 0) return;
    d.resto -= PASSO_MENU * k;
    const auto& rs = telas.rolagens;
    for (auto r = rs.rbegin(); r != rs.rend(); ++r) {
        if (x >= r->x && x <= r->x + r->w && y >= r->y && y <= r->y + r->h) {
            telas.dispatch(fmt::format("scroll:{}:{}", r->nome, sat<int64_t>(-k)));
            return;
        }
    }
}

} // namespace

Hash::Hash() : seed(clock::rand_u64()) {}

size_t Hash::operator()(uint64_t v) const {
    uint64_t x = v ^ seed;
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return static_cast<size_t>(x);
}

void Vista::toca(uint64_t id, float x, float y, double agora) {
    tap_start[id] = Inicio{x, y, agora};
}

void Vista::levanta(uint64_t id, float x, float y, double agora, bool cancelado) {
    auto it = tap_start.find(id);
    if (it == tap_start.end()) return;
    const Inicio ini = it->second;
    tap_start.erase(it);
    if (cancelado) return;
    const float dist = std::hypot(x - ini.x, y - ini.y);
    const float tempo = agora > ini.t ? static_cast<float>(agora - ini.t) : 0.0f;
    if (dist < TAP_DIST && tempo < TAP_TEMPO) taps.emplace_back(x, y);
}

bool Menus::tocam() const {
    return !telas.ctx.popup && telas.shown;
}

void Menus::arrasta(uint64_t id, float x, float y) {
    if (troca.aberta)
        arrasta_troca(troca, id, x, y);
    else if (tocam())
        rola_telas(telas, id, x, y);
}

void Menus::solta(uint64_t id) {
    if (troca.arrasto.ativo && troca.arrasto.id == id) troca.arrasto = {};
    telas.drags.erase(id);
}

void App::toque(int32_t fase, uint64_t id, float x, float y, double agora) {
    // A finger reaches at most the drawable's size past each of its edges: a coordinate far
    // beyond would turn the view by a whole match's worth in one drag. A coordinate that is
    // not a number stays as it is, for the steps below to refuse.
    if (view.screen_w > 0 && view.screen_h > 0) {
        if (std::isfinite(x)) x = std::clamp(x, -view.screen_w, 2 * view.screen_w);
        if (std::isfinite(y)) y = std::clamp(y, -view.screen_h, 2 * view.screen_h);
    }
    std::vector<uint64_t>& vivos = view.vivos;
    switch (fase) {
    case 0:
        // A finger that comes down again is the newest; past the cap the oldest that has not
        // ended goes, as if cancelled.
        std::erase(vivos, id);
        while (vivos.size() >= settings::toques_max) {
            const uint64_t velho = vivos.front();
            vivos.erase(vivos.begin());
            termina(velho, x, y, agora, true);
        }
        vivos.push_back(id);
        view.toca(id, x, y, agora);
        input.touch_start(id, x, y);
        return;
    case 1:
        // Only a live finger drags (one that went past the cap is gone for good).
        if (std::ranges::find(vivos, id) == vivos.end()) return;
        input.touch_move(id, x, y);
        menus.arrasta(id, x, y);
        return;
    default:
        std::erase(vivos, id);
        termina(id, x, y, agora, fase == 3);
        return;
    }
}

void App::termina(uint64_t id, float x, float y, double agora, bool cancelado) {
    view.levanta(id, x, y, agora, cancelado);
    input.touch_end(id);
    menus.solta(id);
}

void App::solta_tudo() {
    view.tap_start.clear();
    view.vivos.clear();
    input.solta();
}

void App::giro(float rx, float ry, float rz, float gx, float gy, float gz, double agora) {
    float dt = 0;
    if (view.gyro_t) dt = static_cast<float>(std::clamp(agora - *view.gyro_t, 0.0, 0.1));
    view.gyro_t = agora;

    input::Input& in = input;
    float g[3] = {gx, gy, gz};
    float g2 = gx * gx + gy * gy + gz * gz;
    // A sensor that reports nothing usable (also NaN) counts as the device held upright.
    if (!(g2 > 0.01f) || !std::isfinite(g2)) g[0] = 0, g[1] = 1, g[2] = 0;
    float gl = std::max(std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]), 0.001f);
    for (float& c : g)
        c /= gl;
    if (in.grav_set)
        for (int i = 0; i < 3; ++i)
            in.grav[i] += (g[i] - in.grav[i]) * 0.15f;
    else
        for (int i = 0; i < 3; ++i)
            in.grav[i] = g[i];
    in.grav_set = true;

    const toque::Lay& lay = in.lay;
    if (lay.gyro == toque::GyroMode::Off || in.blocked || in.editing) return;
    if (lay.gyro == toque::GyroMode::Ads && !in.aiming) return;

    float r[3] = {rx * 57.29578f, ry * 57.29578f, rz * 57.29578f};
    const float* f = in.grav;
    float fl = std::max(std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]), 0.001f);
    float u[3] = {f[0] / fl, f[1] / fl, f[2] / fl};
    float yaw = r[0] * u[0] + r[1] * u[1] + r[2] * u[2];
    float s = std::sqrt(u[0] * u[0] + u[1] * u[1]);
    float pitch = s > 0.2f ? (r[0] * u[1] - r[1] * u[0]) / s : 0.0f;
    yaw = -yaw;
    pitch = -pitch;
    if (!(std::fabs(yaw) >= 0.5f)) yaw = 0; // dead zone; a NaN rate moves nothing
    if (!(std::fabs(pitch) >= 0.5f)) pitch = 0;
    float k = dt * 0.017453292f * lay.gyroSens * std::max(in.gyro_k, 0.1f);
    yaw *= k;
    pitch *= k;
    if (lay.gyroInvX) yaw = -yaw;
    if (lay.gyroInvY) pitch = -pitch;
    in.gyro_yaw += yaw;
    in.gyro_pitch += pitch;
}

} // namespace qz::app
