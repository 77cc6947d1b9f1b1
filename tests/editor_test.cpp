// The touch-control editor: a whole edit saved and one cancelled, the commands' effects on the
// layout and the touch settings, the rows of the tabs, the panel's size and its drawing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/editor.h"
#include "base/json.h"
#include "support/fonte.h"
#include "support/sessao_falsa.h"

using namespace qz;

namespace {

// The test screen in pixels. Layout positions are fractions of it, so the fire control at (0.86,
// 0.62) has its centre at (860, 310). The sides differ in length, so a mix-up of the axes would
// show in the results.
constexpr float W = 1000, H = 500;

// A fake session with its app, given a screen size so that touches can be turned into layout
// fractions. The order of the members matters: `a` refers into `f`, so `f` must be declared, and
// so built, first.
struct Editor {
    test::SessaoFalsa f;
    app::App& a = *f.app;
    Editor() { a.input.screen = {W, H}; }
    // A training match on the screen, for the in-match upkeep.
    void em_partida() {
        // Sets what the upkeep looks at: the view's size, a loaded world and the training front.
        // The world is default-built, with no map read. A test ends the match by resetting
        // `match.loaded` alone.
        a.view.screen_w = W;
        a.view.screen_h = H;
        a.match.loaded = std::make_unique<world::Loaded>();
        a.front = app::Frente::Treino;
    }
    // A finger put down at (x, y), moved to (x2, y2), lifted.
    void arrasta(float x, float y, float x2, float y2) {
        a.input.touch_start(7, x, y);
        a.input.touch_move(7, x2, y2);
        a.input.touch_end(7);
    }
    // Down and up at one point with no move between, which selects a control without displacing
    // it.
    void toca(float x, float y) {
        a.input.touch_start(8, x, y);
        a.input.touch_end(8);
    }
    // Reads the file back from disk, so a check made on it covers what was saved and not what the
    // app holds in memory.
    Json arquivo(const std::filesystem::path& p) const {
        auto t = test::read_file(p);
        return Json::parse(t);
    }
};

// The whole layout as text, so that one string comparison covers everything the document holds.
std::string doc(const toque::Lay& l) {
    return l.json().dump();
}

} // namespace

TEST(Editor, AnEditSavedReachesTheFilesAndTheHandBack) {
    Editor e;
    app::App& a = e.a;
    const std::filesystem::path cache = e.f.cache;
    { std::ofstream(cache / "toque_web_atual.json") << R"({"alpha":0.7})"; }
    // Look movement and auto-run start away from rest, so the checks after "ed:open" show that
    // opening clears both.
    a.input.look = {3, 4};
    a.input.auto_run = true;
    a.on_tap("ed:open");
    EXPECT_TRUE(a.input.editing);
    EXPECT_EQ(a.input.look, glm::vec2(0.0f));
    EXPECT_FALSE(a.input.auto_run);

    // The fire control sits at (0.86, 0.62): a touch on its centre selects it and drags it.
    e.arrasta(860, 310, 0.5f * W, 0.5f * H);
    // Lifting the finger ends the drag but keeps the selection, which is what the size command
    // below acts on.
    EXPECT_EQ(a.input.selected, "fire");
    EXPECT_FALSE(a.input.dragged.has_value());
    EXPECT_TRUE(a.input.touches.empty()); // the editor's touches do not play
    a.on_tap("ed:sz+");
    // At (400, 35) in pixels. The tap moves the selection from "fire" to "chat", so the hide that
    // follows must touch only the chat control.
    e.toca(0.40f * W, 0.07f * H); // chat
    EXPECT_EQ(a.input.selected, "chat");
    a.on_tap("ed:hide");
    a.on_tap("ed:ok");
    EXPECT_FALSE(a.input.editing);
    EXPECT_FALSE(a.ed_backup.has_value());

    const Json lay = e.arquivo(cache / "toque_lay.json");
    // The drag went from the control's centre to (500, 250), and 500/1000 and 250/500 both give
    // 0.5. Starting on the centre leaves no offset between finger and control to account for.
    EXPECT_NEAR(lay["btn"]["fire"]["x"].get<double>(), 0.5, 1e-6);
    EXPECT_NEAR(lay["btn"]["fire"]["y"].get<double>(), 0.5, 1e-6);
    EXPECT_NEAR(lay["btn"]["fire"]["s"].get<double>(), 0.25, 1e-6);
    EXPECT_EQ(lay["hide"], Json::parse(R"({"chat":true})"));
    // After the save, toque_web.json holds the same text that toque_web_atual.json was given
    // before the editor opened.
    EXPECT_EQ(test::read_file(cache / "toque_web.json"), R"({"alpha":0.7})");
    // The hand-back file lies in the data directory's parent.
    const Json novo = e.arquivo(e.f.raiz / "toque_novo.json");
    EXPECT_NEAR(novo["btn"]["fire"]["s"].get<double>(), 0.25, 1e-6);
    EXPECT_EQ(novo["hide"], lay["hide"]);
}

TEST(Editor, CancelRestoresTheLayoutAsItWasAtOpening) {
    Editor e;
    app::App& a = e.a;
    a.input.lay = toque::Lay::of(Json::parse(
        R"({"btn":{"jump":{"x":0.3,"y":0.4,"s":0.2}},"hide":{"kit":true},"gyro":"ads",
            "alpha":0.8,"fireMode":"ads","extra":[1,2]})"));
    // Taken before opening, because the editor's commands change `input.lay` in place.
    const std::string antes = doc(a.input.lay);
    a.on_tap("ed:open");
    for (const char* c : {"ed:pre:hip", "ed:al-", "ed:gyro", "ed:lf", "ed:stk", "ed:wz+", "ed:gs+",
                          "ed:ix", "ed:sm", "ed:fa", "ed:def", "ed:pre:ads"})
        a.on_tap(c);
    // The last command was "ed:pre:ads", whose table puts the fire control at (0.84, 0.60). The
    // drag therefore starts on its centre at (840, 300) and leaves it selected for the hide below.
    e.arrasta(0.84f * W, 0.60f * H, 100, 100);
    a.on_tap("ed:hide");
    // Without this the test could pass for nothing: if the commands had changed no field, the
    // layout would equal its old text even when cancelling restored nothing.
    ASSERT_NE(doc(a.input.lay), antes);
    a.on_tap("ed:x");
    EXPECT_FALSE(a.input.editing);
    EXPECT_EQ(doc(a.input.lay), antes);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(e.f.cache) / "toque_lay.json"));
}

TEST(Editor, CommandsOnTheLayoutAndTheTouchSettings) {
    using Muda = std::function<void(app::App&)>;
    using Olha = std::function<void(const app::App&)>;
    // One command on a fresh editor: `antes` prepares the state, `cmd` is the command without its
    // "ed:" prefix, and `depois` checks the result.
    struct Caso {
        const char* nome;
        Muda antes;
        const char* cmd;
        Olha depois;
    };
    const auto sens = [](const app::App& a) { return a.opcoes.toque["sens"].get<double>(); };
    // Several cases start just short of a limit, so that one step would cross it: 9.97 plus 0.1
    // would be 10.07 and must stop at 10. The tab cases that expect 0 start from tab 2, so the 0
    // can only come from the command.
    const Caso casos[] = {
        {"def turns the gyroscope off and fires on the left",
         [](app::App& a) {
             a.input.lay.gyro = toque::GyroMode::On;
             a.input.lay.leftFire = false;
         },
         "def",
         [](const app::App& a) {
             EXPECT_EQ(a.input.lay.gyro, toque::GyroMode::Off);
             EXPECT_TRUE(a.input.lay.leftFire);
             EXPECT_TRUE(a.input.lay.raw.is_null());
         }},
        {"the default preset keeps the gyroscope and fires on the right",
         [](app::App& a) {
             a.input.lay.gyro = toque::GyroMode::On;
             a.input.lay.alpha = 0.9f;
             a.input.lay.hide.insert("kit");
             a.input.lay.btn["fire"] = {0.1f, 0.1f, 0.1f};
         },
         "pre:qz",
         [](const app::App& a) {
             EXPECT_EQ(a.input.lay.gyro, toque::GyroMode::On);
             EXPECT_FLOAT_EQ(a.input.lay.alpha, 0.9f);
             EXPECT_FALSE(a.input.lay.leftFire);
             EXPECT_TRUE(a.input.lay.btn.empty());
             EXPECT_TRUE(a.input.lay.hide.empty());
         }},
        {"the aim style's table, old positions gone from the document",
         [](app::App& a) {
             // "menu" has a position here but none in the preset. It must vanish from the written
             // document too, not only from the `btn` map, or the old position would come back when
             // the layout is next read.
             a.input.lay = toque::Lay::of(
                 Json::parse(R"({"btn":{"menu":{"x":0.2,"y":0.2,"s":0.2}},"gyro":"ads"})"));
         },
         "pre:ads",
         [](const app::App& a) {
             EXPECT_EQ(a.input.lay.gyro, toque::GyroMode::Ads);
             EXPECT_TRUE(a.input.lay.leftFire);
             EXPECT_EQ(a.input.lay.fireMode, toque::FireMode::Ads);
             EXPECT_EQ(a.input.lay.btn.size(), 10u);
             EXPECT_EQ(a.input.lay.btn.at("fire"), (toque::Pos{0.84f, 0.60f, 0.21f}));
             EXPECT_FALSE(a.input.lay.json()["btn"].contains("menu"));
         }},
        {"the hip-fire style taps the sniper", [](app::App&) {}, "pre:hip",
         [](const app::App& a) {
             EXPECT_EQ(a.input.lay.sniperMode, toque::SniperMode::Tap);
             EXPECT_EQ(a.input.lay.btn.at("swap"), (toque::Pos{0.50f, 0.84f, 0.11f}));
         }},
        {"hide without a selection", [](app::App&) {}, "hide",
         [](const app::App& a) { EXPECT_TRUE(a.input.lay.hide.empty()); }},
        {"rst without a selection",
         [](app::App& a) {
             // The same state as in the next case, but with nothing selected: there the position
             // and the hiding go, here both stay.
             a.input.lay.btn["jump"] = {0.3f, 0.3f, 0.1f};
             a.input.lay.hide.insert("jump");
         },
         "rst",
         [](const app::App& a) {
             EXPECT_EQ(a.input.lay.btn.size(), 1u);
             EXPECT_EQ(a.input.lay.hide.size(), 1u);
         }},
        {"rst of the selection",
         [](app::App& a) {
             a.input.lay.btn["jump"] = {0.3f, 0.3f, 0.1f};
             a.input.lay.hide.insert("jump");
             a.input.selected = "jump";
         },
         "rst",
         [](const app::App& a) {
             EXPECT_TRUE(a.input.lay.btn.empty());
             EXPECT_TRUE(a.input.lay.hide.empty());
         }},
        {"hide twice shows it again",
         [](app::App& a) {
             // The first hide belongs to the preparation, so the command under test is the second
             // press.
             a.input.selected = "jump";
             a.ed_tap("hide");
         },
         "hide", [](const app::App& a) { EXPECT_TRUE(a.input.lay.hide.empty()); }},
        {"size kept within 0.34",
         [](app::App& a) {
             a.input.selected = "fire";
             a.input.lay.btn["fire"] = {0.5f, 0.5f, 0.335f};
         },
         "sz+", [](const app::App& a) { EXPECT_FLOAT_EQ(a.input.lay.btn.at("fire").s, 0.34f); }},
        {"alpha not below 0.2", [](app::App& a) { a.input.lay.alpha = 0.22f; }, "al-",
         [](const app::App& a) { EXPECT_FLOAT_EQ(a.input.lay.alpha, 0.2f); }},
        {"walk zone not above 0.9", [](app::App& a) { a.input.lay.walkZone = 0.88f; }, "wz+",
         [](const app::App& a) { EXPECT_FLOAT_EQ(a.input.lay.walkZone, 0.9f); }},
        {"gyroscope cycles on to off", [](app::App& a) { a.input.lay.gyro = toque::GyroMode::On; },
         "gyro", [](const app::App& a) { EXPECT_EQ(a.input.lay.gyro, toque::GyroMode::Off); }},
        {"fire drag cycles none to both",
         [](app::App& a) { a.input.lay.fireAim = toque::FireAim::None; }, "fa",
         [](const app::App& a) { EXPECT_EQ(a.input.lay.fireAim, toque::FireAim::Both); }},
        {"sensitivity 0.3 stays on minus",
         [](app::App& a) { a.opcoes.toque = Json::parse(R"({"sens":0.3})"); }, "svs-",
         [&](const app::App& a) { EXPECT_DOUBLE_EQ(sens(a), 0.3); }},
        {"9.97 becomes 10 on plus",
         [](app::App& a) { a.opcoes.toque = Json::parse(R"({"sens":9.97})"); }, "svs+",
         [&](const app::App& a) { EXPECT_DOUBLE_EQ(sens(a), 10.0); }},
        {"a missing sensitivity counts as 1.0",
         [](app::App& a) { a.opcoes.toque = Json::parse(R"({"sens":"x"})"); }, "svs+",
         [&](const app::App& a) { EXPECT_DOUBLE_EQ(sens(a), 1.1); }},
        {"touch settings that are not an object", [](app::App& a) { a.opcoes.toque = 5; }, "svl-",
         [](const app::App& a) {
             // The number 5 gives way to an object. The missing scope sensitivity counts as 1.0,
             // and one step down leaves 0.9.
             EXPECT_DOUBLE_EQ(a.opcoes.toque["scopeSens"].get<double>(), 0.9);
         }},
        {"an unknown command", [](app::App&) {}, "zz",
         [](const app::App& a) { EXPECT_EQ(doc(a.input.lay), doc(toque::Lay{})); }},
        {"tab 7", [](app::App&) {}, "tab7", [](const app::App& a) { EXPECT_EQ(a.input.tab, 7); }},
        {"tab past 255", [](app::App& a) { a.input.tab = 2; }, "tab256",
         [](const app::App& a) { EXPECT_EQ(a.input.tab, 0); }},
        {"tab unreadable", [](app::App& a) { a.input.tab = 2; }, "tab+1",
         [](const app::App& a) { EXPECT_EQ(a.input.tab, 0); }},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Editor e;
        // Opening comes before the preparation, so `antes` changes the edit in progress and not
        // the layout backed up for cancelling.
        e.a.on_tap("ed:open");
        c.antes(e.a);
        e.a.ed_tap(c.cmd);
        c.depois(e.a);
        EXPECT_TRUE(e.a.input.editing);
    }
}

// Both ways in: the escape menu's "ed:open" closes that menu; the options window's touch-editor
// button first applies and saves the window (its gyroscope mode here), so the layout backed up
// at the opening, which "Cancelar" brings back, already holds it.
TEST(Editor, OpeningFromTheEscapeMenuAndFromTheOptionsWindow) {
    {
        Editor e;
        e.a.menu_esc = true;
        e.a.on_tap("ed:open");
        EXPECT_TRUE(e.a.input.editing);
        EXPECT_FALSE(e.a.menu_esc);
    }
    Editor e;
    app::App& a = e.a;
    a.menu_esc = true;
    a.opc_abrir();
    ASSERT_TRUE(a.menus.opts_window.has_value());
    a.menus.opts_window->toque["gyro"] = 2;
    // The region spans x 700 to 914 and y 400 to 424, so the tap at (710, 410) falls inside it and
    // goes through the same dispatch as a real one.
    a.view.hit_regions = {{.x = 700, .y = 400, .w = 214, .h = 24, .id = "op:tq:hud"}};
    a.view.taps = {{710, 410}};
    a.taps_tick();
    EXPECT_FALSE(a.menus.opts_window.has_value());
    EXPECT_TRUE(a.input.editing);
    EXPECT_FALSE(a.menu_esc);
    EXPECT_EQ(a.input.lay.gyro, toque::GyroMode::On);
    EXPECT_EQ(e.arquivo(std::filesystem::path(e.f.cache) / "toque_lay.json")["gyro"], "on");
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(e.f.cache) / "opcoes.json"));
    ASSERT_TRUE(a.ed_backup.has_value());
    // "def" turns the gyroscope off, so finding it on after the cancel proves that the backup was
    // taken after the window's mode was applied.
    a.on_tap("ed:def");
    a.on_tap("ed:x");
    EXPECT_FALSE(a.input.editing);
    EXPECT_EQ(a.input.lay.gyro, toque::GyroMode::On);
}

TEST(Editor, ASensitivityStepIsSavedAndHandedBack) {
    Editor e;
    e.a.on_tap("ed:open");
    e.a.on_tap("ed:svs+");
    // No "ed:ok" was sent: a sensitivity step writes its files at once. The value lies under
    // "toque" in the options but at the top level of the hand-back file.
    const Json o = e.arquivo(std::filesystem::path(e.f.cache) / "opcoes.json");
    EXPECT_DOUBLE_EQ(o["toque"]["sens"].get<double>(), 1.1);
    const Json novo = e.arquivo(e.f.raiz / "toque_novo.json");
    EXPECT_DOUBLE_EQ(novo["sens"].get<double>(), 1.1);
    // Nothing else was saved.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(e.f.cache) / "toque_lay.json"));
}

TEST(Editor, TabsRowsAndPanel) {
    const toque::Lay l;
    const Json t = Json::object();
    // Every tab past 2 lists the sensitivity tab.
    auto ids = [](const std::vector<app::EdLinha>& r) {
        std::vector<std::string> v;
        for (const auto& linha : r)
            for (const auto& b : linha)
                v.push_back(b.id);
        return v;
    };
    EXPECT_EQ(ids(app::linhas_editor(l, t, 7, false)), ids(app::linhas_editor(l, t, 3, false)));
    EXPECT_EQ(app::linhas_editor(l, t, 0, false).size(), 1u);
    for (uint32_t tab : {1u, 2u, 3u})
        EXPECT_EQ(app::linhas_editor(l, t, tab, false).size(), 3u) << tab;
    const auto r3 = app::linhas_editor(l, Json::parse(R"({"sens":2.25})"), 3, false);
    // 2.25 is exact in binary, so this label rests on how a tie is rounded to one decimal: to the
    // even digit, 2.2, and not up to 2.3.
    EXPECT_EQ(r3[0][1].label, "2.2 +");
    EXPECT_EQ(r3[0][0].label, "Geral \u2212");
    const auto r2 = app::linhas_editor(l, t, 2, true);
    EXPECT_TRUE(r2[0][2].on); // "Ocultar" lit for a hidden selection
    EXPECT_EQ(r2[1][1].label, "55% +");

    // Expected panel for `n` rows. Both heights fit (n + 2) * 0.072 * H + 6: three rows give 186
    // px and one gives 114. At the bottom, the lower edge stays at 485 px, so fewer rows move the
    // top down from 299 to 371.
    struct Caso {
        size_t n;
        bool topo;
        float y, h;
    };
    const Caso casos[] = {
        {3, false, 0.97f * H - (0.36f * H + 6), 0.36f * H + 6},
        {1, false, 0.97f * H - (0.216f * H + 6), 0.216f * H + 6},
        {3, true, 0.05f * H, 0.36f * H + 6},
    };
    for (const Caso& c : casos) {
        const app::EdPainel p = app::painel_editor(W, H, c.n, c.topo);
        EXPECT_NEAR(p.h, c.h, 1e-3) << c.n;
        EXPECT_NEAR(p.y, c.y, 1e-3) << c.n;
        EXPECT_FLOAT_EQ(p.w, 0.54f * W);
        // Centred: (1000 - 540) / 2 = 230.
        EXPECT_FLOAT_EQ(p.x, 0.23f * W);
    }
}

TEST(Editor, ThePanelDrawnWithSaveLitAndTheTabsRegions) {
    Editor e;
    app::App& a = e.a;
    text::Font fonte = test::font_principal();
    a.on_tap("ed:open");
    a.on_tap("ed:tab7");
    app::Camadas c{.u = ui::Ui::novo(fonte, W, H)};
    a.ui_editor(c);
    // The pointer leads into `c.u.hits`, so it holds only while that list is unchanged.
    auto regiao = [&](std::string_view id) -> const ui::Regiao* {
        for (const ui::Regiao& r : c.u.hits)
            if (r.id == id) return &r;
        return nullptr;
    };
    const app::EdPainel p = a.painel_ed(W, H);
    for (const char* id :
         {"ed:pn", "ed:def", "ed:ok", "ed:x", "ed:tab0", "ed:tab3", "ed:svs+", "ed:iy"}) {
        const ui::Regiao* r = regiao(id);
        ASSERT_NE(r, nullptr) << id;
        EXPECT_GE(r->x, p.x) << id;
        EXPECT_LE(r->y + r->h, p.y + p.h) << id;
    }
    // A button's fill follows its border quad: gold for "Salvar", and no tab lit at tab 7.
    auto fundo = [&](std::string_view id) {
        const ui::Regiao* r = regiao(id);
        for (size_t i = 0; i + 1 < c.u.quads.size(); ++i)
            if (c.u.quads[i].x == r->x && c.u.quads[i].y == r->y) return c.u.quads[i + 1].cor;
        ADD_FAILURE() << id;
        return glm::vec4(0.0f);
    };
    // The gold is taken from the drawn "Salvar" button, so the test does not depend on the exact
    // colour.
    const glm::vec4 ouro = fundo("ed:ok");
    EXPECT_NE(fundo("ed:x"), ouro);
    for (const char* t : {"ed:tab0", "ed:tab1", "ed:tab2", "ed:tab3"})
        EXPECT_NE(fundo(t), ouro) << t;
    // Closed, nothing is drawn.
    a.on_tap("ed:x");
    app::Camadas d{.u = ui::Ui::novo(fonte, W, H)};
    a.ui_editor(d);
    EXPECT_TRUE(d.u.hits.empty());
}

TEST(Editor, ThePanelKeepsTouchesFromTheControls) {
    Editor e;
    app::App& a = e.a;
    // The match is needed here: with no world loaded, the upkeep tick would cancel the editor
    // before the touch.
    e.em_partida();
    a.on_tap("ed:open");
    a.upkeep_tick(0.016f);
    const app::EdPainel p = a.painel_ed(W, H);
    // A touch on the panel selects nothing, even where a control lies under it.
    a.input.lay.btn["jump"] = {0.5f, (p.y + p.h / 2) / H, 0.1f};
    // This is exactly the centre just given to "jump", so only the panel can keep the control from
    // being selected.
    a.input.touch_start(1, 0.5f * W, p.y + p.h / 2);
    EXPECT_FALSE(a.input.selected.has_value());
    a.input.touch_end(1);
}

TEST(Editor, AMatchEndingWithTheEditorOpenCancelsIt) {
    Editor e;
    app::App& a = e.a;
    e.em_partida();
    const std::string antes = doc(a.input.lay);
    a.on_tap("ed:open");
    a.on_tap("ed:pre:hip");
    a.upkeep_tick(0.016f);
    EXPECT_TRUE(a.input.editing); // in a match nothing closes it
    // Only the world goes; the front still says training. The next tick must then cancel as "ed:x"
    // does, undoing the preset and dropping the backup.
    a.match.loaded.reset();
    a.upkeep_tick(0.016f);
    EXPECT_FALSE(a.input.editing);
    EXPECT_FALSE(a.ed_backup.has_value());
    EXPECT_EQ(doc(a.input.lay), antes);
}

TEST(Editor, ThePreviousPictureRegionsThatKeepTouchesFromTheControls) {
    struct Caso {
        const char* id;
        bool guarda;
    };
    // A radio box over the stick's side must not start the stick as well.
    const Caso casos[] = {{"rd:n1", true},   {"rd:l0", true},  {"obs_tp", true},
                          {"obs_pt", false}, {"ed:ok", false}, {"cht:ok", false}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.id);
        Editor e;
        app::App& a = e.a;
        e.em_partida();
        // The region covers x 20 to 120 and y 200 to 224, and the touch at (60, 212) is inside it
        // in each case. Only the id differs, so it alone decides whether the touch reaches the
        // controls.
        a.view.hit_regions = {{.x = 20, .y = 200, .w = 100, .h = 24, .id = c.id}};
        a.upkeep_tick(0.016f);
        a.input.touch_start(1, 60, 212);
        EXPECT_EQ(a.input.touches.empty(), c.guarda);
    }
}
