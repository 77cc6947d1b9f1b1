/*
 * Checks how a touch layout document becomes a toque::Lay and is written back, then how App turns
 * finger events and motion samples into taps, look deltas, scrolling and gyro aim. The layout
 * tests need no App: Lay::of reads a document and json() writes the settings over the raw one it
 * came from. The Toque tests get a fresh App each and send events through App::toque, which
 * records a finger in both view.tap_start and input.touches. Look deltas add up until input_tick
 * turns them into a command, so tests that measure a turn must run frames in between. App::giro
 * works from the time between samples, so its first sample can only set the starting state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include <fmt/format.h>

#include "base/json.h"
#include "store/toque.h"

using namespace qz;
using toque::Lay;

TEST(Lay, ReadsDocuments) {
    struct Caso {
        const char* doc;
        std::function<void(const Lay&)> espera;
    };
    // Numbers outside their range are pulled to its ends, but gyroSens 0 gives the default 1, not
    // a lower bound. An override without "s" is not taken, and a hidden name counts only when
    // true. A valid fireMode wins over adsFire, which decides when fireMode is missing or, like 1,
    // of the wrong type. A document may also arrive as a string that holds JSON text.
    const Caso casos[] = {
        {R"({"btn":{"fire":{"x":1.5,"y":-1,"s":0.9}}})",
         [](const Lay& l) {
             // x 1.5 becomes 1, y -1 becomes 0 and s 0.9 becomes 0.5.
             EXPECT_EQ(l.btn.at("fire"), (toque::Pos{1, 0, 0.5f}));
         }},
        {R"({"btn":{"fire":{"x":0.5,"y":0.5}}})", [](const Lay& l) { EXPECT_TRUE(l.btn.empty()); }},
        {R"({"hide":{"chat":true,"radio":false}})",
         [](const Lay& l) { EXPECT_EQ(l.hide, (std::set<std::string>{"chat"})); }},
        {R"({"fireMode":"ads","adsFire":false})",
         [](const Lay& l) { EXPECT_EQ(l.fireMode, toque::FireMode::Ads); }},
        {R"({"adsFire":true})", [](const Lay& l) { EXPECT_EQ(l.fireMode, toque::FireMode::Ads); }},
        {R"({"fireMode":1,"adsFire":true})",
         [](const Lay& l) { EXPECT_EQ(l.fireMode, toque::FireMode::Ads); }},
        {R"({"fireAim":false})", [](const Lay& l) { EXPECT_EQ(l.fireAim, toque::FireAim::None); }},
        {R"({"fireAim":"left"})", [](const Lay& l) { EXPECT_EQ(l.fireAim, toque::FireAim::Both); }},
        {R"({"gyroSens":0})", [](const Lay& l) { EXPECT_FLOAT_EQ(l.gyroSens, 1.0f); }},
        {R"({"gyroSens":50})", [](const Lay& l) { EXPECT_FLOAT_EQ(l.gyroSens, 10.0f); }},
        {R"({"gyro":"ads","alpha":0.1,"walkZone":2})",
         [](const Lay& l) {
             EXPECT_EQ(l.gyro, toque::GyroMode::Ads);
             EXPECT_FLOAT_EQ(l.alpha, 0.2f);
             EXPECT_FLOAT_EQ(l.walkZone, 0.9f);
         }},
        {R"("{\"gyro\":\"on\"}")", [](const Lay& l) { EXPECT_EQ(l.gyro, toque::GyroMode::On); }},
        {R"("[]")",
         [](const Lay& l) {
             // The text parses, but to an array and not an object, so raw stays null and the
             // fields keep their defaults, such as alpha 0.55.
             EXPECT_TRUE(l.raw.is_null());
             EXPECT_FLOAT_EQ(l.alpha, 0.55f);
         }},
        {"[1]", [](const Lay& l) { EXPECT_TRUE(l.raw.is_null()); }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.doc);
        c.espera(Lay::of(Json::parse(c.doc)));
    }
}

TEST(Lay, OversizedDocumentsAndLongListsAreCut) {
    // 70 overrides and 70 hidden names, keys sorted as the reader walks them.
    Json d = Json::object();
    for (int i = 0; i < 70; ++i) {
        // Two digits with a leading zero make key order equal number order; a plain "c9" would
        // sort after "c64" and upset the checks on which names survive.
        const std::string n = fmt::format("c{:02}", i);
        // All three fields are present, since an entry without "s" would be dropped for that
        // reason and not for the cap.
        d["btn"][n] = Json{{"x", 0.5}, {"y", 0.5}, {"s", 0.1}};
        d["hide"][n] = true;
    }
    const Lay l = Lay::of(d);
    EXPECT_EQ(l.btn.size(), toque::entradas_max);
    EXPECT_EQ(l.hide.size(), toque::entradas_max);
    // The first 64 keys, c00 to c63, are kept, so c64 is the first one cut.
    EXPECT_TRUE(l.btn.contains("c63"));
    EXPECT_FALSE(l.btn.contains("c64"));
    // A wrong entry counts among the first ones.
    const Lay m = Lay::of(Json::parse(R"({"hide":{"a":false,"b":true}})"));
    EXPECT_EQ(m.hide, (std::set<std::string>{"b"}));

    // Over 64 KiB, as text or as an object, the defaults; just under, read.
    struct Caso {
        // Number of bytes put into "pad" to bring the document to the size under test.
        size_t enchimento;
        bool lido;
    };
    // The pad is empty here, so base.size() plus the filler length is the exact size of the
    // finished text. It has no spaces, which keeps the text as short as the object written
    // compactly.
    const std::string base = R"({"alpha":0.9,"pad":""})";
    // The first document is exactly documento_max bytes long and must be read; the second is one
    // byte longer and must give the defaults.
    for (const Caso c : {Caso{toque::documento_max - base.size(), true},
                         Caso{toque::documento_max - base.size() + 1, false}}) {
        const std::string t =
            fmt::format(R"({{"alpha":0.9,"pad":"{}"}})", std::string(c.enchimento, 'x'));
        ASSERT_EQ(t.size(), base.size() + c.enchimento);
        // Json(t) is a string value holding the text, Json::parse(t) the object itself; both forms
        // must obey the same limit.
        for (const Json& doc : {Json(t), Json::parse(t)}) {
            const Lay k = Lay::of(doc);
            EXPECT_EQ(k.raw.is_object(), c.lido) << t.size();
            EXPECT_FLOAT_EQ(k.alpha, c.lido ? 0.9f : 0.55f) << t.size();
        }
    }
}

// Keys already in the document keep their places, known or not, and the settings it lacked are
// appended after them in the writer's order.
TEST(Lay, WriteKeepsUnknownKeysAndOrder) {
    Json doc = Json::parse(
        R"({"z":1,"gyro":"on","btn":{"chat":{"x":0.1,"y":0.2,"s":0.3,"k":1}},"velho":true})");
    Lay l = Lay::of(doc);
    // The override leaves memory only; its raw entry, with the unknown "k", must survive the write
    // beside the new "fire".
    l.btn.erase("chat");
    l.btn["fire"] = {0.5f, 0.5f, 0.25f};
    Json j = l.json();
    std::vector<std::string> chaves;
    for (auto& [k, v] : j.items())
        chaves.push_back(k);
    EXPECT_EQ(chaves, (std::vector<std::string>{"z", "gyro", "btn", "velho", "hide", "alpha",
                                                "leftFire", "gyroSens", "gyroInvX", "gyroInvY",
                                                "stickMode", "walkZone", "crouchStand", "fireAim",
                                                "aimDrag", "fireMode", "sniperMode", "auto"}));
    // A raw entry without an override in memory is written back unchanged.
    EXPECT_EQ(j["btn"]["chat"], doc["btn"]["chat"]);
    // 0.5 and 0.25 are exact in binary, so the floats match the parsed doubles. 0.55 is not, which
    // is why alpha is compared with the float widened to double.
    EXPECT_EQ(j["btn"]["fire"], Json::parse(R"({"x":0.5,"y":0.5,"s":0.25})"));
    EXPECT_EQ(j["alpha"].get<double>(), static_cast<double>(0.55f));
    // Once written, a document reads and writes back the same.
    Json k = Lay::of(j).json();
    // The first write adds the missing keys, so the result is compared from the second write on.
    EXPECT_EQ(Lay::of(k).json(), k);
}

// ---- Touch entry point: taps, drags, menu and loadout scrolling; gyroscope aim.

#include <cfloat>
#include <filesystem>
#include <functional>
#include <numbers>

#include "app/app.h"
#include "base/settings.h"
#include "sim/player.h"
#include "support/tmpdir.h"

namespace {

// One finger event: fase 0 is down, 1 a move, 2 a lift and 3 a cancel, and an unknown phase ends
// the touch like a lift. Positions are in pixels, t in seconds.
struct Evento {
    int32_t fase;
    uint64_t id;
    float x, y;
    double t;
};

// Gives each test its own App on a temporary folder. Members are destroyed in reverse order, so
// the App goes before raiz.
class Toque : public testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(raiz / "cache");
        a = app::App::novo(raiz / "cache", "m");
    }
    // Sends the events in the order given; records of fingers still down carry over to the next
    // call.
    void roda(std::initializer_list<Evento> es) {
        for (const auto& e : es)
            a->toque(e.fase, e.id, e.x, e.y, e.t);
    }
    test::TmpDir raiz;
    std::unique_ptr<app::App> a;
};

// Records what the menu screen receives.
class Grava : public telas::Tela {
  public:
    // Holds a reference because the screen table takes ownership of this object, while the test
    // still has to read the ids; the vector must be alive whenever tap runs.
    explicit Grava(std::vector<std::string>& v) : v_(v) {}
    void draw(telas::Ctx&, telas::Dc&) override {}
    void tap(telas::Ctx&, std::string_view id) override { v_.emplace_back(id); }
    void on_msg(telas::Ctx&, const Json&) override {}
    void enter(telas::Ctx&) override {}

  private:
    std::vector<std::string>& v_;
};

} // namespace

TEST_F(Toque, TapsDragsAndNothing) {
    using Taps = std::vector<std::pair<float, float>>;
    struct Caso {
        const char* nome;
        std::vector<Evento> eventos;
        Taps taps;
        // Sum of the horizontal look movement, in pixels, that the events leave behind.
        float look_x;
    };
    // A tap needs less than 24 px in a straight line between down and lift: 16 by 16 is about 22.6
    // px and passes. Held for 0.59 s it counts, for 0.6 s it does not. Only the end points matter,
    // so a drag from 100 to 300 lifted at 105 gives 200 px of look and a tap too; the lift itself
    // adds no look.
    const Caso casos[] = {
        {"toque curto", {{0, 1, 100, 100, 10.0}, {2, 1, 123.9f, 100, 10.59}}, {{123.9f, 100}}, 0},
        {"24 pixels", {{0, 1, 100, 100, 10.0}, {2, 1, 124, 100, 10.1}}, {}, 0},
        {"diagonal curta", {{0, 1, 100, 100, 10.0}, {2, 1, 116, 116, 10.1}}, {{116, 116}}, 0},
        {"0,6 s", {{0, 1, 100, 100, 10.0}, {2, 1, 100, 100, 10.6}}, {}, 0},
        {"cancelado", {{0, 1, 100, 100, 10.0}, {3, 1, 100, 100, 10.01}}, {}, 0},
        {"fim sem inicio", {{2, 9, 100, 100, 10.0}}, {}, 0},
        {"fase desconhecida termina", {{0, 1, 50, 60, 10.0}, {7, 1, 50, 60, 10.1}}, {{50, 60}}, 0},
        {"relogio para tras", {{0, 1, 50, 60, 10.0}, {2, 1, 50, 60, 9.0}}, {{50, 60}}, 0},
        {"arrasto",
         {{0, 1, 100, 100, 10.0},
          {1, 1, 160, 100, 10.1},
          {1, 1, 200, 100, 10.2},
          {2, 1, 200, 100, 10.3}},
         {},
         100},
        {"arrasto que volta",
         {{0, 1, 100, 100, 10.0}, {1, 1, 300, 100, 10.1}, {2, 1, 105, 100, 10.2}},
         {{105, 100}},
         200},
        {"dois dedos",
         {{0, 1, 10, 10, 10.0},
          {0, 2, 400, 10, 10.0},
          {1, 2, 500, 10, 10.1},
          {2, 1, 11, 10, 10.2},
          {2, 2, 500, 10, 10.3}},
         {{11, 10}},
         100},
        {"posicao invalida",
         {{0, 1, 10, 10, 10.0}, {1, 1, NAN, 10, 10.1}, {2, 1, NAN, 10, 10.2}},
         {},
         0},
        // A touch that begins at a non-finite position is refused like a non-finite move: its
        // first finite move must not put NaN or infinity into the look delta.
        {"inicio em NaN",
         {{0, 1, NAN, NAN, 10.0},
          {1, 1, 160, 100, 10.1},
          {1, 1, 200, 100, 10.2},
          {2, 1, 200, 100, 10.3}},
         {},
         0},
        {"inicio no infinito",
         {{0, 1, INFINITY, -INFINITY, 10.0}, {1, 1, 160, 100, 10.1}, {2, 1, 160, 100, 10.2}},
         {},
         0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // The cases share one App, so what they add up is cleared here. The finger records are
        // not: the checks below require each case to leave none.
        a->view.taps.clear();
        a->input.look = glm::vec2(0.0f);
        for (const auto& e : c.eventos)
            a->toque(e.fase, e.id, e.x, e.y, e.t);
        EXPECT_EQ(a->view.taps, c.taps);
        EXPECT_EQ(a->input.look.x, c.look_x);
        // look.y has no expected value in the table, so this is its only check.
        EXPECT_TRUE(std::isfinite(a->input.look.x) && std::isfinite(a->input.look.y));
        EXPECT_TRUE(a->view.tap_start.empty());
        EXPECT_TRUE(a->input.touches.empty());
    }
}

// Whatever the host sends, the records of fingers stay few and their coordinates within the
// drawable's reach, the stick within its circle, and the player's yaw within (-pi, pi]: after
// any of these inputs, an 80 px look drag turns the player as much as on a fresh game.
TEST_F(Toque, ExtremeTouchesLeaveTheLookAndTheStickBounded) {
    constexpr float W = 1000, H = 500, pi = std::numbers::pi_v<float>;
    // An empty grid gives the player nothing to collide with; only the turn matters here.
    const physics::TriGrid vazio(4.0f, 400);
    auto quadro = [&](app::App& app, player::Player& p) {
        // input_tick must come first, because it fills the cmd that the player update reads.
        app.input_tick(static_cast<uint32_t>(W), static_cast<uint32_t>(H), 1.0f / 60);
        p.update({.dyaw = app.cmd.yaw_d, .dpitch = app.cmd.pitch_d}, vazio, {}, 1.0f / 60);
    };
    // The turn of an 80 px look drag, in radians.
    auto giro_de_80 = [&](app::App& app, player::Player& p) {
        const float antes = p.yaw;
        // Finger 99 is used by none of the cases, so it always starts as a new touch.
        app.toque(0, 99, 600, 250, 0);
        app.toque(1, 99, 680, 250, 0);
        app.toque(2, 99, 680, 250, 0);
        quadro(app, p);
        // The yaw may wrap between the two readings: from -3.1 to 3.1 the plain difference is 6.2,
        // while the real turn is about -0.083.
        return std::remainder(p.yaw - antes, 2 * pi);
    };
    float esperado = 0;
    {
        auto limpo = app::App::novo(raiz / "cache", "m");
        player::Player p;
        quadro(*limpo, p);
        esperado = giro_de_80(*limpo, p);
        // Dragging right lowers the yaw. A reference near zero would let the comparisons below
        // pass for a player that no longer turns.
        ASSERT_LT(esperado, -0.01f);
    }

    struct Caso {
        const char* nome;
        std::function<void(app::App&, player::Player&)> eventos;
    };
    // Puts down n fingers with consecutive ids at one point and lifts none, so the cap on records
    // has to act.
    auto dedos = [](app::App& app, uint64_t de, uint64_t n, float x, float y) {
        for (uint64_t id = de; id < de + n; ++id)
            app.toque(0, id, x, y, 0);
    };
    const Caso casos[] = {
        {"lifted at x = 1e9",
         [](app::App& app, player::Player&) {
             app.toque(0, 1, 600, 250, 0);
             app.toque(1, 1, 1e9f, 250, 0);
             app.toque(2, 1, 1e9f, 250, 0);
         }},
        {"dragged to the float range's ends",
         [](app::App& app, player::Player&) {
             app.toque(0, 1, 600, 250, 0);
             app.toque(1, 1, FLT_MAX, -FLT_MAX, 0);
             app.toque(1, 1, -FLT_MAX, FLT_MAX, 0);
             app.toque(3, 1, -FLT_MAX, FLT_MAX, 0);
         }},
        {"down far away, dragged back",
         [](app::App& app, player::Player&) {
             app.toque(0, 1, 1e30f, 1e30f, 0);
             app.toque(1, 1, 600, 250, 0);
             app.toque(2, 1, 600, 250, 0);
         }},
        {"a floating stick pushed far",
         [](app::App& app, player::Player&) {
             app.toque(0, 1, 100, 400, 0);
             app.toque(1, 1, -1e10f, 1e10f, 0);
             app.toque(1, 1, 3e9f, -2e9f, 0);
         }},
        {"a fixed stick pushed far",
         [](app::App& app, player::Player&) {
             app.input.lay.stickMode = toque::StickMode::Fixed;
             const input::Touch* t = nullptr;
             // The touch has to begin on the stick itself, so its centre is looked up instead of
             // written as fixed numbers.
             for (const auto& b : app.input.buttons())
                 if (b.name == "stk") app.toque(0, 1, b.x, b.y, 0);
             for (const auto& [id, x] : app.input.touches)
                 t = &x;
             // Without a stick touch the far move would test a look drag instead. A failure here
             // leaves only this lambda; the checks after it still run.
             ASSERT_TRUE(t && t->kind == input::Kind::Stick);
             app.toque(1, 1, 1e20f, 7e19f, 0);
         }},
        {"thirty fingers down, none lifted",
         [&](app::App& app, player::Player&) { dedos(app, 100, 30, 600, 250); }},
        {"thirty fingers that drag far, none lifted",
         [&](app::App& app, player::Player&) {
             dedos(app, 100, 30, 600, 250);
             for (uint64_t id = 100; id < 130; ++id)
                 app.toque(1, id, 1e9f, 250, 0);
         }},
        {"a thousand frames of the widest turns",
         [&](app::App& app, player::Player& p) {
             for (int i = 0; i < 1000; ++i) {
                 // From 2 * W to -W is 3000 px, the widest drag inside the range checked below,
                 // repeated in every frame.
                 app.toque(0, 1, 2 * W, 250, 0);
                 app.toque(1, 1, -W, 250, 0);
                 app.toque(2, 1, -W, 250, 0);
                 quadro(app, p);
             }
         }},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        auto app = app::App::novo(raiz / "cache", "m");
        player::Player p;
        quadro(*app, p);
        c.eventos(*app, p);
        const input::Input& in = app->input;
        EXPECT_LE(std::hypot(in.stick.x, in.stick.y), 1.0f);
        EXPECT_LE(in.touches.size(), settings::toques_max);
        EXPECT_LE(app->view.tap_start.size(), settings::toques_max);
        for (const auto& [id, t] : in.touches) {
            // A position may lie at most one drawable width or height beyond each edge.
            EXPECT_TRUE(t.last.x >= -W && t.last.x <= 2 * W && t.last.y >= -H && t.last.y <= 2 * H)
                << id << ": " << t.last.x << ", " << t.last.y;
            // The two records of a finger must come and go together, or one of them would outlive
            // the cap.
            EXPECT_EQ(app->view.tap_start.count(id), 1u) << id;
        }
        // Uses up the look that the case left behind, which would otherwise be added to the first
        // measured turn.
        quadro(*app, p);
        for (int i = 0; i < 3; ++i) {
            EXPECT_GT(p.yaw, -pi);
            EXPECT_LE(p.yaw, pi);
            // The tolerance also catches a yaw that grows without wrapping: near 1000 a float
            // moves in steps of about 0.00006, coarser than the 0.00001 allowed.
            EXPECT_NEAR(giro_de_80(*app, p), esperado, 1e-5f);
        }
    }
}

// Past the cap of live touches, the oldest that has not ended goes, as if cancelled: a fire
// control it held lets go, and its later moves drag nothing.
TEST_F(Toque, OldestLiveTouchGoesPastTheCap) {
    // Passes the drawable size in before the buttons are asked for, so that their positions fit
    // 1000 by 500.
    a->input_tick(1000, 500, 1.0f / 60);
    const std::vector<input::ButtonView> bs = a->input.buttons();
    const auto fogo = std::ranges::find(bs, std::string("fire"), &input::ButtonView::name);
    ASSERT_NE(fogo, bs.end());
    a->toque(0, 1, fogo->x, fogo->y, 0);
    ASSERT_TRUE(a->input.fire_touched());
    // With finger 1 on the fire button, this fills the records exactly to the cap, and nobody has
    // to go yet.
    for (uint64_t id = 2; id <= settings::toques_max; ++id)
        a->toque(0, id, 600, 250, 0);
    EXPECT_TRUE(a->input.fire_touched());
    a->toque(2, 5, 600, 250, 0); // one ends: room for one more
    a->toque(0, 50, 600, 250, 0);
    EXPECT_TRUE(a->input.fire_touched());
    a->toque(0, 51, 600, 250, 0); // the first finger, the oldest, goes
    EXPECT_FALSE(a->input.fire_touched());
    EXPECT_EQ(a->input.touches.size(), settings::toques_max);
    EXPECT_FALSE(a->input.touches.contains(1));
    EXPECT_FALSE(a->view.tap_start.contains(1));
    a->input.look = glm::vec2(0.0f);
    // The removed finger is still moving on the glass; with no record it must add no look.
    a->toque(1, 1, 900, 250, 0);
    EXPECT_EQ(a->input.look.x, 0);
    // The same finger coming down again is one record, and the newest.
    a->toque(0, 2, 600, 250, 0);
    // Finger 2 has just moved to the newest place, so finger 3 is now the oldest and goes. Had 2
    // kept its old place, it would have gone instead.
    a->toque(0, 52, 600, 250, 0);
    EXPECT_TRUE(a->input.touches.contains(2));
    EXPECT_FALSE(a->input.touches.contains(3));
}

TEST_F(Toque, MenuListScrollsByWholeSteps) {
    std::vector<std::string> recebido;
    a->menus.telas.screens[telas::Id::Salas] = std::make_unique<Grava>(recebido);
    a->menus.telas.shown = true;
    // The regions overlap: x = 100 lies in both and the later one, "lista", wins; x = 300 lies
    // only in "fora".
    a->menus.telas.rolagens = {{0, 0, 500, 500, "fora"}, {0, 0, 200, 500, "lista"}};
    // Distances count from this first move, y = 139, not from the finger going down at 100;
    // otherwise the next move to 178 would already be a step of 40 px.
    roda({{0, 5, 100, 100, 0}, {1, 5, 100, 139, 0}}); // first move only registers: nothing
    roda({{1, 5, 100, 178, 0}});                      // 39 px
    EXPECT_TRUE(recebido.empty());
    roda({{1, 5, 100, 179, 0}}); // 40 px down
    EXPECT_EQ(recebido, (std::vector<std::string>{"scroll:lista:-1"}));
    // The anchor is now 179, so 99 is 80 px up: two steps in a single message. A finger moving up
    // gives positive steps.
    roda({{1, 5, 100, 99, 0}}); // 80 px up in one event
    EXPECT_EQ(recebido.back(), "scroll:lista:2");
    roda({{1, 5, 300, 19, 0}}); // outside the inner list: the last region that holds it
    EXPECT_EQ(recebido.back(), "scroll:fora:2");
    // A popup stops scrolling; so does the end of the touch.
    a->menus.telas.ctx.popup = telas::Popup{};
    roda({{1, 5, 100, 300, 0}});
    // Still the three messages from before: the 281 px move under the popup sent nothing.
    EXPECT_EQ(recebido.size(), 3u);
    a->menus.telas.ctx.popup.reset();
    roda({{2, 5, 100, 300, 0}});
    EXPECT_TRUE(a->menus.telas.drags.empty());
}

TEST_F(Toque, LoadoutListsScroll) {
    troca::Troca& t = a->menus.troca;
    t.aberta = true;
    // Tabs scroll sideways and the grid up and down; each drag must begin inside its own area.
    t.area_abas = {0, 0, 300, 50};
    t.area_grade = {0, 60, 300, 300};
    t.passo_aba = 4; // used as 8
    t.max_abas = 5;
    t.passo_linha = 50;
    t.max_grade = 3;
    roda({{0, 1, 100, 20, 0}, {1, 1, 100, 20, 0}}); // takes the tab drag, no scroll
    EXPECT_TRUE(t.arrasto.ativo);
    EXPECT_EQ(t.rolagem_abas, 0u);
    roda({{1, 1, 84, 20, 0}}); // 16 px left: two tabs forward
    EXPECT_EQ(t.rolagem_abas, 2u);
    // 100 px from the start would be 12 tabs of 8 px, but max_abas stops it at 5. The long move
    // back to the right stops at 0 in the same way.
    roda({{1, 1, 0, 20, 0}}); // clamped at the maximum
    EXPECT_EQ(t.rolagem_abas, 5u);
    roda({{1, 1, 200, 20, 0}});
    EXPECT_EQ(t.rolagem_abas, 0u);
    // Another finger starting inside the grid takes the drag.
    roda({{0, 2, 100, 100, 0}, {1, 2, 100, 100, 0}, {1, 2, 100, 40, 0}});
    EXPECT_EQ(t.arrasto.id, 2u);
    // 60 px up over rows of 50 px is one whole row. The finger ends at y = 40, above the grid, and
    // the drag still counts.
    EXPECT_EQ(t.rolagem_grade, 1u);
    roda({{2, 2, 100, 40, 0}});
    EXPECT_FALSE(t.arrasto.ativo);
}

namespace {

constexpr float K = 57.29578f * 0.017453292f; // degrees and back

} // namespace

TEST_F(Toque, GyroFirstSampleDoesNotAim) {
    input::Input& in = a->input;
    in.lay.gyro = toque::GyroMode::On;
    // The arguments are the rotation rates about x, y and z in radians per second, gravity along
    // the same axes, and the sample time in seconds. With no earlier sample there is no interval,
    // so the rate of 1 must not aim.
    a->giro(0, 0, 1, 0, 0, -1, 5.0);
    EXPECT_EQ(in.gyro_yaw, 0.0f);
    EXPECT_TRUE(in.grav_set);
    // Lying flat: no pitch, the yaw is the rotation about z.
    a->giro(0.3f, 0, 1, 0, 0, -1, 5.05);
    EXPECT_NEAR(in.gyro_yaw, 1 * K * 0.05f, 1e-5);
    EXPECT_EQ(in.gyro_pitch, 0.0f);
    // dt is capped at 0.1 s.
    in.gyro_yaw = 0;
    // 3.95 s have passed since the last sample, but the turn is that of 0.1 s.
    a->giro(0, 0, 1, 0, 0, -1, 9.0);
    EXPECT_NEAR(in.gyro_yaw, 1 * K * 0.1f, 1e-5);
}

TEST_F(Toque, GyroMapping) {
    input::Input& in = a->input;
    struct Caso {
        const char* nome;
        toque::GyroMode modo;
        bool mira, inv_x, inv_y;
        float rx, ry, rz;
        float yaw, pitch; // expected, in radians per second of sample time
    };
    // Gravity (0, -1, 0): yaw follows ry, pitch follows rx.
    const Caso casos[] = {
        {"sempre", toque::GyroMode::On, false, false, false, 0.5f, 0.2f, 0, 0.2f * K, 0.5f * K},
        {"invertido", toque::GyroMode::On, false, true, true, 0.5f, 0.2f, 0, -0.2f * K, -0.5f * K},
        {"zona morta por eixo", toque::GyroMode::On, false, false, false, 0.5f, 0.4f / 57.29578f, 0,
         0, 0.5f * K},
        {"so mirando, sem mira", toque::GyroMode::Ads, false, false, false, 0.5f, 0.2f, 0, 0, 0},
        {"so mirando, mirando", toque::GyroMode::Ads, true, false, false, 0.5f, 0.2f, 0, 0.2f * K,
         0.5f * K},
        {"desligado", toque::GyroMode::Off, true, false, false, 0.5f, 0.2f, 0, 0, 0},
    };
    double t = 100;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        in.lay.gyro = c.modo;
        in.aiming = c.mira;
        in.lay.gyroInvX = c.inv_x;
        in.lay.gyroInvY = c.inv_y;
        // A still sample sets the time, so the next interval is 0.05 s. Without it the gap to the
        // previous case would be 1 s, cut to 0.1 s, and the result twice the expected one.
        a->giro(0, 0, 0, 0, -1, 0, t);
        in.gyro_yaw = in.gyro_pitch = 0;
        a->giro(c.rx, c.ry, c.rz, 0, -1, 0, t + 0.05);
        EXPECT_NEAR(in.gyro_yaw, c.yaw * 0.05f, 1e-5);
        EXPECT_NEAR(in.gyro_pitch, c.pitch * 0.05f, 1e-5);
        t += 1;
    }
}

TEST_F(Toque, GyroFilterRunsWhileAimIsOff) {
    input::Input& in = a->input;
    in.lay.gyro = toque::GyroMode::Off;
    a->giro(0, 0, 0, 0, -1, 0, 1.0);
    a->giro(1, 1, 1, 1, 0, 0, 1.05);
    // Each sample moves the stored gravity 15% of the way to the new reading: from (0, -1, 0)
    // towards (1, 0, 0) gives 0.15 and -0.85.
    EXPECT_NEAR(in.grav[0], 0.15f, 1e-6);
    EXPECT_NEAR(in.grav[1], -0.85f, 1e-6);
    // All three rates were 1, yet Off mode adds no aim; only the gravity estimate moves on.
    EXPECT_EQ(in.gyro_yaw, 0.0f);
    // A sensor without gravity counts as upright; a NaN rate moves nothing.
    in.lay.gyro = toque::GyroMode::On;
    a->giro(NAN, NAN, NAN, 0, 0, 0, 1.1);
    // NaN equals nothing, not even itself, so this also fails if the bad rate reached the sum.
    EXPECT_EQ(in.gyro_yaw, 0.0f);
    EXPECT_EQ(in.gyro_pitch, 0.0f);
}
