/*
 * Keeps one table of item effects, created on first use, whose parts are filled by three separate
 * writers: list and values, timed effects, equipment. Readers copy out what they need under the
 * same lock, so no reference to the table leaves this code. The damage and master-reload rules and
 * the JSON and text readers work on their arguments alone and take no lock.
 */
#include "content/itens.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <optional>

#include "base/json.h"
#include "base/num.h"
#include "base/sat.h"

namespace qz::itens {

namespace {

struct Tabela {
    std::vector<int64_t> lista;
    Mapa tfx;
    Mapa zab;
    float zero = 0; // always 0; kept for the table's fixed order
    Valores v;
    int64_t boina = 0;
    uint8_t mascara = 0;
};

std::mutex g_mu;
std::optional<Tabela> g_tab;

// The caller must already hold g_mu, which guards both the creation and later use of the
// reference. A read before any write creates a table of zeros and empty maps.
Tabela& tabela() {
    if (!g_tab) g_tab.emplace();
    return *g_tab;
}

float busca(const Mapa& m, std::string_view nome) {
    auto it = m.find(nome);
    return it == m.end() ? 0.0f : it->second;
}

std::string minusculo(std::string_view s) {
    std::string r(s);
    std::transform(r.begin(), r.end(), r.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return r;
}

} // namespace

Fx fx() {
    std::lock_guard lk(g_mu);
    const Tabela& t = tabela();
    Fx f;
    f.boina = t.boina;
    // The swap value joins data from two writers: 0.25 from grava_itens and 0.5 from grava_equip
    // give 0.75. The reload values stay apart, in recarga and recarga_tempo.
    f.troca = t.v.troca + busca(t.zab, "WeaponSwapTime");
    f.recarga = t.v.recarga;
    f.v3 = t.v.v3;
    f.pentes = t.v.pentes;
    f.v5 = t.v.v5;
    f.v6 = t.v.v6;
    f.v7 = t.v.v7;
    f.mov = t.v.mov;
    f.v9 = t.v.v9;
    f.recarga_tempo = busca(t.zab, "WeaponReloadTime");
    f.mascara = t.mascara;
    return f;
}

float tfx(std::string_view nome) {
    std::lock_guard lk(g_mu);
    return busca(tabela().tfx, nome);
}

float zab(std::string_view nome) {
    std::lock_guard lk(g_mu);
    return busca(tabela().zab, nome);
}

// Each writer replaces its part whole under its own lock, so a reader running between two writer
// calls can see the new list beside the old equipment.
void grava_itens(std::vector<int64_t> lista, const Valores& v) {
    std::lock_guard lk(g_mu);
    Tabela& t = tabela();
    t.lista = std::move(lista);
    t.zero = 0;
    t.v = v;
}

void grava_tfx(Mapa m) {
    std::lock_guard lk(g_mu);
    tabela().tfx = std::move(m);
}

void grava_equip(Mapa zab, int64_t boina, uint8_t mascara) {
    std::lock_guard lk(g_mu);
    Tabela& t = tabela();
    t.zab = std::move(zab);
    t.boina = boina;
    t.mascara = mascara;
}

std::vector<int64_t> lista_efetiva() {
    std::lock_guard lk(g_mu);
    return tabela().lista;
}

void reset_para_teste() {
    std::lock_guard lk(g_mu);
    g_tab.reset();
}

float dano(std::string_view classe, float x) {
    static constexpr std::array<std::string_view, 8> bonus = {
        "mg", "smg", "cic", "dualsmg", "shotgun", "assultrifle", "assaultrifle", "sniperrifle"};
    const std::string c = minusculo(classe);
    // The whole lowercased name must match: "SMG" with x = 0.2 gives 1.2, while "smg " with a
    // trailing space gives 1.
    return std::find(bonus.begin(), bonus.end(), c) != bonus.end() ? 1.0f + x : 1.0f;
}

// A beret that misses does not settle the answer, because the mask is tested next. With b =
// 2700007, m = 2 and c = 4, the beret covers only class 3 but the mask bit covers 4, so the result
// is true.
bool mestre(int64_t b, uint8_t m, int64_t c) {
    auto em = [c](std::initializer_list<int64_t> l) {
        return std::find(l.begin(), l.end(), c) != l.end();
    };
    switch (b) {
    case 2700005:
    case 2700006:
    case 2700012:
        if (em({3, 4, 18})) return true;
        break;
    case 2700007:
    case 2700014:
        if (em({3})) return true;
        break;
    case 2700011:
    case 2700016:
        if (em({5})) return true;
        break;
    case 2700015:
        if (em({2, 13, 14})) return true;
        break;
    case 2700017:
        if (em({4, 18})) return true;
        break;
    case 2700018:
        if (em({6, 35})) return true;
        break;
    default:
        break;
    }
    if ((m & 1u) && em({3, 29, 39})) return true;
    if ((m & 2u) && em({4, 18, 32, 36})) return true;
    if ((m & 4u) && em({5, 31})) return true;
    if ((m & 8u) && em({6, 30, 35})) return true;
    if ((m & 16u) && em({10})) return true;
    if ((m & 32u) && em({2, 13, 14})) return true;
    return false;
}

std::vector<int64_t> da_json(const Json& j) {
    std::vector<int64_t> r;
    if (!j.is_array()) return r;
    for (const auto& e : j) {
        // is_number_integer is also true for unsigned values; they go to the next branch for a
        // range check.
        if (e.is_number_integer() && !e.is_number_unsigned()) {
            r.push_back(e.get<int64_t>());
        } else if (e.is_number_unsigned()) {
            const auto u = e.get<uint64_t>();
            // A larger value would turn negative in the cast and pass for another id, so it is
            // dropped.
            if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
                r.push_back(static_cast<int64_t>(u));
        } else if (e.is_string()) {
            if (auto v = decimal<int64_t>(e.get_ref<const std::string&>())) r.push_back(*v);
        }
    }
    return r;
}

Mapa tfx_json(const Json& j) {
    Mapa m;
    if (!j.is_object()) return m;
    for (const auto& [k, v] : j.items()) {
        if (k.empty() || !v.is_number()) continue;
        // A value beyond the float range is left out like a non-number: as infinity it would
        // spread through speeds.
        if (auto f = f32(v.get<double>())) m.insert_or_assign(k, *f);
    }
    return m;
}

std::vector<int64_t> lista(std::string_view texto) {
    std::string s;
    s.reserve(texto.size());
    for (size_t i = 0; i < texto.size();) {
        if (texto.substr(i, 3) == "%2C") {
            s.push_back(',');
            i += 3;
        } else {
            s.push_back(texto[i++]);
        }
    }
    std::vector<int64_t> r;
    std::string_view rest = s;
    while (true) {
        const size_t k = rest.find(',');
        // Without a further comma k is npos and substr takes the whole remainder, so the last
        // piece is read before the loop ends.
        std::string_view p = rest.substr(0, k);
        while (!p.empty() && std::isspace(static_cast<unsigned char>(p.front())))
            p.remove_prefix(1);
        while (!p.empty() && std::isspace(static_cast<unsigned char>(p.back())))
            p.remove_suffix(1);
        if (auto v = decimal<int64_t>(p)) r.push_back(*v);
        if (k == std::string_view::npos) break;
        rest.remove_prefix(k + 1);
    }
    return r;
}

} // namespace qz::itens
