// The game modes' overlays of a match frame as the App draws them from its session: the bomb's
// marker on the projected point unless a wall of the collision grid hides it, the zone boxes
// of the mode state, the infection banner, the escape round's intro and dinosaur choice from the
// server's round start and the "dn" taps; nothing without a session or a local player.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "app/app.h"
#include "base/chan.h"
#include "content/weapon/weapon.h"
#include "gfx/gpu.h"
#include "support/fonte.h"
#include "support/sessao_falsa.h"
#include "support/texto.h"
#include "support/treino.h"
#include "ui/modos.h"

using namespace qz;

namespace {

constexpr float kW = 800, kH = 400;

struct Jogo : test::SessaoFalsa {
    text::Font fonte = test::font_principal();
    Jogo() {
        app->front = app::Frente::Online;
        app->match.loaded = test::mundo_kit();
        app->player.emplace(glm::vec3(0.0f));
        const glm::vec3 olho(0, app->player->eye, 0);
        app->view_proj = glm::perspective(glm::radians(70.0f), kW / kH, 0.1f, 500.0f) *
                         glm::lookAt(olho, olho + glm::vec3(0, 0, -1), glm::vec3(0, 1, 0));
    }
    ui::Ui desenha() {
        app::Camadas c{.u = ui::Ui::novo(fonte, kW, kH)};
        app->ui_modos(c);
        return std::move(c.u);
    }
    void parede(float z) {
        const float s = 3;
        const std::vector<float> q = {-s, -s, z, s, -s, z, s, s, z, -s, -s, z, s, s, z, -s, s, z};
        app->match.loaded->scene.shot.add_tris(q);
    }
};

size_t da_cor(const ui::Ui& u, glm::vec4 c) {
    return static_cast<size_t>(std::ranges::count_if(u.quads, [&](const ui::Quad& q) {
        return glm::all(glm::lessThan(glm::abs(q.cor - c), glm::vec4(1e-3f)));
    }));
}

constexpr glm::vec4 vermelho_bomba{1, 0.13f, 0, 1};

} // namespace

TEST(ModosApp, BombMarkerUnlessAWallHidesIt) {
    struct Caso {
        const char* nome;
        std::optional<float> parede;
        const char* modo;
        size_t marcas;
    };
    const Caso casos[] = {
        {"in sight", std::nullopt, "bomb", 1},
        {"behind a wall", -5.0f, "bomb", 0},
        {"a wall beyond the bomb", -15.0f, "bomb", 1},
        {"another mode", std::nullopt, "dm", 0},
    };
    for (const Caso& k : casos) {
        Jogo j;
        online::Online& s = j.s();
        s.match_mode = k.modo;
        s.bomba.bomb_planted = true;
        s.bomba.bomb_pos = {0, 0, -10};
        s.bomba.explode_at = s.now() + 40; // lit at this instant
        if (k.parede) j.parede(*k.parede);
        const ui::Ui u = j.desenha();
        EXPECT_EQ(da_cor(u, vermelho_bomba), k.marcas) << k.nome;
    }
}

TEST(ModosApp, ZonesAndTheInfectionBannerFromTheSession) {
    Jogo j;
    online::Online& s = j.s();
    s.on_msg(Json::parse(R"({"t":"game","you":"me","map":"mapa08","game":{
        "ents":[{"id":"me","team":1}],"dom":[{"n":"A"},{"n":"B","o":1},{"n":"C","o":0}]}})"));
    const auto cor = [](std::array<float, 4> c) { return glm::vec4(c[0], c[1], c[2], c[3]); };
    ui::Ui u = j.desenha();
    // Each frame, and the own and other colours' capture bars (full: progress 0 is half way).
    EXPECT_EQ(da_cor(u, cor(modos::cor_neutra)), 1u);
    EXPECT_GE(da_cor(u, cor(modos::cor_propria)), 1u);
    EXPECT_GE(da_cor(u, cor(modos::cor_outra)), 1u);

    s.match_mode = "zombie";
    s.zumbi.banner = zumbi::Banner{"INFECTADO", 0, 5, 1};
    u = j.desenha();
    const auto alarme = std::ranges::count_if(u.texts, [](const text::TQuad& q) {
        return std::abs(q.r - 1) < 1e-3f && std::abs(q.g - 0.23f) < 1e-3f;
    });
    EXPECT_EQ(alarme, 9); // one glyph a letter

    // Without a local player nothing is drawn.
    j.app->player.reset();
    u = j.desenha();
    EXPECT_TRUE(u.quads.empty());
    EXPECT_TRUE(u.texts.empty());
}

TEST(ModosApp, LadderNamesFromTheMatchCatalogOnce) {
    Jogo j;
    j.app->match.loaded->catalog = std::make_shared<const Json>(
        Json::parse(R"({"weapons":[{"id":"ouro","name":"Rifle de Ouro"}]})"));
    j.s().on_msg(Json::parse(R"({"t":"game","you":"me","map":"mapa08","game":{
        "ents":[{"id":"me","team":1}],"gg":["ouro","m4a1","nada"]}})"));
    const modos::Modos& o = j.s().modos;
    (void)j.desenha();
    EXPECT_EQ(o.nome_nivel(0), "Rifle de Ouro");
    EXPECT_EQ(o.nome_nivel(1), weapon::fixed("m4a1")->name); // built in
    EXPECT_EQ(o.nome_nivel(2), "");                          // nobody knows it
    EXPECT_EQ(o.nome_nivel(3), "");                          // past the ladder
    // A warm frame looks nothing up again.
    const size_t n = o.weapon_names.size();
    (void)j.desenha();
    EXPECT_EQ(o.weapon_names.size(), n);
}

TEST(ModosApp, EscapeIntroAndDinosaurChoiceFromTheSession) {
    Jogo j;
    online::Online& s = j.s();
    s.room = Json{{"mode", "escape"}};
    // The round began 2 s ago: its countdown ends, and the choice closes, at 3 s.
    s.on_msg(Json::parse(R"({"t":"game","you":"me","map":"mapa-fuga1","game":{
        "ents":[{"id":"me","team":1}],"rnd":{"el":2,"esc":{"dino":1,"trex":"rex"}}}})"));
    ASSERT_EQ(s.match_mode, "escape");
    const auto texto = [&](const ui::Ui& u, std::string_view t, float px, std::array<float, 4> c) {
        return test::onde_texto(j.fonte, u.texts, t, px, c).size();
    };
    constexpr std::array<float, 4> ardosia = {0.6f, 0.65f, 0.72f, 1};
    constexpr glm::vec4 painel{0, 0, 0, 0.55f}, ouro{0.75f, 0.52f, 0.12f, 0.95f};
    const auto dn = [](const ui::Ui& u) {
        std::vector<std::string> r;
        for (const ui::Regiao& h : u.hits)
            if (h.id.starts_with("dn")) r.push_back(h.id);
        return r;
    };
    const std::vector<std::string> tres = {"dn0", "dn1", "dn2"};

    ui::Ui u = j.desenha();
    EXPECT_EQ(da_cor(u, painel), 1u);
    EXPECT_EQ(texto(u, "A rodada começa em 3 s.", 11, ardosia), 1u);
    EXPECT_EQ(dn(u), tres);
    // The kind for the next respawn is the one drawn selected.
    j.app->on_tap("dn1");
    u = j.desenha();
    ASSERT_EQ(da_cor(u, ouro), 1u);
    const auto sel = std::ranges::find_if(u.quads, [&](const ui::Quad& q) {
        return glm::all(glm::lessThan(glm::abs(q.cor - ouro), glm::vec4(1e-3f)));
    });
    const auto b1 = std::ranges::find(u.hits, std::string("dn1"), &ui::Regiao::id);
    ASSERT_NE(b1, u.hits.end());
    EXPECT_FLOAT_EQ(sel->x, b1->x + 1.5f);

    // At the countdown's end the panel still shows 0 until the frame's step closes it; the
    // choice is gone for the living, and shown to the dead.
    j.relogio.anda(3.5);
    u = j.desenha();
    EXPECT_EQ(texto(u, "A rodada começa em 0 s.", 11, ardosia), 1u);
    EXPECT_TRUE(dn(u).empty());
    s.dead = true;
    EXPECT_EQ(dn(j.desenha()), tres);
    j.app->modes_tick(0);
    u = j.desenha();
    EXPECT_EQ(da_cor(u, painel), 0u);
    EXPECT_EQ(texto(u, "A rodada começa em 0 s.", 11, ardosia), 0u);

    // The round's outcome as the second banner, gold for a win.
    s.on_msg(Json::parse(R"({"t":"rend","win":1})"));
    EXPECT_EQ(texto(j.desenha(), "VITÓRIA", 30, {1, 0.82f, 0.48f, 1}), 1u);

    // The chosen player plays the heavy kind and is offered no choice.
    s.dino.escolhido = "me";
    EXPECT_TRUE(dn(j.desenha()).empty());
}

namespace {

// The number of glyph quads of `t` in colour `c` (its shadow is another colour).
size_t letras(const ui::Ui& u, glm::vec3 c) {
    return static_cast<size_t>(std::ranges::count_if(u.texts, [&](const text::TQuad& q) {
        return std::abs(q.r - c.r) < 1e-3f && std::abs(q.g - c.g) < 1e-3f &&
               std::abs(q.b - c.b) < 1e-3f && q.a > 0.99f;
    }));
}

constexpr glm::vec3 ouro_dica{1, 0.82f, 0.48f};

} // namespace

TEST(ModosApp, PlantHintWithTheC4InHandAtASite) {
    // This player stands at the origin; the hint is four lines of hint gold.
    struct Caso {
        const char* nome;
        int32_t team;
        bool c4;
        glm::vec3 site;
        bool dead;
        bool dica;
    };
    const Caso casos[] = {
        {"team 0 with the C4 at a site", 0, true, {1, 0.5f, 1}, false, true},
        {"another weapon in hand", 0, false, {1, 0.5f, 1}, false, false},
        {"team 1", 1, true, {1, 0.5f, 1}, false, false},
        {"too far to the side", 0, true, {2.5f, 0, 0}, false, false},
        {"a floor above", 0, true, {0, 1.5f, 0}, false, false},
        {"dead", 0, true, {1, 0.5f, 1}, true, false},
    };
    for (const Caso& k : casos) {
        Jogo j;
        online::Online& s = j.s();
        s.match_mode = "bomb";
        s.team = k.team;
        s.dead = k.dead;
        s.bomba.sites = {{60, 0, 60}, k.site};
        j.app->slots = {*weapon::fixed("m4a1"), *weapon::kit("c4")};
        j.app->slot = k.c4 ? 1 : 0;
        j.app->modes_tick(0.016f);
        EXPECT_EQ(s.bomba.holding_c4, k.c4) << k.nome;
        const ui::Ui u = j.desenha();
        EXPECT_EQ(letras(u, ouro_dica) > 0, k.dica) << k.nome;
    }
}

TEST(ModosApp, BombSitesArriveOnceFromTheirJob) {
    for (const char* modo : {"bomb", "dm"}) {
        Jogo j;
        online::Online& s = j.s();
        s.match_mode = modo;
        auto [tx, rx] = chan<std::vector<glm::vec3>>();
        j.app->match.locais_rx = std::move(rx);
        j.app->modes_tick(0.016f);
        EXPECT_TRUE(s.bomba.sites.empty()) << modo;
        EXPECT_TRUE(j.app->match.locais_rx) << modo << ": still waiting";
        tx.send({{1, 2, 3}, {4, 5, 6}});
        j.app->modes_tick(0.016f);
        if (std::string_view(modo) != "bomb") {
            // Outside the bomb mode its step does not run.
            EXPECT_TRUE(s.bomba.sites.empty());
            continue;
        }
        ASSERT_EQ(s.bomba.sites.size(), 2u);
        EXPECT_EQ(s.bomba.sites[1], glm::vec3(4, 5, 6));
        EXPECT_FALSE(j.app->match.locais_rx);
    }
}

TEST(ModosApp, InfectionRoundTitleBelowTheBanner) {
    // The round's end sets both banners: the first light at 0.22 H, the title at 0.3 H in hint
    // gold when won and warning red when lost; both gone 5 s later.
    struct Caso {
        const char* rend;
        glm::vec3 cor;
        const char* titulo;
    };
    const Caso casos[] = {
        {R"({"t":"rend","win":1})", ouro_dica, "VITÓRIA"},
        {R"({"t":"rend","win":0})", {1, 0.4f, 0.35f}, "DERROTA"},
        {R"({"t":"rend"})", {1, 0.4f, 0.35f}, "EMPATE"},
    };
    for (const Caso& k : casos) {
        Jogo j;
        online::Online& s = j.s();
        s.on_msg(Json::parse(R"({"t":"game","you":"me","map":"mapa08","game":{
            "ents":[{"id":"me","team":1}]}})"));
        s.match_mode = "zombie";
        s.on_msg(Json::parse(k.rend));
        ASSERT_TRUE(s.zumbi.result) << k.rend;
        const ui::Ui u = j.desenha();
        const size_t n = letras(u, k.cor);
        EXPECT_GE(n, std::string_view(k.titulo).size() - 1) << k.rend;
        // The title's glyphs sit lower than the first banner's.
        float y_titulo = 0, y_faixa = 1e9f;
        for (const text::TQuad& q : u.texts) {
            if (q.a < 0.99f) continue;
            if (std::abs(q.r - k.cor.r) < 1e-3f && std::abs(q.g - k.cor.g) < 1e-3f)
                y_titulo = std::max(y_titulo, q.y);
            else if (std::abs(q.r - 0.9f) < 1e-3f)
                y_faixa = std::min(y_faixa, q.y);
        }
        EXPECT_GT(y_titulo, y_faixa) << k.rend;
        j.relogio.anda(5.01);
        const ui::Ui depois = j.desenha();
        EXPECT_EQ(letras(depois, k.cor), 0u) << k.rend;
    }
}
