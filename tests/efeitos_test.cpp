// The frame's effects without the renderer: new shots told from flash timers, muzzle flashes of
// the player, the bots and other players, casings, trails and impacts of shots, and the weapon
// skins' looping and kill effects with their choice of figures and where they hang.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "app/app.h"
#include "base/json.h"
#include "gfx/gpu.h"
#include "media/fx.h"
#include "support/memoria.h"
#include "support/sessao_falsa.h"
#include "support/treino.h"

using namespace qz;

namespace {

// Tests below count time in frames of this length: 17 of them are about 0.283 s and 20 are about
// 0.333 s, on either side of the 0.3 s wait between two choices of figures.
constexpr float kDt = 1.0f / 60.0f;

// The view borrows the text and copies nothing, so the text must outlive it. The documents passed
// here are string constants, which last for the whole program.
ByteView em_bytes(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// One quad for as long as its instance lives.
constexpr std::string_view EFEITOS = R"({"tex": {"a": {"file": "a.png", "w": 4, "h": 4}},
    "effects": {
      "flash": {"layers": [{"tex": "a", "info": {"maxCount": 1, "initCount": 1, "objLife": 100, "smx": 1}}]},
      "padrao": {"layers": [{"tex": "a", "info": {"maxCount": 1, "initCount": 1, "objLife": 100, "smx": 1}}]},
      "aura": {"layers": [{"tex": "a", "info": {"maxCount": 1, "initCount": 1, "objLife": 100, "smx": 1}}]},
      "boom": {"layers": [{"tex": "a", "info": {"maxCount": 1, "initCount": 1, "objLife": 100, "smx": 1}}]}},
    "hit": [["boom"]], "hole": [["boom"]]})";

// The rifle in hand fires "flash"; the fallback weapon "padrao"; "ferrolho" ejects no casing.
constexpr std::string_view ARMAS = R"({"weapons": [
    {"item": 103004, "id": "k2", "classId": 0, "fireEffect": "flash",
     "tracer": {"BulletSmokeColor": "ffffffff"}},
    {"item": 1, "id": "m4a1", "classId": 0, "fireEffect": "padrao"},
    {"item": 7, "id": "ferrolho", "classId": 0, "fireEffect": "flash", "bolt": 1}]})";

weapon::WStats arma(std::string id, int64_t item) {
    weapon::WStats w = test::arma(std::move(id), 1, 30, 90, item);
    w.class_ = "assultrifle";
    return w;
}

// A runtime with the effects and weapon documents in and every texture arrived.
fx::Fx runtime() {
    fx::Fx f;
    auto db = fx::monta(em_bytes(EFEITOS), std::nullopt, em_bytes(ARMAS));
    // EXPECT is used because the function returns a value; gtest's ASSERT macros need a function
    // returning void.
    EXPECT_TRUE(db) << (db ? "" : db.error());
    f.db = std::move(*db);
    // Both lists are indexed like db->tex, so they take their size from it after the database has
    // been moved in. Each texture gets the plain white image and is marked as already requested.
    f.imagens.assign(f.db->tex.size(), fx::branco());
    f.pedidas.assign(f.db->tex.size(), 1);
    return f;
}

// A training frame of the App's effect steps, with a camera at the origin; `mundo` false:
// no world loaded.
struct Cena {
    // Declared before the App because members are built in this order and App::novo takes d.cache.
    // Destruction runs in reverse, so the App goes first.
    test::Dados d;
    std::unique_ptr<app::App> a = app::App::novo(d.cache, "m");
    explicit Cena(bool mundo = true, const weapon::WStats& w = arma("k2", 103004)) {
        a->fx = runtime();
        a->front = app::Frente::Treino;
        // With `mundo` false, match.loaded stays empty. Whatever dereferences it, such as ponto()
        // or the Skins constructor, needs a scene built with a world.
        if (mundo) {
            a->match.loaded = std::make_unique<world::Loaded>();
            a->match.loaded->primary_weapon = arma("m4a1", 1);
        }
        // slots, slot_models and slot have to agree: one weapon, one entry saying it has no model,
        // and index 0 pointing at both.
        a->slots = {w};
        a->slot_models = {std::nullopt};
        a->slot = 0;
        a->fp = fp::Fp::novo(w);
        a->player.emplace(glm::vec3(0.0f));
        a->camera_on = true;
    }
    // One frame in order: requests turn timers and queued shots into instances, the skins' tick
    // starts or ends its own, and the step then ages what both made. An effect started in this
    // frame therefore has an age of one dt when the frame returns. Tests that need an untouched
    // instance call the single steps instead.
    void quadro(float dt = kDt) {
        a->fx_requests(dt);
        a->wfx_tick(dt);
        a->fx_step(dt);
    }
    // Returns a reference into the bot list, so adding another bot may invalidate it. Tests that
    // add several ignore the result or look the bot up again by index.
    bots::Bot& bot(glm::vec3 boca, std::string arma = "k2") {
        // The figure stands at height 0 whatever the muzzle's height; that height goes into the
        // weapon matrix alone. For a muzzle at (5, 0, 0) the bot stands there and its weapon
        // matrix sits at (5, 0, -0.6).
        bots::Bot& b = a->wander_bots.emplace_back(glm::vec3(boca.x, 0.0f, boca.z));
        // The bots' muzzle lies 0.6 ahead of the weapon matrix without a model point.
        b.weapon_right = glm::translate(glm::mat4(1.0f), boca - glm::vec3(0.0f, 0.0f, 0.6f));
        b.weapon = std::move(arma);
        return b;
    }
    // Finds names by comparing each instance's effect with the database's entries. The result
    // follows the order of the instances and repeats a name once per instance, so two running
    // "boom" effects give "boom" twice.
    std::vector<std::string> nomes() const {
        std::vector<std::string> r;
        for (const fx::Inst& i : a->fx.insts)
            for (const auto& [nome, e] : a->fx.db->effects)
                if (e == i.eff) r.push_back(nome);
        return r;
    }
    // A model point "FXDummy" at `t` on the default weapon's world model.
    void ponto(glm::vec3 t) {
        // Replaces the whole model of the default weapon with one that has just this anchor. It
        // needs a scene with a world.
        chara::CharaData m;
        m.skeleton.anchors["FXDummy"] = {0, glm::translate(glm::mat4(1.0f), t)};
        a->match.loaded->primary_model = std::move(m);
    }
};

} // namespace

// novo_tiro remembers the last value per key and reports a shot when the new one exceeds it by
// more than 0.0001. A key not seen before behaves as if it had been 0, which is why 0.0001 gives
// no shot and 0.0002 does.
TEST(Efeitos, ANewShotIsATimerThatRose) {
    struct Caso {
        const char* nome;
        std::vector<float> timers;
        std::vector<bool> tiros;
    };
    // In the last case 0.03 to 0.03005 is a rise of just 0.00005, under the threshold. In the one
    // before it the timer falls to 0.03 first, so the return to 0.06 is a second shot.
    const Caso casos[] = {
        {"first value at the threshold", {0.0001f}, {false}},
        {"first value above it", {0.0002f}, {true}},
        {"constant", {0.06f, 0.06f, 0.06f}, {true, false, false}},
        {"falling", {0.06f, 0.03f, 0.0f}, {true, false, false}},
        {"rising again", {0.06f, 0.03f, 0.06f}, {true, false, true}},
        {"rising by no more than the step", {0.03f, 0.03005f}, {true, false}},
    };
    for (const Caso& c : casos) {
        // A fresh map for each case, since the memory of an earlier case would change what counts
        // as a rise. The extra key shows that asking about "b0" leaves other shooters' values
        // alone.
        fx::Timers t;
        t["outro"] = 1.0f;
        // The values must go in one after another, because each call stores the value the next one
        // is compared with.
        for (size_t i = 0; i < c.timers.size(); ++i)
            EXPECT_EQ(fx::novo_tiro(t, "b0", c.timers[i]), c.tiros[i]) << c.nome << " #" << i;
        EXPECT_EQ(t.at("outro"), 1.0f) << c.nome;
    }
}

TEST(Efeitos, BotShotsFlashNearTheEyeWithTheirWeaponsEffect) {
    struct Caso {
        const char* nome;
        bool mundo;
        std::string arma;
        float x;
        std::vector<std::string> esperado;
    };
    // The limit of 40 is exclusive: 39.99 flashes and 40.0 does not. The text "abc" names no
    // weapon, so the shot uses the world's default weapon, m4a1, whose effect is "padrao".
    const Caso casos[] = {
        {"own effect", true, "k2", 5.0f, {"flash"}},
        {"item id in the text", true, "103004", 5.0f, {"flash"}},
        {"unknown text: the default weapon's", true, "abc", 5.0f, {"padrao"}},
        {"39.99 from the eye", true, "k2", 39.99f, {"flash"}},
        {"40 from the eye", true, "k2", 40.0f, {}},
        {"no world: no requests", false, "k2", 5.0f, {}},
    };
    for (const Caso& c : casos) {
        Cena cena(c.mundo);
        bots::Bot& b = cena.bot({c.x, 0.0f, 0.0f}, c.arma);
        // A frame with the flash at rest comes first and must start nothing, so whatever appears
        // later is due to the rise of the timer.
        cena.quadro();
        EXPECT_TRUE(cena.nomes().empty()) << c.nome;
        b.flash = 0.06f;
        // Just the request step runs here, so the instance is checked as it was made, before
        // fx_step can age or move it.
        cena.a->fx_requests(kDt);
        EXPECT_EQ(cena.nomes(), c.esperado) << c.nome;
        if (!c.esperado.empty()) {
            const fx::Inst& i = cena.a->fx.insts[0];
            EXPECT_NEAR(i.pos.x, c.x, 1e-4f) << c.nome;
            EXPECT_FALSE(i.fp) << c.nome;
            // Turned from +Y toward the bot's heading (-sin, 0, -cos) of 0.
            EXPECT_NEAR((i.rot * glm::vec3(0, 1, 0)).z, -1.0f, 1e-5f) << c.nome;
        }
        // The flash fading is no new shot.
        b.flash = 0.03f;
        // 0.06 to 0.03 is a fall. Nothing has been stepped since the shot, so the old instance is
        // still in the list and an unchanged count means that no second one was added.
        cena.a->fx_requests(kDt);
        EXPECT_EQ(cena.nomes().size(), c.esperado.size()) << c.nome;
    }
}

TEST(Efeitos, TheLocalShotFlashesAtTheModelPointAndThrowsACasing) {
    struct Caso {
        const char* nome;
        std::optional<glm::vec3> ponto;
        weapon::WStats arma;
        size_t flashes, cascas;
        float escala;
    };
    // The scale is distance / 0.83 * 0.5, held between 0.25 and 0.5. At 0.2 the formula gives
    // about 0.12 and is raised to 0.25; at 1.0 it gives about 0.60 and is lowered to 0.5; at 0.6
    // it stays at about 0.36.
    const Caso casos[] = {
        {"point 0.2 from the eye", glm::vec3(0, 0, -0.2f), arma("k2", 103004), 1, 1, 0.25f},
        {"point 1.0 from the eye", glm::vec3(0, 0, -1.0f), arma("k2", 103004), 1, 1, 0.5f},
        {"point 0.6 from the eye", glm::vec3(0, 0.6f, 0), arma("k2", 103004), 1, 1,
         0.6f / 0.83f * 0.5f},
        {"no casing flag", glm::vec3(0, 0, -0.5f), arma("ferrolho", 7), 1, 0, 0.5f / 0.83f * 0.5f},
        {"no model point", std::nullopt, arma("k2", 103004), 0, 0, 0.0f},
    };
    for (const Caso& c : casos) {
        Cena cena(true, c.arma);
        cena.a->slot = -1; // the default weapon's model, holding the case's weapon
        // The case's weapon is now both in the slot list and the world's default, so the shot uses
        // its settings although no slot is selected.
        cena.a->match.loaded->primary_weapon = c.arma;
        if (c.ponto) cena.ponto(*c.ponto);
        // This timer has not been seen before, so its first value of 0.06 already counts as a rise
        // and a single request is enough.
        cena.a->mira.muzzle_timer = 0.06f;
        cena.a->fx_requests(kDt);
        EXPECT_EQ(cena.a->fx.insts.size(), c.flashes) << c.nome;
        EXPECT_EQ(cena.a->fx.cascas.size(), c.cascas) << c.nome;
        // The view-space muzzle is known exactly when the model has its point. Without one, the
        // shot makes neither a flash nor a casing.
        EXPECT_EQ(cena.a->fx.vista.has_value(), c.ponto.has_value()) << c.nome;
        if (c.flashes) {
            const fx::Inst& i = cena.a->fx.insts[0];
            // The local flash is marked as first person and as following the weapon, unlike a
            // bot's, which stays in the world.
            EXPECT_TRUE(i.fp && i.segue) << c.nome;
            EXPECT_NEAR(i.escala, c.escala, 1e-5f) << c.nome;
            EXPECT_NEAR(glm::distance(i.pos, *c.ponto), 0.0f, 1e-6f) << c.nome;
        }
        // "ferrolho" has the bolt flag in the weapon document and throws nothing, so its list is
        // empty and must not be indexed. For the point at z -1.0 the casing starts at z -0.35.
        if (c.cascas) {
            // Thrown from 0.35 of the way to the point, in view space.
            EXPECT_NEAR(glm::distance(cena.a->fx.cascas[0].pos, 0.35f * *c.ponto), 0, 1e-6f)
                << c.nome;
        }
    }
}

TEST(Efeitos, ShotsLeaveATrailAndImpactsThroughTheRuntime) {
    Cena cena;
    // This trail runs from z -1 to z -30, which gives the strip length of 29 checked below.
    cena.a->tiros.efeitos.push_back({.tipo = app::Efeito::Tipo::Rastro,
                                     .a = {0, 0, -1},
                                     .b = {0, 0, -30},
                                     .item = 103004,
                                     .arma = "k2"});
    // A weapon without trail settings draws none.
    cena.a->tiros.efeitos.push_back({.tipo = app::Efeito::Tipo::Rastro,
                                     .a = {0, 0, -1},
                                     .b = {0, 0, -30},
                                     .item = 1,
                                     .arma = "m4a1"});
    // The impact lies at the end of the trail. The "hit" and "hole" lists of the effect document
    // each hold the single group "boom", so any choice made among them has one possible outcome.
    cena.a->tiros.efeitos.push_back({.tipo = app::Efeito::Tipo::Impacto,
                                     .a = {0, 0, -30},
                                     .b = {0, 0, 1},
                                     .item = 103004,
                                     .arma = "k2"});
    cena.quadro();
    // The queue is emptied in one frame, including the m4a1 trail that draws nothing; entries left
    // behind would be handled again in the next frame.
    EXPECT_TRUE(cena.a->tiros.efeitos.empty());
    ASSERT_EQ(cena.a->fx.strips.size(), 1u);
    EXPECT_FLOAT_EQ(cena.a->fx.strips[0].comp, 29.0f);
    // The hit effect and the hole.
    EXPECT_EQ(cena.nomes(), (std::vector<std::string>{"boom", "boom"}));
}

// ---- weapon skins ----

namespace {

// The rifle's skin loops "aura" with period `periodo` and kills with "boom".
std::shared_ptr<const Json> documento_skins(float periodo, std::string_view linha_extra = "") {
    // Doubled braces come out of fmt as single ones; the two {} take the period and the extra
    // text. With period -1 the row reads ["aura", "", -1, null, null, null, "k"], where "k" leads
    // to the entry under "die". The extra text lands right after the row's closing bracket, so it
    // has to begin with a comma.
    return std::make_shared<const Json>(Json::parse(fmt::format(
        R"({{"w": {{"103004": ["aura", "", {}, null, null, null, "k"]{}}},
             "die": {{"k": {{"fx": "boom", "d": 1}}}}}})",
        periodo, linha_extra)));
}

// A scene whose default weapon is the skinned rifle and whose world carries the skin document, so
// bots holding "k2" are candidates for the looping effect.
struct Skins : Cena {
    explicit Skins(float periodo = -1) {
        a->match.loaded->weffects = documento_skins(periodo);
        a->match.loaded->primary_weapon = arma("k2", 103004);
        a->hp = 100;
    }
    // Counts the host's instances that have not outlived their life. An instance ended early has
    // its life set to 0, so once it has aged it no longer counts, even while it is still in the
    // list. Free-standing instances have no host and match none.
    size_t vivos(uint32_t host) const {
        size_t n = 0;
        for (const fx::Inst& i : a->fx.insts)
            n += i.host == host && i.idade <= i.vida ? 1 : 0;
        return n;
    }
};

} // namespace

TEST(Efeitos, OnlyTheThreeNearestFiguresWithinRangeCarryTheirSkin) {
    struct Caso {
        std::vector<float> dist;
        std::vector<size_t> com;
    };
    // Two limits apply, at most three figures and a distance below 20. At 15 the fourth bot is in
    // range but has no place left; at 20.0 a bot is out although places are free.
    const Caso casos[] = {
        {{5, 8, 12, 15}, {0, 1, 2}},
        {{15, 12, 8, 5}, {1, 2, 3}},
        {{20.0f, 19.9f}, {1}},
        {{7, 7, 7, 7}, {0, 1, 2}}, // equal distances: gathering order
    };
    for (const Caso& c : casos) {
        Skins s;
        s.a->fp.reset(); // only the bots
        for (float d : c.dist)
            s.bot({d, 0, 0});
        s.quadro();
        std::vector<size_t> com;
        // The indices are collected in bot order, not by distance, so the second case expects {1,
        // 2, 3} although bot 3 is the nearest.
        for (size_t i = 0; i < c.dist.size(); ++i)
            if (s.a->wfx.alcas.contains(wfx::host_bot(i))) {
                com.push_back(i);
                EXPECT_TRUE(s.a->fx.hosts.contains(wfx::host_bot(i)));
                EXPECT_EQ(s.vivos(wfx::host_bot(i)), 1u);
            }
        EXPECT_EQ(com, c.com) << "first at " << c.dist[0];
    }
    // Moved away: dropped at the next choice, 0.3 s on, and its effect ends with its entry.
    Skins s;
    s.a->fp.reset();
    s.bot({5, 0, 0});
    s.quadro();
    ASSERT_EQ(s.vivos(wfx::host_bot(0)), 1u);
    // The choice goes by the mover's position. At 25 the bot is beyond the limit, but its entry
    // stays until the figures are chosen again.
    s.a->wander_bots[0].mover.pos.x = 25;
    // The first frame made a choice, and 17 more are about 0.283 s, short of the 0.3 s. The three
    // frames after that bring it to about 0.333 s, past the next choice.
    for (int f = 0; f < 17; ++f)
        s.quadro();
    EXPECT_TRUE(s.a->wfx.alcas.contains(wfx::host_bot(0))) << "before the next choice";
    for (int f = 0; f < 3; ++f)
        s.quadro();
    EXPECT_FALSE(s.a->wfx.alcas.contains(wfx::host_bot(0)));
    EXPECT_EQ(s.vivos(wfx::host_bot(0)), 0u);
}

TEST(Efeitos, LoopingEffectsRespawnOnTheirPeriod) {
    struct Caso {
        float periodo;
        size_t max_vivos;
        float intervalo_min; // between two spawns
        float vida;
    };
    // With period -1 an instance has a practically endless life and a new one may overlap the old,
    // so two can be alive at once. The periods 2 and 0.2 both come out as 3 s, for the life as
    // well as the gap between spawns, and one instance is alive at a time.
    const Caso casos[] = {{-1, 2, 0.6f, 1e9f}, {2, 1, 3.0f, 3.0f}, {0.2f, 1, 3.0f, 3.0f}};
    for (const Caso& c : casos) {
        Skins s(c.periodo);
        s.a->fp.reset();
        s.bot({5, 0, 0});
        const uint32_t h = wfx::host_bot(0);
        std::vector<float> spawns;
        size_t antes = 0, max_vivos = 0;
        float t = 0;
        // Eight seconds of frames leave room for at least two spawns even at a gap of 3 s.
        for (int f = 0; f < 60 * 8; ++f, t += kDt) {
            s.quadro();
            size_t n = 0;
            for (const fx::Inst& i : s.a->fx.insts)
                if (i.host == h && i.idade <= kDt) {
                    ++n;
                    EXPECT_FLOAT_EQ(i.vida, c.vida);
                }
            // A spawn is noted when a fresh instance is seen and more are alive than a frame
            // earlier.
            if (n > 0 && s.vivos(h) > antes) spawns.push_back(t);
            antes = s.vivos(h);
            max_vivos = std::max(max_vivos, antes);
        }
        EXPECT_EQ(max_vivos, c.max_vivos) << c.periodo;
        // With fewer than two spawns the loop below would compare nothing and the test would pass
        // without checking a gap.
        ASSERT_GE(spawns.size(), 2u) << c.periodo;
        // Times are taken in whole frames, so the gap may fall short of the minimum by up to two
        // of them.
        for (size_t i = 1; i < spawns.size(); ++i)
            EXPECT_GE(spawns[i] - spawns[i - 1], c.intervalo_min - 2 * kDt) << c.periodo;
    }
}

TEST(Efeitos, AFailedSpawnTriesAgainHalfASecondLater) {
    Skins s;
    s.a->fp.reset();
    s.bot({5, 0, 0});
    // The runtime is full: nothing more may start.
    s.a->fx.insts.resize(20);
    for (fx::Inst& i : s.a->fx.insts) {
        i.eff = s.a->fx.db->effects.at("flash");
        i.vida = 1e9f;
    }
    s.a->wfx_tick(kDt);
    // The bot gets its entry even though the spawn was refused, and the entry's timer holds the
    // full half second, not yet reduced by this tick.
    EXPECT_FLOAT_EQ(s.a->wfx.alcas.at(wfx::host_bot(0)).timer, 0.5f);
}

TEST(Efeitos, ABotsDeathPlaysTheKillEffectOncePerDeath) {
    Skins s;
    s.a->fp.reset();
    bots::Bot& b = s.bot({30, 0, 0}); // out of the looping effects' range
    // A kill effect is told from a looping one by having no host: it stays where the figure died
    // and follows no weapon.
    auto kills = [&] {
        size_t n = 0;
        for (const fx::Inst& i : s.a->fx.insts)
            n += !i.host && i.wfx ? 1 : 0;
        return n;
    };
    // The bot has to be seen alive first, so that the hp of 0 afterwards is a change from living
    // to dead.
    s.quadro();
    EXPECT_EQ(kills(), 0u);
    b.hp = 0;
    s.quadro();
    ASSERT_EQ(kills(), 1u);
    EXPECT_FLOAT_EQ(s.a->fx.insts.back().vida, 0.8f);
    EXPECT_EQ(s.a->fx.insts.back().pos, glm::vec3(30, 0, 0));
    // Ten frames are about 0.17 s, well within the 0.8 s life. The first effect is still there,
    // and a second one for the same death would show up in the count.
    for (int f = 0; f < 10; ++f)
        s.quadro();
    EXPECT_LE(kills(), 1u);
    const size_t antes = s.a->fx.insts.size();
    EXPECT_EQ(antes, kills());
    // One frame alive makes the next death count again. The hp of -5 shows that values below 0 are
    // a death too. The first effect is still running by then, so the total goes from one to two.
    b.hp = 100;
    s.quadro();
    b.hp = -5;
    s.quadro();
    EXPECT_EQ(kills(), antes + 1);
}

TEST(Efeitos, WhereTheEffectHangsOnTheWeapon) {
    anim::Skeleton sk;
    ASSERT_TRUE(
        sk.add("Alt", -1, glm::mat4(1.0f), glm::translate(glm::mat4(1.0f), glm::vec3(-5, 0, 0))));
    // The last matrix is the inverse of the bone's bind pose, so a shift of (0, -2, 0) puts the
    // anchor at (0, 2, 0). "Cano" is a child of "Alt", yet the parent's 5 along x is not added:
    // each bone's matrix already covers the whole chain.
    ASSERT_TRUE(
        sk.add("Cano", 0, glm::mat4(1.0f), glm::translate(glm::mat4(1.0f), glm::vec3(0, -2, 0))));
    auto ent = [](std::string osso, bool alt) {
        wfx::Ent e;
        e.ancora = std::move(osso);
        if (alt) e.anexo = wfx::Anexo{.m = glm::mat4(1.0f), .p = "Alt"};
        return e;
    };
    struct Caso {
        const char* nome;
        wfx::Ent e;
        glm::vec3 origem; // where the anchor puts the model's origin
    };
    // Neither of these two names a bone, so the results come from the offset and the turn alone.
    // The offset is divided by 100 and its x goes to z; the turn of 90 about the second axis
    // leaves the origin at (0, 0, 1).
    wfx::Ent deslocado;
    deslocado.v1 = glm::vec3(100, 0, 0);
    wfx::Ent girado = deslocado;
    girado.v2 = glm::vec3(0, 90, 0); // the offset is applied before the turn
    const Caso casos[] = {
        {"its bone's bind pose", ent("Cano", false), {0, 2, 0}},
        {"a missing bone takes the alternative", ent("Nada", true), {5, 0, 0}},
        {"no bone named: no alternative", ent("", true), {0, 0, 0}},
        {"offset 100 along the first axis is 1 along Z", deslocado, {0, 0, 1}},
        {"offset then turn", girado, {0, 0, 1}},
    };
    for (const Caso& c : casos) {
        const auto m = wfx::ancora(c.e, &sk);
        // ancora returns an empty result when there is no usable place, so this has to hold before
        // the matrix is read. Its fourth column is where the model's origin lands.
        ASSERT_TRUE(m) << c.nome;
        const glm::vec3 o((*m)[3]);
        EXPECT_NEAR(glm::distance(o, c.origem), 0, 1e-5f) << c.nome;
    }
    // A NaN in the offset must give no place at all, instead of a matrix that would carry it on
    // into the drawing.
    wfx::Ent nan;
    nan.v1 = glm::vec3(NAN, 0, 0);
    EXPECT_FALSE(wfx::ancora(nan, &sk)) << "a place that is no number";
    EXPECT_EQ(wfx::host_remoto(""), 2166136261u);
    // 0xE40C292C is the 32-bit FNV-1a hash of "a". Its top bit is already set, so the OR leaves
    // the number unchanged and just spells out that another player's host has that bit.
    EXPECT_EQ(wfx::host_remoto("a"), 0xE40C292Cu | 0x80000000u);
}

// ---- the laser sight ----

TEST(Efeitos, WhenTheLaserSightShows) {
    struct Caso {
        const char* nome;
        int32_t tipo;
        bool laser;
        uint32_t zoom;
        bool desligado;
        float hp;
        const char* regra;
        bool mostra;
        bool espectando = false;
    };
    // Without zoom the laser shows when the weapon has one and it is not switched off. With zoom
    // the scope type decides: -1, 3, 5 and 7 show it, 2 and 4 do not, and types 3 and 5 show it
    // even when switched off. Death, the three listed rules and spectating hide it, the last even
    // with scope type 5.
    const Caso casos[] = {
        {"no laser", -1, false, 0, false, 100, "", false},
        {"laser", 1, true, 0, false, 100, "", true},
        {"switched off", 1, true, 0, true, 100, "", false},
        {"zoomed, scope type 3, off", 3, true, 1, true, 100, "", true},
        {"zoomed, no scope type", -1, true, 2, false, 100, "", true},
        {"zoomed, scope type 2", 2, true, 1, false, 100, "", false},
        {"zoomed, scope type 5, off", 5, true, 1, true, 100, "", true},
        {"zoomed, scope type 7", 7, true, 2, false, 100, "", true},
        {"zoomed, scope type 4", 4, true, 1, false, 100, "", false},
        {"dead", 1, true, 0, false, 0, "", false},
        {"chaos rule", 1, true, 0, false, 100, "chaos", false},
        {"hardcore rule", 1, true, 0, false, 100, "hc", false},
        {"headhunter rule", 1, true, 0, false, 100, "hhho", false},
        {"spectating", 1, true, 0, false, 100, "", false, true},
        {"spectating, zoomed, scope type 5", 5, true, 1, false, 100, "", false, true},
    };
    for (const Caso& c : casos) {
        Cena cena;
        cena.a->mira.scope_level = c.zoom;
        cena.a->laser_off = c.desligado;
        cena.a->hp = c.hp;
        cena.a->match.rules.sp = c.regra;
        cena.a->espect.spect_active = c.espectando;
        // The scope type and the laser flag are arguments; zoom, switch, hp, rule and spectating
        // are read from the App, which is why they are set on a fresh scene for each case.
        EXPECT_EQ(cena.a->laser_mostra(c.tipo, c.laser), c.mostra) << c.nome;
    }
}

TEST(Efeitos, TheLaserDotLiesOneUnitAlongTheAimWhenItMeetsSomething) {
    weapon::WStats w = arma("k2", 103004);
    w.laser = true;
    Cena cena(true, w);
    // Yaw and pitch of 0 look along -Z, so from the eye at height 1.5 the ray runs level toward
    // the bot placed below.
    cena.a->player->yaw = 0;
    cena.a->player->pitch = 0;
    cena.a->camera_pos = {0, 1.5f, 0};
    cena.a->laser_tick();
    EXPECT_EQ(cena.a->fx.laser, 0u) << "nothing on the ray";
    // A bot standing 10 ahead, a capsule from its feet to its head.
    bots::Bot& b = cena.bot({0, 0, -10});
    b.mover.pos = {0, 0, -10};
    b.bones.assign(1, glm::mat4(1.0f));
    // The capsule's axis spans heights 0.3 to 1.7, so the level ray at 1.5 meets it about 9.6
    // ahead. The dot is still expected at z -1: the hit decides whether there is a dot, not how
    // far away it lies.
    b.capsules = {{.a = {0, 0.3f, -10}, .b = {0, 1.7f, -10}, .radius = 0.4f}};
    cena.a->laser_tick();
    EXPECT_EQ(cena.a->fx.laser, 1u);
    EXPECT_NEAR(glm::distance(cena.a->fx.laser_ponto, glm::vec3(0, 1.5f, -1)), 0, 1e-5f);
    // Without "Env_TargetLaser_01" in the database the dot is never made nor drawn.
    cena.a->fx_step(kDt);
    EXPECT_FALSE(cena.a->fx.laser_fx);
    EXPECT_TRUE(cena.a->fx.lotes().mundo.empty());
    // The bot is still on the ray, so the 0 that follows comes from the switch alone.
    cena.a->laser_off = true;
    cena.a->laser_tick();
    EXPECT_EQ(cena.a->fx.laser, 0u);
}

TEST(Efeitos, OverTheBudgetOneLoopingEffectEndsOtherFiguresFirst) {
    Skins s;
    s.a->fp.reset();
    // Builds instances by hand for hosts that have no figure in this scene. All share the flag and
    // a life of 10, so a life of 0 afterwards marks the one that was ended.
    auto inst = [&](std::optional<uint32_t> host) {
        fx::Inst i;
        i.eff = s.a->fx.db->effects.at("aura");
        i.host = host;
        i.wfx = true;
        i.vida = 10;
        return i;
    };
    s.a->fx.insts = {inst(std::nullopt), inst(wfx::host_fp), inst(wfx::host_bot(3)),
                     inst(wfx::host_bot(4))};
    auto vidas = [&] {
        std::vector<float> r;
        for (const fx::Inst& i : s.a->fx.insts)
            r.push_back(i.vida);
        return r;
    };
    // The number of live particles is set directly, because fx_step, which would work with real
    // ones, is not run. The cap of 90 is inclusive; 91 is over it.
    s.a->fx.wfx_vivas = 90;
    s.a->wfx_tick(kDt);
    EXPECT_EQ(vidas(), (std::vector<float>{10, 10, 10, 10})) << "at the cap: nothing ends";
    for (const auto& esperado :
         {std::vector<float>{10, 10, 0, 10}, {10, 10, 0, 0}, {10, 0, 0, 0}, {10, 0, 0, 0}}) {
        // Set again before each tick so that each one starts over the budget. One instance ends
        // per tick: bot 3's, bot 4's, then the player's own, and the fourth tick finds nothing
        // left that it may end.
        s.a->fx.wfx_vivas = 91;
        s.a->wfx_tick(kDt);
        EXPECT_EQ(vidas(), esperado) << "the kill effect (free-standing) never ends here";
    }
}

namespace {

// Other players online holding the skinned rifle at their distances from the eye.
struct Remotos : test::SessaoFalsa {
    explicit Remotos(std::vector<std::pair<std::string, float>> jogadores) {
        app->fx = runtime();
        app->front = app::Frente::Online;
        app->match.loaded = std::make_unique<world::Loaded>();
        app->match.loaded->primary_weapon = arma("k2", 103004);
        app->match.loaded->weffects = documento_skins(-1);
        app->camera_on = true;
        for (auto& [id, d] : jogadores) {
            online::Remote r;
            r.pose_ready = true;
            r.weapon_text = "k2";
            r.pos = {d, 0, 0};
            s().remotes.emplace(id, std::move(r));
        }
    }
    // A player counts when both the skins' entries and the runtime's hosts know the id. Returning
    // a set keeps the comparison free of the order in which the session stores its players.
    std::set<std::string> com_efeito() {
        std::set<std::string> r;
        for (const auto& [id, rem] : s().remotes)
            if (app->wfx.alcas.contains(wfx::host_remoto(id)) &&
                app->fx.hosts.contains(wfx::host_remoto(id)))
                r.insert(id);
        return r;
    }
};

} // namespace

TEST(Efeitos, OtherPlayersCarryTheirSkinsByDistance) {
    Remotos r({{"a", 5}, {"b", 8}, {"c", 12}, {"d", 15}});
    r.app->wfx_tick(kDt);
    EXPECT_EQ(r.com_efeito(), (std::set<std::string>{"a", "b", "c"}));
    // The nearest moves off: the fourth takes its place at the next choice.
    r.s().remotes.at("a").pos.x = 30;
    // 19 frames are about 0.317 s, just past the 0.3 s until the next choice. At 30 "a" is out of
    // range, which frees its place for "d" at 15.
    for (int f = 0; f < 19; ++f)
        r.app->wfx_tick(kDt);
    EXPECT_EQ(r.com_efeito(), (std::set<std::string>{"b", "c", "d"}));
}

TEST(Efeitos, AtEqualDistanceBotsComeBeforeOtherPlayers) {
    Remotos r({{"a", 7}});
    for (int i = 0; i < 3; ++i) {
        // The bots stand 7 away along z and the player 7 away along x, so the distances tie. The
        // three bots are gathered first and take all three places.
        bots::Bot& b = r.app->wander_bots.emplace_back(glm::vec3(0, 0, 7));
        b.weapon = "k2";
    }
    r.app->wfx_tick(kDt);
    EXPECT_TRUE(r.com_efeito().empty());
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(r.app->wfx.alcas.contains(wfx::host_bot(i))) << i;
}

TEST(Efeitos, PlayersWhoseHostIdsCollideCarryNothing) {
    // Two ids with the same FNV-1a hash: neither may follow the other's weapon.
    ASSERT_EQ(wfx::host_remoto("p2308"), wfx::host_remoto("p571002"));
    Remotos r({{"p2308", 5}, {"p571002", 6}, {"x", 10}});
    r.app->wfx_tick(kDt);
    // Three players are in range and there are three places, so distance cannot be what leaves the
    // two nearer ones out. Dropping both, not just the second, keeps either from getting an effect
    // placed by the other's weapon.
    EXPECT_EQ(r.com_efeito(), (std::set<std::string>{"x"}));
    EXPECT_EQ(r.app->fx.hosts.size(), 1u);
}

TEST(Efeitos, WarmFramesOfTheEffectStepsAllocateNothing) {
    Skins s;
    for (float d : {5.0f, 8.0f, 12.0f, 30.0f})
        s.bot({d, 0, 0});
    // Every frame a bot fires (its flash rises and falls) and a shot's trail is drawn.
    auto quadro = [&](int f) {
        // The flash is raised on one frame in six and is 0 on the other five, so each raised frame
        // is a new shot.
        s.a->wander_bots[0].flash = f % 6 == 0 ? 0.06f : 0.0f;
        s.quadro();
    };
    // Four seconds of warm-up let the containers grow to their working size, including several
    // flashes and repeats of the looping effects.
    for (int f = 0; f < 240; ++f)
        quadro(f);
    // Confirms that three bots carry their skin, with the one at 30 left out, so the measured
    // frames have real work to do and do not pass by being idle.
    ASSERT_EQ(s.a->wfx.alcas.size(), 3u);
    // The counter belongs to this thread and keeps running, so the test compares the difference
    // and not the value itself.
    const size_t antes = test::alocacoes_nesta_thread();
    {
        test::PilhaDasAlocacoes pilha;
        for (int f = 0; f < 60; ++f)
            if (f % 6 != 0) quadro(f); // a new flash is a new instance: that one may allocate
    }
    EXPECT_EQ(test::alocacoes_nesta_thread() - antes, 0u);
}

TEST(Efeitos, OtherPlayersShotsFlashWithinFortyOfTheEye) {
    struct Caso {
        float x;
        size_t flashes;
    };
    for (const Caso& c : {Caso{39.99f, 1}, Caso{40.0f, 0}}) {
        Remotos r({{"a", c.x}});
        online::Remote& rem = r.s().remotes.at("a");
        // The shift of -0.6 along z cancels the 0.6 that the muzzle lies ahead of the weapon
        // matrix, so the muzzle is at (x, 0, 0) and x is its distance from the eye.
        rem.weapon_right = glm::translate(glm::mat4(1.0f), glm::vec3(c.x, 0, -0.6f));
        r.app->fx_requests(kDt);
        EXPECT_TRUE(r.app->fx.insts.empty());
        rem.fired = 0.2f; // the server said it fired
        r.app->fx_requests(kDt);
        EXPECT_EQ(r.app->fx.insts.size(), c.flashes) << c.x;
        // `fired` is handled like the bots' flash timer: the rise to 0.2 was one shot, and the
        // fall to 0.1 must not add another.
        rem.fired = 0.1f;
        r.app->fx_requests(kDt);
        EXPECT_EQ(r.app->fx.insts.size(), c.flashes) << c.x;
    }
}

// The mode markers of a session with zones and a tag: one additive batch on effect image 2,
// handed to the picture after the world's effects; none without a camera, without an active
// mode state, or with nothing to mark; and a warm frame builds them in the kept storage.
TEST(Efeitos, ModeMarkersAreOneAdditiveBatchAfterTheWorldsEffects) {
    test::SessaoFalsa f;
    app::App& a = *f.app;
    a.camera_on = true;
    // Zone "B" comes without a position and still counts as a zone to draw, which is why the size
    // below allows for two.
    a.online->on_msg(Json::parse(R"({"t":"game","you":"me","map":"mapa08","game":{
        "ents":[{"id":"me","team":1}],"dom":[{"n":"A","p":[0,0,-10]},{"n":"B"}],
        "tags":[{"id":"t","p":[1,0,1],"team":0}]}})"));
    // mode_geometry has to run first, since it builds the batches that world_fx then hands to the
    // picture. The picture lives just for the call, so what is returned rests on storage kept by
    // the App.
    const auto lotes = [&] {
        a.mode_geometry();
        gfx::Quadro q;
        q.camera = gfx::Camera{};
        a.world_fx(q);
        return q.efeitos_modos;
    };
    const auto l = lotes();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_TRUE(l[0].aditivo);
    EXPECT_FALSE(l[0].sem_prof);
    EXPECT_EQ(l[0].tex, 2u);
    // Two neutral zones without capture (240 triangles each) and one tag (98).
    EXPECT_EQ(l[0].v.size(), (2 * 240 + 98) * 27u);

    // The call above has already grown the kept storage; building the same markers again has to
    // fit in it without a single allocation.
    const size_t antes = test::alocacoes_nesta_thread();
    lotes();
    EXPECT_EQ(test::alocacoes_nesta_thread(), antes);

    // Each condition is put back before the next is tried, so every empty result has one cause.
    // Zones and tags are cleared together because either alone would still give markers.
    a.camera_on = false;
    EXPECT_TRUE(lotes().empty());
    a.camera_on = true;
    a.online->modos.active = false;
    EXPECT_TRUE(lotes().empty());
    a.online->modos.active = true;
    a.online->modos.zones.clear();
    a.online->modos.tags.clear();
    EXPECT_TRUE(lotes().empty());
}

// The battle royale's markers: a card and a ring (98 triangles) per ground item within 80 units
// of the eye on both horizontal axes, coloured by its kind, and the red zone's rim (96), as a
// batch of their own after the zones' one; only in a royale match.
TEST(Efeitos, RoyaleItemsAndRedZoneAreTheSecondModeBatch) {
    struct Caso {
        const char* nome;
        const char* modo;
        glm::vec3 item;
        char kind;
        bool red, zonas;
        size_t lotes, triangulos; // of the royale batch
        glm::vec3 cor;            // of the item's first vertex
    };
    // The eye is at x 10, so an item at x 90 is exactly 80 away and is still drawn, while 90.01 is
    // not. Each axis is measured by itself: the vest at z -80 passes on the other one.
    const Caso casos[] = {
        {"an item 80 along x", "royale", {90, 0, 0}, 'a', false, false, 1, 98, {0x8F, 0xD1, 0x4F}},
        {"80.01 along x", "royale", {90.01f, 0, 0}, 'a', false, false, 0, 0, {}},
        {"z 80: a vest", "royale", {10, 0, -80}, 'v', false, false, 1, 98, {0x2F, 0x6F, 0xD0}},
        {"kind m is white", "royale", {10, 0, 0}, 'm', false, false, 1, 98, {255, 255, 255}},
        {"the red zone", "royale", {10, 0, 0}, 'w', true, false, 1, 98 + 96, {0xFF, 0xB5, 0x47}},
        {"after the zones", "royale", {10, 0, 0}, 'g', false, true, 2, 98, {0xFF, 0x5E, 0x5E}},
        {"another mode", "dm", {10, 0, 0}, 'w', true, false, 0, 0, {}},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        test::SessaoFalsa f;
        app::App& a = *f.app;
        a.camera_on = true;
        a.camera_pos = {10, 1.6f, 0};
        online::Online& s = *a.online;
        if (k.zonas)
            s.on_msg(Json::parse(R"({"t":"game","you":"me","map":"mapa08","game":{
                "ents":[{"id":"me","team":1}],"dom":[{"n":"A"}]}})"));
        // Assigned after the session message, so the case's mode is the one mode_geometry sees. In
        // the "dm" case the item and the red zone are present and still give no batch.
        s.match_mode = k.modo;
        royale::Item it;
        it.id = "1";
        it.v = "103004";
        it.k = k.kind;
        it.pos = k.item;
        s.royale.itens["1"] = it;
        if (k.red) {
            s.royale.red = true;
            s.royale.red_c = {0, 0};
            s.royale.red_r = 50;
        }
        a.mode_geometry();
        gfx::Quadro q;
        q.camera = gfx::Camera{};
        a.world_fx(q);
        // Must stop the case on a mismatch, because back() below is undefined on an empty list.
        // The royale batch is the last one, whether or not the zones' batch comes before it.
        ASSERT_EQ(q.efeitos_modos.size(), k.lotes);
        if (k.lotes == 0) continue;
        const fx::Batch& b = q.efeitos_modos.back();
        EXPECT_EQ(b.tex, 2u);
        // A triangle takes 27 floats, nine for each corner: one item is 98 * 27 = 2646 floats, and
        // with the red zone's rim it is 194 * 27 = 5238.
        ASSERT_EQ(b.v.size(), k.triangulos * 27);
        // Floats 5 to 7 of a corner are its red, green and blue from 0 to 1, so the byte 0x8F is
        // expected as 143 / 255, about 0.56.
        EXPECT_NEAR(b.v[5], k.cor.r / 255.0f, 1e-6);
        EXPECT_NEAR(b.v[6], k.cor.g / 255.0f, 1e-6);
        EXPECT_NEAR(b.v[7], k.cor.b / 255.0f, 1e-6);
        // The rim is written after the item's 98 triangles, so its first corner starts at float 98
        // * 27, and the next float is its height: 1.6 - 1 = 0.6.
        if (k.red) {
            // The rim follows the eye's height, a metre below it.
            EXPECT_FLOAT_EQ(b.v[98 * 27 + 1], 0.6f);
        }
    }
}
