// The results screen on its 1280 x 720 design canvas, scaled to fit the window and centred.
// Every number shown comes from the server's result: sums saturate, and lists it makes long
// (rewards) are cut where the screen ends.
#include "match/tela.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/num.h"
#include "base/settings.h"
#include "base/utf8.h"
#include "store/carga.h"
#include "ui/hud_lista.h"
#include "ui/telas/salas.h"

namespace qz::partida {
namespace {

using Cor = hud::Cor;

constexpr Cor branco = {1, 1, 1, 1};
constexpr Cor sombra_cor = {0, 0, 0, 0.5f};
constexpr Cor claro = {0.875f, 0.894f, 0.933f, 1};
constexpr Cor rotulo = {0.788f, 0.820f, 0.871f, 1};
constexpr Cor verde = {0.435f, 0.886f, 0.482f, 1};
constexpr Cor vermelho_txt = {1, 0.478f, 0.478f, 1};
constexpr Cor ouro = {1, 0.824f, 0.478f, 1};
constexpr std::string_view nivel_atlas = "/static/v37/atlas/level_icon.png";

// Two operands can overflow only when they share a sign, so the sign of `a` alone tells which
// limit the true sum passed.
int64_t soma(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        return a > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return r;
}

// A product that overflows has no zero factor, so differing signs mean it fell below the minimum
// and equal signs that it passed the maximum.
int64_t vezes(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_mul_overflow(a, b, &r))
        return (a < 0) != (b < 0) ? std::numeric_limits<int64_t>::min()
                                  : std::numeric_limits<int64_t>::max();
    return r;
}

// The design canvas on the window.
struct Tela {
    hud::Interface& ui;
    hud::Hud& hud;
    // `s` is window pixels per design unit, and (`ox`, `oy`) is where the canvas origin lands in
    // the window. `resultado` sets all three before it draws or measures through this struct.
    float s = 1, ox = 0, oy = 0;

    float X(float x) const { return ox + x * s; }
    float Y(float y) const { return oy + y * s; }
    // A line's thickness in window pixels, not design units: it grows with the scale but stays at
    // least one pixel when the canvas is shrunk.
    float linha() const { return std::max(s, 1.0f); }

    void quad(Cor c, float x, float y, float w, float h) {
        hud.pic("gen:white", c, X(x), Y(y), w * s, h * s);
    }
    void grad(Cor a, Cor b, float x, float y, float w, float h) {
        hud.grad(a, b, X(x), Y(y), w * s, h * s);
    }
    void borda(Cor c, float x, float y, float w, float h) {
        hud.borda(c, X(x), Y(y), w * s, h * s, linha());
    }
    void pic(std::string_view key, float x, float y, float w, float h) {
        hud.pic(key, branco, X(x), Y(y), w * s, h * s);
    }
    // Width in design units.
    float larg(std::string_view t, float size) const { return ui.largura(t, size * s) / s; }
    void text(std::string_view t, Cor c, float x, float y, float size) {
        ui.texts.push_back({std::string(t), c, X(x), Y(y), size * s});
    }
    void centro(std::string_view t, Cor c, float cx, float y, float size) {
        text(t, c, cx - larg(t, size) / 2, y, size);
    }
    // Right-aligned: the text ends at `dir`, whatever its width.
    void fim(std::string_view t, Cor c, float dir, float y, float size) {
        text(t, c, dir - larg(t, size), y, size);
    }
    // The text in black at half alpha `d` units lower first, then in its colour.
    void sombra(std::string_view t, Cor c, float x, float y, float size, float d) {
        text(t, sombra_cor, x, y + d, size);
        text(t, c, x, y, size);
    }
    void sombra_c(std::string_view t, Cor c, float cx, float y, float size, float d) {
        sombra(t, c, cx - larg(t, size) / 2, y, size, d);
    }
    void hit(std::string id, float x, float y, float w, float h) {
        ui.hits.push_back({X(x), Y(y), w * s, h * s, std::move(id)});
    }
    // The level icon of `rank` from the atlas: a 24-unit cell per level, ten to a row.
    void nivel(int64_t rank, float x, float y, float lado) {
        // A negative rank counts as 0, since its remainder would point left of the atlas. Rank 23
        // is column 3 of row 2, so the cell starts at (72, 48), and 22 of its 24 units are taken.
        const int64_t r = std::max<int64_t>(rank, 0);
        hud.sub(nivel_atlas,
                {static_cast<float>(r % 10) * 24.0f, static_cast<float>(r / 10) * 24.0f, 22, 22},
                branco, X(x), Y(y), lado * s, lado * s);
    }
    float nick(std::string_view n, const Linha& l, Cor c, float x, float y, float size) {
        return hud::nick_span(ui, n, l.nc, l.fx, l.vip, c, X(x), Y(y), size * s);
    }
};

// An absent object gives null just as an absent key does, and `texto_de` accepts that null, so
// nested lookups chain without checks in between.
const Json* campo(const std::optional<Json>& o, std::string_view k) {
    return o ? json::campo(*o, k) : nullptr;
}

std::string texto_de(const Json* o, std::string_view k) {
    const std::string* t = o ? json::texto(*o, k) : nullptr;
    return t ? *t : std::string();
}

// An absent object, an absent key and a value that is no integer all read as 0.
int64_t inteiro_de(const std::optional<Json>& o, std::string_view k) {
    const Json* v = campo(o, k);
    return v ? json::inteiro(*v).value_or(0) : 0;
}

// The first row marked as the player's own, or null when there is none, which callers must handle.
// It points into `r.rows`, so it holds only while those rows stay in place.
const Linha* proprio(const Resultado& r) {
    for (const Linha& l : r.rows)
        if (l.me) return &l;
    return nullptr;
}

// The modes whose rows are listed by their order in `r.rows` instead of by team.
bool por_lugar(std::string_view mode) {
    return mode == "ffa" || mode == "royale";
}

// The two groups of rows: places 1 to 8 and 9 to 16 (the own row in the 16th place when it lies
// beyond), or the red and the blue team.
std::array<std::vector<const Linha*>, 2> grupos(const Resultado& r) {
    std::array<std::vector<const Linha*>, 2> g;
    if (por_lugar(r.mode)) {
        for (size_t i = 0; i < r.rows.size() && i < 16; ++i)
            g[i < 8 ? 0 : 1].push_back(&r.rows[i]);
        // The second group already holds eight rows here, so `back()` exists. With 20 rows and the
        // own one at index 18, the group is indexes 8 to 14 and then 18, and the table numbers
        // that last row 16.
        if (r.rows.size() > 16) {
            for (size_t i = 16; i < r.rows.size(); ++i)
                if (r.rows[i].me) {
                    g[1].back() = &r.rows[i];
                    break;
                }
        }
        return g;
    }
    // The team number serves as the index, so a row with a team other than 0 or 1 goes into
    // neither group.
    for (const Linha& l : r.rows)
        if (l.team == 0 || l.team == 1) g[static_cast<size_t>(l.team)].push_back(&l);
    return g;
}

// Scores a row as twice its kills plus assists plus a hundredth of its damage: 5 kills, 3 assists
// and 450 damage give 10 + 3 + 4.5 = 17.5. On equal scores the later row wins, and an empty group
// gives null.
const Linha* mvp(const std::vector<const Linha*>& g) {
    const Linha* m = nullptr;
    float melhor = 0;
    for (const Linha* l : g) {
        const float v = 2.0f * static_cast<float>(l->kills) + static_cast<float>(l->assists) +
                        static_cast<float>(l->dmg) / 100.0f;
        if (!m || v >= melhor) {
            m = l;
            melhor = v;
        }
    }
    return m;
}

// Both views point at string literals, so a Desfecho can be copied and kept freely.
struct Desfecho {
    std::string_view letra, palavra;
};

// In "ffa" only a sole leader in kills wins: with 12, 12 and 9 kills two rows share the top, `n`
// is 2 and everyone reads a defeat. The other modes compare the two team scores.
Desfecho desfecho(const Resultado& r, const Linha* eu) {
    if (r.mode == "ffa") {
        int64_t mais = std::numeric_limits<int64_t>::min();
        for (const Linha& l : r.rows)
            mais = std::max(mais, l.kills);
        size_t n = 0;
        const Linha* so = nullptr;
        for (const Linha& l : r.rows)
            if (l.kills == mais) {
                ++n;
                so = &l;
            }
        return n == 1 && so == eu && eu ? Desfecho{"V", "Vitória"} : Desfecho{"D", "Derrota"};
    }
    if (r.score[0] == r.score[1]) return {"E", "Empate"};
    // The mask keeps the index at 0 or 1 whatever team number the result carries, and `1 - t` is
    // then the opponent.
    const size_t t = static_cast<size_t>(r.team & 1);
    return r.score[t] > r.score[1 - t] ? Desfecho{"V", "Vitória"} : Desfecho{"D", "Derrota"};
}

// A nick shortened to its longest beginning of whole characters (code points) that is at most
// `max` design units wide, or to its first character when no beginning is. A text grows no
// narrower as it gains characters, so a binary search over the characters' ends finds that
// beginning in a few measures of it.
std::string_view cabe(const Tela& t, std::string_view n, float size, float max) {
    // Written as "not greater" so that a width that is not a number counts as fitting.
    auto cabe_em = [&](std::string_view s) { return !(t.larg(s, size) > max); };
    if (cabe_em(n)) return n;
    // Cutting only at these offsets keeps a multi-byte character whole.
    std::vector<size_t> fins; // the byte after each character
    for (size_t i = 0; i < n.size();) {
        utf8_passo(n, i);
        fins.push_back(i);
    }
    // An empty nick or one of a single character comes back as it is, even when too wide, so the
    // search below has at least two ends to work with.
    if (fins.size() <= 1) return n;
    // The beginning of `lo` + 1 characters fits (or is the first character); that of `hi` + 1
    // does not.
    size_t lo = 0, hi = fins.size() - 1;
    // With ten characters of which six fit, `lo` and `hi` go from 0 and 9 to 4 and 9, 4 and 6,
    // then 5 and 6. `fins[5]` is the end of the sixth character.
    while (hi - lo > 1) {
        const size_t m = lo + (hi - lo) / 2;
        (cabe_em(n.substr(0, fins[m])) ? lo : hi) = m;
    }
    return n.substr(0, fins[lo]);
}

// Minutes are not split into hours: 3725 seconds give "62:05".
std::string duracao(uint64_t d) {
    return fmt::format("{}:{:02}", d / 60, d % 60);
}

// Zero is written "+0"; a negative number brings its own minus sign.
std::string sinal(int64_t d) {
    return fmt::format("{}{}", d >= 0 ? "+" : "", d);
}

// ---- The pages ----

void tabela(Tela& t, const Resultado& r, const std::vector<const Linha*>& g, size_t k) {
    // The two tables mirror each other: the left one starts 14 units from the canvas edge and the
    // right one ends at 654 + 612 = 1266, 14 short of the other edge.
    const float x = k == 0 ? 14.0f : 654.0f;
    if (k == 0)
        t.grad({0.753f, 0.263f, 0.353f, 0.8f}, {0.639f, 0.227f, 0.322f, 0.8f}, x, 262, 612, 336);
    else
        t.grad({0.169f, 0.373f, 0.525f, 0.8f}, {0.141f, 0.314f, 0.435f, 0.8f}, x, 262, 612, 336);
    t.quad(k == 0 ? Cor{0.886f, 0.145f, 0.184f, 1} : Cor{0.122f, 0.639f, 0.902f, 1}, x, 262, 612,
           30);
    // The rows below repeat these column offsets (350, 433, 499, 572), so a column moves only when
    // both places change.
    t.text("Apelido", branco, x + 66, 270.18f, 11);
    t.centro("K / A / D", branco, x + 350, 270.18f, 11);
    t.centro("Objetivo", branco, x + 433, 270.18f, 11);
    t.centro("Headshot", branco, x + 499, 270.18f, 11);
    t.centro("Dano", branco, x + 572, 270.18f, 11);
    // The second group continues the places at 9 in the modes listed by place, while each team's
    // table counts from 1.
    const size_t base = k == 1 && por_lugar(r.mode) ? 8 : 0;
    // A team can have more than eight rows, but the eighth already ends at 294 + 280 + 38 = 612
    // and the outcome band reaches up to 616, so the rest is not drawn.
    for (size_t i = 0; i < g.size() && i < 8; ++i) {
        const Linha& l = *g[i];
        const float y = 294.0f + 40.0f * static_cast<float>(i);
        // The own row's horizontal gradient is made of eight flat strips of 76.5 units, together
        // the 612 of the table. `m` is the middle of a strip, from 0.0625 to 0.9375 of the way
        // between the end colours. It comes before the row's texts and pictures, as their
        // backdrop.
        if (l.me)
            for (int f = 0; f < 8; ++f) {
                const float m = (static_cast<float>(f) + 0.5f) / 8.0f;
                t.quad({0.169f - 0.047f * m, 0.820f - 0.118f * m, 0.541f - 0.063f * m, 1},
                       x + 76.5f * static_cast<float>(f), y, 76.5f, 38);
            }
        // Texts sit centred on the line 19 units below the row's top.
        auto meio = [&](float size) { return y + 19 - size / 2; };
        t.centro(fmt::format("{}", base + i + 1), {1, 1, 1, 0.69f}, x + 18, meio(11), 11);
        t.nivel(l.rank, x + 34, y + 9, 20);
        // A card id names a file: only digits make one.
        const auto c = decimal<int64_t>(l.card);
        // The path is built from what `hud::cartao` gives for the parsed number, not from the text
        // in `l.card`. Without an id the row simply has no card picture.
        if (const auto id =
                c && !l.card.empty() && l.card[0] != '+' ? hud::cartao(*c) : std::nullopt) {
            const std::string key = fmt::format("/rml/namecards/{}.png", *id);
            // The height check guards the division below. A 400 x 56 picture is drawn 200 wide at
            // height 28; a 600 x 56 one would need 300 and is squeezed to 230, which keeps it left
            // of the K / A / D column.
            if (const auto tam = t.hud.pic_size(key); tam && (*tam)[1] > 0) {
                const float w = std::min(
                    28.0f * static_cast<float>((*tam)[0]) / static_cast<float>((*tam)[1]), 230.0f);
                t.pic(key, x + 62, y + 5, w, 28);
            }
        }
        // The nick starts at 68 and gets 222 units, so a shortened one ends by 290, before the K /
        // A / D column centred on 350.
        t.nick(cabe(t, l.nick, 12, 222), l, branco, x + 68, meio(12), 12);
        // Kills, assists, deaths: the order the column's heading announces.
        t.centro(fmt::format("{} / {} / {}", l.kills, l.assists, l.deaths), branco, x + 350,
                 meio(12), 12);
        t.centro(fmt::format("{}", l.missions), branco, x + 433, meio(12), 12);
        t.centro(fmt::format("{}", l.heads), branco, x + 499, meio(12), 12);
        t.centro(l.dmg < 1 ? std::string("-") : fmt::format("{}", l.dmg), branco, x + 572, meio(12),
                 12);
    }
}

// The box at the top left depends on `r.rk`: without it the level icon, the EXP and the points of
// `gn`, with it the ranking total and its change. Both tables follow in either case.
void aba0(Tela& t, const Resultado& r, const Linha* eu, Ganho gn, uint64_t dur) {
    t.grad({0.133f, 0.149f, 0.180f, 0.95f}, {0.082f, 0.094f, 0.114f, 0.95f}, 14, 180, 360, 66);
    t.borda({0, 0, 0, 0.5f}, 14, 180, 360, 66);
    if (!r.rk) {
        // Without an own row the icon is that of level 0.
        t.nivel(eu ? eu->rank : 0, 24, 191, 44);
        t.text("EXP / Pontos da partida", claro, 78, 188, 12);
        t.text(fmt::format("+{}", gn.exp), branco, 78, 202, 30);
        t.fim(fmt::format("+{} pts", gn.pontos), verde, 364, 204.94f, 13);
        t.sombra(fmt::format("Partida de {}", duracao(dur)), branco, 18, 248, 11, 1);
    } else {
        // A missing "delta" reads as 0 and is shown as "(+0)" in green.
        const int64_t delta = inteiro_de(r.rk, "delta");
        t.text("Pontuação de Ranking", claro, 24, 188, 12);
        t.text(fmt::format("{}", inteiro_de(r.rk, "rp")), branco, 24, 202, 30);
        t.fim(fmt::format("({})", sinal(delta)), delta >= 0 ? verde : vermelho_txt, 364, 204.94f,
              13);
        const std::string nome = texto_de(campo(r.rk, "info"), "name");
        const std::string era = texto_de(campo(r.rk, "old"), "name");
        // The earlier rank name is added only when it is known and differs from the current one,
        // so a match that changed nothing shows a single name.
        t.sombra(!era.empty() && era != nome ? fmt::format("{}  (era {})", nome, era) : nome,
                 branco, 18, 248, 11, 1);
    }
    const auto g = grupos(r);
    tabela(t, r, g[0], 0);
    tabela(t, r, g[1], 1);
}

// Cards are 71 units high; the second row of them in `aba1` starts 81 lower, which leaves a gap of
// 10.
void cartao(Tela& t, std::string_view valor, Cor c, std::string_view nome, float x, float y,
            float w) {
    t.quad({1, 1, 1, 0.05f}, x, y, w, 71);
    t.centro(valor, c, x + w / 2, y + 12, 28);
    t.centro(nome, rotulo, x + w / 2, y + 46, 11);
}

// The backdrop shared by the details and rewards tabs. Both call it before drawing anything else,
// so that their content lies over it.
void painel(Tela& t, std::string_view titulo) {
    t.quad({0.082f, 0.094f, 0.114f, 0.85f}, 14, 190, 1252, 410);
    t.borda({1, 1, 1, 0.125f}, 14, 190, 1252, 410);
    t.text(titulo, branco, 30, 202, 15);
}

void aba1(Tela& t, const Resultado& r, const Linha* eu, uint64_t dur) {
    painel(t, fmt::format("Seu desempenho · {}", eu ? eu->nick : std::string()));
    // Stands in for a missing own row so that the cards show a row's default values. It is
    // declared out here because `l` may refer to it until the end of the function.
    const Linha nada;
    const Linha& l = eu ? *eu : nada;
    // The kills test avoids a division by zero. Halves round away from zero: 5 headshots in 8
    // kills are 62.5 and show as 63%.
    const int64_t pct = l.kills < 1
                            ? 0
                            : static_cast<int64_t>(std::round(static_cast<double>(l.heads) * 100.0 /
                                                              static_cast<double>(l.kills)));
    // 7 kills and 3 deaths give "2.33". With no deaths there is no ratio, and the kills stand
    // alone as "7".
    const std::string kd =
        l.deaths >= 1
            ? fmt::format("{:.2f}", static_cast<double>(l.kills) / static_cast<double>(l.deaths))
            : fmt::format("{}", l.kills);
    const std::array<std::pair<std::string, std::string>, 8> cartas = {{
        {fmt::format("{}", l.kills), "Kills"},
        {fmt::format("{}", l.deaths), "Mortes"},
        {fmt::format("{}", l.assists), "Assistências"},
        {kd, "K/D"},
        {fmt::format("{}", l.heads), fmt::format("Headshots ({}%)", pct)},
        {fmt::format("{}", l.dmg), "Dano causado"},
        {fmt::format("{}", l.missions), "Objetivos"},
        {duracao(dur), "Duração"},
    }};
    // Four cards to a row: card 5 is column 1 of row 1, at x 337.5 and y 311. The fourth column
    // ends at 952.5 + 297.5 = 1250.
    for (size_t j = 0; j < cartas.size(); ++j)
        cartao(t, cartas[j].first, branco, cartas[j].second,
               30.0f + 307.5f * static_cast<float>(j % 4),
               230.0f + 81.0f * static_cast<float>(j / 4), 297.5f);
    const auto g = grupos(r);
    for (size_t k = 0; k < 2; ++k) {
        const Linha* m = mvp(g[k]);
        // An empty group leaves its box out, and the other stays in its own half because `x`
        // depends on `k` alone.
        if (!m) continue;
        const float x = 30.0f + 615.0f * static_cast<float>(k);
        t.quad(k == 0 ? Cor{0.878f, 0.188f, 0.247f, 0.2f} : Cor{0.122f, 0.541f, 0.941f, 0.2f}, x,
               396, 605, 69);
        t.quad(k == 0 ? Cor{1, 0.275f, 0.333f, 1} : Cor{0.184f, 0.608f, 1, 1}, x, 396, 3, 69);
        t.text(k == 0 ? "MVP VERMELHO" : "MVP AZUL", claro, x + 13, 406, 11);
        t.nick(m->nick, *m, branco, x + 13, 421, 16);
        t.text(fmt::format("{} / {} / {} · {} de dano", m->kills, m->assists, m->deaths, m->dmg),
               branco, x + 13, 443, 12);
    }
}

// A reward's item number: an integer, or a text of one.
std::optional<int64_t> item_de(const Json& e) {
    // No value comes back when the field is absent or is no integer in either form; `aba2` then
    // leaves out the picture but still writes the reward's row.
    const Json* v = json::campo(e, "item");
    if (!v) return std::nullopt;
    if (const std::string* s = v->is_string() ? v->get_ptr<const std::string*>() : nullptr)
        return decimal<int64_t>(*s);
    return json::inteiro(*v);
}

void aba2(Tela& t, const Resultado& r, const Linha* eu, Ganho gn) {
    painel(t, "Recompensas");
    cartao(t, fmt::format("+{}", gn.exp), branco, "EXP", 30, 230, 400);
    cartao(t, fmt::format("+{}", gn.pontos), branco, "Pontos (Gold)", 440, 230, 400);
    // The third card is the change in ranking points for a ranked match, otherwise the outcome as
    // a letter and a word.
    if (r.rk) {
        const int64_t delta = inteiro_de(r.rk, "delta");
        cartao(t, sinal(delta), delta >= 0 ? verde : vermelho_txt,
               fmt::format("Pontos de ranking · {}", texto_de(campo(r.rk, "info"), "name")), 850,
               230, 400);
    } else {
        const Desfecho d = desfecho(r, eu);
        cartao(t, d.letra, branco, d.palavra, 850, 230, 400);
    }
    // These point into the JSON held by `r`. The loop therefore goes over pointers to `r.rk` and
    // `r.ev`: a list of the optionals themselves would hold copies, and the pointers would outlive
    // them. Ranked rewards come first, so they take up the limit before the event's do.
    std::vector<const Json*> premios;
    for (const std::optional<Json>* o : {&r.rk, &r.ev})
        if (const Json* l = campo(*o, "rewards"); l && l->is_array())
            for (const Json& e : *l)
                if (premios.size() < settings::resultado_max_premios) premios.push_back(&e);
    float y = 313;
    for (const Json* e : premios) {
        t.quad({1, 1, 1, 0.05f}, 30, y, 1220, 66);
        t.quad(ouro, 30, y, 3, 66);
        if (const auto item = item_de(*e)) {
            const std::string key = fmt::format("/rml/items/{}.png", icone_item(*item));
            // The size is asked for only to learn whether the picture is available; without it the
            // texts keep their place.
            if (t.hud.pic_size(key)) t.pic(key, 43, y + 8, 110, 50);
        }
        t.text(texto_de(e, "name"), branco, 165, y + 14, 15);
        const Json* dv = json::campo(*e, "days");
        // A missing, unreadable, zero or negative number of days all end as "PERMANENTE".
        const int64_t dias = dv ? json::inteiro(*dv).value_or(0) : 0;
        t.text(fmt::format("{} · {}", texto_de(e, "reason"),
                           dias < 1 ? std::string("PERMANENTE") : fmt::format("{} dias", dias)),
               ouro, 165, y + 36, 11);
        y += 74;
    }
    // `y` is already the top of the row after the last one: two rewards leave it at 461 and the
    // event's text goes to 471. With no rewards the text sits at 341, under the notice at 313.
    float prox = y + 10;
    if (premios.empty()) {
        t.text("Nenhum item nesta partida. Jogue o evento e a rankeada para ganhar prêmios.",
               rotulo, 30, 313, 12);
        prox = 341;
    }
    if (const Json* n = campo(r.ev, "next"); n && n->is_string())
        t.text(n->get<std::string>(), {0.725f, 0.784f, 0.886f, 1}, 30, prox, 12);
}

} // namespace

// For `g` = 7 the base is 1707000, so items 1707300 and 1707301 both give 1707037. An item that
// matches no rule is its own icon.
int64_t icone_item(int64_t item) {
    if (item == 1600201) return 1600006;
    for (int64_t g : {1, 3, 7, 30}) {
        const int64_t b = 1700000 + 1000 * g;
        if (item == b + 300 || item == b + 301) return b + 37;
    }
    return item;
}

Ganho ganho(const Resultado& r) {
    const Linha* eu = proprio(r);
    if (!eu) return {};
    // The server's values count only as a pair: when either is missing both are estimated, so the
    // two numbers shown never mix sources.
    if (eu->exp && eu->point) return {*eu->exp, *eu->point};
    // 0 won, 1 lost, 2 draw.
    size_t o = 2;
    if (r.score[0] != r.score[1]) {
        const size_t t = static_cast<size_t>(eu->team & 1);
        o = r.score[1 - t] >= r.score[t] ? 1 : 0;
    }
    // `be` and `ke` feed the EXP, `bp` and `kp` the points. The base arrays are indexed by `o`, so
    // their order must stay won, lost, draw. "elim" changes only the worth of a kill.
    std::array<int64_t, 3> be{80, 20, 50}, bp{80, 20, 50};
    int64_t ke = 10, kp = 5;
    if (r.mode == "bomb") {
        be = {160, 80, 0};
        bp = {120, 60, 0};
        ke = kp = 20;
    } else if (r.mode == "elim") {
        ke = 15;
        kp = 10;
    }
    // A won "bomb" match with 5 kills, 2 assists and 1 objective gives 160 + 40 + 100 + 4 = 304
    // EXP and 120 + 40 + 100 = 260 points; assists add nothing to the points. Every step
    // saturates, because the counts come from the server.
    const int64_t obj = vezes(40, eu->missions);
    const int64_t exp = soma(soma(soma(be[o], obj), vezes(ke, eu->kills)), vezes(2, eu->assists));
    const int64_t pts = soma(soma(bp[o], obj), vezes(kp, eu->kills));
    return {exp, pts};
}

void resultado(hud::Interface& ui, hud::Hud& hud, const Resultado& r, uint64_t dur,
               std::string_view sp, float W, float H) {
    // Written so that a size that is not a number is refused too. A zero size would make the scale
    // 0, and `larg` divides by it.
    if (!(W > 0) || !(H > 0)) return;
    Tela t{ui, hud};
    // The smaller ratio lets the whole canvas fit. A 1920 x 1200 window gives 1.5, so the canvas
    // is 1080 high and `oy` is 60, with `ox` 0.
    t.s = std::min(W / 1280.0f, H / 720.0f);
    t.ox = (W - 1280.0f * t.s) / 2;
    t.oy = (H - 720.0f * t.s) / 2;
    const Linha* eu = proprio(r);
    const Ganho gn = ganho(r);

    // Background and header.
    hud.pic("gen:white", {0.235f, 0.259f, 0.337f, 0.99f}, 0, 0, W, H);
    // Placed in window pixels like the fill before it, not through `t`, so that the background
    // also covers the margins the centred canvas leaves.
    hud.pic("gen:soft", {0.420f, 0.451f, 0.537f, 0.98f}, -0.25f * W, -0.75f * H, 1.5f * W,
            1.9f * H);
    // The tabs span 319 to 961, centred on 640. `i` is the value of `r.aba` that shows the tab, so
    // the order of the names must match the pages chosen below.
    for (uint32_t i = 0; i < 3; ++i) {
        const float x = 319.0f + 216.0f * static_cast<float>(i);
        constexpr std::array<std::string_view, 3> nomes = {"PONTUAÇÃO", "DETALHES", "RECOMPENSA"};
        if (r.aba == i) {
            const Cor a = {0.247f, 0.839f, 0.941f, 1};
            t.grad(a, {0.102f, 0.663f, 0.8f, 1}, x, 18, 210, 32);
            t.borda(a, x, 18, 210, 32);
            t.sombra_c(nomes[i], branco, x + 105, 25.94f, 13, 1);
        } else {
            t.quad({1, 1, 1, 0.063f}, x, 18, 210, 32);
            t.borda({0.788f, 0.824f, 0.890f, 0.67f}, x, 18, 210, 32);
            t.centro(nomes[i], {0.914f, 0.929f, 0.965f, 1}, x + 105, 25.94f, 13);
        }
        t.hit(fmt::format("rs_aba{}", i), x, 18, 210, 32);
    }
    // Goes to the HUD directly because its height is a line thickness in pixels, which `t.quad`
    // would scale again.
    hud.pic("gen:white", {1, 1, 1, 0.25f}, t.X(10), t.Y(58), 1260 * t.s, t.linha());
    hud.pic("gen:soft", {1, 0.165f, 0.227f, 0.67f}, t.X(150), t.Y(90), 230 * t.s, 70 * t.s);
    hud.pic("gen:soft", {0.118f, 0.482f, 1, 0.67f}, t.X(900), t.Y(90), 230 * t.s, 70 * t.s);
    t.pic("/rml/gen/gen_assets/Bt_teamC_F02/ss_0.png", 380, 78, 104, 104);
    t.pic("/rml/gen/gen_assets/Bt_teamC_C02/ss_0.png", 796, 78, 104, 104);
    const std::string azul = fmt::format("{}", r.score[1]);
    t.sombra(fmt::format("{}", r.score[0]), branco, 500, 92, 64, 3);
    // The left score starts at 500 and this one ends at 780, both 140 units from the centre, so
    // its own width sets where it starts.
    t.sombra(azul, branco, 780 - t.larg(azul, 64), 92, 64, 3);
    std::string titulo;
    if (r.rk) {
        // Any "plat" other than "mobile", a missing one included, reads as PC.
        titulo =
            fmt::format("Rankeada · {}", texto_de(&*r.rk, "plat") == "mobile" ? "Celular" : "PC");
    } else {
        titulo = carga::modo(r.mode, sp);
        // A mode without a display name is shown by its raw identifier.
        if (titulo.empty()) titulo = r.mode;
    }
    t.sombra_c(titulo, branco, 640, 96, 22, 2);
    t.centro(telas::salas::map_name(r.map), claro, 640, 123, 13);

    // An `aba` above 2 draws no page, only the header and the band.
    if (r.aba == 0) aba0(t, r, eu, gn, dur);
    if (r.aba == 1) aba1(t, r, eu, dur);
    if (r.aba == 2) aba2(t, r, eu, gn);

    // Bottom band, outcome and the leave button.
    const Cor faixa = r.score[0] == r.score[1]  ? Cor{0.482f, 0.514f, 0.592f, 1}
                      : r.score[1] > r.score[0] ? Cor{0.165f, 0.576f, 0.973f, 1}
                                                : Cor{0.949f, 0.239f, 0.298f, 1};
    // The corners run clockwise from the top left. The left edge starts 17.28 units lower than the
    // right one, which gives the band its slanted top.
    hud.quad(hud::Quad{.key = "gen:white",
                       .p = {{{t.X(30), t.Y(633.28f)},
                              {t.X(1250), t.Y(616)},
                              {t.X(1250), t.Y(712)},
                              {t.X(30), t.Y(712)}}},
                       .cor = faixa});
    // The band names the side with the higher score, not whether the player won; `desfecho` tells
    // that.
    if (r.score[0] == r.score[1]) {
        t.sombra_c("EMPATE", branco, 640, 650.36f, 22, 2);
    } else {
        t.sombra_c("VITÓRIA", branco, 640, 636.61f, 22, 2);
        t.sombra_c(r.score[1] > r.score[0] ? "AZUL" : "VERMELHA", branco, 640, 664.11f, 22, 2);
    }
    t.quad({0.310f, 0.749f, 0.690f, 0.8f}, 1016, 676, 220, 30);
    t.borda({1, 1, 1, 0.25f}, 1016, 676, 220, 30);
    const double passou = clock::mono() - r.created;
    int64_t resta = 36;
    // A non-finite difference keeps the full 36, and 36 or more becomes 0 before the cast, which
    // could not hold a huge value. After 10.7 seconds the cast gives 10 and the button shows 26; a
    // slightly negative time shows 36.
    if (std::isfinite(passou))
        resta = passou >= 36 ? 0 : 36 - std::max<int64_t>(static_cast<int64_t>(passou), 0);
    t.centro(fmt::format("Sair ({})", resta), branco, 1126, 683.56f, 12);
    // The countdown is only text here: reaching 0 triggers nothing in this function.
    t.hit("voltar_sala", 1016, 676, 220, 30);
}

} // namespace qz::partida
