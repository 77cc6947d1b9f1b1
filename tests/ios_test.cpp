#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "app/app.h"
#include "gfx/gpu.h"
#include "ios/jogo.h"
#include "ios/qz_ios.h"
#include "support/gl.h"
#include "support/instalado.h"
#include "support/sonda.h"
#include "support/tmpdir.h"
#include "ui/hud.h"

using namespace qz;

namespace {

// One frame call as App::frame would receive it.
struct Chamada {
    uint32_t w, h;
    float dt;
};

class Ios : public testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(cache);
        auto gpu = gfx::Gpu::novo(test::gl_headless());
        ASSERT_TRUE(gpu) << gpu.error();
        ios::Jogo j;
        j.app = app::App::novo(cache, "mapa08");
        j.gpu = std::make_unique<gfx::Gpu>(std::move(*gpu));
        ios::instala(std::move(j));
        ios::set_quadro([this](app::App& a, gfx::Gpu&, uint32_t w, uint32_t h, float dt) {
            chamadas.push_back({w, h, dt});
            if (acaba) a.ended = true;
        });
    }
    void TearDown() override {
        qz_ios_stop();
        ios::set_quadro({});
    }

    // Runs `f` with every GL entry point of the game's renderer removed: any GL call ends the
    // process naming the function.
    template <class F> void sem_gl(F f) {
        gl::Gl salvo;
        ios::com_jogo([&](ios::Jogo* j) {
            salvo = gfx::Sonda{*j->gpu}.gl();
#define QZ_NULO(nome, sig) gfx::Sonda{*j->gpu}.gl().nome.p = nullptr;
            QZ_GL_FUNCOES(QZ_NULO)
#undef QZ_NULO
        });
        f();
        ios::com_jogo([&](ios::Jogo* j) { gfx::Sonda{*j->gpu}.gl() = salvo; });
    }

    app::App& app() {
        return *test::app_do_jogo();
    }

    test::TmpDir raiz;
    std::string cache = raiz / "cache";
    std::vector<Chamada> chamadas;
    bool acaba = false;
};

} // namespace

TEST_F(Ios, FrameClampsDt) {
    const std::pair<float, float> casos[] = {{-1.0f, 0.0f},
                                             {5.0f, 0.1f},
                                             {0.05f, 0.05f},
                                             {std::nanf(""), 0.0f},
                                             {std::numeric_limits<float>::infinity(), 0.0f},
                                             {-std::numeric_limits<float>::infinity(), 0.0f}};
    for (auto [dt, espera] : casos) {
        chamadas.clear();
        EXPECT_TRUE(qz_ios_frame(0, dt));
        ASSERT_EQ(chamadas.size(), 1u);
        EXPECT_EQ(chamadas[0].dt, espera) << dt;
    }
}

TEST_F(Ios, ScaleAndSize) {
    struct Caso {
        float w, h, scale;
        uint32_t ew, eh;
        float dpr;
    };
    const float nan = std::nanf("");
    const Caso casos[] = {
        {800.7f, 600.2f, 0.2f, 800, 600, 0.5f},
        {-5.0f, nan, 3.0f, 0, 0, 3.0f},
        {1e12f, 10.0f, nan, std::numeric_limits<uint32_t>::max(), 10, 0.5f},
    };
    for (const auto& c : casos) {
        chamadas.clear();
        qz_ios_resize(c.w, c.h, c.scale);
        qz_ios_frame(0, 0.016f);
        ASSERT_EQ(chamadas.size(), 1u);
        EXPECT_EQ(chamadas[0].w, c.ew);
        EXPECT_EQ(chamadas[0].h, c.eh);
        EXPECT_EQ(hud::DPR.load(), c.dpr);
        // The touch code gets the host's scale unchanged.
        EXPECT_TRUE(app().input.scale == c.scale ||
                    (std::isnan(c.scale) && std::isnan(app().input.scale)));
    }
}

TEST_F(Ios, PausedFrameGoesOnWithoutGl) {
    qz_ios_pause(1);
    sem_gl([&] {
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(qz_ios_frame(0, 0.016f));
    });
    EXPECT_TRUE(chamadas.empty());
    qz_ios_pause(0);
    EXPECT_TRUE(qz_ios_frame(0, 0.016f));
    EXPECT_EQ(chamadas.size(), 1u);
}

TEST_F(Ios, EndedGameStopsEvenWhenPaused) {
    acaba = true;
    EXPECT_FALSE(qz_ios_frame(0, 0.016f));
    qz_ios_pause(1);
    sem_gl([&] { EXPECT_FALSE(qz_ios_frame(0, 0.016f)); });
    EXPECT_EQ(chamadas.size(), 1u);
}

TEST_F(Ios, StopTwiceAndFrameWithoutGame) {
    qz_ios_stop();
    EXPECT_FALSE(ios::tem_jogo());
    qz_ios_stop();
    // No game and no renderer: a GL call here would have nothing to go through.
    EXPECT_FALSE(qz_ios_frame(0, 0.016f));
    qz_ios_resize(1, 1, 1);
    qz_ios_pause(1);
    qz_ios_touch(0, 1, 1, 1);
    qz_ios_gyro(1, 1, 1, 0, 1, 0);
    qz_ios_audio_reset();
    EXPECT_TRUE(chamadas.empty());
}

TEST_F(Ios, StopClosesTheConnection) {
    auto [tx, rx] = chan<net::Out>();
    auto [itx, irx] = chan<net::In>();
    // Made in place: a moved-from temporary trips a false warning of GCC 12 at -O3.
    app().online.emplace(net::Net{tx, std::move(irx)});
    qz_ios_stop();
    auto m = rx.try_recv();
    ASSERT_TRUE(m);
    EXPECT_TRUE(std::holds_alternative<net::Out::Close>(m->v));
}

TEST_F(Ios, TouchBeforePauseNeverTaps) {
    qz_ios_touch(0, 7, 100, 100);
    qz_ios_pause(1);
    qz_ios_pause(0);
    qz_ios_touch(2, 7, 100, 100);
    EXPECT_TRUE(app().view.taps.empty());
    // A touch after the pause does.
    qz_ios_touch(0, 8, 100, 100);
    qz_ios_touch(2, 8, 101, 100);
    EXPECT_EQ(app().view.taps.size(), 1u);
}

TEST_F(Ios, PauseReleasesHeldInput) {
    auto& in = app().input;
    qz_ios_touch(0, 3, 10, 10);
    qz_ios_touch(1, 3, 30, 10);
    in.fire_held = in.auto_run = true;
    in.fire_released_at = 1.0;
    in.stick.x = 0.5f;
    qz_ios_pause(1);
    EXPECT_TRUE(in.touches.empty());
    EXPECT_EQ(in.look.x, 0.0f);
    EXPECT_EQ(in.stick.x, 0.0f);
    EXPECT_FALSE(in.fire_held || in.auto_run || in.fire_released_at);
}

TEST_F(Ios, AudioResetSetsTheFlag) {
    audio::RESET.store(false);
    qz_ios_audio_reset();
    EXPECT_TRUE(audio::RESET.exchange(false));
}

TEST_F(Ios, RealFrameClearsTheFramebuffer) {
    ios::set_quadro({});
    const auto& gl = test::gl_headless();
    test::Fbo fbo(gl, 32, 16);
    GLint nome = 0;
    gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &nome);
    gl.ClearColor(1, 0, 0, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    qz_ios_resize(32, 16, 2);
    EXPECT_TRUE(qz_ios_frame(static_cast<uint32_t>(nome), 0.016f));
    auto img = fbo.read();
    // The native home's background covers the whole picture.
    EXPECT_TRUE(test::cor_perto(img.at(0, 0), {13, 15, 20, 255}));
    EXPECT_TRUE(test::cor_perto(img.at(31, 15), {13, 15, 20, 255}));
    EXPECT_EQ(app().view.screen_w, 32.0f);
}

TEST_F(Ios, FinishDeadlineEndsTheGame) {
    ios::set_quadro({});
    app().match.contract.emplace();
    std::string contrato = raiz / "partida.json";
    test::write_file(contrato, "{}");
    app().match.contract->contract_path = contrato;
    app().match.contract->delete_contract = true;
    app().match.contract->finish_at = 0.0;
    EXPECT_FALSE(qz_ios_frame(0, 0.016f));
    EXPECT_FALSE(test::exists(contrato));
}

using IosDeathTest = Ios;

TEST_F(IosDeathTest, NestedEntryPointIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ios::set_quadro(
        [](app::App&, gfx::Gpu&, uint32_t, uint32_t, float) { qz_ios_touch(0, 1, 1, 1); });
    EXPECT_DEATH(qz_ios_frame(0, 0.016f), "aninhada");
}
