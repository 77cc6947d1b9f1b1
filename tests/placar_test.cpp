// The score table: the order and cut of its columns, the ping bars, the nick cut to its cell,
// the rows the App makes of a session and of a training match, and the panel's quads and texts.
// Text widths come from a measuring seam: half the size per character.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/app.h"
#include "base/utf8.h"
#include "support/fonte.h"
#include "support/sessao_falsa.h"
#include "ui/placar.h"

using namespace qz;

namespace {

hud::Interface lista() {
    return {.texts = {}, .hits = {}, .medir = [](std::string_view t, float size) {
                return 0.5f * size * static_cast<float>(test::caracteres(t));
            }};
}

hud::TabRow linha(std::string nick, int64_t k, int64_t d, bool own = false) {
    return {.nick = std::move(nick), .kills = k, .deaths = d, .own = own};
}

std::vector<std::string> nicks(const std::vector<hud::TabRow>& v) {
    std::vector<std::string> r;
    for (const hud::TabRow& l : v)
        r.push_back(l.nick);
    return r;
}

// Rows "p0".."p{n-1}" with kills n, n-1, ...: already in the table's order.
std::vector<hud::TabRow> fila(size_t n, std::string_view prefixo = "p") {
    std::vector<hud::TabRow> v;
    for (size_t i = 0; i < n; ++i)
        v.push_back(linha(fmt::format("{}{}", prefixo, i), static_cast<int64_t>(n - i), 0));
    return v;
}

using Listas = std::array<std::vector<hud::TabRow>, 2>;

Listas par(std::vector<hud::TabRow> a, std::vector<hud::TabRow> b) {
    return {std::move(a), std::move(b)};
}

} // namespace

TEST(Placar, ColumnsByPlaceAndByTeam) {
    struct Caso {
        const char* nome;
        std::array<std::vector<hud::TabRow>, 2> listas;
        bool por_lugar;
        std::vector<std::string> c0, c1;
    };
    // A free-for-all of 20, the own row 18th: the best 15, then the own row 16th.
    std::vector<hud::TabRow> vinte = fila(20);
    vinte[17].own = true;
    std::array<std::vector<hud::TabRow>, 2> ffa;
    ffa[0].assign(vinte.begin(), vinte.begin() + 11); // split over both teams' lists
    ffa[1].assign(vinte.begin() + 11, vinte.end());
    std::reverse(ffa[1].begin(), ffa[1].end());
    // A team of 10 whose own row is 9th: its best 8 only.
    std::vector<hud::TabRow> dez = fila(10, "a");
    dez[8].own = true;
    std::reverse(dez.begin(), dez.end());
    const Caso casos[] = {
        {"ffa 20, own 18th",
         ffa,
         true,
         {"p0", "p1", "p2", "p3", "p4", "p5", "p6", "p7"},
         {"p8", "p9", "p10", "p11", "p12", "p13", "p14", "p17"}},
        {"ffa of 3 fits one column",
         par(fila(2), {linha("z", 9, 0, true)}),
         true,
         {"z", "p0", "p1"},
         {}},
        {"team of 10 keeps 8, own 9th left out",
         par(dez, fila(2, "b")),
         false,
         {"a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7"},
         {"b0", "b1"}},
        {"equal kills: fewer deaths first; equal both keep their order",
         par({linha("x", 3, 5), linha("y", 3, 1), linha("w", 3, 5), linha("v", 4, 9)}, {}),
         false,
         {"v", "y", "x", "w"},
         {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const auto col = hud::colunas(c.listas, c.por_lugar);
        EXPECT_EQ(nicks(col[0]), c.c0);
        EXPECT_EQ(nicks(col[1]), c.c1);
    }
}

TEST(Placar, PingBars) {
    struct Caso {
        std::optional<int64_t> ms;
        uint8_t barras;
    };
    const Caso casos[] = {{0, 3},   {100, 3},  {101, 2}, {200, 2},
                          {201, 1}, {5000, 1}, {-1, 3},  {std::nullopt, 1}};
    for (const Caso& c : casos)
        EXPECT_EQ(hud::barras_ping(c.ms), c.barras) << c.ms.value_or(-999);
}

TEST(Placar, NickCutByWholeCharacters) {
    const hud::Interface ui = lista();
    struct Caso {
        const char* nick;
        float max;
        const char* visto;
    };
    // At size 10 every character is 5 wide.
    const Caso casos[] = {
        {"abcdef", 30, "abcdef"}, {"abcdefg", 30, "abcdef"},
        {"ããããã", 12, "ãã"},      {"€", 1, "€"},
        {"ab", 1, "a"},           {"", 1, ""},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(hud::corta_nick(ui, c.nick, c.max, 10), c.visto) << c.nick;
}

namespace {

// The table drawn on a 2048 x 768 screen (sx 2, sy 1) with its pictures loaded.
struct Desenho {
    hud::Interface ui = lista();
    hud::Hud hud;

    explicit Desenho(const hud::Tabela& t) {
        hud.tex[std::string(hud::placar_painel)] = {1, 800, 576};
        hud.tex[std::string(hud::placar_niveis)] = {2, 240, 240};
        hud.tex["/rml/namecards/3412345.png"] = {3, 2000, 50};
        hud::placar(ui, hud, t, 2048, 768, 1);
    }
    std::vector<const hud::Quad*> de(std::string_view key) const {
        std::vector<const hud::Quad*> r;
        for (const hud::Quad& q : hud.quads)
            if (q.key == key) r.push_back(&q);
        return r;
    }
    const hud::Run* run(std::string_view t) const {
        for (const hud::Run& r : ui.texts)
            if (r.text == t && r.cor[0] > 0) return &r;
        return nullptr;
    }
};

} // namespace

TEST(Placar, PanelRowsAndFooter) {
    hud::Tabela t;
    t.col[0] = {linha("ana", 5, 1, true), linha("bia", 2, 2), linha("caio", 0, 3)};
    t.col[0][0].bars = 3;
    t.col[0][0].namecard = "3512345";
    t.col[0][1].bars = 2;
    t.col[0][1].dead = true;
    t.col[0][1].namecard = "x12";
    t.col[0][2].bars = 1;
    t.col[0][2].level = 23;
    t.col[1] = {linha("duda", -2, 0), linha(std::string(80, 'n'), 0, 0)};
    t.col[1][0].bars = 3;
    t.placar = {7, 4};
    t.rodape = {"teste", "7 / 20   -   4 / 20", "Seu ping: 40 ms"};
    const Desenho d(t);

    // The panel, then per row its ping bars: 17, 11, 5 and 17 design units, times sx.
    const float px = (2048 - 776 * 2) / 2.0f, py = (768 - 576) / 2.0f;
    std::vector<const hud::Quad*> p = d.de(hud::placar_painel);
    ASSERT_EQ(p.size(), 6u);
    EXPECT_FLOAT_EQ(p[0]->p[0].x, px);
    EXPECT_FLOAT_EQ(p[0]->p[2].x - p[0]->p[0].x, 776 * 2);
    EXPECT_FLOAT_EQ(p[0]->cor[3], 0.92f);
    const float largura[] = {34, 22, 10, 34};
    const float x[] = {px + 355 * 2, px + 355 * 2, px + 355 * 2, px + 730 * 2};
    const float y[] = {117, 117 + 26.125f, 117 + 52.25f, 117};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(p[i + 1]->p[0].x, x[i]);
        EXPECT_NEAR(p[i + 1]->p[0].y, py + y[i] + 6.06f, 1e-3);
        EXPECT_FLOAT_EQ(p[i + 1]->p[2].x - p[i + 1]->p[0].x, largura[i]);
        EXPECT_FLOAT_EQ(p[i + 1]->cor[3], i == 1 ? 120.0f / 255 : 1.0f);
    }

    // The level icon's cell, and the one namecard that reads, in its picture's range, cropped
    // to 165 design units: 330 px of a 23 px high card, 330 * 50 / 23 texels of its width.
    const std::vector<const hud::Quad*> niv = d.de(hud::placar_niveis);
    ASSERT_EQ(niv.size(), 5u);
    EXPECT_FLOAT_EQ(niv[2]->uv[0], 3 * 24.0f / 240);
    EXPECT_FLOAT_EQ(niv[2]->uv[1], 2 * 24.0f / 240);
    const std::vector<const hud::Quad*> card = d.de("/rml/namecards/3412345.png");
    ASSERT_EQ(card.size(), 1u);
    EXPECT_FLOAT_EQ(card[0]->p[2].x - card[0]->p[0].x, 330);
    EXPECT_NEAR(card[0]->uv[2], 330.0f * 50 / 23 / 2000, 1e-4);
    EXPECT_EQ(std::ranges::count_if(d.hud.quads,
                                    [](const hud::Quad& q) { return q.key.starts_with("/rml/"); }),
              1);

    // Texts at size 11 (768 px high): scores over the columns, the own row's colour, a dead
    // row dimmed, a negative count, the footer in order.
    const float f = 11;
    ASSERT_TRUE(d.run("7") && d.run("4"));
    EXPECT_FLOAT_EQ(d.run("7")->x + 0.5f * f, px + 370 * 2);
    EXPECT_NEAR(d.run("7")->y, py + 103 - 0.62f * f, 1e-3);
    ASSERT_TRUE(d.run("ana") && d.run("bia") && d.run("-2"));
    EXPECT_EQ(d.run("ana")->cor, (hud::Cor{1, 0.95f, 0.7f, 1}));
    EXPECT_FLOAT_EQ(d.run("bia")->cor[3], 120.0f / 255);
    EXPECT_FLOAT_EQ(d.run("-2")->x + d.ui.largura("-2", f) / 2, px + (375 + 288) * 2);
    // A long nick cut to 157 design units at sx 2: 57 characters of 5.5 px.
    EXPECT_TRUE(d.run(std::string(57, 'n')));
    EXPECT_FALSE(d.run(std::string(58, 'n')));
    for (size_t j = 0; j < 3; ++j) {
        const hud::Run* r = d.run(t.rodape[j]);
        ASSERT_TRUE(r) << j;
        EXPECT_FLOAT_EQ(r->x, px + 55 * 2);
        EXPECT_NEAR(r->y, py + 447 + 26 * static_cast<float>(j) - 0.62f * f, 1e-3);
    }
}

namespace {

online::Remote remoto(std::string id, std::string nick, int32_t team) {
    online::Remote r;
    r.id = std::move(id);
    r.nick = std::move(nick);
    r.team = team;
    return r;
}

const hud::TabRow* acha(const hud::Tabela& t, std::string_view nick, size_t* coluna = nullptr) {
    for (size_t c = 0; c < 2; ++c)
        for (const hud::TabRow& r : t.col[c])
            if (r.nick == nick) {
                if (coluna) *coluna = c;
                return &r;
            }
    return nullptr;
}

} // namespace

TEST(Placar, RowsOfASession) {
    test::SessaoFalsa f;
    online::Online& s = f.s();
    s.my_id = "me";
    s.team = 1;
    s.card = "1234567";
    s.match_mode = "tdm";
    s.map = "mapa08";
    s.score_a = 3;
    s.score_b = 5;
    s.kill_limit = 30;
    s.remotes["r1"] = remoto("r1", "Rui", 0);
    s.remotes["r2"] = remoto("r2", "Sara", 1);
    s.remotes["r3"] = remoto("r3", "Tito", 3); // odd teams join list 1
    s.remotes["b1"] = remoto("b1", "Robô", 0);
    s.remotes["r2"].dead = true;
    s.owned_bots.insert("b1");
    s.kd["r1"] = {4, 1};
    s.kd["me"] = {2, 2};
    s.pings = {{"r1", 150}, {"r2", 250}, {"b1", 900}};

    hud::Tabela t = f.app->tab_data();
    struct Caso {
        const char* nick;
        size_t coluna;
        int64_t kills, deaths;
        uint8_t barras;
        bool own, dead;
    };
    const Caso casos[] = {{"Rui", 0, 4, 1, 2, false, false},
                          {"Sara", 1, 0, 0, 1, false, true},
                          {"Tito", 1, 0, 0, 1, false, false},
                          {"Robô", 0, 0, 0, 3, false, false},
                          {"Você", 1, 2, 2, 1, true, false}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nick);
        size_t col = 9;
        const hud::TabRow* r = acha(t, c.nick, &col);
        ASSERT_TRUE(r);
        EXPECT_EQ(col, c.coluna);
        EXPECT_EQ(r->kills, c.kills);
        EXPECT_EQ(r->deaths, c.deaths);
        EXPECT_EQ(r->bars, c.barras);
        EXPECT_EQ(r->own, c.own);
        EXPECT_EQ(r->dead, c.dead);
    }
    EXPECT_EQ(acha(t, "Você")->namecard, "1234567");
    EXPECT_EQ(t.placar, (std::array<int64_t, 2>{3, 5}));
    // No own ping: one bar and no ping line.
    EXPECT_EQ(t.rodape, (std::vector<std::string>{"mapa08", "3 / 30   -   5 / 30"}));

    s.pings["me"] = 100;
    s.account.nick = "Eu";
    s.match_mode = "ffa";
    t = f.app->tab_data();
    ASSERT_TRUE(acha(t, "Eu"));
    EXPECT_EQ(acha(t, "Eu")->bars, 3);
    EXPECT_EQ(t.rodape.back(), "Seu ping: 100 ms");
    // By place: the best first whatever the team.
    EXPECT_EQ(t.col[0].front().nick, "Rui");
    EXPECT_EQ(t.col[0].size(), 5u);
}

TEST(Placar, RowsOfATrainingMatch) {
    test::SessaoFalsa f;
    app::App& a = *f.app;
    a.online.reset();
    a.match.mapa = "teste";
    a.wander_bots.resize(3);
    a.wander_bots[0].team = 0;
    a.wander_bots[1].team = 1;
    a.wander_bots[2].team = 1;
    a.wander_bots[2].hp = 0;
    a.tiros.kills = 4;
    a.deaths = 1;

    const hud::Tabela t = a.tab_data();
    EXPECT_EQ(nicks(t.col[0]), (std::vector<std::string>{"Você", "Bot 1"}));
    EXPECT_EQ(nicks(t.col[1]), (std::vector<std::string>{"Bot 2", "Bot 3"}));
    for (const auto& c : t.col)
        for (const hud::TabRow& r : c) {
            EXPECT_EQ(r.bars, 3) << r.nick;
            EXPECT_EQ(r.own, r.nick == "Você") << r.nick;
            EXPECT_EQ(r.dead, r.nick == "Bot 3") << r.nick;
        }
    EXPECT_EQ(t.rodape, (std::vector<std::string>{"teste", "4 / 0   -   1 / 0"}));
}
