// The shots of other figures (training bots, bots this client runs, remote players) as the
// local player sees and hears them: the fire sound at the origin, the marks on the walls the
// shot crosses and on the wall that stops it, the smoke trail from the muzzle, the hit sound.
// Also the fire sound of a weapon name, kept in a bounded table, and the muzzle point of a
// weapon's third-person model. Main thread; decides nothing about damage.
#include <charconv>
#include <cmath>

#include <glm/geometric.hpp>

#include "app/app.h"
#include "base/num.h"
#include "base/utf8.h"

namespace qz::app {
namespace {

constexpr float kSemParada = 60.0f;      // where the trail of a shot that hits nothing ends
constexpr float kRastroMin = 0.5f;       // a shorter trail ahead of its start is not drawn
constexpr float kSemBoca = 0.8f;         // trail start ahead of the origin without a muzzle
const glm::vec3 kBocaPadrao{0, 0, 0.6f}; // the muzzle of a model without its point

// Whether weapon `w` answers to the lower-cased key `k`: its lower-cased name, or its item id
// written in decimal. Plain ASCII names are compared in place, so a shot allocates nothing.
bool responde(const weapon::WStats& w, std::string_view k) {
    const std::string& n = w.id;
    bool ascii = true;
    for (char c : n)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        if (n.size() == k.size()) {
            bool igual = true;
            for (size_t i = 0; i < n.size() && igual; ++i) {
                const char c =
                    n[i] >= 'A' && n[i] <= 'Z' ? static_cast<char>(n[i] - 'A' + 'a') : n[i];
                igual = c == k[i];
            }
            if (igual) return true;
        }
    } else if (utf8_lower(n) == k) {
        return true;
    }
    char b[24];
    const auto [fim, ec] = std::to_chars(b, b + sizeof b, w.item);
    return ec == std::errc{} && std::string_view(b, static_cast<size_t>(fim - b)) == k;
}

// The point "FXDummy" of a third-person model, in the model's space.
std::optional<glm::vec3> ponto_boca(const chara::CharaData& m) {
    const auto it = m.skeleton.anchors.find("FXDummy");
    if (it == m.skeleton.anchors.end()) return std::nullopt;
    return glm::vec3(it->second.m[3]);
}

} // namespace

const std::string* SonsDeTiro::acha(std::string_view k) {
    const auto it = indice_.find(k);
    if (it == indice_.end()) return nullptr;
    ordem_.splice(ordem_.begin(), ordem_, it->second);
    return &it->second->second;
}

void SonsDeTiro::poe(std::string_view k, std::string som) {
    if (const auto it = indice_.find(k); it != indice_.end()) {
        it->second->second = std::move(som);
        ordem_.splice(ordem_.begin(), ordem_, it->second);
        return;
    }
    if (ordem_.size() >= cap) {
        indice_.erase(std::string_view(ordem_.back().first));
        ordem_.pop_back();
    }
    ordem_.emplace_front(std::string(k), std::move(som));
    indice_.emplace(std::string_view(ordem_.front().first), ordem_.begin());
}

void SonsDeTiro::limpa() {
    indice_.clear();
    ordem_.clear();
    mundo = nullptr;
}

std::string App::fire_of(std::string_view arma) {
    if (!match.loaded) return {};
    const world::Loaded& w = *match.loaded;
    if (fire_sounds.mundo != &w) {
        fire_sounds.limpa();
        fire_sounds.mundo = &w;
    }
    const std::string k = utf8_lower(arma);
    if (const std::string* s = fire_sounds.acha(k)) return *s;
    std::optional<weapon::WStats> st = weapon::fixed(arma);
    if (!st) st = weapon::kit(arma);
    if (!st && w.catalog) st = weapon::from_catalog(*w.catalog, arma);
    if (st && !st->fire_sound.empty()) {
        fire_sounds.poe(k, st->fire_sound);
        if (audio.com_saida()) audio.warm(utf8_lower(st->fire_sound));
        return st->fire_sound;
    }
    // Nothing names this weapon: the rifle's sound, looked up again next time.
    const std::optional<weapon::WStats> m4 = weapon::fixed("m4a1");
    return m4 ? m4->fire_sound : std::string();
}

glm::vec3 App::muzzle_tip(std::string_view arma) const {
    if (!match.loaded) return kBocaPadrao;
    const world::Loaded& w = *match.loaded;
    const std::string k = utf8_lower(arma);
    const chara::CharaData* modelo = nullptr;
    for (const auto& [st, m] : w.others_weapons)
        if (responde(st, k)) {
            modelo = &m;
            break;
        }
    if (!modelo && w.primary_model) modelo = &*w.primary_model;
    if (!modelo) return kBocaPadrao;
    return ponto_boca(*modelo).value_or(kBocaPadrao);
}

void App::shot_fx3(glm::vec3 o, glm::vec3 v, std::string_view arma, ShotFxOptions opcoes) {
    if (!match.loaded || !(glm::dot(v, v) >= 0.5f)) return;
    const world::Loaded& w = *match.loaded;
    const std::string k = utf8_lower(arma);

    // The weapon: another player's, one of the own loadout's, the world's fallback, else a
    // built-in one.
    const weapon::WStats* ws = nullptr;
    std::optional<weapon::WStats> fixa;
    for (const auto& [st, m] : w.others_weapons)
        if (!ws && responde(st, k)) ws = &st;
    for (const auto& [st, m] : w.kit_weapons)
        if (!ws && responde(st, k)) ws = &st;
    if (!ws && responde(w.primary_weapon, k)) ws = &w.primary_weapon;
    if (!ws && (fixa = weapon::fixed(arma))) ws = &*fixa;

    const bool som = audio.com_saida();
    if (som) {
        if (const std::string* s = fire_sounds.mundo == &w ? fire_sounds.acha(k) : nullptr)
            audio.play(*s, o, 0.9f);
        else if (const auto it = w.fire_sounds.find(k); it != w.fire_sounds.end())
            audio.play(it->second, o, 0.9f);
        else if (ws && !ws->fire_sound.empty())
            audio.play(ws->fire_sound, o, 0.9f);
        else
            audio.play(fire_of(arma), o, 0.9f);
    }

    // The effect record is looked up by the weapon's item and name; a name the match does not
    // know counts as an item id when it is a decimal number.
    const int64_t item = ws ? ws->item : decimal<int64_t>(arma).value_or(0);
    const std::string_view chave = ws ? std::string_view(ws->id) : std::string_view(k);

    const scene::ShotTrace tr = w.scene.fire_walls(o, v);
    const float alcance = tr.block ? tr.block->dist : kSemParada;
    const glm::vec3 de = opcoes.has_muzzle == 1 ? opcoes.muzzle : o + kSemBoca * v;
    const glm::vec3 ate = o + alcance * v;
    // A wall right in front of the muzzle leaves no trail behind the shooter.
    std::optional<std::pair<glm::vec3, glm::vec3>> rastro;
    if (glm::dot(v, ate - de) > kRastroMin) rastro = std::pair(de, ate);
    marca_tiro({.o = o,
                .v = v,
                .paredes = std::span(tr.walls.data(), tr.walls.size()),
                .rastro = rastro,
                .parada = tr.block ? &*tr.block : nullptr,
                .item = item,
                .arma = chave,
                .melee = false,
                .slot = ws ? ws->slot : uint8_t{1}});
}

} // namespace qz::app
