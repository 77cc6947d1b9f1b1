// A steady frame of a local match allocates nothing on the main thread: once the world is in
// and the first frames have sized every buffer, a hundred frames through the entry point make
// no call to operator new (tests/support/memoria.cpp counts them per thread; the loaders'
// threads are not counted).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/app.h"
#include "base/jobs.h"
#include "content/itens.h"
#include "ios/jogo.h"
#include "ios/qz_ios.h"
#include "support/gl.h"
#include "support/memoria.h"
#include "support/tmpdir.h"
#include "support/web.h"

using namespace qz;

namespace {

constexpr int kW = 640, kH = 360;

class FrameAlloc : public testing::Test {
  protected:
    test::Web web;
    test::TmpDir dados;
    const gl::Gl& gl = test::gl_headless();
    test::Fbo fbo{gl, kW, kH};

    void SetUp() override {
        test::write_file(
            dados / "lista.json",
            Json{{"v", 1}, {"min", 0}, {"apk", ""}, {"d", {web.host()}}, {"m", Json::array()}}
                .dump());
        app::aparelho_para_teste([] { return app::Aparelho{6.0f, 6, "Teste GPU"}; });
        itens::reset_para_teste();
    }
    void TearDown() override {
        qz_ios_stop();
        app::aparelho_para_teste({});
        EXPECT_TRUE(jobs::espera(std::chrono::seconds(60)));
    }
    app::App& app() {
        app::App* a = nullptr;
        ios::com_jogo([&](ios::Jogo* j) {
            if (j) a = j->app.get();
        });
        if (!a) throw std::runtime_error("sem jogo");
        return *a;
    }
    bool quadro() { return qz_ios_frame(fbo.nome(), 1.0f / 60); }
};

TEST_F(FrameAlloc, SteadyFramesOfALocalMatchAllocateNothing) {
    const std::string p = dados / "partida.json";
    test::write_file(
        p, Json{{"url", "https://" + web.host() + "/jogo?map=teste"}, {"sid", "s-1"}}.dump());
    ASSERT_EQ(qz_ios_start(dados.path().c_str(), p.c_str(), kW, kH, 2), 1);
    const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!app().match.loaded && !app().match.load_error &&
           std::chrono::steady_clock::now() < fim) {
        ASSERT_TRUE(quadro());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(app().match.loaded) << app().match.load_error.value_or("");
    // Warm-up: the frames that take the world, upload it and size the buffers.
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(quadro());
    ASSERT_GT(app().view.map_draws, 0u) << "the world is drawn";

    const size_t antes = test::alocacoes_nesta_thread();
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(quadro());
    EXPECT_EQ(test::alocacoes_nesta_thread() - antes, 0u) << "allocations in 100 steady frames";
}

} // namespace
