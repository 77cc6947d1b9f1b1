// The weapon keys over a training match made in memory: slot choice by kind, swap, previous
// and step; the same key again; the extension control (dual wielding, the laser sight); the aim
// control's zoom levels, their sounds and the eased field of view; and the flags the touch
// controls read.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/clock.h"
#include "gfx/gpu.h"
#include "support/treino.h"

using namespace qz;

namespace {

using test::arma;
using test::granada;

// These names are the keys under which the test puts its sounds into the audio cache, so they must
// equal the names the app plays.
constexpr const char* zin = "sound/weapon/common/zoom/wm_zoom_in.wav";
constexpr const char* zout = "sound/weapon/common/zoom/wm_zoom_out.wav";

// The basic kit; the pistol has a dual-wield version.
std::unique_ptr<world::Loaded> mundo() {
    // The kit's slots are 0 primary, 1 pistol, 2 knife and 3 grenade, and the cases below rely on
    // that order. `duals` is keyed by the id of the single weapon, here "k5".
    auto w = test::mundo_kit();
    w->duals.emplace("k5", world::ArmaLocal{arma("Dupla_K5", 2, 12, 24), std::nullopt});
    return w;
}

// A match whose sound output hands every play of a known sound to the test.
struct Partida {
    // Declared before the app, so it is destroyed after it and the cache folder outlasts its user.
    test::Dados dados;
    std::unique_ptr<app::App> a;
    Receiver<audio::Voice> vozes;
    // Sounds are recognised by the address of their sample buffer. The app's cache holds the
    // buffers, which keeps the addresses valid and distinct.
    std::map<const std::vector<float>*, std::string> nomes;

    explicit Partida(std::unique_ptr<world::Loaded> w = mundo()) {
        a = app::App::novo(dados.cache, "m");
        a->front = app::Frente::Treino;
        // Throws because GoogleTest's ASSERT macros cannot be used in a constructor.
        if (!test::chega(*a, std::move(w))) throw std::runtime_error("sem mundo");
        auto [vtx, vrx] = chan<audio::Voice>();
        a->audio.voices = std::move(vtx);
        vozes = std::move(vrx);
        a->audio.cache = std::make_shared<audio::Cache>();
        for (const char* n : {zin, zout}) {
            // Eight silent samples are enough, since the tests look at which buffer is played and
            // not at what it holds.
            auto s = std::make_shared<const std::vector<float>>(8, 0.0f);
            // The address must be noted before the next line moves the pointer away.
            nomes[s.get()] = n;
            a->audio.cache->emplace(n, std::move(s));
        }
        pronta();
    }
    // The view in hand has finished drawing, so aiming may toggle.
    void pronta() {
        // Sets both times to the view's present moment, so neither lies in the future. `busy` is
        // left alone, which the reload case below relies on.
        if (a->fp) a->fp->ready_at = a->fp->next_fire = a->fp->now;
    }
    // One frame of the weapon keys under command `c`.
    void tecla(app::Comando c, float dt = 1.0f / 60) {
        a->cmd = c;
        a->weapon_keys(dt);
        // The command is cleared after its frame, so one call stands for one key press and not for
        // a key held down.
        a->cmd = {};
        pronta();
    }
    // The known sounds played since the last call, with their gains.
    std::vector<std::pair<std::string, float>> sons() {
        std::vector<std::pair<std::string, float>> r;
        // Empties the channel, so a later call sees new sounds only. Sounds outside `nomes` are
        // dropped, and dividing by the volume leaves the gain of the play itself, such as 0.6.
        while (auto v = vozes.try_recv())
            if (auto it = nomes.find(v->samples.get()); it != nomes.end())
                r.emplace_back(it->second, v->gain_l / a->audio.volume);
        return r;
    }
};

// In these tests kind 2 is the pistol, 3 the knife and 4 the grenade, one more than the slot index
// in the basic kit.
app::Comando kind(uint8_t k) {
    return {.kind_b = k};
}
app::Comando passo(int8_t s) {
    return {.step = s};
}
const app::Comando mira{.aim = true};
const app::Comando ext{.ext = true};
const app::Comando trocar{.swap = true};

using Sons = std::vector<std::pair<std::string, float>>;

} // namespace

TEST(Teclas, EdgeCases) {
    struct Caso {
        const char* nome;
        std::function<void(Partida&)> faz;
    };
    const Caso casos[] = {
        {"step +1 from the knife to the primary, -1 back: the empty grenade is left out",
         [](Partida& p) {
             // With slot 3 empty, +1 from the knife passes over it and wraps to 0, and -1 from 0
             // wraps past it to 2. The next -1 is an ordinary step to 1.
             p.a->ammo[3].loaded = 0;
             p.a->switch_(2);
             p.tecla(passo(1));
             EXPECT_EQ(p.a->slot, 0);
             p.tecla(passo(-1));
             EXPECT_EQ(p.a->slot, 2);
             p.tecla(passo(-1));
             EXPECT_EQ(p.a->slot, 1);
             EXPECT_FALSE(p.a->input.has_nade);
             EXPECT_TRUE(p.a->input.has_knife);
         }},
        {"a loaded grenade is a step like any other",
         [](Partida& p) {
             p.a->switch_(2);
             p.tecla(passo(1));
             EXPECT_EQ(p.a->slot, 3);
             EXPECT_TRUE(p.a->input.has_nade);
             p.tecla(passo(1));
             EXPECT_EQ(p.a->slot, 0);
         }},
        {"the grenade in hand with nothing loaded is left out too",
         [](Partida& p) {
             p.a->switch_(3);
             // The rounds of the weapon in hand are counted in the view, not in `ammo`, so the
             // view is what has to be emptied here.
             p.a->fp->ammo = 0;
             p.tecla(passo(1));
             EXPECT_EQ(p.a->slot, 0);
             EXPECT_FALSE(p.a->input.has_nade);
             // The refusal shows that the emptied count was carried over to the slot when the
             // grenade was put away.
             p.tecla(kind(4)); // asked for by its key: refused
             EXPECT_EQ(p.a->slot, 0);
         }},
        {"\"knife\" takes the knife, and again goes back",
         [](Partida& p) {
             p.tecla(kind(3));
             EXPECT_EQ(p.a->slot, 2);
             p.tecla(kind(3));
             EXPECT_EQ(p.a->slot, 0);
             // The second "knife" went back to slot 0 and made the knife the previous slot, so the
             // last-weapon key returns to 2.
             p.tecla({.last_weapon = true});
             EXPECT_EQ(p.a->slot, 2);
         }},
        {"\"knife\" with the knife in hand and no previous slot does nothing",
         [](Partida& p) {
             // With -1 as the current slot, switch_ has no slot to remember as the previous one,
             // and the knife ends up in hand with nowhere to go back to.
             p.a->slot = -1;
             p.a->prev_slot = -1;
             p.a->switch_(2);
             p.tecla(kind(3));
             EXPECT_EQ(p.a->slot, 2);
         }},
        {"\"knife\" without a knife slot does nothing",
         [](Partida& p) {
             // Slots, models and ammunition are parallel lists; the same index must go from all
             // three or the later slots would get another weapon's data.
             p.a->slots.erase(p.a->slots.begin() + 2);
             p.a->slot_models.erase(p.a->slot_models.begin() + 2);
             p.a->ammo.erase(p.a->ammo.begin() + 2);
             p.tecla(kind(3));
             EXPECT_EQ(p.a->slot, 0);
             EXPECT_FALSE(p.a->input.has_knife);
         }},
        {"swap: primary to pistol, pistol to primary",
         [](Partida& p) {
             p.tecla(trocar);
             EXPECT_EQ(p.a->slot, 1);
             p.tecla(trocar);
             EXPECT_EQ(p.a->slot, 0);
         }},
        {"swap with only a knife and a grenade takes the next slot",
         [](Partida& p) {
             p.a->slots = {arma("faca", 3, 0, 0), granada()};
             p.a->slot_models = {std::nullopt, std::nullopt};
             p.a->ammo = {{1, 0}, {1, 2}};
             // None of the new slots is in hand yet, so the old index is cleared before slot 0 is
             // taken up.
             p.a->slot = -1;
             p.a->switch_(0);
             // There is neither a primary nor a pistol to swap to, so the key walks through the
             // two slots: 0, 1, 0.
             p.tecla(trocar);
             EXPECT_EQ(p.a->slot, 1);
             p.tecla(trocar);
             EXPECT_EQ(p.a->slot, 0);
         }},
        {"zoom with three levels: 0, 1, 2, 3, 0, each with its sound",
         [](Partida& p) {
             auto& s = p.a->slots[0];
             s.scope_fov = 30;
             s.scope_fov2 = 10;
             s.scope_levels = 3;
             // Taking up the slot again after the edit puts the changed zoom values into the
             // weapon in hand.
             p.a->switch_(0);
             p.pronta();
             std::vector<uint32_t> niveis;
             // Keys three frames apart: the same sound twice within 0.035 s is heard once.
             double t = clock::mono();
             // The fake clock reads `t` by reference, so it must be reset before `t` goes out of
             // scope. The loop between uses EXPECT alone, which does not return early, so the
             // reset is reached.
             clock::set_mono([&t] { return t; });
             for (int i = 0; i < 4; ++i) {
                 p.tecla(mira);
                 t += 3.0 / 60;
                 niveis.push_back(p.a->mira.scope_level);
                 EXPECT_EQ(p.a->input.aiming, p.a->mira.scope_level != 0);
             }
             clock::set_mono({});
             EXPECT_EQ(niveis, (std::vector<uint32_t>{1, 2, 3, 0}));
             // Going up a level plays the zoom-in sound, three times here, and the wrap from 3 to
             // 0 plays the zoom-out sound once.
             EXPECT_EQ(p.sons(), (Sons{{zin, 0.6f}, {zin, 0.6f}, {zin, 0.6f}, {zout, 0.6f}}));
         }},
        {"one zoom field of view: aim flips between 0 and 1",
         [](Partida& p) {
             p.a->slots[0].scope_fov = 30;
             // The level count by itself does not add steps: without a second field of view the
             // aim key has just the levels 0 and 1.
             p.a->slots[0].scope_levels = 3; // no second field of view
             p.a->switch_(0);
             p.pronta();
             p.tecla(mira);
             EXPECT_EQ(p.a->mira.scope_level, 1u);
             p.tecla(mira);
             EXPECT_EQ(p.a->mira.scope_level, 0u);
         }},
        {"zoom field of view 0 never zooms",
         [](Partida& p) {
             // The kit's primary has no zoom, so the key changes no level, plays no zoom sound,
             // and the touch flags hide the aim control.
             p.tecla(mira);
             EXPECT_EQ(p.a->mira.scope_level, 0u);
             EXPECT_FALSE(p.a->input.can_aim);
             EXPECT_FALSE(p.a->input.show_aim);
             EXPECT_TRUE(p.sons().empty());
         }},
        {"a view still drawing or reloading does not zoom",
         [](Partida& p) {
             p.a->slots[0].scope_fov = 30;
             p.a->switch_(0);
             p.a->fp->ready_at = p.a->fp->now + 0.5f;
             // Calls weapon_keys directly, because `tecla` ends with pronta(), which would finish
             // the drawing that this case needs to stay unfinished.
             p.a->weapon_keys(1.0f / 60); // no reset of the view between
             p.a->cmd = mira;
             p.a->weapon_keys(1.0f / 60);
             EXPECT_EQ(p.a->mira.scope_level, 0u);
             p.pronta();
             // The drawing is now over, so the busy time is the one thing left to hold the zoom
             // back.
             p.a->fp->busy = 0.3f;
             p.a->cmd = mira;
             p.a->weapon_keys(1.0f / 60);
             EXPECT_EQ(p.a->mira.scope_level, 0u);
         }},
        {"a slot change ends the zoom with the zoom-out sound",
         [](Partida& p) {
             p.a->slots[0].scope_fov = 30;
             p.a->switch_(0);
             p.pronta();
             p.tecla(mira);
             // The zoomed weapon is put away while its level is 1, so the level must drop to 0 and
             // the zoom-out sound must play without an aim key.
             p.tecla(kind(3));
             EXPECT_EQ(p.a->slot, 2);
             EXPECT_EQ(p.a->mira.scope_level, 0u);
             EXPECT_FALSE(p.a->input.aiming);
             EXPECT_EQ(p.sons(), (Sons{{zin, 0.6f}, {zout, 0.6f}}));
         }},
        {"death ends the zoom with the zoom-out sound, and a dead player cannot zoom",
         [](Partida& p) {
             p.a->slots[0].scope_fov = 30;
             p.a->switch_(0);
             p.pronta();
             p.tecla(mira);
             p.a->hp = 0;
             // A frame without a command is enough to end the zoom once the health is 0.
             p.tecla({});
             EXPECT_EQ(p.a->mira.scope_level, 0u);
             p.tecla(mira);
             EXPECT_EQ(p.a->mira.scope_level, 0u);
             // One sound in and one out: the aim key pressed while dead adds neither.
             EXPECT_EQ(p.sons(), (Sons{{zin, 0.6f}, {zout, 0.6f}}));
         }},
        {"the laser's two notices",
         [](Partida& p) {
             p.a->slots[0].laser = true;
             p.a->switch_(0);
             // The touch flags are worked out in weapon_keys, so a frame has to run before
             // `has_ext` is read.
             p.tecla({});
             EXPECT_TRUE(p.a->input.has_ext);
             const double t0 = clock::mono();
             p.tecla(ext);
             EXPECT_TRUE(p.a->laser_off);
             // Stops the case when there is no notice, since the next lines read through it.
             ASSERT_TRUE(p.a->hud.notice);
             EXPECT_EQ(p.a->hud.notice->text, "Opção de mira especial desativada.");
             EXPECT_GE(p.a->hud.notice->at, t0);
             p.tecla(ext);
             EXPECT_FALSE(p.a->laser_off);
             EXPECT_EQ(p.a->hud.notice->text, "Opção de mira especial ativada.");
         }},
        {"\"ext\" on a weapon with a dual version starts and ends dual wielding",
         [](Partida& p) {
             p.tecla(kind(2));
             ASSERT_EQ(p.a->slot, 1);
             EXPECT_TRUE(p.a->input.has_ext);
             p.tecla(ext);
             ASSERT_TRUE(p.a->dual);
             EXPECT_EQ(p.a->dual_slot, 1);
             // Dual wielding replaces the stats inside the slot and in the view, while the slot
             // number stays 1. Ending it puts the single "k5" back.
             EXPECT_EQ(p.a->slots[1].id, "Dupla_K5");
             EXPECT_EQ(p.a->fp->ws.id, "Dupla_K5");
             EXPECT_TRUE(p.a->input.has_ext);
             p.tecla(ext);
             EXPECT_FALSE(p.a->dual);
             EXPECT_EQ(p.a->slots[1].id, "k5");
             EXPECT_EQ(p.a->slot, 1);
         }},
        {"\"ext\" does nothing on a weapon without dual version, laser or extension",
         [](Partida& p) {
             p.tecla(ext);
             EXPECT_FALSE(p.a->input.has_ext);
             EXPECT_FALSE(p.a->dual);
             EXPECT_FALSE(p.a->laser_off);
             EXPECT_FALSE(p.a->hud.notice);
         }},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // A new match per case, since the cases change slots, ammunition and health freely.
        Partida p;
        // The cases start from the primary in hand and several of them name later slots relative
        // to it.
        ASSERT_EQ(p.a->slot, 0);
        c.faz(p);
    }
}

// The field of view eases from the level's old target to the new one along a quarter sine over
// 0.15 s, then holds; going back eases from where it stands.
TEST(Teclas, FieldOfViewEase) {
    auto w = mundo();
    // Set on the world before the match is made, so the primary comes into hand with its zoom and
    // no slot switch is needed.
    w->primary_weapon.scope_fov = 30;
    Partida p(std::move(w));
    const float base = p.a->web_opt().fov;
    for (int i = 0; i < 3; ++i)
        p.tecla({}); // settles at the options' field of view
    EXPECT_FLOAT_EQ(p.a->fov_current, base);
    const float dt = 0.04f;
    // The frame of the key press sets the new target but adds none of its 0.04 s to the ease, so
    // the first step below is at 0.04 s and not at 0.08 s.
    p.tecla(mira, dt);
    EXPECT_FLOAT_EQ(p.a->fov_current, base); // the ease starts with the target
    EXPECT_EQ(p.a->fov_to, 30.f);
    // Four frames of 0.04 s would make 0.16 s; the time stops at 0.15 s and stays there for the
    // remaining frames.
    for (float t : {0.04f, 0.08f, 0.12f, 0.15f, 0.15f, 0.15f}) {
        SCOPED_TRACE(t);
        p.tecla({}, dt);
        // At 0.04 s the angle is 24 degrees and its sine 0.407, so about 41 % of the way is done
        // after 27 % of the time. At 0.15 s the angle is 90 degrees and the target is reached.
        const float e = base + (30 - base) * std::sin(t / 0.15f * std::numbers::pi_v<float> / 2);
        EXPECT_NEAR(p.a->fov_current, e, 1e-4f);
        EXPECT_NEAR(p.a->fov_t, t, 1e-6f);
    }
    EXPECT_FLOAT_EQ(p.a->fov_current, 30);
    // Halfway back: the next target starts from the field of view reached.
    p.tecla(mira, dt);
    // Half of 0.15 s is 45 degrees, sine 0.707, so the view has covered about 71 % of the way back
    // to the options' value.
    p.tecla({}, 0.075f);
    const float meio = 30 + (base - 30) * std::sin(0.5f * std::numbers::pi_v<float> / 2);
    EXPECT_NEAR(p.a->fov_current, meio, 1e-4f);
    p.tecla(mira, dt);
    // The reversal takes the value reached as its start; starting from the old target would make
    // the picture jump.
    EXPECT_FLOAT_EQ(p.a->fov_from, p.a->fov_current);
    EXPECT_EQ(p.a->fov_to, 30.f);
    // A bad frame time does not move the ease.
    p.tecla({}, std::nanf(""));
    // The ease had just begun, so current and starting values were equal; they must still be
    // equal, and not NaN, after this frame. A NaN would fail the comparison.
    EXPECT_NEAR(p.a->fov_from, p.a->fov_current, 1e-6f);
}

// What the touch controls are told: which kind keys apply, and for a scope-first weapon that it
// fires after the zoom, with or without a round loaded.
TEST(Teclas, ControlFlags) {
    // The flag needs a zoom field of view and no grenade block, plus either the special class or
    // an item in the 5000 series: 105003 and 105999 count, 106000 does not, and a negative item
    // does not either.
    struct Caso {
        const char* nome;
        int64_t item;
        bool special, grenade_block;
        float scope_fov;
        bool sniper;
    } casos[] = {
        {"rifle with a zoom", 103004, false, false, 40, false},
        {"item series 5000", 105003, false, false, 30, true},
        {"series 5999", 105999, false, false, 30, true},
        {"series 6000", 106000, false, false, 30, false},
        {"scope-first class", 103004, true, false, 30, true},
        {"series 5000 without a zoom", 105003, false, false, 0, false},
        {"series 5000 with a grenade block", 105003, false, true, 30, false},
        {"negative item", -105003, false, false, 30, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        auto w = mundo();
        w->primary_weapon.item = c.item;
        w->primary_weapon.special_class = c.special;
        w->primary_weapon.scope_fov = c.scope_fov;
        // An explosion block with its default values is enough; its presence is what turns the
        // flag off.
        if (c.grenade_block) w->primary_weapon.explosion.emplace();
        Partida p(std::move(w));
        p.tecla({});
        EXPECT_EQ(p.a->input.sniper, c.sniper);
        // Aiming depends on the zoom alone here, so the rifle of series 3000 can aim without being
        // marked as a sniper.
        EXPECT_EQ(p.a->input.can_aim, c.scope_fov > 0);
        EXPECT_TRUE(p.a->input.mag_loaded);
        // Empties the magazine through the view, and the following frame passes that on to the
        // touch flag.
        p.a->fp->ammo = 0;
        p.tecla({});
        EXPECT_FALSE(p.a->input.mag_loaded);
    }
    // A plain kit without changes: it has a knife and a loaded grenade, and neither a kit nor a
    // C4.
    Partida p;
    p.tecla({});
    EXPECT_TRUE(p.a->input.has_knife);
    EXPECT_TRUE(p.a->input.has_nade);
    EXPECT_FALSE(p.a->input.has_kit);
    EXPECT_FALSE(p.a->input.has_c4);
    // A thrown weapon with a zoom field of view still does not aim.
    p.a->slots[3].scope_fov = 30;
    // Brings the grenade into hand after its stats were edited, so the zoom value is there and the
    // refusal to aim comes from the kind of weapon.
    p.tecla(kind(4));
    ASSERT_EQ(p.a->slot, 3);
    EXPECT_FALSE(p.a->input.can_aim);
    p.tecla(mira);
    EXPECT_EQ(p.a->mira.scope_level, 0u);
}
