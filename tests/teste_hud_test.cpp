// The scripted HUD test's steps over the App, frame number by frame number: which texts act and
// which do nothing, the options window's section chosen by title, the kill lines and the feed's
// cap, the slow-frame lines, and the made-up session whose kill starts the kill-cam replay or
// whose death starts the observer view. The clocks are the test's.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/bomba_atual.h"
#include "match/bomba.h"
#include "support/sessao_falsa.h"
#include "support/tmpdir.h"

using namespace qz;

namespace {

constexpr float kDt = 1.0f / 60.0f;

struct TesteHud : testing::Test {
    test::Relogios relogio;
    test::TmpDir raiz;
    std::unique_ptr<app::App> app;

    void SetUp() override {
        const std::string cache = raiz / "cache";
        std::filesystem::create_directories(cache);
        app = app::App::novo(cache, "mapa08");
        app->match.loaded = std::make_unique<world::Loaded>();
    }
    // The steps of frames `de` to `ate` (both included) of scenario `c`, 1/60 s apart; `antes`
    // runs before each frame with its number.
    void quadros(std::string_view c, uint32_t de, uint32_t ate,
                 const std::function<void(uint32_t)>& antes = {}) {
        for (uint32_t n = de; n <= ate; ++n) {
            if (antes) antes(n);
            relogio.anda(kDt);
            app->teste_hud(c, n);
        }
    }
};

} // namespace

// What each text does by frame 10 (the menus open there): a token acts only as a whole token,
// a text without "hud:" or that is only the start of a word acts not at all.
TEST_F(TesteHud, TokensActOnlyAsWholeTokens) {
    using App = app::App;
    struct Caso {
        const char* texto;
        bool tabela, esc, chat, radio, editor;
    };
    const Caso casos[] = {
        {"", false, false, false, false, false},
        {"hud:tab", true, false, false, false, false},
        {"hud:tabx", false, false, false, false, false},
        {"hud:xtab", false, false, false, false, false},
        {"hudtab", false, false, false, false, false},
        {"tab", false, false, false, false, false},
        {"hud:tab,lento", true, false, false, false, false},
        {"hud:lento,tab", true, false, false, false, false},
        {"hud:tabtarde", false, false, false, false, false}, // only from frame 150
        {"hud:esc", false, true, false, false, false},
        {"hud:escx,chat", false, false, true, false, false},
        {"hud:radio", false, false, false, true, false},
        {"hud:chat,radio", false, false, true, true, false},
        {"hud:edit", false, false, false, false, true},
        {"hud:tab,esc,chat", true, true, true, false, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.texto);
        SetUp();
        App& a = *app;
        a.cmd = {};
        quadros(c.texto, 0, 10, [&](uint32_t) { a.cmd.board = false; });
        EXPECT_EQ(a.cmd.board, c.tabela);
        EXPECT_EQ(a.menu_esc, c.esc);
        EXPECT_EQ(a.entrada.chat.has_value(), c.chat);
        if (c.chat) {
            EXPECT_EQ(a.entrada.chat->text, "Boa partida pessoal!");
        }
        EXPECT_EQ(a.entrada.radio, c.radio ? std::optional<uint32_t>(1) : std::nullopt);
        EXPECT_EQ(a.input.editing, c.editor);
        if (c.editor) {
            EXPECT_EQ(a.input.selected, std::optional<std::string>("fire"));
        }
        EXPECT_FALSE(a.menus.opts_window.has_value());
        EXPECT_FALSE(a.online.has_value());
    }
}

// The table of "tab" shows in every frame, that of "tabtarde" from frame 150 on.
TEST_F(TesteHud, TableEveryFrameOrFromFrame150) {
    for (const auto& [texto, n, mostra] :
         std::vector<std::tuple<const char*, uint32_t, bool>>{{"hud:tab", 0, true},
                                                              {"hud:tab", 299, true},
                                                              {"hud:tabtarde", 149, false},
                                                              {"hud:tabtarde", 150, true},
                                                              {"hud:tabtarde", 400, true}}) {
        app->cmd.board = false;
        app->teste_hud(texto, n);
        EXPECT_EQ(app->cmd.board, mostra) << texto << " " << n;
    }
}

// The options window opens with the escape menu; "op_" picks its section by title, whatever
// the case of its ASCII letters; an unknown title leaves the first section.
TEST_F(TesteHud, OptionsSectionByTitle) {
    struct Caso {
        const char* texto;
        int64_t aba;
    };
    const Caso casos[] = {
        {"hud:opcoes", 0},        {"hud:opcoes,op_som", 3},   {"hud:opcoes,op_SOM", 3},
        {"hud:op_Som,opcoes", 3}, {"hud:opcoes,op_somx", 0},  {"hud:opcoes,op_so", 0},
        {"hud:opcoes,op_voz", 8}, {"hud:opcoes,op_vídeo", 1}, {"hud:opcoes,op_DESEMPENHO", 5},
        {"hud:opcoes,op_", 0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.texto);
        SetUp();
        app->menu_esc = false;
        quadros(c.texto, 0, 10);
        EXPECT_TRUE(app->menu_esc);
        ASSERT_TRUE(app->menus.opts_window.has_value());
        EXPECT_EQ(app->menus.opts_window->aba, c.aba);
    }
    // "opcfecha" closes both at frame 150.
    SetUp();
    quadros("hud:opcoes,opcfecha", 0, 149);
    EXPECT_TRUE(app->menus.opts_window.has_value());
    quadros("hud:opcoes,opcfecha", 150, 150);
    EXPECT_FALSE(app->menus.opts_window.has_value());
    EXPECT_FALSE(app->menu_esc);
}

// "kill" adds its line at frames 215 and 225 only, to a feed that keeps the newest six.
TEST_F(TesteHud, KillLinesTenFramesApartSixKept) {
    for (int i = 0; i < 5; ++i)
        app->tiros.abate("antiga " + std::to_string(i), 1.0);
    quadros("kill", 0, 300);
    const auto& f = app->tiros.kill_feed;
    ASSERT_EQ(f.size(), 6u);
    EXPECT_EQ(f[0].first, "antiga 1"); // the oldest gave way to the second line
    EXPECT_EQ(f[4].first, "Você  >  Bot 1  (HS)");
    EXPECT_EQ(f[5].first, "Você  >  Bot 1  (HS)");
    // Ten frames apart on the test's clock.
    EXPECT_NEAR(f[5].second - f[4].second, 10 * kDt, 1e-6);

    // The exact frames.
    SetUp();
    for (uint32_t n = 0; n <= 300; ++n) {
        const size_t k = app->tiros.kill_feed.size();
        app->teste_hud("kill", n);
        const bool nova = app->tiros.kill_feed.size() != k;
        EXPECT_EQ(nova, n == 215 || n == 225) << n;
    }
    // Not as a token, nor with more letters, even with the hit marker on.
    for (const char* t : {"hud:kill", "killx"}) {
        SetUp();
        app->upkeep.ajustes = app::Ajustes{.marcador = true};
        quadros(t, 0, 300);
        EXPECT_TRUE(app->tiros.kill_feed.empty()) << t;
        EXPECT_EQ(app->hud.hit, 0.0f) << t;
    }
}

// "kill" sets the hit marker at frame 235 as a real hit would: only with the hit-marker option
// on ("hitEffect", as the upkeep read it) or the switch QZ_ACERTO set.
TEST_F(TesteHud, KillHitMarkerOnlyWithTheOptionOrTheSwitch) {
    struct Caso {
        const char* nome;
        std::optional<app::Ajustes> ajustes;
        bool acerto, marca;
    };
    const Caso casos[] = {
        {"options not read yet", std::nullopt, false, false},
        {"option off", app::Ajustes{.marcador = false}, false, false},
        {"option on", app::Ajustes{.marcador = true}, false, true},
        {"switch set, option off", app::Ajustes{.marcador = false}, true, true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        SetUp();
        app->upkeep.ajustes = c.ajustes;
        for (uint32_t n = 0; n <= 240; ++n) {
            app->teste_hud("kill", n, c.acerto);
            EXPECT_EQ(app->hud.hit, c.marca && n >= 235 ? 26.0f : 0.0f) << n;
        }
    }
}

// The slow-frame watch: nothing on its first call, nothing through frame 30 however long the
// frame, and from frame 31 a line for a frame longer than 40 ms, printed without decimals.
TEST(QuadroLento, LinesFromFrame31OverFortyMs) {
    struct Passo {
        uint32_t n;
        double dt; // seconds since the previous call (binary fractions where it is near 40 ms)
        std::optional<std::string> linha;
    };
    const Passo passos[] = {
        {0, 0.0, std::nullopt},        {1, 0.5, std::nullopt},
        {30, 0.5, std::nullopt},       {31, 0.0504, "quadro lento n 31: 50 ms"},
        {32, 0.0390625, std::nullopt}, {33, 0.041015625, "quadro lento n 33: 41 ms"},
        {34, 0.016, std::nullopt},     {4000000000u, 1.25, "quadro lento n 4000000000: 1250 ms"},
    };
    app::QuadroLento q;
    double t = 100;
    for (const Passo& p : passos) {
        t += p.dt;
        EXPECT_EQ(q.passo(p.n, t), p.linha) << p.n;
    }
}

// "hud:tab,lento" over 300 frames of 50 ms: the table in every frame and slow-frame lines from
// frame 31 only.
TEST_F(TesteHud, TableAndSlowFramesTogether) {
    testing::internal::CaptureStderr();
    for (uint32_t n = 0; n < 300; ++n) {
        app->cmd.board = false;
        relogio.anda(0.05);
        app->teste_hud("hud:tab,lento", n);
        ASSERT_TRUE(app->cmd.board) << n;
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("quadro lento n 30:"), std::string::npos);
    EXPECT_EQ(log.find("quadro lento n 5:"), std::string::npos);
    EXPECT_NE(log.find("quadro lento n 31: 50 ms"), std::string::npos);
    EXPECT_NE(log.find("quadro lento n 299: 50 ms"), std::string::npos);
}

// Damage marks at frame 232 around the local yaw, the list keeping the newest four.
TEST_F(TesteHud, DamageMarksAroundTheYaw) {
    app->player.emplace(glm::vec3(1, 2, 3));
    app->player->yaw = 1.0f;
    app->hurt_dirs = {{9, 1}, {8, 1}};
    quadros("hud:dano", 0, 240);
    ASSERT_EQ(app->hurt_dirs.size(), 4u);
    EXPECT_FLOAT_EQ(app->hurt_dirs[0].first, 8);
    EXPECT_FLOAT_EQ(app->hurt_dirs[1].first, 1.3f);
    EXPECT_FLOAT_EQ(app->hurt_dirs[2].first, 3.4f);
    EXPECT_FLOAT_EQ(app->hurt_dirs[3].first, -0.6f);
    EXPECT_EQ(app->hurt_dirs[3].second, 255.0f);
}

// A made-up match result at frame 10 with eight rows, the own one marked; "fim2" turns its
// view to page 2 at frame 12.
TEST_F(TesteHud, FakeResultAndItsPage) {
    quadros("hud:fim,fim2", 0, 11);
    ASSERT_TRUE(app->tela2d.resultado.has_value());
    const partida::Resultado& r = *app->tela2d.resultado;
    ASSERT_EQ(r.rows.size(), 8u);
    EXPECT_EQ(std::ranges::count_if(r.rows, [](const partida::Linha& l) { return l.me; }), 1);
    EXPECT_EQ(r.mode, "dm");
    EXPECT_EQ(r.aba, 0u);
    quadros("hud:fim,fim2", 12, 12);
    EXPECT_EQ(app->tela2d.resultado->aba, 2u);
}

// The steps that act at one frame each: nothing before it, its effect from it on. "nade" needs a
// local player; "fim1" turns the page of the result "fim" made; the exchange menu "troca" opened
// takes the tap "sw:c:0:1" (the second option of the first list) at frame 120.
TEST_F(TesteHud, SingleFrameSteps) {
    using App = app::App;
    constexpr float W = 1280, H = 720;
    const glm::vec3 p{1, 2, 3};
    struct Caso {
        const char* texto;
        bool jogador;
        uint32_t n; // the frame that acts
        bool age;   // false: nothing happens at all
        std::function<bool(const App&)> feito;
    };
    const Caso casos[] = {
        {"hud:morte", true, 225, true,
         [](const App& a) { return a.hp == 0 && a.death_t == 1.4f && !a.vivo(); }},
        {"hud:nade", true, 230, true,
         [&](const App& a) {
             return a.nades.size() == 1 && a.nades[0].pos == p + glm::vec3(2.5f, 0, 1.5f) &&
                    a.nades[0].hostile == 1 && a.nades[0].fuse == app::k400_gr().time;
         }},
        {"hud:nade", false, 230, false, [](const App& a) { return !a.nades.empty(); }},
        {"hud:fim,fim1", true, 12, true,
         [](const App& a) { return a.tela2d.resultado && a.tela2d.resultado->aba == 1; }},
        {"hud:fim1", true, 12, false, [](const App& a) { return a.tela2d.resultado.has_value(); }},
        {"hud:troca", true, 120, true,
         [](const App& a) { return a.menus.troca.aberta && a.menus.troca.escolha[0] == 1; }},
        // 901 comes down on the left and pushes the stick, 902 comes down, 903 comes down and
        // lifts at once.
        {"hud:toque", true, 200, true,
         [](const App& a) {
             return a.view.vivos == std::vector<uint64_t>{901, 902} &&
                    a.input.touches.contains(901) &&
                    a.input.touches.at(901).kind == input::Kind::Stick && a.input.stick.x > 0 &&
                    a.input.stick.y < 0 && a.input.touches.contains(902) &&
                    !a.input.touches.contains(903);
         }},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.texto) + (c.jogador ? "" : ", no local player"));
        SetUp();
        App& a = *app;
        a.view.screen_w = W;
        a.view.screen_h = H;
        a.input.screen = {W, H};
        if (c.jogador) a.player.emplace(p);
        quadros(c.texto, 0, c.n - 1);
        EXPECT_FALSE(c.feito(a)) << "before frame " << c.n;
        quadros(c.texto, c.n, c.n + 30);
        EXPECT_EQ(c.feito(a), c.age);
    }
}

// "kc": from frame 20 a session of made-up players in front of the local player; at frame 200
// its kill of the local player with the poses of the seconds before, so that the replay arms
// and then plays.
TEST_F(TesteHud, KillCamOfTheFakeSession) {
    app::App& a = *app;
    a.player.emplace(glm::vec3(4, 0, 4));
    a.wander_bots.resize(3);
    quadros("hud:kc", 0, 19);
    EXPECT_FALSE(a.online.has_value());
    quadros("hud:kc", 20, 20);
    ASSERT_TRUE(a.online.has_value());
    online::Online& s = *a.online;
    EXPECT_TRUE(a.wander_bots.empty());
    EXPECT_EQ(s.my_id, "me");
    EXPECT_EQ(s.match_mode, "dm");
    EXPECT_EQ(s.account.nick, "Eu");
    for (const char* id : {"k", "a1", "a2", "e2"})
        EXPECT_TRUE(s.remotes.contains(id)) << id;
    // Nothing listens on its address: the refused connection does not reach the game, whose
    // made-up match goes on.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    a.net_tick();
    EXPECT_EQ(s.phase.kind, online::SessionPhase::Playing);
    EXPECT_FALSE(s.drop_text.has_value());
    EXPECT_FALSE(s.reconnect_pending);
    quadros("hud:kc", 21, 199);
    EXPECT_TRUE(s.remotes.at("k").fed);
    EXPECT_FALSE(s.dead);
    // "k" shot every ninth frame.
    size_t tiros = 0;
    for (const online::RemoteFx& fx : s.remote_fx)
        tiros += std::holds_alternative<online::RemoteFx::Shot>(fx.v);
    EXPECT_EQ(tiros, 20u); // frames 27, 36, ..., 198
    quadros("hud:kc", 200, 200);
    EXPECT_TRUE(s.dead);
    ASSERT_TRUE(s.killcam_request.has_value());
    EXPECT_EQ(s.killcam_request->killer, "k");
    EXPECT_EQ(a.replay.kc.samples.at("k").size(), 80u);
    a.killcam_tick(kDt);
    EXPECT_TRUE(a.replay.kc_armed);
    for (int i = 0; i < 60; ++i) {
        relogio.anda(kDt);
        a.killcam_tick(kDt);
    }
    EXPECT_TRUE(a.replay.killcam_playing);
}

// "espec3": at frame 200 the local player of the session in a round mode has died 5 s ago,
// killed by "k", and the observer view watches someone in third person; "espec" in first.
TEST_F(TesteHud, ObserverOfTheFakeSession) {
    for (const auto& [texto, terceira] :
         std::vector<std::pair<const char*, bool>>{{"hud:espec3", true}, {"hud:espec", false}}) {
        SCOPED_TRACE(texto);
        SetUp();
        app::App& a = *app;
        a.player.emplace(glm::vec3(0, 0, 0));
        quadros(texto, 0, 200);
        ASSERT_TRUE(a.online.has_value());
        const online::Online& s = *a.online;
        EXPECT_EQ(s.match_mode, "elim");
        EXPECT_TRUE(s.dead);
        EXPECT_EQ(s.last_killer, "k");
        EXPECT_NEAR(s.now() - s.death_time, 5.0f, 1e-3f);
        a.spectator_tick(kDt);
        EXPECT_TRUE(a.espect.spect_active);
        EXPECT_TRUE(a.espect.spect_target.has_value());
        EXPECT_EQ(a.espect.spect_third, terceira);
    }
}

// No local player: the fake session starts, but its players are not placed nor does anything
// happen at frame 200. A player that comes later (a late map) is killed at its first frame,
// once.
TEST_F(TesteHud, FakePlayersNeedALocalPlayer) {
    quadros("hud:falso,kc", 0, 210);
    ASSERT_TRUE(app->online.has_value());
    EXPECT_FALSE(app->online->remotes.at("k").fed);
    EXPECT_FALSE(app->online->dead);
    app->player.emplace(glm::vec3(4, 0, 4));
    quadros("hud:falso,kc", 211, 211);
    EXPECT_TRUE(app->online->remotes.at("k").fed);
    EXPECT_TRUE(app->online->dead);
    app->online->dead = false;
    quadros("hud:falso,kc", 212, 260);
    EXPECT_FALSE(app->online->dead);
}

// "zoom" (and "scope", which first fits a dot sight at frame 20) toggles the aim at frame 60
// as the aim control would: cyclic through the levels of a weapon with two, on and off for one,
// not at all for a weapon without a zoom or a thrown one.
TEST_F(TesteHud, AimToggleAtFrame60) {
    struct Caso {
        const char* nome;
        float fov, fov2;
        uint32_t niveis;
        const char* classe;
        uint32_t antes, depois;
    };
    const Caso casos[] = {
        {"one level, off", 40, 0, 1, "rifle", 0, 1},
        {"one level, on", 40, 0, 1, "rifle", 1, 0},
        {"two levels, first", 30, 10, 2, "sniper", 1, 2},
        {"two levels, last wraps", 30, 10, 2, "sniper", 2, 0},
        {"two levels without a second field", 30, 0, 2, "sniper", 1, 0},
        {"no zoom", 0, 0, 1, "rifle", 0, 0},
        {"thrown", 40, 0, 1, "throw", 0, 0},
    };
    for (const char* texto : {"zoom", "scope"})
        for (const Caso& c : casos) {
            SCOPED_TRACE(std::string(texto) + ": " + c.nome);
            SetUp();
            weapon::WStats w;
            w.scope_fov = c.fov;
            w.scope_fov2 = c.fov2;
            w.scope_levels = c.niveis;
            w.class_ = c.classe;
            app->slots = {weapon::WStats{}, w};
            app->slot = 1;
            app->zoom_slot = 7;
            app->mira.scope_level = c.antes;
            quadros(texto, 0, 59);
            EXPECT_EQ(app->mira.scope_level, c.antes);
            EXPECT_EQ(app->slots[1].has_scope, std::string_view(texto) == "scope");
            quadros(texto, 60, 100);
            EXPECT_EQ(app->mira.scope_level, c.depois);
            EXPECT_EQ(app->zoom_slot, c.antes == c.depois ? 7u : 1u);
        }
}

// "bomba0"/"bomba1" at frame 10: an offline round shown in place of the session's, the bomb
// planted at site A 6 m ahead of the player, B 40 m and 25 m beyond, 32 s on its clock, the
// local team by the digit; nothing without a local player. "troca" opens the exchange menu.
TEST_F(TesteHud, OfflineBombRoundAndTheExchangeMenu) {
    EXPECT_FALSE(app::bomba_atual(*app));
    quadros("hud:bomba1", 0, 12);
    EXPECT_FALSE(app->bomba_teste) << "no local player";
    // The counter runs through the loading screen: the round waits for the match's player and
    // is then set once, not moved with him.
    app->player.emplace(glm::vec3(1, 2, 3));
    quadros("hud:bomba1", 13, 13);
    ASSERT_TRUE(app->bomba_teste);
    const glm::vec3 posto = app->bomba_teste->b.bomb_pos;
    app->player->mover.pos = glm::vec3(50, 2, 50);
    quadros("hud:bomba1", 14, 20);
    EXPECT_EQ(app->bomba_teste->b.bomb_pos, posto);
    SetUp();
    app->player.emplace(glm::vec3(1, 2, 3));
    quadros("hud:bomba1", 0, 9);
    EXPECT_FALSE(app->bomba_teste) << "before frame 10";

    struct Caso {
        const char* texto;
        int64_t team;
    };
    for (const Caso& c : {Caso{"hud:bomba0", 0}, Caso{"hud:bomba1", 1}}) {
        SCOPED_TRACE(c.texto);
        app->bomba_teste.reset();
        app->player.emplace(glm::vec3(1, 2, 3));
        app->player->yaw = std::numbers::pi_v<float> / 2; // facing -x
        quadros(c.texto, 0, 10);
        const auto ba = app::bomba_atual(*app);
        ASSERT_TRUE(ba);
        EXPECT_EQ(ba->team, c.team);
        EXPECT_NEAR(ba->t, 0, 0.5f);
        EXPECT_TRUE(ba->b->bomb_planted);
        EXPECT_FLOAT_EQ(ba->b->explode_at, 32);
        ASSERT_EQ(ba->b->sites.size(), 2u);
        EXPECT_NEAR(glm::distance(ba->b->sites[0], glm::vec3(-5, 2, 3)), 0, 1e-4f);
        EXPECT_NEAR(glm::distance(ba->b->sites[1], glm::vec3(35, 2, 28)), 0, 1e-4f);
        EXPECT_EQ(ba->b->bomb_pos, ba->b->sites[0]);
    }

    EXPECT_FALSE(app->menus.troca.aberta);
    quadros("hud:troca", 0, 10);
    EXPECT_TRUE(app->menus.troca.aberta);
}
