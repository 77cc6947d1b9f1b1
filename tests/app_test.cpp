/*
 * Checks how the app starts from its folders and what its match side reports to the HUD. App::novo
 * reads the files found in the cache and its parent and otherwise uses defaults; further tests
 * save through the options window and start a second app to see what was kept. Match tests set the
 * phase, the world or the loader's channel by hand and ask for the resulting state. The HUD tests
 * fill an app or a faked session and read the record that app::registro builds. Environment
 * variables and the clock hook belong to the whole process, so tests that set them restore them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

#include "app/app.h"
#include "app/registro.h"
#include "base/clock.h"
#include "base/json.h"
#include "support/sessao_falsa.h"
#include "support/tmpdir.h"

using namespace qz;

namespace {

// A data directory with its cache folder, as start-up makes it.
struct Dados {
    // `cache` is initialised from `raiz`, so the order of the two matters. The account and the
    // hand-back layout live in `raiz` itself, one level above the folder the app is given.
    test::TmpDir raiz;
    std::string cache = raiz / "cache";
    Dados() { std::filesystem::create_directories(cache); }
};

Json le_json(const std::string& p) {
    return Json::parse(test::read_file(p));
}

} // namespace

TEST(App, EmptyCacheGivesDefaults) {
    Dados d;
    auto app = app::App::novo(d.cache, "mapa08");
    EXPECT_EQ(app->front, app::Frente::Menu);
    EXPECT_EQ(app->quality, app::Qualidade::Normal);
    EXPECT_EQ(app->tex_size, 512u);
    EXPECT_EQ(app->map_name, "mapa08");
    EXPECT_EQ(app->cache_dir, d.cache);
    EXPECT_EQ(app->opcoes.mapa_n, 7u);
    EXPECT_FLOAT_EQ(app->opcoes.sens, 1.0f);
    EXPECT_FALSE(app->opcoes.mao.has_value());
    EXPECT_TRUE(app->input.lay.raw.is_null());
    EXPECT_FALSE(app->online || app->match.contract || app->menus.opts_window);
    EXPECT_EQ(app->menus.telas.history, (std::vector<telas::Id>{telas::Id::Salas}));
    EXPECT_EQ(app->menus.telas.screens.size(), 7u);
    EXPECT_EQ(app->carga.path, d.cache + "/carga_n.txt");
    EXPECT_EQ(app->fx.imagens.size(), 3u);
    // A fresh account was made and saved in the data folder, not in the cache.
    EXPECT_TRUE(app->account.dev.starts_with("nat-"));
    EXPECT_EQ(le_json(d.raiz / "conta.json")["dev"], app->account.dev);
    EXPECT_FALSE(test::exists(d.cache + "/conta.json"));
}

TEST(App, ReadsDeviceFiles) {
    Dados d;
    test::write_file(d.cache + "/toque_lay.json", R"({"gyro":"on","alpha":0.8})");
    test::write_file(d.cache + "/opcoes.json", R"({"sens":2,"mapa_n":"mapa02","mao":true})");
    // `tok` is a number where text is expected: it is read as empty, while `nick` and `dev` of the
    // same file are kept.
    test::write_file(d.raiz / "conta.json", R"({"nick":"ana","tok":5,"dev":"x1"})");
    auto app = app::App::novo(d.cache, "m");
    EXPECT_EQ(app->input.lay.gyro, toque::GyroMode::On);
    EXPECT_FLOAT_EQ(app->input.lay.alpha, 0.8f);
    EXPECT_FLOAT_EQ(app->opcoes.sens, 2.0f);
    // The stored name mapa02 becomes a zero-based number, 2 - 1 = 1.
    EXPECT_EQ(app->opcoes.mapa_n, 1u);
    EXPECT_EQ(app->opcoes.mao, std::optional<bool>(true));
    EXPECT_EQ(app->account.nick, "ana");
    EXPECT_EQ(app->account.tok, "");
    EXPECT_EQ(app->account.dev, "x1");
}

TEST(App, UnreadableLayoutKeepsDefault) {
    Dados d;
    test::write_file(d.cache + "/toque_lay.json", "{nao");
    auto app = app::App::novo(d.cache, "m");
    EXPECT_EQ(app->input.lay.gyro, toque::GyroMode::Off);
    EXPECT_FLOAT_EQ(app->input.lay.alpha, 0.55f);
}

TEST(App, EnvironmentSwitches) {
    Dados d;
    setenv("QZ_CHARA", "ninja", 1);
    setenv("QZ_PARTS", R"({"Skin":3})", 1);
    auto a = app::App::novo(d.cache, "m");
    EXPECT_EQ(a->chara_env, "ninja");
    EXPECT_EQ(a->parts_env, Json::parse(R"({"Skin":3})"));
    // The byte 0xff occurs in no UTF-8 text, so the variable counts as unset and `chara_env` stays
    // empty; the broken JSON likewise leaves null.
    setenv("QZ_CHARA", "\xff", 1);
    setenv("QZ_PARTS", "{nao", 1);
    auto b = app::App::novo(d.cache, "m");
    EXPECT_EQ(b->chara_env, "");
    EXPECT_TRUE(b->parts_env.is_null());
    // The environment belongs to the process and would still be set when later tests make an App.
    unsetenv("QZ_CHARA");
    unsetenv("QZ_PARTS");
}

TEST(App, EnvRequiresValidUtf8) {
    // Rejected in turn are a lead byte without its continuation, an overlong form of the slash,
    // the surrogate U+D800, and U+110000, one past the last code point U+10FFFF. Accepted are
    // plain ASCII, a two-byte and a four-byte character.
    const std::pair<const char*, bool> casos[] = {{"abc", true},
                                                  {"a\xc3\xa7", true},
                                                  {"\xc3", false},
                                                  {"\xc0\xaf", false},
                                                  {"\xed\xa0\x80", false},
                                                  {"\xf0\x9f\x98\x80", true},
                                                  {"\xf4\x90\x80\x80", false}};
    for (auto [v, ok] : casos) {
        setenv("QZ_TESTE_UTF8", v, 1);
        EXPECT_EQ(app::env("QZ_TESTE_UTF8").has_value(), ok) << v;
    }
    unsetenv("QZ_TESTE_UTF8");
    EXPECT_FALSE(app::env("QZ_TESTE_UTF8"));
}

TEST(App, OptionsWindowSavesOnlyWhatChanged) {
    Dados d;
    auto app = app::App::novo(d.cache, "m");
    app->opc_abrir();
    ASSERT_TRUE(app->menus.opts_window);
    EXPECT_EQ(app->menus.opts_window->web["leftHand"], false);
    // The long alpha is the float 0.55f widened to double; a plain 0.55 in the text would not
    // compare equal. Gyro is a number in the window, 0 for off and 2 for on, but a word in the
    // files.
    EXPECT_EQ(app->menus.opts_window->toque,
              Json::parse(R"({"sens":1.0,"adsSens":1.0,"scopeSens":1.0,"gyro":0,)"
                          R"("gyroSens":1.0,"alpha":0.550000011920929})"));
    // The saved `web` object holds the one value set here, not the window's full set, and flip()
    // shows up apart from it as `mao`.
    app->menus.opts_window->set("bgm", 80);
    app->menus.opts_window->flip();
    app->opc_gravar();
    Json salvo = le_json(d.cache + "/opcoes.json");
    EXPECT_EQ(salvo["web"], Json::parse(R"({"bgm":80.0})"));
    EXPECT_EQ(salvo["mao"], true);
    // Unchanged gyro and alpha: the layout file is not written, the hand-back always is.
    EXPECT_FALSE(test::exists(d.cache + "/toque_lay.json"));
    Json novo = le_json(d.raiz / "toque_novo.json");
    EXPECT_EQ(novo["gyro"], "off");
}

TEST(App, OptionsWindowLayoutChangeWritesLayoutFiles) {
    Dados d;
    test::write_file(d.cache + "/toque_web_atual.json", R"({"gyro":"ads"})");
    auto app = app::App::novo(d.cache, "m");
    app->opc_abrir();
    app->menus.opts_window->toque["gyro"] = 2;
    app->menus.opts_window->toque["gyroSens"] = 2.5;
    app->opc_gravar();
    EXPECT_EQ(app->input.lay.gyro, toque::GyroMode::On);
    EXPECT_EQ(le_json(d.cache + "/toque_lay.json")["gyro"], "on");
    // toque_web.json takes over the text of toque_web_atual.json as it was, with "ads", although
    // the layout itself now says "on".
    EXPECT_EQ(test::read_file(d.cache + "/toque_web.json"), R"({"gyro":"ads"})");
    // The touch sensitivities the window shows became overrides of their own.
    EXPECT_EQ(le_json(d.raiz / "toque_novo.json")["sens"], 1.0);
    // The new layout is what the next start reads.
    auto outra = app::App::novo(d.cache, "m");
    EXPECT_EQ(outra->input.lay.gyro, toque::GyroMode::On);
    EXPECT_FLOAT_EQ(outra->input.lay.gyroSens, 2.5f);
}

TEST(App, TouchSettingsLaySavedOverContract) {
    Dados d;
    auto app = app::App::novo(d.cache, "m");
    EXPECT_EQ(app->touch_opts(), Json::object());
    app->match.contract.emplace();
    // The contract carries its touch settings as JSON text. The saved ones are laid over it key by
    // key: `sens` becomes 4, while `adsSens` keeps the contract's 3.
    app->match.contract->contrato.touch = R"({"sens":2,"adsSens":3})";
    app->match.contract->contrato.opts = Json::parse(R"({"fov":"90"})");
    app->opcoes.toque = Json::parse(R"({"sens":4})");
    EXPECT_EQ(app->touch_opts(), Json::parse(R"({"sens":4,"adsSens":3})"));
    EXPECT_EQ(app->opts()["fov"], 80.0);
    app->opcoes.web = Json::parse(R"({"fov":40})");
    EXPECT_EQ(app->opts()["fov"], 40.0);
}

// Whether the frame simulates: a world, and training or a session playing with no result out.
TEST(App, InMatchCondition) {
    using P = online::SessionPhase;
    // For training a world is enough. In the other fronts listed the session decides: the menu
    // front with a playing session still counts as in a match.
    struct Caso {
        bool mundo;
        app::Frente front;
        std::optional<P::Kind> fase; // none: no session
        bool resultado;
        bool em_partida;
    } casos[] = {
        {true, app::Frente::Treino, std::nullopt, false, true},
        {false, app::Frente::Treino, std::nullopt, false, false},
        {true, app::Frente::Online, P::Playing, false, true},
        {true, app::Frente::Online, P::Playing, true, false},
        {true, app::Frente::Online, P::Resuming, false, false}, // the world is kept, not played
        {true, app::Frente::Online, P::Rejoining, false, false},
        {true, app::Frente::Online, P::Room, false, false},
        {true, app::Frente::Online, P::Failed, false, false},
        {false, app::Frente::Online, P::Playing, false, false},
        {true, app::Frente::Online, std::nullopt, false, false},
        {true, app::Frente::Menu, P::Playing, false, true},
        {true, app::Frente::Menu, std::nullopt, false, false},
        // Training does not wait for a session: a failed one beside it changes nothing.
        {true, app::Frente::Treino, P::Failed, true, true},
    };
    Dados d;
    auto a = app::App::novo(d.cache, "m");
    for (const Caso& c : casos) {
        SCOPED_TRACE(testing::Message() << c.mundo << " " << int(c.front) << " "
                                        << (c.fase ? int(*c.fase) : -1) << " " << c.resultado);
        a->match.loaded.reset();
        if (c.mundo) a->match.loaded = std::make_unique<world::Loaded>();
        a->front = c.front;
        a->online.reset();
        if (c.fase) {
            // The session gets one end of each channel; `rx` and `itx` go away with this block.
            // Nothing runs the session afterwards, so the phase set below is what em_partida()
            // sees.
            auto [tx, rx] = chan<net::Out>();
            auto [itx, irx] = chan<net::In>();
            a->online.emplace(
                online::Online::novo(d.raiz.path(), {}, net::Net{tx, std::move(irx)}));
            a->online->phase.kind = *c.fase;
            if (c.resultado) a->online->result.emplace();
        }
        EXPECT_EQ(a->em_partida(), c.em_partida);
    }
}

TEST(App, MenuTapEndsAContractGameSoon) {
    Dados d;
    auto a = app::App::novo(d.cache, "m");
    double t = 100;
    // The function captures the local `t` by reference, so the hook has to be taken out before the
    // test returns.
    clock::set_mono([&] { return t; });
    a->on_tap("menu"); // no contract: nothing to end
    EXPECT_FALSE(a->match.contract);
    a->match.contract.emplace();
    a->match.contract->finish_msg = "Assistir partida ainda não está no app nativo.";
    a->match.contract->finish_at = t + 3;
    a->on_tap("outra");
    EXPECT_EQ(a->match.contract->finish_at, t + 3);
    a->on_tap("menu");
    // The tap brings the end forward from 103 to 100.3 and leaves the message alone; the tap with
    // another name changed nothing.
    EXPECT_EQ(a->match.contract->finish_at, t + 0.3);
    EXPECT_EQ(a->match.contract->finish_msg, "Assistir partida ainda não está no app nativo.");
    clock::set_mono({});
}

TEST(App, LoaderEndedWithoutResultIsAFailedLoad) {
    // A loader that ends without sending (a thread of it could not start) closes its channel:
    // the match reports a failed load instead of waiting for ever, and under a contract ends.
    for (bool contrato : {false, true}) {
        app::Partida p;
        if (contrato) p.contract.emplace();
        auto [tx, rx] = chan<world::Resultado>();
        p.espera(std::move(rx), {});
        // recebe() returns false both while loading and after a failure, so the two are told apart
        // by `load_error`.
        EXPECT_FALSE(p.recebe()) << "still loading";
        EXPECT_FALSE(p.load_error);
        { auto fim = std::move(tx); }
        // Taken before recebe(), so an end set at least 4 s after the time inside that call can be
        // checked against the real clock without a tolerance.
        const double antes = clock::mono();
        EXPECT_FALSE(p.recebe());
        ASSERT_TRUE(p.load_error) << contrato;
        EXPECT_EQ(*p.load_error, "Erro na carga: o carregador parou sem resultado");
        EXPECT_FALSE(p.world_rx) << "nothing left to wait for";
        EXPECT_FALSE(p.loaded);
        if (contrato) {
            EXPECT_EQ(p.contract->finish_msg, *p.load_error);
            ASSERT_TRUE(p.contract->finish_at);
            EXPECT_GE(*p.contract->finish_at, antes + 4.0);
        }
    }
}

// ---- The HUD record of the match side ----

TEST(HudRegistro, OfflineScoresAreTheLocalKillsAndDeaths) {
    Dados d;
    auto app = app::App::novo(d.cache, "mapa08");
    app->tiros.kills = 7;
    app->deaths = 2;
    app->hp = 64;
    // The record is read out of the text itself: the names stand on each side of the separator,
    // "(HS)" sets `hs`, and "Você" as killer makes the row `mine`.
    app->tiros.kill_feed.emplace_back("Você  >  Bot 3  (HS)", clock::mono());
    app->tiros.kill_feed.emplace_back("Bot 1  >  Você", clock::mono() - 6);
    const hud::HudView v = app::registro(*app, app->em_mao());
    EXPECT_EQ(std::pair(v.score_red, v.score_blue), std::pair(int64_t{7}, int64_t{2}));
    EXPECT_EQ(std::pair(v.kills, v.deaths), std::pair(7, 2));
    EXPECT_EQ(v.hp, 64);
    EXPECT_EQ(v.hp_max, 100);
    EXPECT_EQ(v.goal, 0);
    EXPECT_FALSE(v.clock);
    EXPECT_FALSE(v.minimap) << "no local player";
    // The line older than 5 s is left out; the own name is team 0, a bot team 1.
    ASSERT_EQ(v.feed.size(), 1u);
    EXPECT_EQ(v.feed[0].victim, "Bot 3");
    EXPECT_TRUE(v.feed[0].hs && v.feed[0].mine);
    EXPECT_EQ(std::pair(v.feed[0].killer_team, v.feed[0].victim_team), std::pair(0u, 1u));
}

namespace {

// A session with two remote players of the other team and one of the own, the local player
// placed, as a match's frame leaves them.
struct Partida : test::SessaoFalsa {
    Partida() {
        online::Online& o = s();
        o.my_id = "eu";
        o.account.nick = "Ana";
        o.team = 0;
        o.match_mode = "tdm";
        o.score_a = 3;
        o.score_b = 5;
        o.kill_limit = 50;
        o.round = 2;
        o.time_left = 125.7f;
        o.hp = 57;
        o.max_hp = 120;
        o.kd["eu"] = {4, 1};
        for (auto [id, nick, team, dead, fired] :
             {std::tuple{"r1", "Corredor", 1, false, 0.05f},
              std::tuple{"w1", "Saltador", 1, true, 0.f}, std::tuple{"a1", "Amigo", 0, false, 0.f},
              std::tuple{"x1", "Sumido", 1, false, 0.f}}) {
            online::Remote r;
            r.id = id;
            r.nick = nick;
            r.team = team;
            r.dead = dead;
            r.fired = fired;
            // `id` is a const char*, so it is wrapped to compare the characters and not the
            // addresses. x1 stays without a pose, which keeps it off the minimap although it is
            // alive.
            r.pose_ready = std::string_view(id) != "x1"; // never seen yet
            o.remotes[id] = std::move(r);
        }
        // Without a placed player the record has no minimap, as the offline test shows.
        app->player.emplace(glm::vec3(1, 0, 2));
    }
};

} // namespace

TEST(HudRegistro, OnlineFromTheSession) {
    Partida p;
    const hud::HudView v = app::registro(*p.app, p.app->em_mao());
    // 125.7 s are cut to whole seconds, not rounded.
    EXPECT_EQ(v.clock, 125);
    EXPECT_EQ(std::pair(v.score_red, v.score_blue), std::pair(int64_t{3}, int64_t{5}));
    EXPECT_EQ(v.goal, 50);
    EXPECT_TRUE(v.rounds);
    EXPECT_EQ(std::pair(v.hp, v.hp_max), std::pair(57.0f, 120.0f));
    EXPECT_EQ(std::pair(v.kills, v.deaths), std::pair(4, 1));
    EXPECT_FALSE(v.spectating);
    ASSERT_TRUE(v.minimap);
    EXPECT_EQ(std::pair(v.minimap->x, v.minimap->z), std::pair(1.0f, 2.0f));
    ASSERT_EQ(v.minimap->allies.size(), 1u);
    ASSERT_EQ(v.minimap->foes.size(), 1u) << "the dead one and the one never seen left out";
    EXPECT_EQ(v.minimap->foes[0].id, "r1");
    EXPECT_TRUE(v.minimap->foes[0].shot);
}

TEST(HudRegistro, ModesAndSubModes) {
    struct Caso {
        std::string modo, sp;
        size_t aliados, inimigos;
        int64_t goal;
        bool rounds, olha;
    };
    // Living remotes that have been seen are r1 and a1. In ffa and royale teams do not count, so
    // both are foes and no ally is left. Escape drops the goal and the rounds and takes 100 as
    // full health in place of the session's 120. hc and chaos set `spectating` although the player
    // is alive.
    const Caso casos[] = {
        {"tdm", "", 1, 1, 50, true, false},    {"ffa", "", 0, 2, 50, true, false},
        {"royale", "", 0, 2, 50, true, false}, {"escape", "", 1, 1, 0, false, false},
        {"tdm", "hc", 1, 1, 50, true, true},   {"tdm", "chaos", 1, 1, 50, true, true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.modo + "/" + c.sp);
        Partida p;
        p.s().match_mode = c.modo;
        p.app->match.rules.sp = c.sp;
        const hud::HudView v = app::registro(*p.app, p.app->em_mao());
        EXPECT_EQ(v.minimap->allies.size(), c.aliados);
        EXPECT_EQ(v.minimap->foes.size(), c.inimigos);
        EXPECT_EQ(v.goal, c.goal);
        EXPECT_EQ(v.rounds, c.rounds);
        EXPECT_EQ(v.spectating, c.olha) << "alive";
        if (c.modo == "escape") {
            EXPECT_EQ(v.hp_max, 100) << "a human";
        }
    }
}

TEST(HudRegistro, SideOfAFeedName) {
    Partida p;
    online::Online& o = p.s();
    struct Caso {
        std::string nome;
        int32_t own;
        uint32_t online, offline;
    };
    // Own names, "Você" or the nick, give the own team online and 0 offline. A remote's nick gives
    // that remote's team; an unknown name goes to the side opposite `own`, so Ninguém is 1 for
    // team 0 and 0 for team 1. Offline the other names are all 1.
    const Caso casos[] = {
        {"Você", 0, 0, 0},  {"Ana", 1, 1, 0},     {"Corredor", 0, 1, 1},
        {"Amigo", 1, 0, 1}, {"Ninguém", 0, 1, 1}, {"Ninguém", 1, 0, 1},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        o.team = c.own;
        EXPECT_EQ(app::lado_feed(c.nome, &o, "Ana"), c.online);
        EXPECT_EQ(app::lado_feed(c.nome, nullptr, "Ana"), c.offline);
    }
    // Rows of the session's queue: an unreadable line is dropped, a 6 s old one too.
    o.team = 0;
    // The same t stamps the lines and goes into linhas_feed, so 4.9 s and 6 s are the ages it
    // sees, on either side of the 5 s limit.
    const double t = clock::mono();
    const std::deque<std::pair<std::string, double>> fila = {
        {"Corredor  >  Saltador  (HS)  @103004", t - 1},
        {"sem separador", t},
        {"Amigo  >  Corredor", t - 6},
        {"Corredor  >  Ana", t - 4.9}};
    const auto rows = app::linhas_feed(fila, t, &o, "Ana");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].item, 103004);
    EXPECT_FALSE(rows[0].mine);
    // A row is `mine` when the own nick is the victim too, not just the killer.
    EXPECT_TRUE(rows[1].mine);
    EXPECT_EQ(std::pair(rows[1].killer_team, rows[1].victim_team), std::pair(1u, 0u));
}

TEST(HudRegistro, ThePlantMarkAtABombSite) {
    const glm::vec3 site{10, 2, 10};
    struct Caso {
        glm::vec3 p;
        bool no;
    };
    // The cases put the horizontal limit between 1.9 and 2.1 and the height limit between 0.9 and
    // 1.1. The area is a circle and not a square: 1.5 on both axes is 2.12 away and falls outside.
    // Height counts both ways, as 1.1 against the site's 2 still passes.
    const Caso casos[] = {{{10, 2, 10}, true},     {{11.9f, 2, 10}, true},
                          {{12.1f, 2, 10}, false}, {{10, 2.9f, 10}, true},
                          {{10, 3.1f, 10}, false}, {{11.5f, 2.9f, 11.5f}, false},
                          {{10, 1.1f, 11}, true}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(testing::Message() << c.p.x << " " << c.p.y << " " << c.p.z);
        EXPECT_EQ(app::no_local(c.p, site), c.no);
    }
    const std::vector<glm::vec3> sites = {{0, 0, 0}, site};
    // The arguments after the team are already planted, alive, the position and the sites.
    // Standing at one of the sites is enough; {5, 0, 5} is 7.07 from each.
    EXPECT_TRUE(app::pode_plantar(0, false, true, site, sites));
    EXPECT_FALSE(app::pode_plantar(1, false, true, site, sites)) << "team 1 defends";
    EXPECT_FALSE(app::pode_plantar(0, true, true, site, sites)) << "already planted";
    EXPECT_FALSE(app::pode_plantar(0, false, false, site, sites)) << "dead";
    EXPECT_FALSE(app::pode_plantar(0, false, true, {5, 0, 5}, sites)) << "between sites";
}

TEST(HudRegistro, TheSessionsBombTimerPlantMarkAndSites) {
    // Sites A at (1, 0, 1) and B at (30, 0, 0); this player (team 0) stands at (1, 0, 2).
    struct Caso {
        const char* nome;
        std::string modo;
        std::optional<glm::vec3> bomba; // planted here
        bool c4;
        std::vector<bool> vermelhos; // one per label; none without the bomb mode
    };
    // The player is 1 away from A, near enough to plant, so `c4` holds until a bomb is down. A
    // label turns red when the bomb lies at its site: (31, 0, 1) is 1.41 from B, while (15, 0, 0)
    // is 14 or more from both. The last case keeps the same bomb data, but outside the bomb mode
    // neither timer nor labels appear.
    const Caso casos[] = {
        {"nothing planted, at site A", "bomb", std::nullopt, true, {false, false}},
        {"planted at B", "bomb", glm::vec3(31, 0, 1), false, {false, true}},
        {"planted between them", "bomb", glm::vec3(15, 0, 0), false, {false, false}},
        {"another mode", "tdm", glm::vec3(31, 0, 1), false, {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Partida p;
        online::Online& o = p.s();
        o.match_mode = c.modo;
        o.bomba.sites = {{1, 0, 1}, {30, 0, 0}};
        if (c.bomba) {
            o.bomba.bomb_planted = true;
            o.bomba.bomb_pos = *c.bomba;
            // Set on the session's own clock. The record gives the time left, and since real time
            // passes before it is built, the check allows 0.5 s.
            o.bomba.explode_at = o.now() + 20;
        }
        const hud::HudView v = app::registro(*p.app, p.app->em_mao());
        EXPECT_EQ(v.c4, c.c4);
        EXPECT_EQ(v.bomb.has_value(), c.bomba && c.modo == "bomb");
        if (v.bomb) {
            EXPECT_NEAR(*v.bomb, 20, 0.5);
        }
        const auto& l = v.minimap->labels;
        ASSERT_EQ(l.size(), c.vermelhos.size());
        for (size_t i = 0; i < l.size(); ++i) {
            EXPECT_EQ(l[i].text, i == 0 ? "A" : "B");
            EXPECT_EQ(l[i].red, c.vermelhos[i]) << i;
            EXPECT_FLOAT_EQ(l[i].x, i == 0 ? 1.0f : 30.0f);
        }
    }
}
