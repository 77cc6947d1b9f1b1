// Taps against the previous picture's regions, and the actions of the in-match options window.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include "app/app.h"
#include "base/clock.h"
#include "support/sessao_falsa.h"
#include "support/tmpdir.h"

using namespace qz;

namespace {

// A game on a 1024 x 768 drawable (design units are pixels) with the options window open on
// an empty model, and the gauges' layout elements.
struct Tela {
    // The declaration order matters: the clock and the temporary directory are built before the
    // app and destroyed after it, so the app has both for its whole life.
    test::Relogios relogio;
    test::TmpDir raiz;
    std::unique_ptr<app::App> app;

    Tela() {
        std::filesystem::create_directories(raiz / "cache");
        app = app::App::novo(raiz / "cache", "mapa08");
        app->view.screen_w = 1024;
        app->view.screen_h = 768;
        // Both stores of the window start empty, so a test sees what an action does with an unset
        // option unless it stores a value first.
        app->menus.opts_window = opcoes::Janela{Json::object(), Json::object()};
        app::Leiaute l;
        l.elementos = {{100, 200, 246, 20, "opSoundBgmGageBg"},
                       {100, 300, 246, 20, "opControlMouseGageBg"},
                       {0, 100, 500, 400, "opControlScrollFrame"}};
        app->menus.leiautes["popup_option"] = l;
    }
    // Needs an open window, since it dereferences the optional. After a confirm, a cancel or a
    // reset, tests have to look at the app instead.
    opcoes::Janela& j() { return *app->menus.opts_window; }
    // An option that was not written reads as null, which is how the tests tell "nothing stored"
    // from a stored 0.
    Json web(const char* k) { return j().web.value(k, Json()); }
    // A tap at (x, y) on a picture whose only region is `id` over the whole screen.
    void toca(const std::string& id, float x = 512, float y = 384) {
        // Regions and taps are both replaced, so nothing of an earlier call remains. The region
        // covers the whole screen, so the coordinates only matter to actions that read the
        // position themselves.
        app->view.hit_regions = {{0, 0, 1024, 768, id}};
        app->view.taps = {{x, y}};
        app->taps_tick();
    }
};

} // namespace

// Each region selects a different tab, so the final tab tells which region took the tap. The rows
// that expect 0 rely on a new window starting on tab 0. With two taps the last one decides: x 25
// selects tab 4, then x 5 selects tab 3.
TEST(Toques, RegionsOfThePreviousPicture) {
    struct Caso {
        const char* nome;
        std::vector<ui::Regiao> regioes;
        std::vector<std::pair<float, float>> taps;
        int64_t aba; // the tab the taps left selected
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Caso casos[] = {
        {"the later of two overlapping regions wins",
         {{0, 0, 100, 100, "op:opSound"}, {50, 50, 100, 100, "op:opControl"}},
         {{60, 60}},
         4},
        {"outside the later one the earlier",
         {{0, 0, 100, 100, "op:opSound"}, {50, 50, 100, 100, "op:opControl"}},
         {{10, 10}},
         3},
        {"the right and bottom edges belong to the region",
         {{10, 10, 20, 20, "op:opSound"}},
         {{30, 30}},
         3},
        {"the left and top edges too", {{10, 10, 20, 20, "op:opSound"}}, {{10, 10}}, 3},
        {"just past the edge is outside", {{10, 10, 20, 20, "op:opSound"}}, {{30.01f, 30}}, 0},
        {"not a number is inside nothing", {{0, 0, 100, 100, "op:opSound"}}, {{nan, 5}}, 0},
        {"two taps in one frame, in their order",
         {{0, 0, 10, 10, "op:opSound"}, {20, 0, 10, 10, "t:op:opControl"}},
         {{25, 5}, {5, 5}},
         3},
        {"no regions", {}, {{5, 5}}, 0},
    };
    for (const Caso& c : casos) {
        Tela t;
        t.app->view.hit_regions = c.regioes;
        t.app->view.taps = c.taps;
        t.app->taps_tick();
        // A tick uses up the taps, even those that hit nothing, but leaves the regions in place.
        EXPECT_TRUE(t.app->view.taps.empty()) << c.nome;
        EXPECT_EQ(t.j().aba, c.aba) << c.nome;
        EXPECT_EQ(t.app->view.hit_regions.size(), c.regioes.size()) << c.nome;
    }
}

TEST(Toques, BothTapsOfAFrameAct) {
    Tela t;
    t.app->view.hit_regions = {{0, 0, 10, 10, "op:opSoundBgmNext"}};
    t.app->view.taps = {{5, 5}, {6, 6}};
    t.app->taps_tick();
    // The unset volume counts as 0 and each tap adds 1, so a result of 1 would mean that one of
    // the taps was lost.
    EXPECT_EQ(t.web("bgm"), 2);
}

TEST(Toques, BackEndsTheContractGameSoon) {
    Tela t;
    // The contract has to be present before the tap, as the end time is stored inside it.
    t.app->match.contract = app::Ficha{};
    t.toca("menu");
    ASSERT_TRUE(t.app->match.contract->finish_at);
    EXPECT_DOUBLE_EQ(*t.app->match.contract->finish_at, t.relogio.mono + 0.3);
}

// With a window open, the first id would write opcoes.json and the second would raise a notice.
// The absence of both shows that the actions were dropped, and the window must not be created
// again either.
TEST(Toques, WindowActionsWithoutAWindowAreDropped) {
    Tela t;
    t.app->menus.opts_window.reset();
    t.toca("op:opConfirm");
    t.toca("op:opMacro");
    EXPECT_FALSE(t.app->menus.opts_window);
    EXPECT_FALSE(t.app->hud.toast);
    EXPECT_FALSE(test::exists(t.raiz / "cache/opcoes.json"));
}

TEST(Opcoes, Gauges) {
    struct Caso {
        const char* id;
        float x;
        const char* key;
        double valor;
    };
    // The bar at x 100, width 246: its inner part runs from 123 to 323.
    const Caso casos[] = {
        {"opSoundBgmGageBg", 50, "bgm", 0},         {"opSoundBgmGageBg", 123, "bgm", 0},
        {"opSoundBgmGageBg", 223, "bgm", 50},       {"opSoundBgmGageBg", 323, "bgm", 100},
        {"opSoundBgmGageBg", 1000, "bgm", 100},     {"opControlMouseGageBg", 50, "sens", 0.1},
        {"opControlMouseGageBg", 900, "sens", 3.0},
    };
    for (const Caso& c : casos) {
        Tela t;
        // Only x counts: the default y of 384 lies far below the bar, which spans 200 to 220. The
        // inner part is 200 wide, so x 223 gives (223 - 123) / 200, or 50 of 100. Positions
        // outside it clamp to the ends, which are 0.1 and 3.0 for sens.
        t.toca(std::string("op:") + c.id, c.x);
        EXPECT_NEAR(t.web(c.key).get<double>(), c.valor, 1e-9) << c.id << " " << c.x;
    }
    // On a drawable twice as wide the tap's x is halved into design units.
    Tela t;
    // 446 * 1024 / 2048 is 223, the middle of the inner part, hence 50. The region of toca still
    // spans 1024 pixels, so x has to stay within that.
    t.app->view.screen_w = 2048;
    t.toca("op:opSoundBgmGageBg", 446);
    EXPECT_NEAR(t.web("bgm").get<double>(), 50, 1e-9);
}

TEST(Opcoes, GaugesWithoutTheirLayoutDoNothing) {
    Tela t;
    // The region is still hit, so it is the action itself that must give up when it has no bar to
    // measure against, without storing a value.
    t.app->menus.leiautes.clear();
    t.toca("op:opSoundBgmGageBg", 900);
    EXPECT_TRUE(t.web("bgm").is_null());
    Tela u;
    u.toca("op:opSoundEffectGageBg", 900); // no element for it
    EXPECT_TRUE(u.web("sfx").is_null());
}

TEST(Opcoes, ScrollFrame) {
    Tela t;
    // The frame spans y 100 to 500, so its middle is at 300. A tap below it scrolls down by 7 and
    // one above it up by 7. The second and third taps go from 7 to 14 and then stop at 15, not 21;
    // the tap at y 200 then gives 8.
    t.toca("op:opControlScrollFrame", 10, 400); // lower half of the frame
    EXPECT_EQ(t.j().rolagem, 7);
    t.toca("op:opControlScrollFrame", 10, 400);
    t.toca("op:opControlScrollFrame", 10, 400);
    EXPECT_EQ(t.j().rolagem, 15);
    t.toca("op:opControlScrollFrame", 10, 200);
    EXPECT_EQ(t.j().rolagem, 8);
    // Without the layout there is no middle to compare with, and the same y of 400 no longer
    // scrolls down. The two taps end at 0, as two steps up from 8 would: 1, then the lower limit.
    t.app->menus.leiautes.clear();
    t.toca("op:opControlScrollFrame", 10, 400);
    t.toca("op:opControlScrollFrame", 10, 400);
    EXPECT_EQ(t.j().rolagem, 0);
}

TEST(Opcoes, Steppers) {
    struct Caso {
        const char* id;
        Json antes;
        const char* key;
        double depois;
    };
    // An unset sens counts as 0.1, so Next gives 0.11 and Prev stays at the limit. The text "70"
    // is not read as a number: that would give 69, while the result is 35. At 80 fov stops
    // growing.
    const Caso casos[] = {
        {"opControlMouseGageNext", Json(), "sens", 0.11},
        {"opControlMouseGagePrev", 1.5, "sens", 1.49},
        {"opControlMouseGagePrev", Json(), "sens", 0.1},
        {"opControlFovNext", 79, "fov", 80},
        {"opControlFovNext", 80, "fov", 80},
        {"opControlFovPrev", "70", "fov", 35},
        {"opSoundBgmPrev", 0, "bgm", 0},
        {"opSoundEffectNext", 41, "sfx", 42},
    };
    for (const Caso& c : casos) {
        Tela t;
        // A null stands for an option that is absent, so the key is left out instead of being
        // stored as null.
        if (!c.antes.is_null()) t.j().web[c.key] = c.antes;
        t.toca(std::string("op:") + c.id);
        EXPECT_NEAR(t.web(c.key).get<double>(), c.depois, 1e-9) << c.id << " " << c.antes;
    }
}

// The first tap starts from an absent value and the second from a value of the wrong type, and
// both must land on the opposite of the default. Only the third starts from a stored boolean, so
// it shows the real toggle by returning to the default.
TEST(Opcoes, SwitchesFromTheirDefaults) {
    struct Caso {
        const char* id;
        const char* key;
        bool padrao;
    };
    const Caso casos[] = {
        {"opPlayBlood", "blood", true},
        {"opPlayHit", "hitEffect", false},
        {"opControlReverse", "invert", false},
        {"opInterfaceNickname", "allyName", true},
        {"opCapacityBulletSmoke", "bulletSmoke", true},
        {"opCapacityBullet", "bulletTrace", true},
        {"opCapacityTerrain", "terrainFx", true},
        {"opSoundBgm", "bgmOn", true},
        {"opSoundEffect", "sfxOn", true},
        {"opCapacityDepth", "showFps", false},
    };
    for (const Caso& c : casos) {
        Tela t;
        t.toca(std::string("op:") + c.id);
        EXPECT_EQ(t.web(c.key), !c.padrao) << c.id;
        t.j().web[c.key] = "sim"; // not a boolean: the default again
        t.toca(std::string("op:") + c.id);
        EXPECT_EQ(t.web(c.key), !c.padrao) << c.id;
        t.toca(std::string("op:") + c.id);
        EXPECT_EQ(t.web(c.key), c.padrao) << c.id;
    }
}

TEST(Opcoes, Tabs) {
    const std::pair<const char*, int64_t> casos[] = {
        {"opPlay", 0},     {"opInterface", 2}, {"opSound", 3}, {"opControl", 4},
        {"opCapacity", 5}, {"opVoice", 8},     {"opVideo", 6}, {"opCommunity", 6},
    };
    for (const auto& [id, aba] : casos) {
        Tela t;
        // Starting on 6 instead of the initial 0 lets the opPlay row show a real change to tab 0.
        // opVideo and opCommunity end on the 6 set here.
        t.j().aba = 6;
        t.toca(std::string("op:") + id);
        EXPECT_EQ(t.j().aba, aba) << id;
        EXPECT_FALSE(t.app->hud.toast) << id;
    }
    Tela t;
    t.toca("op:opMacro");
    ASSERT_TRUE(t.app->hud.toast);
    EXPECT_EQ(t.app->hud.toast->text, "Em breve");
    EXPECT_EQ(t.app->hud.toast->at, t.relogio.mono);
}

// In the crosshair rows an odd number is stored as it is and an even one as two less: 2 gives 0
// and 4 gives 2. The smallest 64-bit number wraps round to the largest minus 1 instead of
// overflowing. A suffix that is empty or no number leaves the stored 5 alone.
TEST(Opcoes, CrosshairRadarAndFrameCap) {
    struct Caso {
        const char* id;
        const char* key;
        Json antes, depois;
    };
    // For minimap an integer 0 becomes 1 and another integer becomes 0. For fpsCap 120 leads to
    // 144, 144 to 0 and 0 to 30, and a value outside the list, such as 45, restarts at 30. A float
    // counts as unset in both, so 1.0 gives 1 and 60.0 gives 30.
    const Caso casos[] = {
        {"opPlayCrosshairType1", "crosshair", Json(), 1},
        {"opPlayCrosshairType2", "crosshair", Json(), 0},
        {"opPlayCrosshairRadio3", "crosshair", Json(), 3},
        {"opPlayCrosshairRadio+4", "crosshair", Json(), 2},
        {"opPlayCrosshairType-1", "crosshair", Json(), -1},
        {"opPlayCrosshairTypex", "crosshair", 5, 5},
        {"opPlayCrosshairType", "crosshair", 5, 5},
        {"opPlayCrosshairType-9223372036854775808", "crosshair", Json(),
         std::numeric_limits<int64_t>::max() - 1},
        {"opInterfaceRadarCombo", "minimap", 0, 1},
        {"opInterfaceRadarButton", "minimap", 1, 0},
        {"opInterfaceRadarCombo", "minimap", 2, 0},
        {"opInterfaceRadarCombo", "minimap", 1.0, 1},
        {"opInterfaceRadarCombo", "minimap", Json(), 1},
        {"opCapacityShadowCombo", "fpsCap", 0, 30},
        {"opCapacityShadowButton", "fpsCap", 120, 144},
        {"opCapacityShadowCombo", "fpsCap", 144, 0},
        {"opCapacityShadowCombo", "fpsCap", 45, 30},
        {"opCapacityShadowCombo", "fpsCap", -30, 30},
        {"opCapacityShadowCombo", "fpsCap", 60.0, 30},
        {"opCapacityShadowCombo", "fpsCap", Json(), 30},
    };
    for (const Caso& c : casos) {
        Tela t;
        if (!c.antes.is_null()) t.j().web[c.key] = c.antes;
        t.toca(std::string("op:") + c.id);
        EXPECT_EQ(t.web(c.key), c.depois) << c.id << " " << c.antes;
    }
}

TEST(Opcoes, QualityCycleWithItsNotice) {
    // The cycle runs auto, alto, medio, lite and back to auto. The values mini and baixo move on
    // as lite does, while an absent value, an unknown name or a number moves on as auto does.
    const std::pair<Json, const char*> casos[] = {
        {Json(), "alto"}, {"auto", "alto"},  {"alto", "medio"}, {"medio", "lite"}, {"lite", "auto"},
        {"mini", "auto"}, {"baixo", "auto"}, {"ultra", "alto"}, {3, "alto"},
    };
    for (const auto& [antes, depois] : casos) {
        Tela t;
        if (!antes.is_null()) t.j().web["quality"] = antes;
        t.toca("op:opCapacityTextureCombo");
        EXPECT_EQ(t.web("quality"), depois) << antes;
        ASSERT_TRUE(t.app->hud.toast);
        EXPECT_EQ(t.app->hud.toast->text, "A qualidade gráfica muda na próxima partida");
    }
}

TEST(Opcoes, TouchSteppers) {
    struct Caso {
        const char* id;
        const char* key;
        Json antes;
        double depois;
    };
    // The results are clamped and snapped to a grid: alpha 0.57 plus 0.05 is 0.62, which becomes
    // 0.6. Unset alpha goes to 0.6 or 0.5, as from 0.55. The text "2" counts as unset, giving
    // 1.05. A last character other than + steps down, as gsx does from 2.0 to 1.9.
    const Caso casos[] = {
        {"tq:al+", "alpha", Json(), 0.6},    {"tq:al-", "alpha", Json(), 0.5},
        {"tq:al+", "alpha", 1.0, 1.0},       {"tq:al-", "alpha", 0.2, 0.2},
        {"tq:al+", "alpha", 0.57, 0.6},      {"tq:ts+", "sens", Json(), 1.05},
        {"tq:ta-", "adsSens", 0.3, 0.3},     {"tq:tl+", "scopeSens", 9.99, 10},
        {"tq:gs+", "gyroSens", Json(), 1.1}, {"tq:gsx", "gyroSens", 2.0, 1.9},
        {"tq:ts+", "sens", "2", 1.05},
    };
    for (const Caso& c : casos) {
        Tela t;
        if (!c.antes.is_null()) t.j().toque[c.key] = c.antes;
        t.toca(std::string("op:") + c.id);
        // The value has to be stored as a float even when it is whole, such as 10. Reading an
        // absent key with [] would insert a null, which also fails here.
        ASSERT_TRUE(t.j().toque[c.key].is_number_float()) << c.id;
        EXPECT_DOUBLE_EQ(t.j().toque[c.key].get<double>(), c.depois) << c.id << " " << c.antes;
    }
    Tela t;
    // Neither an unknown pair of letters nor an id with a character too many may store anything,
    // and the window stays open.
    t.toca("op:tq:xx+");
    t.toca("op:tq:al+-");
    EXPECT_TRUE(t.j().toque.empty());
    ASSERT_TRUE(t.app->menus.opts_window);
}

TEST(Opcoes, GyroModeCycle) {
    // The modes go 0, 1, 2 and back to 0. Integers above 2 also lead to 0, while a negative one, a
    // float or a text counts as 0 and leads to 1.
    const std::pair<Json, int64_t> casos[] = {
        {Json(), 1}, {0, 1}, {1, 2}, {2, 0}, {5, 0}, {-1, 1}, {1.0, 1}, {"2", 1},
    };
    for (const auto& [antes, depois] : casos) {
        Tela t;
        if (!antes.is_null()) t.j().toque["gyro"] = antes;
        t.toca("op:tq:gy");
        EXPECT_EQ(t.j().toque["gyro"], depois) << antes;
    }
}

TEST(Opcoes, ConfirmSavesAndCloses) {
    Tela t;
    t.app->opc_abrir();
    t.toca("op:opSoundEffectPrev");
    t.toca("op:opConfirm");
    EXPECT_FALSE(t.app->menus.opts_window);
    const Json salvo = Json::parse(test::read_file(t.raiz / "cache/opcoes.json"));
    // The window is gone by now, so the value is read from the app's options. They must agree with
    // the file and differ from the default, which requires that the Prev tap really moved the
    // value.
    EXPECT_EQ(salvo["web"]["sfx"], t.app->opts()["sfx"]);
    EXPECT_NE(t.app->opts()["sfx"], opcoes::padrao()["sfx"]);
}

TEST(Opcoes, CancelClosesWithoutSaving) {
    Tela t;
    // Changes an option first, so that cancelling has something to discard.
    t.toca("op:opSoundEffectNext");
    t.toca("op:opCancel");
    EXPECT_FALSE(t.app->menus.opts_window);
    EXPECT_FALSE(test::exists(t.raiz / "cache/opcoes.json"));
    Tela u;
    u.toca("op:opNaoExiste");
    EXPECT_TRUE(u.app->menus.opts_window);
}

TEST(Opcoes, TheToastKeepsTheLastNotice) {
    Tela t;
    t.app->view.hit_regions = {{0, 0, 10, 10, "op:opMacro"},
                               {20, 0, 10, 10, "op:opCapacityTextureButton"}};
    // Both taps raise a notice in the same tick. There is a single slot and no queue, so the
    // second text replaces "Em breve".
    t.app->view.taps = {{5, 5}, {25, 5}};
    t.app->taps_tick();
    ASSERT_TRUE(t.app->hud.toast);
    EXPECT_EQ(t.app->hud.toast->text, "A qualidade gráfica muda na próxima partida");
}
