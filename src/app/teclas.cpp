// The weapon keys of a frame: the slot the command asks for (by kind, swap, previous, step),
// the extension control (dual wielding, the laser sight, the weapon's extension), the aim
// control with its zoom levels and the eased field of view, and which weapon controls the touch
// layer offers. Main thread; every change of the weapon in hand goes through the loadout
// operations. Steady frames allocate nothing here.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>

#include "app/app.h"
#include "base/clock.h"
#include "base/sat.h"
#include "base/utf8.h"

namespace qz::app {
namespace {

constexpr float fov_ease = 0.15f; // seconds of the zoom's field-of-view easing
constexpr const char* som_zoom_in = "sound/weapon/common/zoom/wm_zoom_in.wav";
constexpr const char* som_zoom_out = "sound/weapon/common/zoom/wm_zoom_out.wav";

// A thrown weapon with nothing loaded cannot be taken. The slot in hand counts what its view
// holds; another slot its ammunition entry; what is unknown counts as usable.
bool usavel(const App& a, size_t i) {
    if (a.slots[i].class_ != "throw") return true;
    if (static_cast<int32_t>(i) == a.slot) return !a.fp || a.fp->ammo != 0;
    return i >= a.ammo.size() || a.ammo[i].loaded != 0;
}

std::optional<int32_t> primeiro(const App& a, uint8_t kind) {
    for (size_t i = 0; i < a.slots.size(); ++i)
        if (a.slots[i].slot == kind) return static_cast<int32_t>(i);
    return std::nullopt;
}

uint8_t tipo_na_mao(const App& a) {
    return dentro(a.slot, a.slots.size()) ? a.slots[static_cast<size_t>(a.slot)].slot : 0;
}

// The next usable slot `passo` places away in the order of kinds (slot order within a kind),
// wrapping around.
std::optional<int32_t> passo_de(const App& a, int32_t passo) {
    // Bounded by the slot list, which the loadout keeps small; a fixed array keeps the frame
    // free of allocations.
    std::array<int32_t, 64> lista{};
    size_t n = 0;
    for (size_t i = 0; i < a.slots.size() && n < lista.size(); ++i)
        if (usavel(a, i)) lista[n++] = static_cast<int32_t>(i);
    if (n == 0) return std::nullopt;
    std::stable_sort(
        lista.begin(), lista.begin() + static_cast<ptrdiff_t>(n), [&](int32_t x, int32_t y) {
            return a.slots[static_cast<size_t>(x)].slot < a.slots[static_cast<size_t>(y)].slot;
        });
    int64_t p = -1;
    for (size_t i = 0; i < n; ++i)
        if (lista[i] == a.slot) p = static_cast<int64_t>(i);
    const int64_t m = static_cast<int64_t>(n);
    const int64_t k = ((p + passo) % m + m) % m;
    return lista[static_cast<size_t>(k)];
}

std::optional<int32_t> anterior(const App& a) {
    if (a.prev_slot != a.slot && dentro(a.prev_slot, a.slots.size())) return a.prev_slot;
    return std::nullopt;
}

// The slot the command's keys ask for, or none.
std::optional<int32_t> escolha(const App& a, const Comando& c) {
    const bool ha = !a.slots.empty();
    std::optional<int32_t> alvo;
    if (c.kind_a != 0 && ha) {
        alvo = primeiro(a, c.kind_a);
    } else if (c.kind_b != 0 && ha) {
        alvo = primeiro(a, c.kind_b);
    } else if (c.swap && ha) {
        const int32_t n = static_cast<int32_t>(a.slots.size());
        const int32_t prox = ((a.slot + 1) % n + n) % n;
        if (tipo_na_mao(a) == 1)
            alvo = primeiro(a, 2).value_or(prox);
        else
            alvo = primeiro(a, 1).or_else([&] { return primeiro(a, 2); }).value_or(prox);
    } else if (c.last_weapon) {
        alvo = anterior(a);
    } else if (c.step != 0 && ha) {
        alvo = passo_de(a, c.step);
    }
    // The knife, grenade, item or bomb key pressed again with that weapon in hand goes back.
    const uint8_t k = tipo_na_mao(a);
    if (alvo && *alvo == a.slot && (c.kind_a != 0 || c.kind_b != 0) && k >= 3 && k <= 6)
        alvo = anterior(a);
    return alvo;
}

// The view is free to zoom: drawn, no action or reload running.
bool livre(const fp::Fp& v) {
    return v.now >= v.ready_at && v.now >= v.next_fire && v.busy <= 0;
}

bool dupla_existe(const App& a, const weapon::WStats& w) {
    return a.match.loaded && a.match.loaded->duals.contains(utf8_lower(w.id));
}

// Steps that belong to the modes; each fills its own when its mode is built.
// Gift carriers of the seasonal event hold only the pistol or the knife.
void gift_carriers(App&, std::optional<int32_t>&) {}
// The bomb mode's C4 slot, kept present or absent frame by frame.
void c4_upkeep(App&) {}
// The escape mode's dinosaur form (its attacks take the fire and aim controls).
void dino_step(App&) {}
// Online: no fire or reload during the royale descent, crouched while arming the bomb.
void command_adjust(App&) {}

} // namespace

const weapon::WStats& App::em_mao() const {
    if (const weapon::WStats* w = na_mao()) return *w;
    static const weapon::WStats rifle = weapon::fixed("m4a1").value_or(weapon::WStats{});
    return rifle;
}

void App::weapon_keys(float dt) {
    // The keys are taken once: a command that outlives its frame must not switch again.
    const Comando c = cmd;
    cmd.kind_a = cmd.kind_b = 0;
    cmd.swap = cmd.last_weapon = cmd.ext = false;
    cmd.step = 0;
    const uint32_t zoom_antes = mira.scope_level;

    // 1, 2. Slot choice.
    std::optional<int32_t> alvo = escolha(*this, c);
    // 3.
    gift_carriers(*this, alvo);
    // 4. Switch.
    if (alvo && dentro(*alvo, slots.size()) && *alvo != slot &&
        usavel(*this, static_cast<size_t>(*alvo)))
        switch_(*alvo);

    // 5. Which kinds the touch layer offers.
    std::array<bool, 8> kind_ok{};
    for (uint8_t k = 0; k < kind_ok.size(); ++k)
        if (auto i = primeiro(*this, k)) kind_ok[k] = usavel(*this, static_cast<size_t>(*i));
    input.has_knife = kind_ok[3];
    input.has_nade = kind_ok[4];
    input.has_kit = kind_ok[5];
    input.has_c4 = kind_ok[6];

    // 6.
    c4_upkeep(*this);

    // 7. Extension control.
    const bool dual_aqui = dual && dual_slot == slot;
    if (c.ext) {
        const weapon::WStats& w = em_mao();
        if (dual_aqui || dupla_existe(*this, w)) {
            toggle_dual();
        } else if (w.laser && !w.ext) {
            laser_off = !laser_off;
            hud.notice = hud::Aviso{.text = laser_off ? "Opção de mira especial desativada."
                                                      : "Opção de mira especial ativada.",
                                    .at = clock::mono()};
        } else if (fp && match.loaded && match.loaded->arms_model) {
            fp->toggle_ext(*match.loaded->arms_model);
        }
    }
    const weapon::WStats& w = em_mao();
    // 8.
    input.has_ext = (dual && dual_slot == slot) || w.ext || w.laser || dupla_existe(*this, w);
    if (online && online->match_mode == "escape") dino_step(*this);
    // 9.
    if (online) command_adjust(*this);

    // 10. Aim control and zoom. A weapon without its own zoom or a thrown one cannot aim.
    const bool zoom = w.scope_fov > 0 && w.class_ != "throw";
    input.show_aim = input.can_aim = zoom;
    const int64_t serie = w.item % 100000;
    input.sniper = !w.explosion && zoom && (w.special_class || (serie >= 5000 && serie <= 5999));
    input.mag_loaded = fp && fp->ammo != 0;

    const bool vive = vivo();
    const uint32_t slot_u = static_cast<uint32_t>(slot);
    uint32_t& nivel = mira.scope_level;
    if (c.aim && vive && (!fp || livre(*fp)) && zoom) {
        if (w.scope_levels >= 2 && w.scope_fov2 > 0)
            nivel = (nivel + 1) % (w.scope_levels + 1);
        else
            nivel = nivel == 0 ? 1 : 0;
        zoom_slot = slot_u;
        audio.play(nivel != 0 ? som_zoom_in : som_zoom_out, 0.6f);
    } else {
        if (nivel != 0 && (slot_u != zoom_slot || !vive)) nivel = 0;
        // A switch restarts the aim, so a zoom it ended is heard here too.
        if (zoom_antes != 0 && nivel == 0) audio.play(som_zoom_out, 0.6f);
    }
    input.aiming = nivel != 0;

    // The field of view eases to the level's target along a quarter sine. (The royale descent
    // widens level 0 once it is built.)
    const float alvo_fov = nivel == 0 ? web_opt().fov
                           : nivel == 1 || w.scope_fov2 <= 0
                               ? (w.scope_fov > 0 ? w.scope_fov : 45.0f)
                               : w.scope_fov2;
    if (std::fabs(alvo_fov - fov_to) > 0.001f) {
        fov_from = fov_current;
        fov_to = alvo_fov;
        fov_t = 0;
    } else if (fov_t >= fov_ease) {
        return; // eased: the field of view holds
    } else {
        fov_t = std::min(fov_t + (std::isfinite(dt) && dt > 0 ? dt : 0.0f), fov_ease);
    }
    fov_current =
        fov_from + (fov_to - fov_from) * std::sin(fov_t / fov_ease * std::numbers::pi_v<float> / 2);
}

} // namespace qz::app
