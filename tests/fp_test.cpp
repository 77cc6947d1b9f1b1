#include <cmath>
#include <cstdlib>
#include <functional>

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "content/chara.h"
#include "content/itens.h"
#include "sim/fp/fp.h"

using namespace qz;

namespace {

constexpr float dt60 = 1.f / 60.f;

anim::ClipRef clip(std::string nome, float dur, std::vector<anim::Track> tracks = {}) {
    auto c = std::make_shared<anim::Clip>();
    c->name = std::move(nome);
    c->duration = dur;
    c->tracks = std::move(tracks);
    return c;
}

// The test kit: fire 0.1 s, reload 2 s, change 1.5 s, bolt 0.5 s, ready 0.3 s, stab 0.4 s,
// pin 0.2 s, extension switches 0.6 s, loops of 1 s; sounds on reload, change and bolt.
std::shared_ptr<fp::Kit> kit_teste(bool tabela = true) {
    auto k = std::make_shared<fp::Kit>();
    for (auto [n, d] : std::initializer_list<std::pair<const char*, float>>{{"idle", 1},
                                                                            {"move", 1},
                                                                            {"jump", 1},
                                                                            {"fire", 0.1f},
                                                                            {"reload", 2},
                                                                            {"change", 1.5f},
                                                                            {"bolt", 0.5f},
                                                                            {"ready", 0.3f},
                                                                            {"stab", 0.4f},
                                                                            {"pin", 0.2f},
                                                                            {"extOn", 0.6f},
                                                                            {"extOff", 0.6f}})
        k->arms[n] = clip(n, d);
    k->sounds = {{"reload", {2.f, {{0.5f, "magout"}, {1.5f, "magin"}}}},
                 {"change", {1.5f, {{0.1f, "draw"}}}},
                 {"bolt", {0.5f, {{0.2f, "boltpull"}}}}};
    k->from_tables = tabela;
    return k;
}

weapon::WStats fuzil() {
    weapon::WStats w;
    w.id = "m4";
    w.class_ = "assultrifle";
    w.anim_set = "M4A1";
    w.delay = 0.1f;
    w.mag = 30;
    w.reserve = 90;
    return w;
}

// A view over arms that have no bones (timing only) at 60 frames a second, standing still.
struct Roda {
    fp::Fp v;
    chara::CharaData bracos;
    std::vector<anim::ClipRef> soltos;

    explicit Roda(const weapon::WStats& w, fp::KitRef k = kit_teste())
        : v(fp::Fp::with_kit(fp::Fp::novo(w), std::move(k))) {}
    bool passo(uint64_t in = 0, float dt = dt60) {
        return v.update(soltos, bracos, {}, in | fp::no_chao, dt);
    }
    // Frames until the draw has ended.
    void pronto() {
        passo();
        while (v.now < v.ready_at)
            passo();
    }
    // `n` frames with input `in`; gives the attacks.
    int segura(int n, uint64_t in) {
        int k = 0;
        for (int i = 0; i < n; ++i)
            k += passo(in);
        return k;
    }
};

class FpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv("QZ_FP");
        itens::reset_para_teste();
    }
    void TearDown() override {
        unsetenv("QZ_FP");
        itens::reset_para_teste();
    }
};

} // namespace

// The trigger over scripted input words: semi-automatic, automatic, burst, both hands, dry.
TEST_F(FpTest, TriggerTable) {
    // Semi-automatic: one shot per press, however long the trigger is held.
    {
        Roda r(fuzil());
        r.pronto();
        EXPECT_EQ(r.segura(40, fp::fogo), 1);
        EXPECT_EQ(r.segura(1, 0), 0);
        EXPECT_EQ(r.segura(40, fp::fogo), 1);
        EXPECT_EQ(r.v.ammo, 28u);
    }
    // Automatic: each shot's next_fire follows the last by interval + WeaponFireSpeed + 1/60 s;
    // after a pause the spacing starts again from the time of the new press.
    {
        itens::grava_tfx({{"WeaponFireSpeed", 0.02f}});
        auto w = fuzil();
        w.auto_ = true;
        Roda r(w);
        r.pronto();
        const float passo = 0.1f + 0.02f + 1.f / 60.f;
        std::vector<float> marcas;
        for (int i = 0; i < 60; ++i)
            if (r.passo(fp::fogo)) marcas.push_back(r.v.next_fire);
        ASSERT_GE(marcas.size(), 6u);
        for (size_t i = 1; i < marcas.size(); ++i)
            EXPECT_NEAR(marcas[i] - marcas[i - 1], passo, 1e-4f) << i;
        r.segura(60, 0);
        ASSERT_TRUE(r.passo(fp::fogo));
        EXPECT_NEAR(r.v.next_fire - r.v.now, passo, 1e-4f);
    }
    // Bursts under the slower fire rate set above: a full burst is three shots, one press; a
    // burst of 3 with 2 bullets is two shots, then the third pull reloads and the burst ends.
    {
        auto w = fuzil();
        w.burst = 3;
        w.auto_delay = 0.5f;
        Roda r(w);
        r.pronto();
        EXPECT_EQ(r.segura(60, fp::fogo), 3);
        EXPECT_EQ(r.v.ammo, 27u);
        EXPECT_EQ(r.segura(1, 0) + r.segura(60, fp::fogo), 3);
    }
    {
        auto w = fuzil();
        w.burst = 3;
        Roda r(w);
        r.pronto();
        r.v.ammo = 2;
        EXPECT_EQ(r.segura(30, fp::fogo), 2);
        EXPECT_EQ(r.v.burst_left, 0u);
        EXPECT_TRUE(r.v.reload_started);
        EXPECT_GT(r.v.busy, 0.f);
        EXPECT_EQ(r.v.ammo, 0u);
    }
    // Both hands of a dual SMG with one bullet left: the magazine goes to 0, two shots reported.
    {
        auto w = fuzil();
        w.dual_left = weapon::DualLeft{};
        w.dual_smg = true;
        Roda r(w);
        r.pronto();
        r.v.ammo = 1;
        EXPECT_EQ(r.segura(1, fp::fogo), 1);
        EXPECT_EQ(r.v.ammo, 0u);
        EXPECT_EQ(r.v.shots, 2u);
    }
    // Nothing left anywhere: a pull every 0.1 s clicks dry only every 0.3 s or more.
    {
        Roda r(fuzil());
        r.pronto();
        r.v.ammo = 0;
        r.v.reserve = 0;
        std::vector<float> clics;
        for (int i = 0; i < 120; ++i) {
            r.passo(i % 6 == 0 ? fp::fogo : 0);
            if (r.v.dry_click) clics.push_back(r.v.now);
        }
        ASSERT_GE(clics.size(), 4u);
        for (size_t i = 1; i < clics.size(); ++i)
            EXPECT_GE(clics[i] - clics[i - 1], 0.3f - 1e-4f);
        EXPECT_LE(clics.size(), 7u);
    }
}

// A magazine reload moves only what the reserve holds; it takes the clip's 2 s.
TEST_F(FpTest, ReloadMovesWhatReserveHas) {
    Roda r(fuzil());
    r.pronto();
    r.v.reserve = 5;
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(r.segura(1, fp::fogo), 1) << i;
        r.segura(6, 0);
    }
    ASSERT_EQ(r.v.ammo, 10u);
    r.passo(fp::recarga);
    EXPECT_TRUE(r.v.reload_started);
    EXPECT_NEAR(r.v.busy + dt60, 2.f, 1e-4f);
    EXPECT_EQ(r.segura(60, fp::fogo), 0) << "no shot while reloading";
    r.segura(70, 0);
    EXPECT_LE(r.v.busy, 0.f);
    EXPECT_EQ(r.v.ammo, 15u);
    EXPECT_EQ(r.v.reserve, 0u);
}

// Shell by shell: one bullet per step until full or dry, then "bolt" (a pump that started
// empty, or played "ready") or "idle".
TEST_F(FpTest, ShellReloadEnds) {
    struct Caso {
        const char* nome;
        uint32_t ammo, reserve;
        bool pump, mag_ready;
        uint32_t ammo_fim, reserve_fim;
        std::string_view act;
    };
    const Caso casos[] = {
        {"pump from empty", 0, 3, true, false, 3, 0, "bolt"},
        {"pump not empty", 5, 10, true, false, 8, 7, "idle"},
        {"pump with ready", 6, 10, true, true, 8, 8, "bolt"},
        {"no pump from empty", 0, 2, false, false, 2, 0, "idle"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        auto w = fuzil();
        w.class_ = "shotgun";
        w.mag = 8;
        w.shell_reload = true;
        w.pump = c.pump;
        w.cycles = c.pump;
        w.mag_ready = c.mag_ready;
        Roda r(w);
        r.pronto();
        r.v.ammo = c.ammo;
        r.v.reserve = c.reserve;
        r.passo(fp::recarga);
        EXPECT_TRUE(r.v.shell_active);
        for (int i = 0; i < 60 * 30 && (r.v.shell_active || r.v.busy > 0); ++i)
            r.passo();
        EXPECT_EQ(r.v.ammo, c.ammo_fim);
        EXPECT_EQ(r.v.reserve, c.reserve_fim);
        EXPECT_EQ(r.v.act, c.act);
    }
}

// A shot interrupts a shell reload that has loaded something: a pump whose "ready" was played
// cycles its bolt instead of firing; otherwise the shot goes off.
TEST_F(FpTest, ShotDuringShellReload) {
    for (bool pronto : {true, false}) {
        SCOPED_TRACE(pronto ? "after ready" : "no ready");
        auto w = fuzil();
        w.mag = 8;
        w.shell_reload = true;
        w.pump = w.cycles = true;
        w.mag_ready = pronto;
        Roda r(w);
        r.pronto();
        r.v.ammo = 2;
        r.passo(fp::recarga);
        while (r.v.ammo < 3)
            r.passo();
        ASSERT_TRUE(r.v.shell_active);
        const bool tiro = r.passo(fp::fogo);
        EXPECT_FALSE(r.v.shell_active);
        EXPECT_EQ(tiro, !pronto);
        EXPECT_EQ(r.v.act, pronto ? "bolt" : "fire");
        EXPECT_EQ(r.v.ammo, pronto ? 3u : 2u);
    }
}

// A reload that has nothing to do, or may not start yet, leaves the view alone.
TEST_F(FpTest, ReloadRefused) {
    struct Caso {
        const char* nome;
        std::function<void(weapon::WStats&)> arma;
        std::function<void(fp::Fp&)> vista;
    };
    const Caso casos[] = {
        {"full magazine", [](auto&) {}, [](auto&) {}},
        {"no reserve", [](auto&) {}, [](fp::Fp& v) { v.ammo = 3, v.reserve = 0; }},
        {"melee", [](weapon::WStats& w) { w.melee = true; }, [](fp::Fp& v) { v.ammo = 3; }},
        {"throwable", [](weapon::WStats& w) { w.class_ = "throw"; }, [](fp::Fp& v) { v.ammo = 0; }},
        {"during the draw", [](auto&) {}, [](fp::Fp& v) { v.ammo = 3, v.ready_at = v.now + 1; }},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        auto w = fuzil();
        c.arma(w);
        Roda r(w);
        r.pronto();
        c.vista(r.v);
        const uint32_t ammo = r.v.ammo, reserve = r.v.reserve;
        r.passo(fp::recarga);
        EXPECT_FALSE(r.v.reload_started);
        EXPECT_LE(r.v.busy, 0.f);
        EXPECT_EQ(r.v.ammo, ammo);
        EXPECT_EQ(r.v.reserve, reserve);
    }
}

// The draw: with a 1.5 s change clip, a stand-in kit of loose clips locks 0.8 s and a table kit
// the whole clip; the quiet re-arm locks nothing.
TEST_F(FpTest, DrawLock) {
    const std::vector<anim::ClipRef> soltos = {clip("arms/assultrifle/Common/AttackIdle.q8a", 1),
                                               clip("arms/assultrifle/M4A1/Change.q8a", 1.5f)};
    {
        Roda r(fuzil(), nullptr);
        r.soltos = soltos;
        r.passo();
        ASSERT_TRUE(r.v.kit);
        EXPECT_FALSE(r.v.kit->from_tables);
        EXPECT_EQ(r.v.act, "change");
        EXPECT_NEAR(r.v.ready_at - dt60, 0.8f, 1e-5f);
    }
    {
        Roda r(fuzil());
        r.passo();
        EXPECT_NEAR(r.v.ready_at - dt60, 1.5f, 1e-5f);
        EXPECT_NEAR(r.v.next_fire, r.v.ready_at, 1e-6f);
    }
    {
        Roda r(fuzil());
        r.v.rearm_quiet = true;
        r.passo();
        EXPECT_EQ(r.v.act, "idle");
        EXPECT_FLOAT_EQ(r.v.ready_at, r.v.now);
        EXPECT_FALSE(r.v.rearm_quiet);
    }
}

// A throwable: holding pulls the pin, releasing throws (1.2 s lock) in a frame without fire.
TEST_F(FpTest, ReleasedPinThrows) {
    auto w = fuzil();
    w.class_ = "throw";
    w.mag = 1;
    w.reserve = 0;
    Roda r(w);
    r.pronto();
    EXPECT_EQ(r.segura(10, fp::fogo), 0);
    EXPECT_TRUE(r.v.pin_pulled);
    EXPECT_EQ(r.v.act, "pin");
    EXPECT_EQ(r.v.ammo, 1u);
    EXPECT_TRUE(r.passo(0));
    EXPECT_EQ(r.v.ammo, 0u);
    EXPECT_FALSE(r.v.pin_pulled);
    EXPECT_NEAR(r.v.next_fire - r.v.now, 1.2f, 1e-5f);
    EXPECT_EQ(r.v.tp_clip, "throw/Common/Up_AttackC.q8a");
}

// Melee: a light swing locks for the kit's attack length when that is longer than the clip and
// the delay; a stab is heavy.
TEST_F(FpTest, MeleeLocks) {
    auto w = fuzil();
    w.class_ = "knife";
    w.melee = true;
    w.delay = 0.3f;
    w.delay2 = 0.7f;
    auto k = kit_teste();
    k->arms["fire"] = clip("fire", 0.5f);
    k->stab_len = 0.9f;
    Roda r(w, k);
    r.pronto();
    ASSERT_TRUE(r.passo(fp::fogo));
    EXPECT_NEAR(r.v.next_fire - r.v.now, 0.9f, 1e-5f);
    EXPECT_EQ(r.v.tp_clip, "knife/Common/Up_Attack.q8a");
    EXPECT_EQ(r.segura(53, fp::fogo), 0);
    r.segura(60, 0);
    ASSERT_TRUE(r.passo(fp::golpe));
    EXPECT_TRUE(r.v.heavy_melee);
    EXPECT_EQ(r.v.act, "stab");
    EXPECT_NEAR(r.v.next_fire - r.v.now, 0.7f, 1e-5f);
}

// The extension: a second switch before the first one's clip ended is refused; the bayonet
// then strikes with its own figures.
TEST_F(FpTest, ExtensionSwitch) {
    auto w = fuzil();
    w.ext = weapon::Ext{.kind = "bayonet", .sub = weapon::SubWeapon{.bayonet = weapon::Bayonet{}}};
    Roda r(w);
    r.pronto();
    r.v.toggle_ext(r.bracos);
    EXPECT_TRUE(r.v.ext_on);
    EXPECT_EQ(r.v.act, "extOn");
    r.passo();
    r.v.toggle_ext(r.bracos);
    EXPECT_TRUE(r.v.ext_on) << "refused before next_fire";
    r.segura(40, 0);
    ASSERT_TRUE(r.passo(fp::fogo));
    EXPECT_EQ(r.v.bayonet_hit, 1u);
    EXPECT_FLOAT_EQ(r.v.bayonet_damage, 50.f);
    EXPECT_FLOAT_EQ(r.v.bayonet_range, 1.5f);
    EXPECT_EQ(r.v.ammo, 30u);
    r.passo();
    EXPECT_EQ(r.v.bayonet_hit, 0u) << "one frame only";
    r.segura(60, 0);
    r.v.toggle_ext(r.bracos);
    EXPECT_FALSE(r.v.ext_on);
}

// Sounds come due at the kit's times scaled to the clip as played: the 2 s reload clip played
// over the weapon's 1 s reload time brings its 0.5 s and 1.5 s sounds to 0.25 s and 0.75 s.
TEST_F(FpTest, SoundsAtScaledTimes) {
    auto w = fuzil();
    w.reload_time = 1.f;
    Roda r(w);
    r.pronto();
    EXPECT_EQ(r.v.snd_due, std::vector<std::string_view>{"draw"});
    r.v.snd_due.clear();
    r.v.ammo = 3;
    r.passo(fp::recarga);
    const float t0 = r.v.now;
    EXPECT_NEAR(r.v.busy + dt60, 1.f, 1e-4f);
    std::vector<std::pair<std::string, float>> ouvidos;
    for (int i = 0; i < 70; ++i) {
        r.passo();
        for (auto& s : r.v.snd_due)
            ouvidos.emplace_back(s, r.v.now - t0);
        r.v.snd_due.clear();
    }
    ASSERT_EQ(ouvidos.size(), 2u);
    EXPECT_EQ(ouvidos[0].first, "magout");
    EXPECT_NEAR(ouvidos[0].second, 0.25f, dt60);
    EXPECT_EQ(ouvidos[1].first, "magin");
    EXPECT_NEAR(ouvidos[1].second, 0.75f, dt60);
    EXPECT_EQ(r.v.ammo, 30u);
}

// A reload clip of no length on a weapon with a reload time, or a reload bonus that would make
// the speed 0 or negative, still ends (magazine and shell by shell).
TEST_F(FpTest, DegenerateReloadsEnd) {
    struct Caso {
        const char* nome;
        float clip_dur, reload_time, bonus;
        bool shell;
        float busy;
    };
    const Caso casos[] = {
        {"magazine, clip of 0 s", 0.f, 1.5f, 0.f, false, 2.5f},
        {"magazine, bonus -1", 2.f, 0.f, -1.f, false, 2.f},
        {"magazine, bonus -3 and a reload time", 2.f, 1.5f, -3.f, false, 1.5f},
        {"shell, clip of 0 s", 0.f, 0.4f, 0.f, true, 0.4f},
        {"shell, bonus -1", 0.5f, 0.f, -1.f, true, 0.5f},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        itens::grava_itens({}, itens::Valores{.recarga = c.bonus});
        auto w = fuzil();
        w.reload_time = c.reload_time;
        w.shell_reload = c.shell;
        auto k = kit_teste();
        k->arms["reload"] = clip("reload", c.clip_dur);
        Roda r(w, k);
        r.pronto();
        r.v.ammo = 28;
        r.passo(fp::recarga);
        EXPECT_NEAR(r.v.busy + dt60, c.busy, 1e-4f);
        r.segura(60 * 5, 0);
        EXPECT_LE(r.v.busy, 0.f);
        EXPECT_FALSE(r.v.shell_active);
        EXPECT_EQ(r.v.ammo, 30u);
    }
}

// A QZ_FP override plays its action once the weapon is ready, then freezes the whole view, its
// clock included, at the given point of the clip.
TEST_F(FpTest, FrozenOverrideKeepsClocksStill) {
    setenv("QZ_FP", "reload:0.5", 1);
    Roda r(fuzil());
    r.pronto();
    r.segura(2, 0);
    EXPECT_EQ(r.v.act, "reload");
    EXPECT_EQ(r.v.ammo, 29u);
    r.segura(60, 0);
    const float agora = r.v.now, busy = r.v.busy;
    const float t = r.v.arms_layer.current->time;
    EXPECT_GE(t, 0.5f);
    EXPECT_LT(t, 0.5f + 2 * dt60);
    r.segura(60, fp::fogo);
    EXPECT_EQ(r.v.now, agora);
    EXPECT_EQ(r.v.busy, busy);
    EXPECT_EQ(r.v.arms_layer.current->time, t);
    EXPECT_EQ(r.v.ammo, 29u);
}

// Making a view: the magazine, the extra bullets of grenades, the QZ_FP texts.
TEST_F(FpTest, NewViewTable) {
    struct Caso {
        const char* nome;
        uint32_t mag;
        bool granada;
        uint32_t mag_v, ammo;
    };
    itens::grava_itens({}, itens::Valores{.pentes = 1});
    for (const Caso& c :
         {Caso{"magazine 0", 0, false, 1, 1}, Caso{"grenade, magazine 0", 0, true, 1, 2},
          Caso{"magazine 30", 30, false, 30, 30}, Caso{"grenade, 2", 2, true, 2, 3}}) {
        SCOPED_TRACE(c.nome);
        auto w = fuzil();
        w.mag = c.mag;
        if (c.granada) w.explosion = weapon::Explosion{};
        const fp::Fp v = fp::Fp::novo(w);
        EXPECT_EQ(v.mag, c.mag_v);
        EXPECT_EQ(v.ammo, c.ammo);
        EXPECT_EQ(v.reserve, 90u);
        EXPECT_TRUE(v.draw_pending);
    }

    using Dev = std::optional<std::pair<std::string, float>>;
    const std::pair<const char*, Dev> textos[] = {
        {"reload", Dev{{"reload", 0.f}}},
        {"fire:0.25", Dev{{"fire", 0.25f}}},
        {"fire:abc", Dev{{"fire", 0.f}}},
        {"fire:1:2", Dev{{"fire", 0.f}}},
        {":", Dev{{"", 0.f}}},
        {"pin\xff:1", Dev{}},
        {nullptr, Dev{}},
    };
    for (const auto& [t, esperado] : textos) {
        SCOPED_TRACE(t ? t : "(unset)");
        if (t)
            setenv("QZ_FP", t, 1);
        else
            unsetenv("QZ_FP");
        EXPECT_EQ(fp::Fp::novo(fuzil()).dev, esperado);
    }
}

// Attaching a kit: its sound names in its state order, duplicates kept; no kit empties them.
TEST_F(FpTest, WithKitSoundNames) {
    auto k = kit_teste();
    k->sounds.push_back({"fire", {0.f, {{0.f, "draw"}}}});
    fp::Fp v = fp::Fp::with_kit(fp::Fp::novo(fuzil()), k);
    EXPECT_EQ(v.snd_names,
              (std::vector<std::string>{"magout", "magin", "draw", "boltpull", "draw"}));
    v.ammo = 7;
    v = fp::Fp::with_kit(std::move(v), nullptr);
    EXPECT_TRUE(v.snd_names.empty());
    EXPECT_FALSE(v.kit);
    EXPECT_EQ(v.ammo, 7u);
}

TEST(FpState, WeaponStateTable) {
    const std::pair<const char*, const char*> t[] = {
        {"bolt", "bolt"},     {"fire", "fire"},     {"fireB", "fire"},        {"stab", "secondary"},
        {"ready", "ready"},   {"extOn", "extOn"},   {"extOff", "extOff"},     {"change", "change"},
        {"master", "master"}, {"reload", "reload"}, {"fireBolt", "fireBolt"}, {"jump", "idle"},
        {"move", "idle"},     {"pin", "idle"},      {"Fire", "idle"},         {"", "idle"},
    };
    for (const auto& [a, w] : t)
        EXPECT_EQ(fp::wstate(a), w) << a;
}

// The older layout's pickers: class suffix first, then any folder; female reloads first.
TEST(FpLegacy, Pickers) {
    const std::vector<anim::ClipRef> clips = {
        clip("pack/assultrifle/Common/Attack.q8a", 1), clip("pack/AssultRifle/F/Attack.q8a", 1),
        clip("pack/knife/Common/Attack_A.q8a", 1),     clip("pack/throw/Common/AttackC.q8a", 1),
        clip("pack/throw/Common/AttackA.q8a", 1),      clip("pack/throw/Common/Change.q8a", 1),
        clip("pack/handgun/F/Change.q8a", 1),          clip("pack/other/F/Reload_A.q8a", 1),
        clip("pack/other/Common/AttackIdle.q8a", 1),
    };
    auto nome = [](const fp::Clipes& m, const char* k) -> std::string {
        auto it = m.find(k);
        return it == m.end() ? "-" : it->second->name;
    };
    auto w = fuzil();
    w.anim_set = "F";
    auto rifle = fp::legacy_arms(w, clips);
    EXPECT_EQ(nome(rifle, "fire"), "pack/AssultRifle/F/Attack.q8a");
    EXPECT_EQ(nome(rifle, "reload"), "pack/other/F/Reload_A.q8a");
    EXPECT_EQ(nome(rifle, "idle"), "pack/other/Common/AttackIdle.q8a");
    // No "Change" under the rifle's class: the folder's clip of any class is taken.
    EXPECT_EQ(nome(rifle, "change"), "pack/handgun/F/Change.q8a");
    EXPECT_FALSE(rifle.contains("pin"));

    w.class_ = "handgun";
    EXPECT_EQ(nome(fp::legacy_arms(w, clips), "change"), "pack/handgun/F/Change.q8a");
    w.class_ = "throw";
    auto granada = fp::legacy_arms(w, clips);
    EXPECT_EQ(nome(granada, "fire"), "pack/throw/Common/AttackC.q8a");
    EXPECT_EQ(nome(granada, "pin"), "pack/throw/Common/AttackA.q8a");
    EXPECT_EQ(nome(granada, "change"), "pack/throw/Common/Change.q8a");
    w.class_ = "knife";
    w.melee = true;
    EXPECT_EQ(nome(fp::legacy_arms(w, clips), "fire"), "pack/knife/Common/Attack_A.q8a");

    const std::vector<anim::ClipRef> arma = {clip("w/Reload.q8a", 1),
                                             clip("w/Reload_Closed_Female_1PV.q8a", 1),
                                             clip("w/Reload_Closed_Male_1PV.q8a", 1),
                                             clip("w/idle_closed.q8a", 1),
                                             clip("w/xidle.q8a", 1),
                                             clip("w/Attack_Chop.q8a", 1)};
    auto f = fp::legacy_weapon(arma, true);
    EXPECT_EQ(nome(f, "reload"), "w/Reload_Closed_Female_1PV.q8a");
    EXPECT_EQ(nome(f, "idle"), "w/idle_closed.q8a");
    EXPECT_EQ(nome(f, "secondary"), "w/Attack_Chop.q8a");
    EXPECT_EQ(nome(f, "fire"), "-");
    EXPECT_EQ(nome(fp::legacy_weapon(arma, false), "reload"), "w/Reload_Closed_Male_1PV.q8a");
}

// ---- Matrices ----

namespace {

void perto(const glm::vec3& a, const glm::vec3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}
glm::vec3 pos(const glm::mat4& m) {
    return glm::vec3(m[3]);
}
glm::mat4 T(float x, float y, float z) {
    return glm::translate(glm::mat4(1.f), {x, y, z});
}

// Z-up arms: Root, Neck 1.4 up, Hand at (0.2, 0.3, 1.2) holding the weapon 0.1 along its y.
chara::CharaData bracos(bool pescoco, bool ancoras) {
    chara::CharaData a;
    auto& s = a.skeleton;
    EXPECT_TRUE(s.add("Root", -1, glm::mat4(1.f), glm::mat4(1.f)));
    if (pescoco) {
        EXPECT_TRUE(s.add("Neck", 0, T(0, 0, 1.4f), glm::mat4(1.f)));
    }
    const int32_t mao = *s.add("Hand", 0, T(0.2f, 0.3f, 1.2f), T(-0.2f, -0.3f, -1.2f));
    if (ancoras) {
        s.anchors["WeaponPointDummyRight"] = {mao, T(0, 0.1f, 0)};
        s.anchors["WeaponPointDummyLeft"] = {mao, T(0, 0.2f, 0)};
    }
    return a;
}

} // namespace

// Everything is moved so that the neck plus the offset is the origin; without a "Neck" the
// neck stands at (0, 1.5, 0). Hand at view (0.2, 1.2, -0.3) before the shift.
TEST(FpPose, ShiftedByNeckAndOffset) {
    const glm::vec3 off(0.f, 0.1f, -0.03f);
    for (bool pescoco : {true, false}) {
        SCOPED_TRACE(pescoco ? "neck" : "no neck");
        const auto a = bracos(pescoco, true);
        fp::Fp v = fp::Fp::with_kit(fp::Fp::novo(fuzil()), kit_teste());
        v.update({}, a, off, fp::no_chao, dt60);
        const glm::vec3 n = pescoco ? glm::vec3(0, 1.4f, 0) : glm::vec3(0, 1.5f, 0);
        EXPECT_EQ(v.neck_ok, pescoco ? 1u : 0u);
        if (pescoco) perto(v.neck, n + off);
        const size_t mao = pescoco ? 2 : 1;
        ASSERT_EQ(v.arms_skin.size(), pescoco ? 3u : 2u);
        // The hand's skin undoes its bind: what is left is the shift.
        perto(pos(v.arms_pose[mao]), {0.2f, 1.2f, -0.3f});
        perto(pos(v.arms_skin[mao]), -(n + off));
        perto(pos(v.arms_skin[0]), -(n + off));
        perto(pos(v.wpn_mat), glm::vec3(0.2f, 1.2f, -0.4f) - (n + off));
    }
}

// Without either anchor the weapon matrix keeps its last value and the weapon's skins still
// follow it; the left anchor is taken while the weapon sits in the left hand.
TEST(FpPose, AnchorsAndWeaponMatrix) {
    auto k = kit_teste();
    auto ws = std::make_shared<anim::Skeleton>();
    ASSERT_TRUE(ws->add("Gun", -1, T(0, 0, 0.5f), glm::mat4(1.f)));
    k->weapon_skel = ws;
    k->weapon["idle"] = clip("widle", 1);

    fp::Fp v = fp::Fp::with_kit(fp::Fp::novo(fuzil()), k);
    const glm::mat4 antes = T(1, 2, 3);
    v.wpn_mat = antes;
    v.update({}, bracos(true, false), {}, fp::no_chao, dt60);
    EXPECT_EQ(v.wpn_mat, antes);
    ASSERT_EQ(v.weapon_skin.size(), 1u);
    perto(pos(v.weapon_skin[0]), {1, 2, 3.5f});

    auto arco = fuzil();
    arco.model = "Bow/bow.q8s";
    fp::Fp b = fp::Fp::with_kit(fp::Fp::novo(arco), k);
    b.update({}, bracos(true, true), {}, fp::no_chao, dt60);
    EXPECT_TRUE(b.left_hand);
    perto(pos(b.wpn_mat), glm::vec3(0.2f, 1.2f, -0.5f) - glm::vec3(0, 1.4f, 0));
}

// The left-hand grip: a weapon clip whose grip bone holds one key at its rest rotation gets the
// grip pose; a key turned by 10 degrees (|dot| about 0.996) is the clip's own.
TEST(FpPose, GripPose) {
    const glm::quat repouso = glm::angleAxis(glm::radians(30.f), glm::vec3(0, 0, 1));
    const glm::quat virado = glm::angleAxis(glm::radians(40.f), glm::vec3(0, 0, 1));
    const glm::quat pega = glm::normalize(glm::quat(0.897f, -0.123f, 0.255f, -0.339f));
    for (const auto& [nome, chave, rot, t] :
         {std::tuple{"rest key", repouso, pega, glm::vec3(-0.007f, -0.023f, 0.037f)},
          std::tuple{"turned key", virado, virado, glm::vec3(0.1f, 0, 0)}}) {
        SCOPED_TRACE(nome);
        auto k = kit_teste();
        auto ws = std::make_shared<anim::Skeleton>();
        ASSERT_TRUE(ws->add("Gun", -1, glm::mat4(1.f), glm::mat4(1.f)));
        ASSERT_TRUE(
            ws->add("LHandGunDummy", 0, T(0.1f, 0, 0) * glm::mat4_cast(repouso), glm::mat4(1.f)));
        k->weapon_skel = ws;
        anim::Track tr;
        tr.bone = "LHandGunDummy";
        tr.times = {0.f};
        tr.r = {chave};
        k->weapon["idle"] = clip("widle", 1, {tr});
        auto arco = fuzil();
        arco.model = "Bow/bow.q8s";
        fp::Fp v = fp::Fp::with_kit(fp::Fp::novo(arco), k);
        v.update({}, bracos(true, true), {}, fp::no_chao, dt60);
        ASSERT_TRUE(v.left_hand);
        ASSERT_EQ(v.weapon_pose.size(), 2u);
        const anim::TRS x = anim::decompose(v.weapon_pose[1]);
        EXPECT_NEAR(std::abs(glm::dot(x.r, rot)), 1.f, 1e-5f);
        perto(x.t, t);
    }
}

// The left-hand weapon is posed only for a weapon with a left-hand partner.
TEST(FpPose, LeftWeaponOnlyWithPartner) {
    auto k = kit_teste();
    auto ls = std::make_shared<anim::Skeleton>();
    ASSERT_TRUE(ls->add("Gun", -1, glm::mat4(1.f), glm::mat4(1.f)));
    ASSERT_TRUE(ls->add("Mag", 0, T(0, -0.1f, 0), glm::mat4(1.f)));
    k->left_skel = ls;
    k->left_weapon["idle"] = clip("lidle", 1);
    k->left_arms["idle"] = clip("left idle", 1);

    fp::Fp so = fp::Fp::with_kit(fp::Fp::novo(fuzil()), k);
    so.update({}, bracos(true, true), {}, fp::no_chao, dt60);
    EXPECT_TRUE(so.left_skin.empty());

    auto w = fuzil();
    w.dual_left = weapon::DualLeft{};
    fp::Fp dupla = fp::Fp::with_kit(fp::Fp::novo(w), k);
    for (int i = 0; i < 100; ++i)
        dupla.update({}, bracos(true, true), {}, fp::no_chao, dt60);
    ASSERT_EQ(dupla.left_skin.size(), 2u);
    // The left weapon sits on the left anchor: hand + 0.2 along view -z, then the shift.
    perto(pos(dupla.left_mat), glm::vec3(0.2f, 1.2f, -0.5f) - glm::vec3(0, 1.4f, 0));
    perto(pos(dupla.left_skin[1]), glm::vec3(0.2f, 1.2f, -0.4f) - glm::vec3(0, 1.4f, 0));
}

// A view made afresh on a used view's storage (a weapon change taking the slot's kept view) plays
// as a view made new: over a script of draw, shots, a reload with its sounds and a weapon change,
// both give the same actions, ammunition, clocks, sounds and layers frame by frame. The used
// view is left mid-reload with sounds queued and its layers fading, and is first taken for
// another weapon with another kit.
TEST_F(FpTest, ViewMadeAfreshOnItsStoragePlaysAsANewOne) {
    const auto k = kit_teste();
    Roda usada(fuzil(), k);
    usada.pronto();
    usada.segura(12, fp::fogo);
    usada.passo(fp::recarga);
    usada.segura(20, 0);
    ASSERT_FALSE(usada.v.snd_queue.empty());
    auto outra = fuzil();
    outra.id = "m4-outra";
    outra.mag = 7;
    auto k2 = kit_teste();
    k2->sounds = {{"reload", {2.f, {{0.5f, "outro"}}}}};
    usada.v.recomeca(outra, k2);
    EXPECT_EQ(usada.v.snd_names, std::vector<std::string>{"outro"});
    EXPECT_EQ(usada.v.ammo, 7u);
    usada.segura(5, 0);
    usada.v.recomeca(fuzil(), k);

    Roda nova(fuzil(), k);
    EXPECT_EQ(usada.v.snd_names, nova.v.snd_names);
    EXPECT_TRUE(usada.v.snd_queue.empty());
    const auto entrada = [](int i) -> uint64_t {
        if (i >= 40 && i < 60) return fp::fogo;
        if (i == 80) return fp::recarga;
        if (i >= 250 && i < 270) return fp::fogo | fp::movendo;
        return 0;
    };
    const auto camada = [](const anim::Layer& l) {
        return l.current ? fmt::format("{}@{:.4f}x{:.3f}", l.current->name, l.current->time,
                                       l.current->speed)
                         : std::string("-");
    };
    for (int i = 0; i < 320; ++i) {
        const uint64_t in = entrada(i);
        ASSERT_EQ(usada.passo(in), nova.passo(in)) << i;
        ASSERT_EQ(usada.v.act, nova.v.act) << i;
        ASSERT_EQ(usada.v.ammo, nova.v.ammo) << i;
        ASSERT_EQ(usada.v.reserve, nova.v.reserve) << i;
        ASSERT_EQ(usada.v.now, nova.v.now) << i;
        ASSERT_EQ(usada.v.ready_at, nova.v.ready_at) << i;
        ASSERT_EQ(usada.v.busy, nova.v.busy) << i;
        ASSERT_EQ(usada.v.snd_due, nova.v.snd_due) << i;
        ASSERT_EQ(camada(usada.v.arms_layer), camada(nova.v.arms_layer)) << i;
        ASSERT_EQ(usada.v.arms_layer.fading.has_value(), nova.v.arms_layer.fading.has_value()) << i;
        usada.v.snd_due.clear();
        nova.v.snd_due.clear();
    }
    EXPECT_LT(nova.v.ammo, 30u) << "the script fired";
    EXPECT_GT(nova.v.reserve, 0u);
}

// The bindings of a match: one per clip and skeleton, made once and found again.
TEST(FpLigados, OneBindingPerClipAndSkeleton) {
    anim::Skeleton a, b;
    ASSERT_TRUE(a.add("raiz", -1, glm::mat4(1), glm::mat4(1)));
    ASSERT_TRUE(b.add("raiz", -1, glm::mat4(1), glm::mat4(1)));
    ASSERT_TRUE(b.add("braco", 0, glm::mat4(1), glm::mat4(1)));
    const anim::ClipRef c1 = clip("um", 1), c2 = clip("dois", 2);
    fp::Ligados l;
    const anim::Bound* a1 = &l.liga(c1, a);
    EXPECT_EQ(&l.liga(c1, a), a1);
    EXPECT_NE(&l.liga(c2, a), a1);
    const anim::Bound& b1 = l.liga(c1, b);
    EXPECT_NE(&b1, a1);
    EXPECT_EQ(b1.track_of.size(), 2u);
    EXPECT_EQ(a1->track_of.size(), 1u);
    EXPECT_EQ(a1->clip, c1);
    // References stay valid as bindings are added.
    for (int i = 0; i < 100; ++i)
        l.liga(clip("mais", 1), a);
    EXPECT_EQ(&l.liga(c1, a), a1);
    EXPECT_EQ(a1->duration, 1.0f);
}
