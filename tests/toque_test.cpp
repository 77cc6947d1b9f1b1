#include <gtest/gtest.h>

#include <cmath>

#include "base/json.h"
#include "store/toque.h"

using namespace qz;
using toque::Lay;

TEST(Lay, ReadsDocuments) {
    struct Caso {
        const char* doc;
        std::function<void(const Lay&)> espera;
    };
    const Caso casos[] = {
        {R"({"btn":{"fire":{"x":1.5,"y":-1,"s":0.9}}})",
         [](const Lay& l) {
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

TEST(Lay, WriteKeepsUnknownKeysAndOrder) {
    Json doc = Json::parse(
        R"({"z":1,"gyro":"on","btn":{"chat":{"x":0.1,"y":0.2,"s":0.3,"k":1}},"velho":true})");
    Lay l = Lay::of(doc);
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
    EXPECT_EQ(j["btn"]["fire"], Json::parse(R"({"x":0.5,"y":0.5,"s":0.25})"));
    EXPECT_EQ(j["alpha"].get<double>(), static_cast<double>(0.55f));
    // Once written, a document reads and writes back the same.
    Json k = Lay::of(j).json();
    EXPECT_EQ(Lay::of(k).json(), k);
}

// ---- Touch entry point: taps, drags, menu and loadout scrolling; gyroscope aim.

#include <filesystem>

#include "app/app.h"
#include "support/tmpdir.h"

namespace {

struct Evento {
    int32_t fase;
    uint64_t id;
    float x, y;
    double t;
};

class Toque : public testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(raiz / "cache");
        a = app::App::novo(raiz / "cache", "m");
    }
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
        float look_x;
    };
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
        a->view.taps.clear();
        a->input.look = glm::vec2(0.0f);
        for (const auto& e : c.eventos)
            a->toque(e.fase, e.id, e.x, e.y, e.t);
        EXPECT_EQ(a->view.taps, c.taps);
        EXPECT_EQ(a->input.look.x, c.look_x);
        EXPECT_TRUE(std::isfinite(a->input.look.x) && std::isfinite(a->input.look.y));
        EXPECT_TRUE(a->view.tap_start.empty());
        EXPECT_TRUE(a->input.touches.empty());
    }
}

TEST_F(Toque, MenuListScrollsByWholeSteps) {
    std::vector<std::string> recebido;
    a->menus.telas.screens[telas::Id::Salas] = std::make_unique<Grava>(recebido);
    a->menus.telas.shown = true;
    a->menus.telas.rolagens = {{0, 0, 500, 500, "fora"}, {0, 0, 200, 500, "lista"}};
    roda({{0, 5, 100, 100, 0}, {1, 5, 100, 139, 0}}); // first move only registers: nothing
    roda({{1, 5, 100, 178, 0}});                      // 39 px
    EXPECT_TRUE(recebido.empty());
    roda({{1, 5, 100, 179, 0}}); // 40 px down
    EXPECT_EQ(recebido, (std::vector<std::string>{"scroll:lista:-1"}));
    roda({{1, 5, 100, 99, 0}}); // 80 px up in one event
    EXPECT_EQ(recebido.back(), "scroll:lista:2");
    roda({{1, 5, 300, 19, 0}}); // outside the inner list: the last region that holds it
    EXPECT_EQ(recebido.back(), "scroll:fora:2");
    // A popup stops scrolling; so does the end of the touch.
    a->menus.telas.ctx.popup = telas::Popup{};
    roda({{1, 5, 100, 300, 0}});
    EXPECT_EQ(recebido.size(), 3u);
    a->menus.telas.ctx.popup.reset();
    roda({{2, 5, 100, 300, 0}});
    EXPECT_TRUE(a->menus.telas.drags.empty());
}

TEST_F(Toque, LoadoutListsScroll) {
    troca::Troca& t = a->menus.troca;
    t.aberta = true;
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
    roda({{1, 1, 0, 20, 0}}); // clamped at the maximum
    EXPECT_EQ(t.rolagem_abas, 5u);
    roda({{1, 1, 200, 20, 0}});
    EXPECT_EQ(t.rolagem_abas, 0u);
    // Another finger starting inside the grid takes the drag.
    roda({{0, 2, 100, 100, 0}, {1, 2, 100, 100, 0}, {1, 2, 100, 40, 0}});
    EXPECT_EQ(t.arrasto.id, 2u);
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
    a->giro(0, 0, 1, 0, 0, -1, 5.0);
    EXPECT_EQ(in.gyro_yaw, 0.0f);
    EXPECT_TRUE(in.grav_set);
    // Lying flat: no pitch, the yaw is the rotation about z.
    a->giro(0.3f, 0, 1, 0, 0, -1, 5.05);
    EXPECT_NEAR(in.gyro_yaw, 1 * K * 0.05f, 1e-5);
    EXPECT_EQ(in.gyro_pitch, 0.0f);
    // dt is capped at 0.1 s.
    in.gyro_yaw = 0;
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
    EXPECT_NEAR(in.grav[0], 0.15f, 1e-6);
    EXPECT_NEAR(in.grav[1], -0.85f, 1e-6);
    EXPECT_EQ(in.gyro_yaw, 0.0f);
    // A sensor without gravity counts as upright; a NaN rate moves nothing.
    in.lay.gyro = toque::GyroMode::On;
    a->giro(NAN, NAN, NAN, 0, 0, 0, 1.1);
    EXPECT_EQ(in.gyro_yaw, 0.0f);
    EXPECT_EQ(in.gyro_pitch, 0.0f);
}
