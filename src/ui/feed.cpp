// The kill feed: reading the session's feed lines, and drawing the rows in the top right with
// the weapon's picture between the names.
#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/utf8.h"
#include "ui/hud.h"
#include "ui/i18n.h"
#include "ui/painel_desenho.h"

namespace qz::hud {

std::optional<FeedLine> parse_feed_w(std::string_view line) {
    FeedLine r;
    if (const size_t a = line.rfind("  @"); a != std::string_view::npos) {
        std::string_view n = line.substr(a + 3);
        line = line.substr(0, a);
        // An optional sign, then digits only; anything else, or an overflow, is no item.
        const bool mais = n.starts_with('+');
        if (mais) n.remove_prefix(1);
        if (!n.empty() && n.front() != '+' && !(mais && n.front() == '-')) {
            int64_t v = 0;
            const auto [fim, ec] = std::from_chars(n.data(), n.data() + n.size(), v);
            if (ec == std::errc() && fim == n.data() + n.size()) r.item = v;
        }
    }
    const size_t s = line.find("  >  ");
    if (s == std::string_view::npos) return std::nullopt;
    r.killer = line.substr(0, s);
    const std::string_view resto = line.substr(s + 5);
    if (const size_t p = resto.find("  ("); p != std::string_view::npos) {
        r.victim = resto.substr(0, p);
        std::string_view tag = resto.substr(p + 3);
        while (tag.ends_with(')'))
            tag.remove_suffix(1);
        r.tag = tag;
    } else {
        r.victim = resto;
    }
    r.hs = r.tag == "HS";
    return r;
}

namespace {

constexpr std::string_view reticencias = "…";

// A name being shortened: its characters' byte ends and advances (at 40 px), how many are kept,
// and whether the ellipsis follows them. Each cut is O(1), so a row costs one pass per name.
struct Nome {
    std::string texto;
    std::vector<size_t> fim;
    std::vector<float> avanco;
    std::vector<bool> e_reticencias;
    size_t n = 0;
    bool corte = false;

    size_t caracteres() const { return n + (corte ? 1 : 0); }
    std::string final() const {
        std::string r(texto.substr(0, n == 0 ? 0 : fim[n - 1]));
        if (corte) r += reticencias;
        return r;
    }
};

Nome mede(text::Font& f, std::string_view nome) {
    Nome r;
    r.texto = i18n::tr(nome).str();
    for (size_t i = 0; i < r.texto.size();) {
        const char32_t c = utf8_passo(r.texto, i);
        const auto g = f.glyph(c);
        r.fim.push_back(i);
        r.avanco.push_back(g ? g->advance : 0);
        r.e_reticencias.push_back(c == U'\u2026');
    }
    r.n = r.fim.size();
    return r;
}

} // namespace

std::pair<std::string, std::string> encurta_nomes(text::Font& f, std::string_view killer,
                                                  std::string_view victim, float size, float max) {
    const float escala = size / text::glyph_px;
    float adv_ret = 0;
    if (const auto g = f.glyph(U'\u2026')) adv_ret = g->advance;
    Nome nomes[2] = {mede(f, killer), mede(f, victim)};
    float soma[2] = {0, 0};
    for (size_t k = 0; k < 2; ++k)
        for (float a : nomes[k].avanco)
            soma[k] += a;
    auto larg = [&](size_t k) { return (soma[k] + (nomes[k].corte ? adv_ret : 0)) * escala; };
    while (larg(0) + larg(1) > max && (nomes[0].caracteres() > 1 || nomes[1].caracteres() > 1)) {
        size_t k = larg(1) > larg(0) ? 1 : 0;
        // A name already down to one character cannot shrink: the other one does.
        if (nomes[k].caracteres() <= 1) k = 1 - k;
        Nome& nm = nomes[k];
        nm.corte = false;
        while (nm.n > 0 && nm.e_reticencias[nm.n - 1])
            soma[k] -= nm.avanco[--nm.n];
        if (nm.n > 0) soma[k] -= nm.avanco[--nm.n];
        nm.corte = true;
    }
    return {nomes[0].final(), nomes[1].final()};
}

void Hud::desenha_feed(ui::Ui& u, std::span<const FeedRow> rows, float s) {
    using namespace desenho;
    if (!u.font) return;
    text::Font& f = *u.font;
    const float W = u.w;
    const float K = 1.3f * s, z = 11 * K;
    for (size_t i = 0; i < rows.size(); ++i) {
        const FeedRow& row = rows[i];
        const float y = s * (64 + 1.3f * (30 * static_cast<float>(i + 1) - 1));
        auto cor = [](uint32_t team) {
            return team == 0 ? Cor{252.0f / 255, 88.0f / 255, 88.0f / 255, 1}
                             : Cor{67.0f / 255, 182.0f / 255, 243.0f / 255, 1};
        };

        // 1. Both names within 200 K together.
        const auto [killer, victim] = encurta_nomes(f, row.killer, row.victim, z, 200 * K);

        // 2. The local player's row has a background.
        if (row.mine)
            sp_abs("km/feed_bg.png", {1, 1, 1, 1}, W - 319 * K, y - 8 * K, 320 * K, 28 * K);

        // 3. to 5. Victim at the right, the weapon's picture (or ">") and the killer before it.
        const float xv = W - 15 * K - largura(u, victim, z);
        float borda;
        if (row.item > 0) {
            const std::string key = item(fmt::format("{}", row.item));
            if (!key.empty()) sp_abs(key, {1, 1, 1, 1}, xv - 100 * K, y - 10 * K, 100 * K, 36 * K);
            borda = xv - 100 * K;
        } else {
            sombreado(u, ">", {1, 1, 1, 0.8f}, {0, 0, 0, 0.64f}, xv - 20.4f * K, y, z);
            borda = xv - 34 * K;
        }
        const float xk = borda - largura(u, killer, z);
        contorno(u, victim, cor(row.victim_team), xv, y, z);
        contorno(u, killer, cor(row.killer_team), xk, y, z);

        // 6. Headshot icon, or the tag before the killer.
        if (row.hs) {
            if (row.item >= 1)
                sp_abs("km/feed_hs.png", {1, 1, 1, 1}, xv - 75 * K, y - 9 * K, 55 * K, 38 * K);
            else
                sp_abs("km/feed_hs.png", {1, 1, 1, 0.85f}, xv - 48.4f * K, y - 12 * K, 33 * K,
                       22.8f * K);
        } else if (!row.tag.empty()) {
            const std::string tag = fmt::format("({})", row.tag);
            const float zt = 9 * K;
            sombreado(u, tag, {0.8f, 0.85f, 0.9f, 0.8f}, {0, 0, 0, 0.64f},
                      xk - largura(u, tag, zt) - 4 * K, y + 2 * K, zt);
        }
    }
}

} // namespace qz::hud
