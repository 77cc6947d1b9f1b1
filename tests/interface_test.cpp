// The 2D interface's frame on the headless context: the overlay layer's buttons over the main
// ones, the routing of the options window's ids, the loading screen hiding every button, the
// App's own result over the match side, and the taps of the results screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/app.h"
#include "gfx/gpu.h"
#include "match/partida.h"
#include "support/fonte.h"
#include "support/gl.h"
#include "support/sessao_falsa.h"

using namespace qz;

namespace {

constexpr uint32_t kW = 640, kH = 360;

// A game with a session over the test's channels, the main font and a real renderer; the
// options window closed.
struct Mesa : test::SessaoFalsa {
    const gl::Gl& gl = test::gl_headless();
    gfx::Gpu g{std::move(*gfx::Gpu::novo(gl))};

    Mesa() { app->font = test::font_principal(); }

    // A frame of the interface alone on the side `em_jogo`.
    gfx::Quadro quadro(bool em_jogo) {
        gfx::Quadro q;
        q.w = kW;
        q.h = kH;
        app->draw_ui(g, q, kW, kH, em_jogo);
        return q;
    }
    // The layers of a frame as its steps would leave them, closed and submitted.
    app::Camadas camadas() { return app::Camadas{.u = ui::Ui::novo(*app->font, kW, kH)}; }
    gfx::Quadro fecha(app::Camadas& c) {
        gfx::Quadro q;
        q.w = kW;
        q.h = kH;
        app->ui_fim(g, q, c, kW, kH);
        return q;
    }
    void toca(float x, float y) {
        app->view.taps = {{x, y}};
        app->taps_tick();
    }
    // The centre of the last picture's region `id`.
    std::pair<float, float> centro(std::string_view id) const {
        for (const ui::Regiao& r : app->view.hit_regions)
            if (r.id == id) return std::pair{r.x + r.w / 2, r.y + r.h / 2};
        ADD_FAILURE() << id;
        return std::pair{-1.0f, -1.0f};
    }
    // A training match on an empty world with the loadout menu open and no lists yet.
    troca::Troca& troca_aberta() {
        app->online.reset();
        app->front = app::Frente::Treino;
        auto w = std::make_unique<world::Loaded>();
        w->primary_weapon = *weapon::fixed("m4a1");
        app->match.loaded = std::move(w);
        app->menus.troca.aberta = true;
        return app->menus.troca;
    }
    std::vector<std::string> ids() const {
        std::vector<std::string> r;
        for (const ui::Regiao& h : app->view.hit_regions)
            r.push_back(h.id);
        return r;
    }
};

// A finished match of three players, the own one "eu".
partida::Resultado resultado() {
    const Json fim{{"t", "end"},
                   {"score", {3, 5}},
                   {"ents",
                    {partida::entrada_teste("eu", "Ana", 0, 2, 1, 0, 0, 200, 1),
                     partida::entrada_teste("r1", "Corredor", 1, 4, 0, 0, 0, 400, 1),
                     partida::entrada_teste("w1", "Saltador", 1, 1, 3, 0, 0, 100, 1)}}};
    return partida::Resultado::from_end(fim, "eu", 0);
}

bool tem(const std::vector<std::string>& v, std::string_view id) {
    return std::ranges::find(v, id) != v.end();
}

} // namespace

TEST(Interface, TapsOfBothLayers) {
    // Region ids that show where a tap went: each picks a tab of the open options window.
    struct Caso {
        const char* nome;
        std::vector<ui::Regiao> principal, topo;
        float x, y;
        bool janela;
        int64_t aba; // the tab afterwards; -1: the window closed
    };
    const Caso casos[] = {
        {"the overlay's button over the main one",
         {{0, 0, 100, 100, "op:opSound"}},
         {{50, 50, 100, 100, "op:opControl"}},
         75,
         75,
         true,
         4},
        {"outside the overlay the main one",
         {{0, 0, 100, 100, "op:opSound"}},
         {{50, 50, 100, 100, "op:opControl"}},
         25,
         25,
         true,
         3},
        {"the bottom-right edge belongs to the region",
         {{0, 0, 100, 100, "op:opSound"}},
         {},
         100,
         100,
         true,
         3},
        {"a window primitive reaches the window without its prefixes",
         {{0, 0, 100, 100, "t:op:opControl"}},
         {},
         10,
         10,
         true,
         4},
        {"with the window closed it is dropped",
         {{0, 0, 100, 100, "t:op:opControl"}},
         {},
         10,
         10,
         false,
         -1},
    };
    for (const Caso& k : casos) {
        Mesa m;
        if (k.janela) m.app->menus.opts_window = opcoes::Janela{Json::object(), Json::object()};
        app::Camadas c = m.camadas();
        c.u.hits = k.principal;
        if (!k.topo.empty()) c.sobre().hits = k.topo;
        m.fecha(c);
        m.toca(k.x, k.y);
        if (k.aba < 0) {
            EXPECT_FALSE(m.app->menus.opts_window) << k.nome;
        } else {
            ASSERT_TRUE(m.app->menus.opts_window) << k.nome;
            EXPECT_EQ(m.app->menus.opts_window->aba, k.aba) << k.nome;
        }
    }
}

TEST(Interface, OverlayDrawsLastInThePicture) {
    Mesa m;
    app::Camadas c = m.camadas();
    c.u.button("a", "A", false, 0, 0, 100, 100);
    c.sobre().button("b", "B", true, 50, 50, 100, 100);
    const gfx::Quadro q = m.fecha(c);
    EXPECT_EQ(m.ids(), (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(q.hud_topo.size(), 2u); // border and fill of "b"
    EXPECT_EQ(q.hud_topo[0].x, 50);
    EXPECT_FALSE(q.textos_topo.empty());
    EXPECT_EQ(q.hud.size(), 2u);
}

TEST(Interface, LoadingScreenHidesEveryButton) {
    Mesa m;
    m.app->tela2d.resultado = resultado();
    m.quadro(true);
    ASSERT_TRUE(tem(m.ids(), "voltar_sala"));

    // A screen that is to stay hides the frame under it, its overlay too.
    m.app->carga.started = true;
    m.app->carga.keep = true;
    app::Camadas c = m.camadas();
    c.u.button("a", "A", false, 0, 0, 100, 100);
    c.sobre().button("b", "B", false, 0, 0, 100, 100);
    const gfx::Quadro q = m.fecha(c);
    EXPECT_TRUE(m.ids().empty());
    EXPECT_FALSE(std::ranges::any_of(q.hud, [](const ui::Quad& k) { return k.w == 100; }));
    EXPECT_TRUE(q.hud_topo.empty());
    EXPECT_TRUE(q.textos_topo.empty());
    EXPECT_TRUE(m.app->carga.started);
    // Once the load is over the screen shows 100 % for a moment, fades out, then ends.
    m.app->carga.done = m.relogio.mono.load();
    app::Camadas d = m.camadas();
    m.fecha(d);
    EXPECT_TRUE(m.app->carga.started);
    m.app->carga.done = m.relogio.mono.load() - 0.7;
    app::Camadas e = m.camadas();
    m.fecha(e);
    EXPECT_FALSE(m.app->carga.started);
}

TEST(Interface, LoadingScreenEndsWhenNothingLoads) {
    struct Caso {
        const char* nome;
        bool carregando, contrato_com_texto;
        bool fica;
    };
    const Caso casos[] = {
        {"a load pending keeps it", true, false, true},
        {"nothing to load ends it", false, false, false},
        {"a refused game ends it even while loading", true, true, false},
    };
    for (const Caso& k : casos) {
        Mesa m;
        m.app->carga.started = true;
        m.app->carga.keep = false;
        if (k.carregando) {
            auto [tx, rx] = chan<world::Resultado>();
            m.app->match.world_rx = std::move(rx);
        }
        if (k.contrato_com_texto) {
            m.app->match.contract = app::Ficha{};
            m.app->match.contract->finish_msg = "recusado";
        }
        m.app->tela2d.resultado = resultado();
        m.quadro(false);
        // Shown, the screen takes every region of the frame.
        EXPECT_EQ(tem(m.ids(), "voltar_sala"), !k.fica) << k.nome;
        EXPECT_EQ(m.ids().empty(), k.fica) << k.nome;
    }
}

TEST(Interface, WithoutAFontTheOldRegionsStay) {
    Mesa m;
    m.app->font.reset();
    m.app->view.hit_regions = {{0, 0, 10, 10, "velha"}};
    m.app->tela2d.resultado = resultado();
    m.quadro(true);
    EXPECT_EQ(m.ids(), (std::vector<std::string>{"velha"}));
}

TEST(Interface, OwnResultCoversTheMatchSide) {
    Mesa m;
    m.app->tela2d.resultado = resultado();
    app::Camadas c = m.camadas();
    c.u.button("x", "SAIR", false, 5, 5, 120, 40);
    const std::vector<text::TQuad> rotulo = c.u.texts;
    ASSERT_FALSE(rotulo.empty());
    const gfx::Quadro q = m.fecha(c);

    // The button's border and fill stay under the result; its label and region are gone.
    ASSERT_GE(q.hud.size(), 2u);
    EXPECT_EQ(q.hud[0].x, 5);
    EXPECT_EQ(q.hud[0].w, 120);
    for (const text::TQuad& t : rotulo)
        EXPECT_FALSE(std::ranges::any_of(q.textos, [&](const text::TQuad& o) {
            return o.x == t.x && o.y == t.y && o.w == t.w && o.h == t.h && o.u0 == t.u0;
        }));
    const std::vector<std::string> ids = m.ids();
    EXPECT_FALSE(tem(ids, "x"));
    for (const char* id : {"rs_aba0", "rs_aba1", "rs_aba2", "voltar_sala"})
        EXPECT_TRUE(tem(ids, id)) << id;
}

TEST(Interface, ResultTabsAndTheWayBack) {
    Mesa m;
    m.s().result = resultado();
    m.app->tela2d.resultado = resultado();
    m.quadro(false);
    const auto it =
        std::ranges::find(m.app->view.hit_regions, std::string("rs_aba2"), &ui::Regiao::id);
    ASSERT_NE(it, m.app->view.hit_regions.end());
    m.toca(it->x + it->w / 2, it->y + it->h / 2);
    EXPECT_EQ(m.s().result->aba, 2u);
    EXPECT_EQ(m.app->tela2d.resultado->aba, 2u);
    // A tab that is not a number is the first.
    m.app->on_tap("rs_abaX");
    EXPECT_EQ(m.s().result->aba, 0u);

    // With a result of its own the App stays; without one the session's leads back, which
    // under the lobby page's contract ends the native game shortly.
    m.app->match.contract = app::Ficha{};
    m.app->on_tap("voltar_sala");
    EXPECT_FALSE(m.app->match.contract->finish_at);
    m.app->tela2d.resultado.reset();
    m.app->on_tap("voltar_sala");
    ASSERT_TRUE(m.app->match.contract->finish_at);
    EXPECT_DOUBLE_EQ(*m.app->match.contract->finish_at, m.relogio.mono + 0.3);
}

TEST(Interface, KillCamSkipWinsOverAMainButtonBeneath) {
    Mesa m;
    app::App& a = *m.app;
    a.replay.killcam_playing = true;
    a.replay.kc_killer = "r1";
    online::Remote r;
    r.id = "r1";
    r.nick = "Corredor";
    a.online->remotes["r1"] = r;
    app::Camadas c = m.camadas();
    // A main-layer button under the whole screen: the score-table toggle.
    c.u.hits.push_back({0, 0, kW, kH, "placar"});
    a.ui_espera(c);
    m.fecha(c);
    const auto it = std::ranges::find(a.view.hit_regions, "kc_skip", &ui::Regiao::id);
    ASSERT_NE(it, a.view.hit_regions.end());
    const ui::Regiao b = *it;
    m.toca(b.x + b.w / 2, b.y + b.h / 2);
    EXPECT_FALSE(a.replay.killcam_playing);
    EXPECT_FALSE(a.placar_aberto);
    // Beside the banner the main button takes the tap.
    m.toca(2, kH - 2);
    EXPECT_TRUE(a.placar_aberto);
}

// In a match the escape menu registers its buttons (the report picture has none); its options
// button opens the window, which takes every tap until it closes; cancel closes the menu.
TEST(Interface, EscapeMenuAndItsOptionsWindow) {
    Mesa m;
    m.quadro(true);
    EXPECT_FALSE(tem(m.ids(), "esc_cancel"));
    m.app->menu_esc = true;
    m.quadro(true);
    const std::vector<std::string> v = m.ids();
    for (const char* id : {"ed:open", "esc_opcoes", "sair_jogo", "esc_cancel"})
        EXPECT_TRUE(tem(v, id)) << id;
    EXPECT_FALSE(tem(v, "esc_report"));

    auto centro = [&](std::string_view id) { return m.centro(id); };
    auto [ox, oy] = centro("esc_opcoes");
    m.toca(ox, oy);
    ASSERT_TRUE(m.app->menus.opts_window);
    m.quadro(true);
    EXPECT_EQ(m.ids(), (std::vector<std::string>{"op:modal"}));
    m.toca(ox, oy); // where the menu's button was: the window's
    EXPECT_TRUE(m.app->menus.opts_window);
    EXPECT_TRUE(m.app->menu_esc);

    m.app->menus.opts_window.reset();
    m.quadro(true);
    auto [cx, cy] = centro("esc_cancel");
    m.toca(cx, cy);
    EXPECT_FALSE(m.app->menu_esc);
    m.quadro(true);
    EXPECT_FALSE(tem(m.ids(), "esc_cancel"));
}

// The skinned lobby's view: none without the skins or while a match loads; else by the home's
// page and the session's state.
TEST(Interface, LobbyViewFollowsTheHome) {
    using V = app::VistaLobby;
    struct Caso {
        const char* nome;
        bool peles, carregando;
        app::Frente front;
        bool sessao, token;
        online::SessionPhase::Kind fase;
        std::optional<V::Tipo> tipo;
    };
    const auto sala = online::SessionPhase::Room, lista = online::SessionPhase::Lobby;
    const Caso casos[] = {
        {"no skins", false, false, app::Frente::Menu, false, true, sala, std::nullopt},
        {"a load pending", true, true, app::Frente::Menu, false, true, sala, std::nullopt},
        {"account", true, false, app::Frente::Menu, false, true, sala, V::Conta},
        {"pairing", true, false, app::Frente::Treino, false, false, sala, V::Pareamento},
        {"options", true, false, app::Frente::Opcoes, false, true, sala, V::Opcoes},
        {"online without a session", true, false, app::Frente::Online, false, true, sala, V::Conta},
        {"in a room", true, false, app::Frente::Online, true, true, sala, V::Sala},
        {"the room list", true, false, app::Frente::Online, true, true, lista, std::nullopt},
    };
    for (const Caso& k : casos) {
        Mesa m;
        app::App& a = *m.app;
        if (k.peles) a.peles.tex = std::array<uint32_t, 4>{1, 2, 3, 4};
        if (k.carregando) {
            auto [tx, rx] = chan<world::Resultado>();
            a.match.world_rx = std::move(rx);
        }
        a.front = k.front;
        a.account.nick = "Ana";
        a.account.tok = k.token ? "t" : "";
        a.casa.codigo = "ABC";
        a.opcoes.sens = 1.5f;
        if (k.sessao) {
            a.online->phase.kind = k.fase;
            a.online->my_id = "7";
            a.online->room = Json{{"id", 3}, {"host", 7}};
            a.online->ready = true;
        } else {
            a.online.reset();
        }
        const std::optional<V> v = a.lobby_view();
        ASSERT_EQ(v.has_value(), k.tipo.has_value()) << k.nome;
        if (!v) continue;
        EXPECT_EQ(v->tipo, *k.tipo) << k.nome;
        if (v->tipo == V::Conta) {
            EXPECT_EQ(v->nick, "Ana");
        }
        if (v->tipo == V::Pareamento) {
            EXPECT_EQ(v->codigo, "ABC");
        }
        if (v->tipo == V::Opcoes) {
            EXPECT_FLOAT_EQ(v->sens, 1.5f);
        }
        if (v->tipo == V::Sala) {
            EXPECT_TRUE(v->dono); // the host 7 printed is the own id "7"
            EXPECT_TRUE(v->pronto);
            EXPECT_EQ(v->sala.at("id"), 3);
        }
    }
}

// The loadout menu's window over the match: its regions are the picture's, the topmost win, a
// card tapped is highlighted, OK confirms and closes.
TEST(Interface, LoadoutMenuTakesTheTapsOverTheMatch) {
    Mesa m;
    troca::Troca& t = m.troca_aberta();
    t.atual = {"m4a1", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    t.listas = troca::Listas{{{{.key = "m4a1", .name = "M4A1", .item = 103060},
                               {.key = "ak47", .name = "AK-47", .item = 103119}},
                              {},
                              {},
                              {},
                              {}}};
    m.quadro(true);
    const std::vector<std::string> v = m.ids();
    for (const char* id : {"sw:fora", "sw:pn", "sw:no", "sw:ok", "sw:t:0", "sw:c:0:0", "sw:c:0:1"})
        EXPECT_TRUE(tem(v, id)) << id;
    auto centro = [&](std::string_view id) { return m.centro(id); };
    // Under the window's body the match's controls take nothing: the card wins.
    auto [cx, cy] = centro("sw:c:0:1");
    m.toca(cx, cy);
    EXPECT_EQ(t.escolha[0], 1u);
    EXPECT_TRUE(t.aberta);
    m.quadro(true);
    auto [ox, oy] = centro("sw:ok");
    m.toca(ox, oy);
    EXPECT_FALSE(t.aberta);
    ASSERT_TRUE(t.aplicada.has_value());
    EXPECT_EQ((*t.aplicada)[0]->key, "ak47");
    EXPECT_TRUE(t.troca_apply); // training: applied once loaded
    m.quadro(true);
    EXPECT_FALSE(tem(m.ids(), "sw:pn"));
}

// The window's picture: the match under it darkened, the window's body and cards drawn, the
// title's light letters at its top centre.
TEST(Interface, LoadoutMenuPicture) {
    Mesa m;
    troca::Troca& t = m.troca_aberta();
    t.listas = troca::Listas{{{{.key = "m4a1", .name = "M4A1", .item = 103060},
                               {.key = "ak47", .name = "AK-47", .item = 103119}},
                              {{.key = "k5", .name = "K-5", .item = 202003}},
                              {},
                              {},
                              {}}};
    // The HUD's white pixel arrives from its resource thread within a few frames.
    // Pictures are queued only once loaded: the frame after the arrival shows them.
    gfx::Quadro q;
    for (int i = 0; i < 200 && !m.app->hud.tex.contains("gen:white"); ++i) {
        q = m.quadro(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    q = m.quadro(true);
    ASSERT_FALSE(q.sprites.empty());
    test::Fbo fb(m.gl, static_cast<int>(kW), static_cast<int>(kH));
    q.w = kW;
    q.h = kH;
    m.g.desenha(fb.nome(), q);
    const test::Rgba img = fb.read();
    if (std::getenv("QZ_TROCA_PNG")) test::write_png(std::getenv("QZ_TROCA_PNG"), img);
    // The screen's edge: black at 0.6 over the cleared picture; the grid's stand-in frame.
    const auto canto = img.at(1, 1);
    EXPECT_LT(canto[0], 60);
    // Title letters: some light pixels in the title row's centre.
    size_t claros = 0;
    for (uint32_t y = 10; y < 40; ++y)
        for (uint32_t x = kW / 2 - 60; x < kW / 2 + 60; ++x)
            claros += img.at(x, y)[0] > 180;
    EXPECT_GT(claros, 20u);
    // A card stands out of the grid's frame around it.
    for (const ui::Regiao& r : m.app->view.hit_regions)
        if (r.id == "sw:c:0:1") {
            const auto card =
                img.at(static_cast<uint32_t>(r.x + 4), static_cast<uint32_t>(r.y + 4));
            const auto fora =
                img.at(static_cast<uint32_t>(r.x + r.w + 40), static_cast<uint32_t>(r.y + 4));
            EXPECT_GT(card[2], fora[2] + 10);
        }
}
