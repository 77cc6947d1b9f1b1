// The first-person view of the watched player: when it is built again and whether it then shows
// the weapon change, the walk from the watched player's speed, the magazine that reloads only on
// a "Reload" text, its muzzle flash and the figures the first-person pass draws for it.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/camera.h"
#include "base/chan.h"
#include "gfx/gpu.h"
#include "match/tarde.h"
#include "media/fx.h"
#include "support/sessao_falsa.h"
#include "support/treino.h"

using namespace qz;

namespace {

constexpr float kDt = 1.0f / 60.0f;

// One effect, "flash", of one quad.
constexpr std::string_view kEfeitos = R"({"tex": {"a": {"file": "a.png", "w": 4, "h": 4}},
    "effects": {"flash": {"layers": [{"tex": "a", "info": {"maxCount": 1, "initCount": 1,
    "objLife": 100, "smx": 1}}]}}})";

ByteView em_bytes(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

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

// A watched shot flashes at the weapon's "FXDummy" point in view space (the view's weapon matrix
// times the point), sized by its distance from the eye, for 1.5 s; there is no flash without that
// point, without the weapon's model, or without a fire effect in the weapon's effect info.
TEST_F(Vigiado, AWatchedShotFlashesAtTheWeaponsMuzzle) {
    struct Caso {
        const char* nome;
        const char* arma;
        std::optional<glm::vec3> ponto; // the "FXDummy" of K2's third-person model
        const char* efeito;             // K2's fire effect; null: K2 has no effect info
        bool clarao;
    };
    const Caso casos[] = {
        {"muzzle near the eye", "K2", glm::vec3(0.1f, -0.1f, -0.2f), "flash", true},
        {"muzzle far from the eye", "103004", glm::vec3(0, 0, -1), "flash", true},
        {"no FXDummy", "K2", std::nullopt, "flash", false},
        {"no effect info", "K2", glm::vec3(0, 0, -1), nullptr, false},
        {"an effect info without a fire effect", "K2", glm::vec3(0, 0, -1), "", false},
        {"a weapon without a model", "m4a1", glm::vec3(0, 0, -1), "flash", false},
    };
    // Arms holding the weapon away from the eye, so that the view's weapon matrix moves the point.
    anim::Skeleton& bracos = a.match.loaded->arms_model->skeleton;
    ASSERT_TRUE(bracos.add("Root", -1, glm::mat4(1.0f), glm::mat4(1.0f)));
    bracos.anchors["WeaponPointDummyRight"] = {
        0, glm::translate(glm::mat4(1.0f), glm::vec3(0.2f, 0.3f, 1.2f))};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        chara::CharaData& m = a.match.loaded->others_weapons[0].second;
        m.skeleton.anchors.clear();
        if (c.ponto) m.skeleton.anchors["FXDummy"] = {0, glm::translate(glm::mat4(1.0f), *c.ponto)};
        std::string armas = R"({"item": 1, "id": "m4a1", "classId": 0, "fireEffect": "flash"})";
        if (c.efeito)
            armas += fmt::format(
                R"(, {{"item": 103004, "id": "k2", "classId": 0, "fireEffect": "{}"}})", c.efeito);
        auto db = fx::monta(em_bytes(kEfeitos), std::nullopt,
                            em_bytes(fmt::format(R"({{"weapons": [{}]}})", armas)));
        ASSERT_TRUE(db) << db.error();
        a.fx.db = std::move(*db);
        a.fx.insts.clear();
        a.vig = {};
        quadro("r1", c.arma);
        a.espect.watched_fired = true;
        const fp::Fp& v = quadro("r1", c.arma);
        EXPECT_FALSE(a.espect.watched_fired);
        ASSERT_EQ(a.fx.insts.size(), c.clarao ? 1u : 0u);
        if (!c.clarao) continue;
        const fx::Inst& i = a.fx.insts[0];
        EXPECT_EQ(i.eff, a.fx.db->effects.at("flash"));
        ASSERT_NE(v.wpn_mat, glm::mat4(1.0f));
        const glm::vec3 p = glm::vec3(v.wpn_mat * glm::vec4(*c.ponto, 1.0f));
        EXPECT_LT(glm::distance(i.pos, p), 1e-5f);
        EXPECT_FLOAT_EQ(i.escala, app::clarao_escala(p));
        EXPECT_FLOAT_EQ(i.vida, 1.5f);
        EXPECT_TRUE(i.fp);
        EXPECT_TRUE(i.segue);
    }
}

// What the first-person pass draws for the watched view: the watched player's own arms when the
// view was built with them and they are kept, else the match's; nothing at all without the
// match's arms; then the watched weapon's model by name or item, else the rifle's, else none;
// the weapon with its bones when its kit has a skeleton, else with its one matrix.
TEST_F(Vigiado, TheWatchedViewsFigures) {
    a.vig.observed_models[3].slot = 9;
    const std::vector<glm::mat4> ossos_bracos(4, glm::mat4(2.0f));
    const std::vector<glm::mat4> ossos_arma(3, glm::mat4(3.0f));
    struct Caso {
        const char* nome;
        std::optional<uint32_t> padrao; // the match's arms
        bool proprio;                   // the view was built with the watched player's own arms
        size_t indice;                  // their character model
        const char* arma;               // the weapon as the view keeps it
        bool fuzil;                     // the match has the rifle's model
        bool esqueleto;                 // the weapon's kit has a skeleton
        bool desenha;
        uint32_t bracos;
        std::optional<uint32_t> modelo;
    };
    const Caso casos[] = {
        {"the match's arms, weapon by name", 5, false, 3, "k2", true, false, true, 5, 21},
        {"own arms, weapon by item", 5, true, 3, "103004", true, false, true, 9, 21},
        {"own arms not kept: the match's", 5, true, 4, "k2", true, false, true, 5, 21},
        {"weapon with a skeleton", 5, false, 3, "k2", true, true, true, 5, 21},
        {"unknown weapon: the rifle", 5, false, 3, "bazuca", true, false, true, 5, 20},
        {"unknown weapon, no rifle: arms alone", 5, false, 3, "bazuca", false, false, true, 5,
         std::nullopt},
        {"own arms but not the match's", std::nullopt, true, 3, "k2", true, false, false, 0,
         std::nullopt},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        a.model_list = {{"k2", "103004", 21}};
        if (c.fuzil) a.model_list.push_back({"m4a1", "1", 20});
        a.extra_slot_a = c.padrao;
        fp::Fp f = fp::Fp::novo(a.match.loaded->primary_weapon);
        f.arms_pose.assign(1, glm::mat4(1.0f));
        f.arms_skin = ossos_bracos;
        f.weapon_skin = ossos_arma;
        f.wpn_mat = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3));
        auto k = std::make_shared<fp::Kit>();
        if (c.esqueleto) k->weapon_skel = std::make_shared<anim::Skeleton>();
        f.kit = k;
        a.vig.spectated_fp = std::move(f);
        a.vig.spectated_own_model = c.proprio;
        a.vig.spectated_index = c.indice;
        a.vig.arma = c.arma;

        gfx::Quadro q;
        ASSERT_EQ(a.fp_vigiado(q), c.desenha);
        ASSERT_EQ(q.primeira.has_value(), c.desenha);
        if (!c.desenha) continue;
        const gfx::PrimeiraPessoa& pp = *q.primeira;
        EXPECT_EQ(pp.m, app::camera::projecao_1p(a.half_fov, a.aspect));
        EXPECT_FALSE(pp.espelho);
        ASSERT_EQ(pp.figuras.size(), c.modelo ? 2u : 1u);
        EXPECT_EQ(pp.figuras[0].slot, c.bracos);
        EXPECT_EQ(pp.figuras[0].ossos.data(), a.vig.spectated_fp->arms_skin.data());
        EXPECT_EQ(pp.figuras[0].ossos.size(), ossos_bracos.size());
        if (!c.modelo) continue;
        EXPECT_EQ(pp.figuras[1].slot, *c.modelo);
        if (c.esqueleto) {
            EXPECT_EQ(pp.figuras[1].ossos.data(), a.vig.spectated_fp->weapon_skin.data());
            EXPECT_EQ(pp.figuras[1].ossos.size(), ossos_arma.size());
        } else {
            ASSERT_EQ(pp.figuras[1].ossos.size(), 1u);
            EXPECT_EQ(pp.figuras[1].ossos[0], a.vig.spectated_fp->wpn_mat);
        }
    }
    // A view not posed yet draws nothing.
    a.extra_slot_a = 5;
    a.vig.spectated_fp->arms_pose.clear();
    gfx::Quadro q;
    EXPECT_FALSE(a.fp_vigiado(q));
    EXPECT_FALSE(q.primeira);
}
