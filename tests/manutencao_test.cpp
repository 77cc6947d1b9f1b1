// The in-match upkeep: the options in force for the effects and the audio, the radio and hand
// controls, team mates' radio calls, the server's breakable events and the casings' sounds.
// Sounds are read from the game's sound log, warm-ups from the sound loader's queue.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/manutencao.h"
#include "base/log.h"
#include "gfx/gpu.h"
#include "media/fx.h"
#include "store/opcoes.h"
#include "support/sessao_falsa.h"
#include "support/treino.h"

using namespace qz;

namespace {

// Lines of `log` with a sound play whose name holds `som`.
size_t tocou(const std::string& log, std::string_view som) {
    size_t n = 0;
    for (size_t p = log.find("som-play"); p != std::string::npos; p = log.find("som-play", p + 1))
        if (log.substr(p, log.find('\n', p) - p).find(som) != std::string::npos) ++n;
    return n;
}

// A training match with a session (the radio needs one), its sounds logged.
struct Jogo {
    test::SessaoFalsa f;
    app::App& a = *f.app;
    Jogo() {
        log_arquivo(f.raiz.path());
        a.front = app::Frente::Treino;
        a.match.loaded = std::make_unique<world::Loaded>();
        a.audio.log_sons = true;
        f.s().my_id = "eu";
        f.s().team = 0;
    }
    std::string log() const { return test::read_file(f.raiz / "jogo.log"); }
};

} // namespace

TEST(Manutencao, OptionsInForceFallBackKeyByKey) {
    struct Caso {
        const char* nome;
        const char* doc;
        bool marcador;
        int64_t mira;
        bool minimapa, sem_tracos, sem_impactos;
        float volume;
    };
    const Caso casos[] = {
        {"empty model", "{}", false, 0, false, false, false, 0.55f},
        {"minimap 1 shows it", R"({"minimap": 1})", false, 0, true, false, false, 0.55f},
        {"minimap 1.0 hides it", R"({"minimap": 1.0})", false, 0, false, false, false, 0.55f},
        {"sfx 40", R"({"sfxOn": true, "sfx": 40})", false, 0, false, false, false, 0.22f},
        {"sfx off", R"({"sfxOn": false, "sfx": 40})", false, 0, false, false, false, 0.0f},
        {"sfx as text", R"({"sfx": "40"})", false, 0, false, false, false, 0.55f},
        {"sfx past 100", R"({"sfx": 300})", false, 0, false, false, false, 0.55f},
        {"hit marker", R"({"hitEffect": true, "crosshair": 3})", true, 3, false, false, false,
         0.55f},
        {"hit marker as a number", R"({"hitEffect": 1, "crosshair": -2})", false, 0, false, false,
         false, 0.55f},
        {"trails off by either key", R"({"bulletTrace": false})", false, 0, false, true, false,
         0.55f},
        {"terrain off", R"({"terrainFx": false, "bulletSmoke": true})", false, 0, false, false,
         true, 0.55f},
        {"not an object", "[1, 2]", false, 0, false, false, false, 0.55f},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const app::Ajustes a = app::ajustes_de(Json::parse(c.doc));
        EXPECT_EQ(a.marcador, c.marcador);
        EXPECT_EQ(a.mira, c.mira);
        EXPECT_EQ(a.minimapa, c.minimapa);
        EXPECT_EQ(a.sem_tracos, c.sem_tracos);
        EXPECT_EQ(a.sem_impactos, c.sem_impactos);
        EXPECT_NEAR(a.volume, c.volume, 1e-6f);
    }
}

TEST(Manutencao, ChangedOptionsReachTheEffectsAndAudioInTheSameFrame) {
    Jogo j;
    j.a.upkeep_tick(0.016f);
    EXPECT_NEAR(j.a.audio.volume, 0.55f, 1e-6f);
    j.a.opcoes.web = Json{{"sfx", 40}, {"bulletSmoke", false}, {"terrainFx", false}};
    j.a.web_opt_.reset(); // as the options window's apply does
    j.a.upkeep_tick(0.016f);
    EXPECT_NEAR(j.a.audio.volume, 0.22f, 1e-6f);
    EXPECT_TRUE(j.a.fx.sem_tracos);
    EXPECT_TRUE(j.a.fx.sem_impactos);
}

TEST(Manutencao, RadioCodesNameTheirVoiceFiles) {
    struct Caso {
        int64_t codigo;
        bool female;
        std::optional<std::string> arquivo;
    };
    const std::string r = "sound/voice/radio/";
    const std::vector<Caso> casos = {
        {31, false, r + "man/mv_auto_e1.wav"},
        {31, true, r + "women/wv_auto_e1.wav"},
        {29, false, r + "man/mv_radio_answer_e10.wav"},
        {22, false, r + "man/mv_radio_answer_e3.wav"},
        {11, false, r + "man/mv_radio_group_e1.wav"},
        {13, true, r + "women/wv_radio_group_e3.wav"},
        {18, false, r + "man/mv_radio_group_e8.wav"},
        {3, false, r + "man/mv_radio_e4.wav"},
        {1, false, r + "man/mv_radio_e1.wav"},
        {8, false, r + "man/mv_radio_e9.wav"},
        {28, false, r + "man/mv_radio_answer_e9.wav"},
        {30, false, std::nullopt},
        {32, false, std::nullopt},
        {39, false, std::nullopt},
        {0, false, std::nullopt},
        {9, false, std::nullopt},
        {10, false, std::nullopt},
        {19, false, std::nullopt},
        {20, false, std::nullopt},
        {40, false, std::nullopt},
        {99, false, std::nullopt},
        {131, false, std::nullopt},
        {-29, false, std::nullopt},
        {-1, false, std::nullopt},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(app::radio_arquivo(c.codigo, c.female), c.arquivo) << c.codigo;
}

TEST(Manutencao, TeamMatesRadioIsHeardAndOthersAreDropped) {
    Jogo j;
    online::Online& s = j.f.s();
    s.remotes["amigo"].team = 0;
    s.remotes["inimigo"].team = 1;
    s.radio_queue = {
        {"amigo", 11}, {"inimigo", 12}, {"ninguem", 13}, {"amigo", 250}, {"amigo", -29}};
    j.a.upkeep_tick(0.016f);
    EXPECT_TRUE(s.radio_queue.empty());
    const std::string log = j.log();
    EXPECT_EQ(tocou(log, "sound/voice/radio/"), 1u);
    EXPECT_EQ(tocou(log, "mv_radio_group_e1.wav"), 1u);
}

TEST(Manutencao, TheRadioControlRestsTwoSecondsAfterACommand) {
    Jogo j;
    auto [tx, rx] = chan<audio::Pedido>();
    j.a.audio.requests = std::move(tx);
    j.a.audio.cache = std::make_shared<audio::Cache>();
    auto aperta = [&] {
        j.a.cmd = app::Comando{.radio = true};
        j.a.upkeep_tick(0.016f);
    };
    auto aquecidos = [&] {
        size_t n = 0;
        while (auto p = rx.try_recv())
            n += p->nome.find("sound/voice/radio/man/mv_radio_e") == 0;
        return n;
    };
    aperta();
    EXPECT_TRUE(j.a.entrada.radio.has_value());
    EXPECT_EQ(j.a.entrada.radio, 0u);
    EXPECT_EQ(aquecidos(), 8u); // the open group's voices
    // A command chosen 1.9 s ago: the press changes nothing, but the open group's voices are
    // still warmed up (asked for again once the sound cache lost them).
    j.a.entrada.last_radio = clock::mono() - 1.9;
    j.a.audio.cache->clear();
    aperta();
    EXPECT_TRUE(j.a.entrada.radio.has_value());
    EXPECT_EQ(aquecidos(), 8u);
    j.a.entrada.radio.reset();
    aperta();
    EXPECT_FALSE(j.a.entrada.radio.has_value());
    // 2 s later it toggles again.
    j.a.entrada.last_radio = clock::mono() - 2.0;
    aperta();
    EXPECT_TRUE(j.a.entrada.radio.has_value());
    aperta();
    EXPECT_FALSE(j.a.entrada.radio.has_value());
    // Dead, or outside a match: no menu.
    j.f.s().dead = true;
    aperta();
    EXPECT_FALSE(j.a.entrada.radio.has_value());
    j.f.s().dead = false;
    j.a.entrada.radio = 0u;
    j.a.match.loaded.reset();
    j.a.upkeep_tick(0.016f);
    EXPECT_FALSE(j.a.entrada.radio.has_value());
}

// The chat control opens the entry empty and closes the radio menu, and lets go of the fire
// control; with the in-match menu or the editor open it does nothing and closes nothing; without
// the in-match controls neither overlay stays.
TEST(Manutencao, TheChatControlOpensAnEmptyEntry) {
    struct Caso {
        const char* nome;
        std::function<void(Jogo&)> prepara;
        bool abre;
        std::optional<uint32_t> radio;
    };
    const Caso casos[] = {
        {"in a match", [](Jogo&) {}, true, std::nullopt},
        {"with the in-match menu open", [](Jogo& j) { j.a.menu_esc = true; }, false, 1u},
        {"with the editor open", [](Jogo& j) { j.a.input.editing = true; }, false, 1u},
        {"without a session", [](Jogo& j) { j.a.online.reset(); }, false, std::nullopt},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Jogo j;
        j.a.entrada.radio = 1u;
        c.prepara(j);
        j.a.input.fire_held = true;
        j.a.cmd = app::Comando{.chat = true};
        j.a.upkeep_tick(0.016f);
        EXPECT_EQ(j.a.entrada.radio, c.radio);
        ASSERT_EQ(j.a.entrada.chat.has_value(), c.abre);
        if (!c.abre) continue;
        const entrada::Chat& e = *j.a.entrada.chat;
        EXPECT_EQ(e.text, "");
        EXPECT_FALSE(e.team || e.shift || e.sym);
        EXPECT_FALSE(j.a.input.fire_held);
        // Open, it holds the input: the next frame's command reaches nothing.
        j.a.cmd = app::Comando{.fire = true, .chat = true};
        j.a.upkeep_tick(0.016f);
        EXPECT_TRUE(j.a.input.blocked);
        EXPECT_FALSE(j.a.cmd.fire);
    }
}

TEST(Manutencao, TheHandControlSwitchesAndSavesTheHand) {
    struct Caso {
        const char* nome;
        std::optional<bool> mao; // true: left
        bool left_hand;          // the web option
        bool agora_esquerda;
        const char* aviso;
    };
    const Caso casos[] = {
        {"unset, web option left", std::nullopt, true, false, "Mão direita"},
        {"unset, web option right", std::nullopt, false, true, "Mão esquerda"},
        {"left", true, false, false, "Mão direita"},
        {"right", false, true, true, "Mão esquerda"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Jogo j;
        j.a.opcoes.mao = c.mao;
        j.a.opcoes.web = Json{{"leftHand", c.left_hand}};
        j.a.web_opt_.reset();
        j.a.cmd = app::Comando{.hand = true};
        j.a.upkeep_tick(0.016f);
        EXPECT_EQ(j.a.opcoes.mao, c.agora_esquerda);
        ASSERT_TRUE(j.a.hud.notice);
        EXPECT_EQ(j.a.hud.notice->text, c.aviso);
        // Written to the options file, whole: no temporary file is left beside it.
        EXPECT_EQ(opcoes::Opcoes::le(j.a.cache_dir).mao, c.agora_esquerda);
        for (const auto& e : std::filesystem::directory_iterator(j.a.cache_dir))
            EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }
}

namespace {

// A breakable crate "caixa" of three stages; state 0 holds a small wall of shot triangles.
std::unique_ptr<world::Loaded> com_caixas(size_t n) {
    auto w = std::make_unique<world::Loaded>();
    for (size_t i = 0; i < n; ++i) {
        scene::Breakable b;
        b.id = "caixa" + std::to_string(i);
        b.hp = 100;
        b.states.resize(3);
        const float x = static_cast<float>(i) * 10;
        b.states[0].vis = {x, 0, -5, x + 1, 0, -5, x, 1, -5};
        b.states[1].r = 0.5f;
        b.states[2].r = 0.1f;
        w->scene.brks.push_back(std::move(b));
    }
    for (size_t i = 0; i < n; ++i)
        w->scene.brk_show(i, 0);
    return w;
}

} // namespace

TEST(Manutencao, BreakableEventsApplyByNameAndAnEmptyNameRestoresAll) {
    Jogo j;
    j.a.match.loaded = com_caixas(2);
    j.a.match.quebras.assign(2, 0);
    online::Online& s = j.f.s();
    s.breaks = {{"caixa0", 95, std::string("eu")}, {"caixa1", 60, std::nullopt}, {"outra", 99, {}}};
    j.a.upkeep_tick(0.016f);
    scene::SceneData& c = j.a.match.loaded->scene;
    EXPECT_EQ(c.brks[0].state, 2u);
    EXPECT_EQ(c.brks[1].state, 1u);
    EXPECT_FLOAT_EQ(c.brks[1].dmg, 60);
    EXPECT_TRUE(s.breaks.empty());

    s.breaks = {{"", 0, std::nullopt}};
    j.a.upkeep_tick(0.016f);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(c.brks[i].state, 0u) << i;
        EXPECT_FLOAT_EQ(c.brks[i].dmg, 0) << i;
        EXPECT_EQ(j.a.match.quebras[i], 0) << i;
        EXPECT_TRUE(c.brks[i].a) << i; // its shot triangles are back
    }
    EXPECT_TRUE(c.shot.raycast({0.2f, 0.2f, 0}, {0, 0, -1}, 10)) << "the crate stops shots again";
}

TEST(Manutencao, CasingsEndingInOneFramePlayOneSoundEach) {
    Jogo j;
    j.a.mira.casing_timers = {0.01f, 0.02f, 0.5f, 0.03f};
    j.a.upkeep_tick(0.05f);
    EXPECT_EQ(tocou(j.log(), "emptycatridge"), 3u);
    ASSERT_EQ(j.a.mira.casing_timers.size(), 1u);
    EXPECT_NEAR(j.a.mira.casing_timers[0], 0.45f, 1e-6f);
}

TEST(Manutencao, BotsMuzzleFlashTimersRunDownSoTheNextShotIsARise) {
    Jogo j;
    bots::Bot& b = j.a.wander_bots.emplace_back(glm::vec3(0.0f));
    b.flash = 0.06f;
    j.a.upkeep_tick(0.05f);
    EXPECT_NEAR(b.flash, 0.01f, 1e-6f);
    j.a.upkeep_tick(0.05f);
    EXPECT_EQ(b.flash, 0.0f);
    // A second shot sets the timer again: the effects step sees a rise.
    fx::Timers vistos;
    EXPECT_FALSE(fx::novo_tiro(vistos, "b0", b.flash));
    b.flash = 0.06f;
    EXPECT_TRUE(fx::novo_tiro(vistos, "b0", b.flash));
}

// Leaving the match closes the exchange menu (its catalogue's channel dropped) and nothing
// more: a confirmed choice with its waiting batch stays to be applied.
TEST(Manutencao, LeavingTheMatchClosesTheExchangeMenuAndKeepsTheChoice) {
    Jogo j;
    troca::Troca& t = j.a.menus.troca;
    const std::string dir = t.dir;
    auto [tx, rx] = chan<troca::Opcoes>();
    t.aberta = true;
    t.rx_opcoes = std::move(rx);
    t.arrasto.ativo = true;
    t.aplicada = troca::Escolha{};
    (*t.aplicada)[0] = troca::Opt{.key = "103004", .item = 103004};
    t.troca_batch = troca::Lote{};
    t.troca_apply = true;
    j.a.upkeep_tick(0.016f);
    EXPECT_TRUE(t.aberta) << "open in the match";
    j.a.match.loaded.reset();
    j.a.upkeep_tick(0.016f);
    EXPECT_FALSE(t.aberta);
    EXPECT_FALSE(t.rx_opcoes);
    EXPECT_FALSE(t.arrasto.ativo);
    ASSERT_TRUE(t.aplicada);
    ASSERT_TRUE((*t.aplicada)[0]);
    EXPECT_EQ((*t.aplicada)[0]->key, "103004");
    EXPECT_TRUE(t.troca_batch);
    EXPECT_TRUE(t.troca_apply);
    EXPECT_EQ(t.dir, dir);
}

// The menu control opens the escape menu in a match; the menu then blocks the controls, so a
// second press neither closes it nor reaches the match. Outside a match it closes.
TEST(Manutencao, TheMenuControlOpensTheEscapeMenu) {
    Jogo j;
    j.a.cmd = app::Comando{.menu = true};
    j.a.upkeep_tick(0.016f);
    EXPECT_TRUE(j.a.menu_esc);
    j.a.cmd = app::Comando{.fire = true, .menu = true};
    j.a.upkeep_tick(0.016f);
    EXPECT_TRUE(j.a.menu_esc);
    EXPECT_TRUE(j.a.input.blocked);
    EXPECT_FALSE(j.a.cmd.menu);
    EXPECT_FALSE(j.a.cmd.fire);
    j.a.match.loaded.reset();
    j.a.upkeep_tick(0.016f);
    EXPECT_FALSE(j.a.menu_esc);
    j.a.cmd = app::Comando{.menu = true};
    j.a.upkeep_tick(0.016f);
    EXPECT_FALSE(j.a.menu_esc);
}
