// The session's panels over the match HUD: the waiting panel, the kill-cam banner with its skip
// button and progress bar, and the observer view with its rows, health bars and view button;
// then what the App shows of them for a session's state. Text widths come from a measuring
// seam: half the size per character.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/espera.h"
#include "base/clock.h"
#include "base/utf8.h"
#include "support/fonte.h"
#include "support/sessao_falsa.h"

using namespace qz;

namespace {

float medida(std::string_view t, float size) {
    return 0.5f * size * static_cast<float>(test::caracteres(t));
}

app::Folha folha() {
    return {.quads = {}, .i = {.texts = {}, .hits = {}, .medir = medida}};
}

// The run of `t` in its own colour (not its shadow).
const hud::Run* run(const app::Folha& f, std::string_view t) {
    for (const hud::Run& r : f.i.texts)
        if (r.text == t && !(r.cor[0] == 0 && r.cor[1] == 0 && r.cor[2] == 0)) return &r;
    return nullptr;
}

const ui::Regiao* regiao(const std::vector<ui::Regiao>& v, std::string_view id) {
    for (const ui::Regiao& r : v)
        if (r.id == id) return &r;
    return nullptr;
}

hud::Cor bytes(int r, int g, int b) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, 1};
}

bool cor_perto(const glm::vec4& a, const hud::Cor& b) {
    for (int i = 0; i < 4; ++i)
        if (std::abs(a[i] - b[static_cast<size_t>(i)]) > 1e-4f) return false;
    return true;
}

} // namespace

TEST(Espera, WaitingPanel) {
    app::Folha f = folha();
    app::painel_espera(f, {3, 8}, 800, 400, 1);
    const hud::Run* n = run(f, "3 / 8");
    ASSERT_TRUE(n);
    EXPECT_EQ(n->cor, bytes(240, 196, 90));
    EXPECT_FLOAT_EQ(n->x + medida("3 / 8", 17) / 2, 400);
    EXPECT_FLOAT_EQ(n->y, 0.28f * 400 + 28);
    ASSERT_TRUE(run(f, "Aguardando jogadores"));
    // The frame and its fill one pixel inside.
    ASSERT_EQ(f.quads.size(), 2u);
    EXPECT_FLOAT_EQ(f.quads[1].x, f.quads[0].x + 1);
    EXPECT_FLOAT_EQ(f.quads[1].w, 300 - 2);
}

TEST(Espera, KillCamBannerAndProgress) {
    struct Caso {
        const char* nick;
        float agora, cheia;
    };
    const float D = 2, W = 1000, H = 500;
    const Caso casos[] = {
        {"Zeca", 9, 0}, {"Zeca", 10, 0}, {"Zeca", 12, 0.5f}, {"", 14, 1}, {"", 30, 1}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.agora);
        app::Folha f = folha();
        app::faixa_killcam(f, c.nick, 10, c.agora, W, H, D);
        const float A = medida("KILL CAM — ", 18 * D), N = medida(c.nick, 18 * D);
        const float B = medida("PULAR ▶", 13 * D) + 28 * D;
        const float P = 44 * D + A + N + 14 * D + B, x0 = (W - P) / 2;
        const hud::Run* kc = run(f, "KILL CAM — ");
        ASSERT_TRUE(kc);
        EXPECT_FLOAT_EQ(kc->x, x0 + 22 * D);
        if (*c.nick) {
            const hud::Run* n = run(f, c.nick);
            ASSERT_TRUE(n);
            EXPECT_EQ(n->cor, bytes(255, 90, 90));
            EXPECT_FLOAT_EQ(n->x, kc->x + A);
        }
        // The button right after the nick (after the text alone when there is none).
        const ui::Regiao* b = regiao(f.i.hits, "kc_skip");
        ASSERT_TRUE(b);
        EXPECT_FLOAT_EQ(b->x, x0 + 22 * D + A + N + 14 * D);
        EXPECT_FLOAT_EQ(b->w, B);
        EXPECT_FLOAT_EQ(b->y, 0.14f * H + 6 * D);
        // The bar's track and its gold fill are the last two quads.
        ASSERT_GE(f.quads.size(), 2u);
        const ui::Quad& pista = f.quads[f.quads.size() - 2];
        const ui::Quad& fill = f.quads.back();
        EXPECT_FLOAT_EQ(pista.w, std::min(260 * D, 0.7f * W));
        EXPECT_FLOAT_EQ(fill.w, pista.w * c.cheia);
        EXPECT_FLOAT_EQ(fill.y, 0.14f * H + 46 * D);
    }
}

namespace {

espectador::Linha lin(std::string nick, int32_t score, bool dead, bool show = true, float hp = 80) {
    return {.nick = std::move(nick), .score = score, .health = hp, .show = show, .dead = dead};
}

// The first strips of the health bars drawn (red team: bar red at full strength).
size_t barras(const app::Folha& f) {
    return static_cast<size_t>(std::ranges::count_if(f.quads, [](const ui::Quad& q) {
        return cor_perto(q.cor, {194 / 255.0f, 48 / 255.0f, 58 / 255.0f, 0.7f});
    }));
}

} // namespace

TEST(Espera, ObserverViewDrawing) {
    const float D = 1, W = 800, H = 400;
    // The own row shows no bar (health 0); a dead row shows none and is dimmed.
    const std::vector<espectador::Linha> v = {lin("ana", 3, false), lin("Você", 1, false, true, 0),
                                              lin("caio", 5, true)};
    for (bool terceira : {false, true}) {
        SCOPED_TRACE(terceira);
        app::Folha f = folha();
        const float base =
            app::vista_observador(f, v, {.nick = "ana", .hp = 80.4f}, terceira, W, H, D);
        const float topo = H - 60 * D - (24.8f * D + 3 * 25 * D);
        EXPECT_NEAR(base, topo - 6 * D, 1e-3);
        EXPECT_EQ(barras(f), 1u);
        const std::string_view rotulo = terceira ? "VISÃO: 3ª PESSOA" : "VISÃO: 1ª PESSOA";
        ASSERT_TRUE(run(f, rotulo));
        const ui::Regiao* b = regiao(f.i.hits, "obs_tp");
        ASSERT_TRUE(b);
        EXPECT_FLOAT_EQ(b->w, medida(rotulo, 11 * D) + 24 * D);
        EXPECT_FLOAT_EQ(b->x + b->w, W - 12 * D);
        ASSERT_TRUE(run(f, "Sobreviventes: 2"));
        ASSERT_TRUE(run(f, " (HP 80)"));
        ASSERT_TRUE(run(f, "caio"));
        EXPECT_FLOAT_EQ(run(f, "caio")->cor[3], 0.4f);
    }
    // Without health to show, the name stands alone, centred.
    app::Folha f = folha();
    app::vista_observador(f, v, {.nick = "ana", .team = 1}, false, W, H, D);
    EXPECT_FALSE(run(f, " (HP 80)"));
    const auto nomes = std::ranges::count_if(f.i.texts, [](const hud::Run& r) {
        return r.text == "ana" && r.cor == bytes(110, 168, 255);
    });
    EXPECT_EQ(nomes, 1);
}

TEST(Espera, ObserverRowsOrder) {
    std::vector<espectador::Linha> v = {lin("a", 1, true), lin("b", 2, false), lin("c", 5, true),
                                        lin("d", 2, false), lin("e", 3, false)};
    app::ordena_linhas(v);
    std::vector<std::string> n;
    for (const auto& l : v)
        n.push_back(l.nick);
    EXPECT_EQ(n, (std::vector<std::string>{"e", "b", "d", "c", "a"}));
}

namespace {

online::Remote remoto(std::string id, std::string nick, int32_t team, bool fed, bool dead) {
    online::Remote r;
    r.id = std::move(id);
    r.nick = std::move(nick);
    r.team = team;
    r.fed = fed;
    r.dead = dead;
    r.hp = 64;
    return r;
}

struct Sessao : test::SessaoFalsa {
    Sessao() {
        online::Online& o = s();
        o.my_id = "me";
        o.team = 0;
        o.match_mode = "tdm";
        o.account.nick = "eu";
        o.dead = true;
        o.remotes["r1"] = remoto("r1", "Rui", 0, true, false);
        o.remotes["r2"] = remoto("r2", "Sara", 0, false, true);
        o.remotes["r3"] = remoto("r3", "Tito", 0, false, false); // not in the world: no row
        o.remotes["r4"] = remoto("r4", "Uva", 1, true, false);
        o.remotes["r5"] = remoto("r5", "Vera", 0, true, false);
        o.kd = {{"r5", {4, 0}}, {"r1", {2, 0}}, {"me", {3, 1}}};
    }
    text::Font fonte = test::font_principal();
    app::Camadas camadas() { return app::Camadas{.u = ui::Ui::novo(fonte, 800, 400)}; }
};

std::vector<std::string> nicks(const std::vector<espectador::Linha>& v) {
    std::vector<std::string> r;
    for (const auto& l : v)
        r.push_back(l.nick);
    return r;
}

} // namespace

TEST(Espera, ObserverRowsOfTheSession) {
    Sessao f;
    app::App& a = *f.app;
    online::Online& s = f.s();

    // Nothing at all while no remote player has the watched id.
    for (std::optional<std::string> alvo :
         {std::optional<std::string>{}, std::optional<std::string>{"x"}}) {
        a.espect.spect_active = true;
        a.espect.spect_target = alvo;
        EXPECT_FALSE(a.obs_linhas());
        app::Camadas c = f.camadas();
        a.ui_espera(c);
        EXPECT_FALSE(c.topo);
        EXPECT_FALSE(c.base_chat);
    }

    // A team mate watched: living first, then by score; the own row without health, dead.
    a.espect.spect_target = "r1";
    auto l = a.obs_linhas();
    ASSERT_TRUE(l);
    EXPECT_EQ(nicks(l->first), (std::vector<std::string>{"Vera", "Rui", "eu", "Sara"}));
    const espectador::Linha& eu = l->first[2];
    EXPECT_TRUE(eu.dead && eu.show && !eu.observed);
    EXPECT_EQ(eu.health, 0);
    EXPECT_EQ(eu.score, 3);
    EXPECT_TRUE(l->first[1].observed);
    EXPECT_EQ(l->second.hp, 64);
    app::Camadas c = f.camadas();
    a.ui_espera(c);
    ASSERT_TRUE(c.topo);
    EXPECT_TRUE(regiao(c.topo->hits, "obs_tp"));
    EXPECT_TRUE(c.base_chat);
    // The chat lines go into the overlay, above the list.
    s.chat.push_back({.nick = "Rui", .text = "oi", .at = clock::mono(), .team = 0});
    const size_t antes = c.topo->texts.size(), no_principal = c.u.texts.size();
    a.ui_placar(c);
    EXPECT_GT(c.topo->texts.size(), antes);
    EXPECT_EQ(c.u.texts.size(), no_principal);
    for (size_t i = antes; i < c.topo->texts.size(); ++i)
        EXPECT_LT(c.topo->texts[i].y + c.topo->texts[i].h, *c.base_chat + 2) << i;

    // An opponent watched: his team alone, no own row; his health only by the room's rule.
    a.espect.spect_target = "r4";
    l = a.obs_linhas();
    ASSERT_TRUE(l);
    EXPECT_EQ(nicks(l->first), (std::vector<std::string>{"Uva"}));
    EXPECT_FALSE(l->first[0].show);
    EXPECT_FALSE(l->second.hp);

    // Free-for-all: health only with the room's "obs" "hp", the own team's too.
    s.match_mode = "ffa";
    a.espect.spect_target = "r1";
    l = a.obs_linhas();
    ASSERT_TRUE(l);
    EXPECT_FALSE(l->second.hp);
    EXPECT_FALSE(l->first[0].show);
    EXPECT_TRUE(l->first[2].show); // the own row always
    a.match.rules.obs.hp = true;
    l = a.obs_linhas();
    EXPECT_EQ(l->second.hp, 64);
    EXPECT_TRUE(l->first[0].show);
}

TEST(Espera, WhatTheSessionShows) {
    Sessao f;
    app::App& a = *f.app;
    online::Online& s = f.s();
    a.espect.spect_target = "r1";

    // The waiting panel in the main layer, none once there is a result.
    s.waiting = {{3, 8}};
    app::Camadas c = f.camadas();
    a.ui_espera(c);
    EXPECT_EQ(c.u.quads.size(), 2u);
    s.result.emplace();
    c = f.camadas();
    a.ui_espera(c);
    EXPECT_TRUE(c.u.quads.empty());

    // The kill-cam banner wins over the observer view, also for a killer nobody is.
    for (const char* matador : {"r4", "ninguém"}) {
        a.replay.killcam_playing = true;
        a.replay.kc_killer = matador;
        c = f.camadas();
        a.ui_espera(c);
        ASSERT_TRUE(c.topo);
        EXPECT_TRUE(regiao(c.topo->hits, "kc_skip"));
        EXPECT_FALSE(regiao(c.topo->hits, "obs_tp"));
        EXPECT_FALSE(c.base_chat);
    }
}
