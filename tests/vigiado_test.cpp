// The first-person view of the watched player: when it is built again and whether it then shows
// the weapon change, the walk from the watched player's speed, the magazine that reloads only on
// a "Reload" text, and the size of its muzzle flash.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/chan.h"
#include "gfx/gpu.h"
#include "match/tarde.h"
#include "support/sessao_falsa.h"
#include "support/treino.h"

using namespace qz;

namespace {

constexpr float kDt = 1.0f / 60.0f;

anim::ClipRef clipe(const std::string& nome, float dur) {
    auto c = std::make_shared<anim::Clip>();
    c->name = nome;
    c->duration = dur;
    return c;
}

// A kit whose clips only take time: reload 2 s, change 1.5 s, the rest short or looping.
fp::KitRef kit() {
    auto k = std::make_shared<fp::Kit>();
    for (auto [n, d] : std::initializer_list<std::pair<const char*, float>>{
             {"idle", 1}, {"move", 1}, {"fire", 0.1f}, {"reload", 2}, {"change", 1.5f}})
        k->arms[n] = clipe(n, d);
    k->from_tables = true;
    return k;
}

struct Vigiado : testing::Test {
    test::SessaoFalsa f;
    app::App& a = *f.app;

    void SetUp() override {
        auto w = std::make_unique<world::Loaded>();
        w->primary_weapon = test::arma("m4a1", 1, 30, 90, 1);
        w->primary_weapon.class_ = "assultrifle";
        weapon::WStats k2 = test::arma("K2", 1, 30, 90, 103004);
        k2.class_ = "assultrifle";
        w->others_weapons.emplace_back(k2, chara::CharaData{});
        w->arms_model.emplace();
        w->kits["m4a1"] = kit();
        w->kits["k2"] = kit();
        a.match.loaded = std::move(w);
    }
    // One frame of the view of `id` holding `arma`, standing at `pos`.
    const fp::Fp& quadro(const std::string& id, const std::string& arma,
                         glm::vec3 pos = glm::vec3(0.0f), float dt = kDt) {
        a.vigiado(id, arma, 0, pos, dt);
        EXPECT_TRUE(a.vig.spectated_fp);
        return *a.vig.spectated_fp;
    }
    // Whether the view is in its weapon-change animation (not ready to fire yet).
    bool trocando() const { return a.vig.spectated_fp->ready_at > a.vig.spectated_fp->now; }
};

} // namespace

// A newly watched player starts in idle; the same player changing weapon plays the change;
// another player with the same weapon starts in idle again.
TEST_F(Vigiado, OnlyAWeaponChangeOfTheSamePlayerPlaysTheChange) {
    struct Passo {
        const char* id;
        const char* arma;
        bool troca;
    };
    const Passo passos[] = {
        {"r1", "m4a1", false},   {"r1", "m4a1", false}, {"r1", "103004", true},
        {"w1", "103004", false}, {"w1", "M4A1", true},
    };
    for (size_t i = 0; i < std::size(passos); ++i) {
        SCOPED_TRACE(i);
        quadro(passos[i].id, passos[i].arma);
        EXPECT_EQ(trocando(), passos[i].troca);
        EXPECT_EQ(a.vig.spectated_key, fmt::format("{}|{}|false", passos[i].id, passos[i].arma));
    }
    // A weapon the match does not know leaves no view.
    a.vigiado("w1", "bazuca", 0, glm::vec3(0.0f), kDt);
    EXPECT_FALSE(a.vig.spectated_fp);
}

// The walk shows above 0.7 units a second only.
TEST_F(Vigiado, MovingFasterThanPointSevenWalks) {
    struct Caso {
        float velocidade;
        bool anda;
    };
    for (const Caso c :
         {Caso{0.0f, false}, Caso{0.69f, false}, Caso{0.75f, true}, Caso{3.0f, true}}) {
        SCOPED_TRACE(c.velocidade);
        a.vig = {};
        glm::vec3 p(0.0f);
        quadro("r1", "m4a1", p);
        for (int i = 0; i < 30; ++i) {
            p.x += c.velocidade * 0.125f;
            quadro("r1", "m4a1", p, 0.125f);
        }
        EXPECT_EQ(a.vig.spectated_fp->act == "move", c.anda) << a.vig.spectated_fp->act;
    }
}

// The magazine never drops below 5 by itself; a "Reload" text the watched player set up sets it
// to 1 and reloads; a text longer than 64 bytes is not read.
TEST_F(Vigiado, AReloadTextReloads) {
    quadro("r1", "m4a1");
    for (int i = 0; i < 10; ++i)
        quadro("r1", "m4a1");
    EXPECT_GE(a.vig.spectated_fp->ammo, 5u);

    struct Caso {
        const char* nome;
        std::string texto;
        bool recarrega;
    };
    const Caso casos[] = {
        {"another player's", "", false},
        {"a reload clip", "assultrifle/M4A1/Up_Reload.q8a", true},
        {"not a reload", "assultrifle/M4A1/Up_Fire.q8a", false},
        {"longer than 64 bytes", "assultrifle/" + std::string(60, 'x') + "/Up_Reload.q8a", false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        a.vig = {};
        quadro("r1", "m4a1");
        for (int i = 0; i < 5; ++i)
            quadro("r1", "m4a1");
        a.replay.textos.clear();
        if (c.texto.empty())
            a.replay.textos.emplace_back("w1", "assultrifle/M4A1/Up_Reload.q8a");
        else
            a.replay.textos.emplace_back("r1", c.texto);
        const fp::Fp& v = quadro("r1", "m4a1");
        EXPECT_EQ(v.act == "reload", c.recarrega) << v.act;
        if (c.recarrega)
            EXPECT_LE(v.ammo, 1u);
        else
            EXPECT_GE(v.ammo, 5u);
        a.replay.textos.clear();
    }
}

// The watched player's own arms are asked for once per character model, one fetch at a time;
// their arrival rebuilds the view in idle with them; a fetch that ends without arms leaves the
// match's arms, and that model is not asked for again.
TEST_F(Vigiado, TheWatchedPlayersOwnArmsAreFetchedOnceAndRebuildTheView) {
    world::Loaded& w = *a.match.loaded;
    w.chara_index = {{{601001, 0, ""}, 0}, {{602002, 1, "{}"}, 1}};
    std::vector<uint32_t> subidos;
    const app::App::Sobe sobe = [&](const chara::CharaData&) {
        subidos.push_back(7);
        return 7u;
    };
    // Stands in for the running fetch's answer.
    const auto responde = [&](tarde::ObservedModel m) {
        auto [tx, rx] = chan<tarde::ObservedModel>();
        a.tardes.observado = std::move(rx);
        tx.send(std::move(m));
    };

    quadro("r1", "m4a1");
    EXPECT_EQ(a.vig.observed_pending, 0u);
    EXPECT_TRUE(a.tardes.observado);
    // Another model while one fetch runs waits for it.
    a.vigiado("r2", "m4a1", 1, glm::vec3(0.0f), kDt);
    EXPECT_EQ(a.vig.observed_requested, (std::set<size_t>{0}));

    // Nothing yet: still waiting.
    auto [tx, rx] = chan<tarde::ObservedModel>();
    a.tardes.observado = std::move(rx);
    a.vigiado_chegada(sobe);
    EXPECT_EQ(a.vig.observed_pending, 0u);
    // The arms arrive: uploaded and kept; the view of the same player and weapon is built again,
    // in idle, with them.
    tx.send(tarde::Observado{chara::CharaData{}, glm::vec3(1, 2, 3)});
    a.vigiado_chegada(sobe);
    EXPECT_FALSE(a.vig.observed_pending);
    EXPECT_FALSE(a.tardes.observado);
    ASSERT_TRUE(a.vig.observed_models.contains(0));
    EXPECT_EQ(a.vig.observed_models.at(0).slot, 7u);
    EXPECT_EQ(a.vig.observed_models.at(0).cam, glm::vec3(1, 2, 3));
    quadro("r1", "m4a1");
    EXPECT_EQ(a.vig.spectated_key, "r1|m4a1|true");
    EXPECT_TRUE(a.vig.spectated_own_model);
    EXPECT_FALSE(trocando());

    // A model with no character key is marked as asked, and nothing is fetched.
    a.vigiado("r3", "m4a1", 5, glm::vec3(0.0f), kDt);
    EXPECT_EQ(a.vig.observed_requested, (std::set<size_t>{0, 5}));
    EXPECT_FALSE(a.vig.observed_pending);
    // Model 1 is asked for now; its fetch ends without arms: the match's arms stay, for good.
    a.vigiado("r2", "m4a1", 1, glm::vec3(0.0f), kDt);
    EXPECT_EQ(a.vig.observed_pending, 1u);
    responde(tarde::ObservedModel{});
    a.vigiado_chegada(sobe);
    EXPECT_FALSE(a.vig.observed_pending);
    EXPECT_FALSE(a.vig.observed_models.contains(1));
    a.vigiado("r2", "m4a1", 1, glm::vec3(0.0f), kDt);
    EXPECT_FALSE(a.tardes.observado);
    EXPECT_EQ(a.vig.spectated_key, "r2|m4a1|false");
    EXPECT_EQ(subidos.size(), 1u);
}

TEST(VigiadoClarao, TheFlashGrowsWithTheMuzzlesDistance) {
    struct Caso {
        float dist, escala;
    };
    for (const Caso c : {Caso{0.0f, 0.25f}, Caso{0.2f, 0.25f}, Caso{0.415f, 0.25f},
                         Caso{0.664f, 0.4f}, Caso{1.0f, 0.5f}, Caso{5.0f, 0.5f}}) {
        SCOPED_TRACE(c.dist);
        EXPECT_NEAR(app::clarao_escala(glm::vec3(0, 0, -c.dist)), c.escala, 1e-5f);
    }
}
