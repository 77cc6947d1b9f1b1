/*
 * Works out what the loading screen shows from clocks and a running count of asset fetches. inicio
 * takes a snapshot of that count and reads the estimate left by an earlier load; pegos turns later
 * counts into this load's own, which is what avanco and estimativa expect; estimativa writes the
 * figure a later inicio will read. Setting done moves avanco to 100 and lets alfa start fading.
 * The functions outside the record keep no state: they pick a label, order players, place cards
 * and cut names.
 */
#include "store/carga.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "base/arquivo.h"
#include "base/clock.h"
#include "base/num.h"
#include "base/sat.h"
#include "base/utf8.h"
#include "store/asset.h"
#include "store/opcoes.h"

namespace qz::carga {
namespace {

struct Rotulo {
    std::string_view mode, sp, label; // sp empty: any sub-mode
};
// Checked in order: a row with a sub-mode comes before its mode's row for any other.
constexpr std::array<Rotulo, 20> rotulos = {{
    {"dm", "chaos", "Chaos"},
    {"dm", "", "Mata-Mata"},
    {"dom", "", "Dominação"},
    {"ffa", "", "Free For All"},
    {"elim", "headkill", "Head Killer"},
    {"elim", "", "Eliminação"},
    {"bomb", "hhho", "Bomb HHHO"},
    {"bomb", "hc", "Bomb Hardcore"},
    {"bomb", "", "Destruição"},
    {"boss", "", "Boss"},
    {"dino", "", "Dinossauro"},
    {"kconf", "", "Kill Confirmed"},
    {"cross", "", "Cross-Counter"},
    {"escape", "", "Fuga"},
    {"zombie", "", "Infectado"},
    {"extort", "", "Extorsão"},
    {"destroy", "", "Destruir"},
    {"gungame", "", "Gun Game"},
    {"defense", "", "Defesa"},
    {"tutorial", "", "Tutorial"},
}};

constexpr std::string_view reticencias = "\u2026";

} // namespace

Carga Carga::nova(const std::string& cache_dir) {
    // started stays false, so estimativa does nothing until inicio has run.
    Carga c;
    c.path = cache_dir + "/carga_n.txt";
    c.start = clock::mono();
    return c;
}

void Carga::inicio() {
    inicio(asset::pegos());
}

void Carga::inicio(uint32_t pegos_agora) {
    estimate = 300.0f;
    // The finite test has to come before the floor of 20: std::max(NaN, 20) returns NaN, which
    // would then reach avanco.
    if (auto t = opcoes::le_arquivo(path))
        if (auto n = real<float>(apara(*t)); n && std::isfinite(*n)) estimate = std::max(*n, 20.0f);
    const double w = clock::wall();
    tip = 0;
    if (std::isfinite(w) && w >= 0) {
        // The fraction of the second picks the tip: .25 gives 250000000, and modulo 9 that is tip
        // 7. Rounding could reach a full 1000000000, hence the clamp.
        const double ns = std::round((w - std::floor(w)) * 1e9);
        tip = static_cast<uint64_t>(std::clamp(ns, 0.0, 999999999.0)) % dicas.size();
    }
    base = pegos_agora;
    start = clock::mono();
    done.reset();
    saved.reset();
    progress = 0.0f;
    started = true;
}

uint32_t Carga::pegos(uint32_t pegos_agora) const {
    // Without the test, a count below base would wrap to a huge unsigned number.
    return pegos_agora >= base ? pegos_agora - base : 0;
}

void Carga::estimativa(uint32_t n) {
    // saved is set even when n is under 20 and nothing is written, so a later call in the same
    // load cannot replace the first count.
    if (!started || saved) return;
    if (n >= 20) (void)arquivo::grava(path, std::to_string(n));
    saved = clock::mono();
}

float Carga::avanco(uint32_t n) {
    if (done) return 100.0f;
    const double f = static_cast<double>(n);
    // Keeping the divisor at f + 1 or more avoids dividing by zero and holds the ratio below 1.
    // With an estimate of 300, 150 fetches show 50; 400 fetches give 400/401, capped at 97.
    const double est = std::max(static_cast<double>(estimate), f + 1);
    const float p = std::max(progress, static_cast<float>(std::min(100.0 * f / est, 97.0)));
    progress = p;
    return p;
}

float Carga::alfa(double agora) const {
    if (!done) return 1.0f;
    // Finished at 10.0, the screen at 10.475 has t = 0.5 and opacity 0.5. A t that is not finite
    // counts as 1, fully faded.
    const double t = (agora - *done - 0.25) / 0.45;
    return 1.0f - static_cast<float>(std::clamp(std::isfinite(t) ? t : 1.0, 0.0, 1.0));
}

uint64_t Carga::dica(double agora) const {
    const double d = agora - start;
    const uint64_t passos = std::isfinite(d) && d > 0 ? sat<uint64_t>(std::floor(d) / 8) : 0;
    // Both terms are reduced before adding so the sum cannot overflow. From tip 8, 16 s make 2
    // steps: (8 + 2) % 9 = 1.
    return (tip % dicas.size() + passos % dicas.size()) % dicas.size();
}

std::string modo(std::string_view mode, std::string_view sp) {
    for (const Rotulo& r : rotulos)
        if (r.mode == mode && (r.sp.empty() || r.sp == sp)) return std::string(r.label);
    return {};
}

// The result points into `players`, so it is valid only while that list lives and is not changed.
std::vector<const Json*> lineup(const Json* players, std::string_view mode) {
    std::vector<const Json*> r;
    if (mode == "ffa" || mode == "royale" || !players || !players->is_array()) return r;
    for (const Json& p : *players) {
        const auto t = json::inteiro(p, "team");
        if (t && (*t == 0 || *t == 1)) r.push_back(&p);
    }
    // Team first, then humans before bots; the room's order otherwise.
    auto chave = [](const Json* p) {
        const int64_t t = json::inteiro(*p, "team").value_or(0);
        const bool bot = json::logico(*p, "bot").value_or(false);
        return std::pair{t, bot ? 1 : 0};
    };
    std::ranges::stable_sort(r, {}, chave);
    // Cutting after the sort drops from the end: with ten players in each team, all of team 0 and
    // six of team 1 stay.
    if (r.size() > 16) r.resize(16);
    return r;
}

// Cards run outwards from the middle as k grows, and k must be below n. For k = 0, n = 2 the
// offset is 0.42 * 0.5 / 4 = 0.0525: 0.3975 for team 0, 0.6025 otherwise.
float card_x(int32_t team, size_t k, size_t n) {
    const float f =
        0.42f * (static_cast<float>(k) + 0.5f) / static_cast<float>(std::max<size_t>(n, 4));
    return team == 0 ? 0.45f - f : 0.55f + f;
}

std::string corta(std::string_view nome, float max,
                  const std::function<float(std::string_view)>& medir) {
    if (!(medir(nome) > max)) return std::string(nome);
    // The longest prefix of whole characters that fits with the ellipsis.
    std::string teste;
    // melhor is the byte length of the best prefix so far. The search stops at the first one too
    // wide, so it relies on width not shrinking as text is added. If none fits, the ellipsis alone
    // is returned, even when wider than max.
    size_t melhor = 0, i = 0;
    while (i < nome.size()) {
        size_t j = i;
        (void)utf8_passo(nome, j);
        // A step that does not advance would loop for ever.
        if (j <= i) break;
        teste.assign(nome.substr(0, j));
        teste += reticencias;
        if (medir(teste) > max) break;
        melhor = i = j;
    }
    std::string r(nome.substr(0, melhor));
    r += reticencias;
    return r;
}

} // namespace qz::carga
