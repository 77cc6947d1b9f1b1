// The figures of the world pass: the bodies and weapons drawn with the map, in drawing order:
// the grenades and the weapons lying on the ground, then, culled against the frame's frustum
// before any weapon work, the training bots and the other players of an online match. The list's
// storage is the App's and is reused every frame. Main thread; no GL here.
#include "app/figuras.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "base/settings.h"
#include "base/utf8.h"
#include "gfx/gpu.h"

namespace qz::app {
namespace figuras {
namespace {

// Whether `texto` is `n` written in decimal, without building the text (the frame allocates
// nothing once a match runs steadily).
bool e_decimal_de(std::string_view texto, int64_t n) {
    char buf[24];
    const auto [fim, ec] = std::to_chars(buf, buf + sizeof buf, n);
    return ec == std::errc{} && std::string_view(buf, static_cast<size_t>(fim - buf)) == texto;
}

bool arco_de(const weapon::WStats& s, std::string_view nome) {
    return s.model.size() >= 4 && s.model.starts_with("Bow/") &&
           (iguais_ascii(s.id, nome) || e_decimal_de(nome, s.item));
}

// The stand-in for a weapon without a model of its own: the rifle, when the match loaded it.
std::optional<uint32_t> fuzil(std::span<const App::Slot> lista) {
    for (const App::Slot& s : lista)
        if (s.nome == "m4a1") return s.slot;
    return std::nullopt;
}

} // namespace

std::optional<uint32_t> modelo_exato(std::span<const App::Slot> lista, std::string_view nome) {
    // The list's names are lower case already; the name is compared folded instead of copied.
    for (const App::Slot& s : lista)
        if (iguais_ascii(s.nome, nome) || iguais_ascii(s.item, nome)) return s.slot;
    return std::nullopt;
}

std::optional<uint32_t> modelo_da_arma(std::span<const App::Slot> lista, std::string_view nome) {
    if (const std::optional<uint32_t> m = modelo_exato(lista, nome)) return m;
    return fuzil(lista);
}

std::optional<uint32_t> arma_do_remoto(std::string_view nome, std::string_view classe,
                                       std::span<const App::Slot> lista,
                                       std::span<const weapon::WStats> inventario,
                                       std::span<const std::optional<uint32_t>> modelos) {
    if (const std::optional<uint32_t> m = modelo_exato(lista, nome)) return m;
    if (classe == "knife" || classe == "throw" || classe == "handgun") {
        // A rifle in a hand that holds a knife or a grenade would be wrong: the local player's
        // own weapon of that class stands in, or nothing.
        for (size_t i = 0; i < inventario.size(); ++i)
            if (inventario[i].class_ == classe)
                return i < modelos.size() ? modelos[i] : std::nullopt;
        return std::nullopt;
    }
    return fuzil(lista);
}

bool arco(const world::Loaded* w, std::string_view nome) {
    if (!w) return false;
    if (arco_de(w->primary_weapon, nome)) return true;
    for (const auto& [st, modelo] : w->others_weapons)
        if (arco_de(st, nome)) return true;
    return false;
}

void bot(const bots::Bot& b, std::span<const uint32_t> chara_slots,
         std::span<const App::Slot> armas, const world::Loaded* w,
         const std::array<glm::vec4, 6>& planos, std::vector<gfx::Figura>& out) {
    if (b.skin.empty()) return;
    const glm::vec3 p = b.mover.pos;
    if (!gfx::visible(planos, p - glm::vec3(1, 0, 1), p + glm::vec3(1, 2, 1))) return;
    if (b.team < chara_slots.size()) out.push_back({chara_slots[b.team], b.skin});
    if (const std::optional<uint32_t> m = modelo_da_arma(armas, b.weapon)) {
        const glm::mat4& mao = arco(w, b.weapon) ? b.weapon_left : b.weapon_right;
        out.push_back({*m, std::span(&mao, 1)});
    }
}

void remoto(const online::Remote& r, float agora, const Mesa& m, std::vector<gfx::Figura>& out) {
    if (!(r.fed || r.forced) || r.skin.empty()) return;
    // The spawn protection shows as a 4 Hz blink.
    if (agora < r.shield_until && static_cast<int64_t>(std::floor(agora * 8.0f)) % 2 != 0) return;
    const glm::vec3 p = r.forced ? glm::vec3(r.forced->x, r.forced->y, r.forced->z) : r.pos;
    if (!m.planos || !gfx::visible(*m.planos, p - glm::vec3(1, 0, 1), p + glm::vec3(1, 2, 1)))
        return;
    if (r.chara_slot < m.chara_slots.size()) out.push_back({m.chara_slots[r.chara_slot], r.skin});
    if (r.dino_kind) return;
    // The weapon the body holds now; before its first snapshot named one, the roster's.
    const std::string_view nome = r.weapon_text.empty() ? r.weapon : r.weapon_text;
    if (const std::optional<uint32_t> a =
            arma_do_remoto(nome, r.weapon_class, m.armas, m.inventario, m.modelos)) {
        const glm::mat4& mao = arco(m.w, nome) ? r.weapon_left : r.weapon_right;
        out.push_back({*a, std::span(&mao, 1)});
    }
}

std::optional<uint32_t> modelo_granada(std::span<const weapon::WStats> inventario,
                                       std::span<const std::optional<uint32_t>> modelos,
                                       uint8_t slot) {
    auto modelo = [&](size_t i) { return i < modelos.size() ? modelos[i] : std::nullopt; };
    for (size_t i = 0; i < inventario.size(); ++i)
        if (inventario[i].class_ == "throw" && inventario[i].slot == slot)
            if (const std::optional<uint32_t> m = modelo(i)) return m;
    for (size_t i = 0; i < inventario.size(); ++i)
        if (inventario[i].class_ == "throw") return modelo(i);
    return std::nullopt;
}

std::optional<Largada> largada(const wdrop::Item& i, float agora,
                               std::span<const App::Slot> lista) {
    if (i.expiry - agora <= 5.0f && static_cast<int64_t>(std::floor(agora * 8.0f)) % 2 != 0)
        return std::nullopt;
    for (const App::Slot& s : lista) {
        if (!e_decimal_de(s.item, i.weapon)) continue;
        constexpr float volta = 6.2831855f;
        const float a = std::fmod(static_cast<float>(i.id) * 2.399f, volta);
        glm::mat4 m = glm::translate(glm::mat4(1.0f), i.pos + glm::vec3(0, 0.06f, 0));
        m = glm::rotate(m, a, glm::vec3(0, 1, 0));
        m = glm::rotate(m, volta / 4, glm::vec3(0, 0, 1));
        return Largada{s.slot, m};
    }
    return std::nullopt;
}

} // namespace figuras

void App::figures() {
    world_figs.clear();
    if (!camera_on) return;
    const world::Loaded* w = match.loaded.get();
    // Grenades, unrotated where they are; their matrices are all made before the first entry
    // points at one, and their list keeps its storage for the next frame.
    nade_mats.clear();
    nade_modelos.clear();
    if (nade_mats.capacity() < nades_max) {
        nade_mats.reserve(nades_max);
        nade_modelos.reserve(nades_max);
    }
    for (const Nade& n : nades) {
        if (n.slot == 0 || nade_mats.size() >= nades_max) continue;
        if (const std::optional<uint32_t> m = figuras::modelo_granada(slots, slot_models, n.slot)) {
            nade_mats.push_back(glm::translate(glm::mat4(1.0f), n.pos));
            nade_modelos.push_back(*m);
        }
    }
    for (size_t i = 0; i < nade_mats.size(); ++i)
        world_figs.push_back({nade_modelos[i], std::span(&nade_mats[i], 1)});
    // Weapons on the ground, as many as the session keeps at most, the same way.
    chao_mats.clear();
    chao_modelos.clear();
    if (chao_mats.capacity() < settings::wdrop_max) {
        chao_mats.reserve(settings::wdrop_max);
        chao_modelos.reserve(settings::wdrop_max);
    }
    if (online) {
        const float agora = online->now();
        for (const wdrop::Item& i : online->wdrop.itens) {
            if (chao_mats.size() >= settings::wdrop_max) break;
            if (auto l = figuras::largada(i, agora, model_list)) {
                chao_mats.push_back(l->matriz);
                chao_modelos.push_back(l->slot);
            }
        }
    }
    for (size_t i = 0; i < chao_mats.size(); ++i)
        world_figs.push_back({chao_modelos[i], std::span(&chao_mats[i], 1)});
    // Training bots, in list order: their character is the one their team picked.
    for (const bots::Bot& b : wander_bots)
        figuras::bot(b, chara_slots, model_list, w, frustum, world_figs);
    // Other players, in the session's order, each as the model its roster entry chose.
    if (online) {
        const figuras::Mesa mesa{.chara_slots = chara_slots,
                                 .armas = model_list,
                                 .inventario = slots,
                                 .modelos = slot_models,
                                 .w = w,
                                 .planos = &frustum};
        const float agora = online->now();
        auto oculto = [&](std::string_view id) {
            return std::ranges::find(hidden_this_frame, id) != hidden_this_frame.end();
        };
        for (const auto& [id, r] : online->remotes)
            if (!oculto(id)) figuras::remoto(r, agora, mesa, world_figs);
        // The local player's own body in a kill-cam replay, as another player's.
        if (replay.killcam_playing && replay.kc_body && !oculto(online->my_id))
            figuras::remoto(*replay.kc_body, agora, mesa, world_figs);
    }
}

} // namespace qz::app
