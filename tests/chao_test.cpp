// Weapons on the ground in an online match made in memory, its session on the test's channels:
// when the weapon in hand may be dropped and what is asked then, the dropped weapons settled on
// the floor, expired or dropped for a position that is no place, the pick-up requests for
// those within reach, the server's answers applied to the loadout, and how a lying weapon is
// placed and blinks among the world pass's figures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "app/app.h"
#include "app/figuras.h"
#include "base/json.h"
#include "base/log.h"
#include "gfx/gpu.h"
#include "support/sessao_falsa.h"
#include "support/treino.h"

using namespace qz;

namespace {

std::vector<float> quad(glm::vec3 a, glm::vec3 u, glm::vec3 v) {
    const glm::vec3 b = a + u, c = a + u + v, d = a + v;
    return {a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z,
            a.x, a.y, a.z, c.x, c.y, c.z, d.x, d.y, d.z};
}

weapon::WStats com_item(weapon::WStats w, int64_t item, std::string nome) {
    w.item = item;
    w.name = std::move(nome);
    return w;
}

// The basic kit with item numbers, a floor at y = 0 (40 m square) and a 1 m step at y = 3
// over x 5..7; another player's pistol "k7" (202061) and rifle "ak" (103009) were loaded with
// their models.
std::unique_ptr<world::Loaded> mundo() {
    auto w = std::make_unique<world::Loaded>();
    w->scene.spawns.push_back({});
    w->charas.resize(1);
    w->primary_weapon = com_item(test::arma("m4a1", 1, 30, 90), 103001, "M4A1");
    w->kit_weapons.emplace_back(com_item(test::arma("k5", 2, 12, 36), 202060, "K5"), std::nullopt);
    w->kit_weapons.emplace_back(com_item(test::arma("faca", 3, 0, 0), 301001, "Faca"),
                                std::nullopt);
    w->kit_weapons.emplace_back(test::granada(), std::nullopt);
    w->others_weapons.emplace_back(com_item(test::arma("k7", 2, 15, 45), 202061, "K7 Pistola"),
                                   chara::CharaData{});
    w->others_weapons.emplace_back(com_item(test::arma("ak", 1, 30, 60), 103009, "AK"),
                                   chara::CharaData{});
    w->scene.hero.add_tris(quad({-20, 0, -20}, {40, 0, 0}, {0, 0, 40}));
    w->scene.hero.add_tris(quad({5, 3, -1}, {2, 0, 0}, {0, 0, 2}));
    return w;
}

struct Jogo : test::SessaoFalsa {
    explicit Jogo(std::string modo = "tdm") {
        log_arquivo(raiz.path());
        app->front = app::Frente::Online;
        s().my_id = "eu";
        s().match_mode = std::move(modo);
        if (!test::chega(*app, mundo())) throw std::runtime_error("sem mundo");
        app->player->mover.pos = glm::vec3(0.0f);
        (void)enviados();
    }
    app::App& a() { return *app; }
    // A server message through the session, as the network phase hands it over.
    void msg(Json m) { (void)s().on_msg(std::move(m)); }
    // The requests of kind `t` the game sent since the last look, as they were written.
    std::vector<std::string> de(std::string_view t) {
        std::vector<std::string> r;
        for (const std::string& m : enviados())
            if (Json::parse(m)["t"] == t) r.push_back(m);
        return r;
    }
    // A weapon `w` put on the ground by the server at `p` as drop `id`.
    void no_chao(int64_t id, int64_t w, glm::vec3 p, float ttl = 15) {
        msg(Json{{"t", "wdrop"},
                 {"by", "outro"},
                 {"add",
                  Json{{"id", id}, {"w", w}, {"p", Json::array({p.x, p.y, p.z})}, {"ttl", ttl}}}});
    }
    std::vector<int64_t> classes() const {
        std::vector<int64_t> r;
        for (const auto& w : app->slots)
            r.push_back(w.slot);
        return r;
    }
};

} // namespace

TEST(Largar, AllowedOnlyForTheFirstThreeClassesWhileAliveAndPlaying) {
    struct Caso {
        const char* nome;
        const char* modo;
        int32_t slot; // 0 rifle, 1 pistol, 2 knife, 3 grenade
        bool morto, resultado, faca_largada;
        const char* enviado; // none: nothing sent
    } casos[] = {
        {"rifle", "tdm", 0, false, false, false, R"({"t":"wdrop","s":1})"},
        {"pistol", "tdm", 1, false, false, false, R"({"t":"wdrop","s":2})"},
        {"knife", "tdm", 2, false, false, false, R"({"t":"wdrop","s":3})"},
        {"grenade", "tdm", 3, false, false, false, nullptr},
        {"knife already dropped", "tdm", 2, false, false, true, nullptr},
        {"rifle after the knife was dropped", "tdm", 0, false, false, true,
         R"({"t":"wdrop","s":1})"},
        {"gun game", "gungame", 0, false, false, false, nullptr},
        {"seasonal event", "natal", 0, false, false, false, nullptr},
        {"dead", "tdm", 0, true, false, false, nullptr},
        {"result shown", "tdm", 0, false, true, false, nullptr},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Jogo j(c.modo);
        app::App& a = j.a();
        a.switch_(c.slot);
        j.s().dead = c.morto;
        if (c.resultado) j.s().result.emplace();
        a.melee_dropped = c.faca_largada;
        a.input.req_drop = true;
        a.dropped_weapons();
        EXPECT_EQ(a.drop_ok, c.enviado != nullptr);
        EXPECT_EQ(a.input.can_drop, c.enviado != nullptr) << "the touch control follows";
        const auto env = j.de("wdrop");
        if (c.enviado) {
            ASSERT_EQ(env.size(), 1u);
            EXPECT_EQ(env[0], c.enviado);
        } else {
            EXPECT_TRUE(env.empty());
        }
        EXPECT_FALSE(a.input.req_drop) << "the request is taken";
    }
}

TEST(Largar, ASecondRequestWithin0_8SecondsSendsNothing) {
    Jogo j;
    app::App& a = j.a();
    auto pede = [&](double passo) {
        j.relogio.anda(passo);
        a.input.req_drop = true;
        a.dropped_weapons();
        return j.de("wdrop").size();
    };
    EXPECT_EQ(pede(1.0), 1u);
    EXPECT_EQ(pede(0.5), 0u);
    EXPECT_EQ(pede(0.25), 0u) << "0.75 s after the first";
    EXPECT_EQ(pede(0.0625), 1u) << "past 0.8 s after the first";
    // No request, nothing sent, even past the pause.
    j.relogio.anda(2);
    a.dropped_weapons();
    EXPECT_TRUE(j.de("wdrop").empty());
}

TEST(Chao, ItemsSettleOnTheFloorOnceAndGoWhenTheyExpire) {
    Jogo j;
    app::App& a = j.a();
    j.no_chao(1, 103009, {2, 3, 2});           // 3 m above the floor: lands on it
    j.no_chao(2, 103009, {6, 3.5f, 0});        // half a metre above the step
    j.no_chao(3, 103009, {-2, 9, 2});          // 9 m up: the ray's 6 m reach nothing
    j.no_chao(4, 103009, {2, 0.5f, -3}, 2.0f); // expires at 2 s
    a.dropped_weapons();
    auto& itens = j.s().wdrop.itens;
    ASSERT_EQ(itens.size(), 4u);
    EXPECT_FLOAT_EQ(itens[0].pos.y, 0);
    EXPECT_FLOAT_EQ(itens[1].pos.y, 3);
    EXPECT_FLOAT_EQ(itens[2].pos.y, 9);
    EXPECT_FLOAT_EQ(itens[3].pos.y, 0);
    for (const auto& i : itens)
        EXPECT_TRUE(i.flag);
    // Settled once: a weapon moved up afterwards stays where it was put.
    itens[0].pos.y = 1;
    j.relogio.anda(1.9);
    a.dropped_weapons();
    EXPECT_FLOAT_EQ(itens[0].pos.y, 1);
    EXPECT_EQ(itens.size(), 4u) << "1.9 s: none expired";
    j.relogio.anda(0.1);
    a.dropped_weapons();
    ASSERT_EQ(itens.size(), 3u);
    EXPECT_EQ(itens[2].id, 3) << "at its expiry time it is gone, the order kept";
}

TEST(Chao, APositionThatIsNoPlaceIsDropped) {
    Jogo j;
    app::App& a = j.a();
    constexpr float inf = std::numeric_limits<float>::infinity();
    j.no_chao(1, 103009, {2, 0, 2});
    j.no_chao(2, 103009, {2, 0, 2});
    j.no_chao(3, 103009, {2, 0, 2});
    auto& itens = j.s().wdrop.itens;
    itens[0].pos.x = std::numeric_limits<float>::quiet_NaN();
    itens[2].pos.y = -inf;
    a.dropped_weapons();
    ASSERT_EQ(itens.size(), 1u);
    EXPECT_EQ(itens[0].id, 2);
}

TEST(Chao, PickUpOnlyWithinReachOfWhatTheInventoryLacks) {
    struct Caso {
        const char* nome;
        int64_t w;
        glm::vec3 p; // relative to the player's feet at (0, 0, 0)
        bool faca_largada;
        bool pedido;
    } casos[] = {
        {"a rifle held already", 103009, {0.5f, 0, 0}, false, false},
        {"a pistol held already", 202061, {0.5f, 0, 0}, false, false},
        {"a knife held already", 301002, {0.5f, 0, 0}, false, false},
        {"a knife after dropping the own", 301002, {0.5f, 0, 0}, true, true},
        {"a grenade is never asked for", 401009, {0.5f, 0, 0}, false, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Jogo j;
        j.a().melee_dropped = c.faca_largada;
        j.no_chao(7, c.w, c.p);
        j.a().dropped_weapons();
        EXPECT_EQ(j.de("wpick").size(), c.pedido ? 1u : 0u);
    }

    // Without a pistol, the distance decides: 1.2 m across, under 2.5 m of height.
    struct Perto {
        glm::vec3 p;
        bool pedido;
    } pertos[] = {
        {{1.2f, 0, 0}, true},     {{1.21f, 0, 0}, false},  {{0.6f, 0, 0.8f}, true},
        {{0.9f, 0, 0.9f}, false}, {{0, 2.49f, 0}, true},   {{0, 2.5f, 0}, false},
        {{0, -2.49f, 0}, true},   {{0, -2.51f, 0}, false},
    };
    for (const Perto& c : pertos) {
        SCOPED_TRACE(testing::Message() << c.p.x << " " << c.p.y << " " << c.p.z);
        Jogo j;
        app::App& a = j.a();
        a.slots.erase(a.slots.begin() + 1);
        a.slot_models.erase(a.slot_models.begin() + 1);
        a.ammo.erase(a.ammo.begin() + 1);
        j.no_chao(7, 202061, c.p);
        j.s().wdrop.itens[0].flag = true; // where it was put, unsettled
        a.dropped_weapons();
        const auto env = j.de("wpick");
        ASSERT_EQ(env.size(), c.pedido ? 1u : 0u);
        if (c.pedido) {
            EXPECT_EQ(env[0], R"({"t":"wpick","id":7})");
        }
    }
}

TEST(Chao, OneAttemptEveryHalfSecondAndAtMostFourAFrame) {
    Jogo j;
    app::App& a = j.a();
    a.melee_dropped = true;
    for (int64_t id = 1; id <= 6; ++id)
        j.no_chao(id, 301002, {0.1f * static_cast<float>(id), 0, 0});
    a.dropped_weapons();
    auto env = j.de("wpick");
    ASSERT_EQ(env.size(), 4u);
    EXPECT_EQ(env[0], R"({"t":"wpick","id":1})");
    EXPECT_EQ(env[3], R"({"t":"wpick","id":4})");
    // The two left over go in the next frame; the first four wait for their half second.
    j.relogio.anda(0.125);
    a.dropped_weapons();
    env = j.de("wpick");
    ASSERT_EQ(env.size(), 2u);
    EXPECT_EQ(env[0], R"({"t":"wpick","id":5})");
    EXPECT_EQ(env[1], R"({"t":"wpick","id":6})");
    j.relogio.anda(0.25);
    a.dropped_weapons();
    EXPECT_TRUE(j.de("wpick").empty()) << "0.375 s after the first attempt";
    j.relogio.anda(0.125);
    a.dropped_weapons();
    EXPECT_EQ(j.de("wpick").size(), 4u);
    // Dead, or with the result shown, nothing is asked for.
    j.relogio.anda(1);
    j.s().dead = true;
    a.dropped_weapons();
    EXPECT_TRUE(j.de("wpick").empty());
}

TEST(Chao, AReceivedPistolReplacesTheSlotAndSaysSo) {
    Jogo j;
    app::App& a = j.a();
    a.switch_(0);
    a.fp->ammo = 7; // shots fired from the rifle
    j.msg(Json{{"t", "wpick"}, {"id", 9}, {"by", "eu"}, {"w", 202061}, {"s", 2}});
    a.dropped_weapons();
    EXPECT_EQ(j.classes(), (std::vector<int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(a.slots[1].id, "k7");
    EXPECT_EQ(a.slot, 1) << "in hand";
    EXPECT_EQ(a.ammo[1], (app::Municao{15, 45}));
    EXPECT_EQ(a.ammo[0].loaded, 7u) << "the rifle's rounds were kept";
    ASSERT_TRUE(a.slot_models[1]);
    ASSERT_TRUE(a.hud.notice);
    EXPECT_EQ(a.hud.notice->text, "Pegou K7 Pistola");
    ASSERT_TRUE(a.wdrop_saved) << "the loadout before the change is kept";
    EXPECT_EQ(a.wdrop_saved->slots[1].id, "k5");
    EXPECT_EQ(a.vistas.size(), a.slots.size());
}

TEST(Chao, LosingAndReceivingKeepTheClassesInOrder) {
    Jogo j;
    app::App& a = j.a();
    // The pistol goes: the rifle comes to hand.
    a.switch_(1);
    j.msg(Json{{"t", "wdrop"}, {"by", "eu"}, {"s", 2}});
    a.dropped_weapons();
    EXPECT_EQ(j.classes(), (std::vector<int64_t>{1, 3, 4}));
    EXPECT_EQ(a.slot, 0);
    EXPECT_EQ(a.slots.size(), a.ammo.size());
    EXPECT_EQ(a.slots.size(), a.slot_models.size());
    // Another pistol comes back between the rifle and the knife.
    j.msg(Json{{"t", "wpick"}, {"id", 9}, {"by", "eu"}, {"w", 202061}});
    a.dropped_weapons();
    EXPECT_EQ(j.classes(), (std::vector<int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(a.slots[1].id, "k7");
    EXPECT_EQ(a.slot, 1);
    // The knife is dropped but stays; a knife picked up then replaces it.
    j.msg(Json{{"t", "wdrop"}, {"by", "eu"}, {"s", 3}});
    a.dropped_weapons();
    EXPECT_TRUE(a.melee_dropped);
    EXPECT_EQ(a.slots.size(), 4u);
    // A death gives back the loadout from before the first drop.
    j.msg(Json{{"t", "kill"}, {"killer", "outro"}, {"victim", "eu"}});
    a.dropped_weapons();
    EXPECT_EQ(a.slots[1].id, "k5");
    EXPECT_EQ(a.slot, 0);
    EXPECT_FALSE(a.wdrop_saved);
    EXPECT_EQ(a.vistas.size(), a.slots.size());
}

// The player's step of a frame in which the ground's events change the loadout (a weapon taken
// away, then the death that gives the old loadout back, or a weapon picked up) goes on with the
// weapon in hand after them: the statistics of the loadout they replaced are gone.
TEST(Chao, ThePlayersStepGoesOnWithTheWeaponInHandAfterTheGroundsEvents) {
    struct Caso {
        const char* nome;
        std::vector<Json> msgs; // after the rifle was taken away
        const char* na_mao;
    };
    const Caso casos[] = {
        {"a death gives the old loadout back",
         {Json{{"t", "kill"}, {"killer", "outro"}, {"victim", "eu"}}},
         "m4a1"},
        {"a weapon picked up",
         {Json{{"t", "wpick"}, {"id", 9}, {"by", "eu"}, {"w", 103009}}},
         "ak"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Jogo j;
        app::App& a = j.a();
        j.msg(Json{{"t", "wdrop"}, {"by", "eu"}, {"s", 1}});
        a.player_step(1.0f / 60);
        for (const Json& m : c.msgs)
            j.msg(m);
        a.player_step(1.0f / 60);
        ASSERT_GE(a.slot, 0);
        EXPECT_EQ(a.slots[static_cast<size_t>(a.slot)].id, c.na_mao);
        EXPECT_TRUE(std::isfinite(a.look_dir.x) && std::isfinite(a.look_dir.y) &&
                    std::isfinite(a.look_dir.z));
    }
}

TEST(Chao, AWeaponWithoutAModelWaitsForItsDeadlineAndOneOutsideTheCatalogIsLoggedOnce) {
    Jogo j;
    app::App& a = j.a();
    // A weapon the catalog does not know: waits, then one line at its deadline.
    j.msg(Json{{"t", "wpick"}, {"id", 9}, {"by", "eu"}, {"w", 109999}});
    a.dropped_weapons();
    EXPECT_EQ(j.s().wdrop.avisos.size(), 1u);
    j.relogio.anda(5);
    a.dropped_weapons();
    a.dropped_weapons();
    EXPECT_TRUE(j.s().wdrop.avisos.empty());
    const std::string log = test::read_file(j.raiz / "jogo.log");
    const std::string linha = "wdrop: arma 109999 fora do catalogo";
    const size_t p = log.find(linha);
    ASSERT_NE(p, std::string::npos) << log;
    EXPECT_EQ(log.find(linha, p + 1), std::string::npos) << "once";
    EXPECT_EQ(a.slots[0].id, "m4a1");

    // A class no slot can hold is refused with its line, the loadout as it was.
    j.msg(Json{{"t", "wpick"}, {"id", 11}, {"by", "eu"}, {"w", 202061}, {"s", 300}});
    a.dropped_weapons();
    EXPECT_TRUE(j.s().wdrop.avisos.empty());
    EXPECT_EQ(j.classes(), (std::vector<int64_t>{1, 2, 3, 4}));
    EXPECT_NE(
        test::read_file(j.raiz / "jogo.log").find("wdrop: classe 300 fora de 1..6 (arma 202061)"),
        std::string::npos);

    // A kit weapon that has no third-person model among the loaded ones waits for the model
    // until its deadline, then goes to the hand without one.
    j.msg(Json{{"t", "wpick"}, {"id", 10}, {"by", "eu"}, {"w", 202060}});
    a.dropped_weapons();
    j.relogio.anda(4.9);
    a.dropped_weapons();
    EXPECT_EQ(a.slot, 0) << "not yet";
    j.relogio.anda(0.25);
    a.dropped_weapons();
    EXPECT_EQ(a.slot, 1);
    EXPECT_EQ(a.slots[1].id, "k5");
}

TEST(Figuras, AWeaponOnTheGroundLiesOnItsSideTurnedByItsIdAndBlinksAtTheEnd) {
    const std::vector<app::App::Slot> armas = {{"k7", "202061", 8}, {"m4a1", "103001", 10}};
    wdrop::Item i;
    i.id = 17;
    i.weapon = 202061;
    i.pos = {1, 2, 3};
    i.expiry = 100;
    const auto l = app::figuras::largada(i, 50, armas);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->slot, 8u);
    const float ang = std::fmod(17 * 2.399f, 6.2831855f);
    // Its length (model x) stands up on the side (Rz 90), then turns about y.
    const glm::vec4 eixo_x = l->matriz * glm::vec4(1, 0, 0, 0);
    EXPECT_NEAR(eixo_x.x, 0, 1e-5);
    EXPECT_NEAR(eixo_x.y, 1, 1e-5);
    const glm::vec4 eixo_y = l->matriz * glm::vec4(0, 1, 0, 0);
    EXPECT_NEAR(eixo_y.x, -std::cos(ang), 1e-5);
    EXPECT_NEAR(eixo_y.z, std::sin(ang), 1e-5);
    const glm::vec4 o = l->matriz * glm::vec4(0, 0, 0, 1);
    EXPECT_NEAR(o.y, 2.06f, 1e-5);
    EXPECT_NEAR(o.x, 1, 1e-6);
    EXPECT_NEAR(o.z, 3, 1e-6);

    struct Caso {
        float agora;
        bool visto;
    } casos[] = {
        {94.9f, true},   // 5.1 s left, an odd eighth: steady still
        {95.0f, true},   // 5 s left, an even eighth
        {95.13f, false}, // odd eighth (761)
        {95.26f, true},  // even (762)
        {99.9f, false},  // odd (799)
    };
    for (const Caso& c : casos)
        EXPECT_EQ(app::figuras::largada(i, c.agora, armas).has_value(), c.visto) << c.agora;

    // Only the exact model: no stand-in rifle for a weapon the match lacks.
    i.weapon = 202099;
    EXPECT_FALSE(app::figuras::largada(i, 50, armas));
    i.weapon = 103001;
    EXPECT_EQ(app::figuras::largada(i, 50, armas)->slot, 10u);
}
