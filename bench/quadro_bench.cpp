// The whole frame of the play command's training match (fifteen bots on the fixture map, the
// own arms and weapon) through the frame entry point, drawing into a 1 x 1 framebuffer so that
// the software rasteriser's pixel work stays out and what is left is the frame's own work and
// the renderer's calls; beside it the same frame without the render phase (the frame's test
// seam runs its first half only). Both as a share of the 16.7 ms frame budget.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "app/app.h"
#include "base/jobs.h"
#include "gfx/gpu.h"
#include "ios/jogo.h"
#include "ios/qz_ios.h"
#include "servidor.h"
#include "support/gl.h"
#include "support/instalado.h"
#include "support/web.h"

using namespace qz;
namespace fs = std::filesystem;

namespace {

constexpr double kQuadro = 1.0 / 60;

void grava(const fs::path& p, const std::string& t) {
    std::ofstream f(p, std::ios::binary);
    f << t;
}

// The server, the data folder and the running match, made once for both benchmarks.
struct Partida {
    bench::Servidor servidor{"qz_quadro_bench"};
    std::optional<test::Fbo> fbo;
    std::string erro = servidor.erro;
    Partida() {
        if (!erro.empty()) return;
        const test::Web& web = *servidor.web;
        const fs::path dados = fs::path(servidor.pasta) / "dados";
        fs::create_directories(dados);
        grava(dados / "lista.json",
              fmt::format(R"({{"v":1,"min":0,"apk":"","d":["{}"],"m":[]}})", web.host()));
        const std::string link = "/jogo?map=teste&chara=swat_m1&weapon=202060&parts="
                                 "%7B%22AccF%22%3A%22501%22%7D";
        grava(
            dados / "partida.json",
            fmt::format(R"({{"url":"https://{}{}","lang":"pt","dev":"bench"}})", web.host(), link));
        fbo.emplace(test::gl_headless(), 1, 1);
        if (qz_ios_start(dados.c_str(), (dados / "partida.json").c_str(), 1, 1, 1) != 1) {
            erro = "o jogo nao iniciou";
            return;
        }
        const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        app::App* a = test::app_do_jogo();
        while (a && !a->match.loaded && !a->match.load_error &&
               std::chrono::steady_clock::now() < fim) {
            qz_ios_frame(fbo->nome(), kQuadro);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (!a || !a->match.loaded) {
            erro = a && a->match.load_error ? *a->match.load_error : "o mundo nao chegou";
            return;
        }
        // The frames that upload the world and size every list.
        for (int i = 0; i < 30; ++i)
            qz_ios_frame(fbo->nome(), kQuadro);
    }
    ~Partida() {
        qz_ios_stop();
        jobs::espera(std::chrono::seconds(60));
    }
};

// Made by the first benchmark and ended by main: the game lives in the main thread's own
// storage, which ends before the program's statics would.
std::optional<Partida> g_partida;

Partida& partida() {
    if (!g_partida) g_partida.emplace();
    return *g_partida;
}

void quadros(benchmark::State& st, bool desenha) {
    Partida& p = partida();
    if (!p.erro.empty()) {
        st.SkipWithError(p.erro.c_str());
        return;
    }
    if (!desenha)
        ios::set_quadro([](app::App& a, gfx::Gpu& g, uint32_t w, uint32_t h, float dt) {
            a.simula(g, w, h, dt);
        });
    for (auto _ : st) {
        qz_ios_frame(p.fbo->nome(), kQuadro);
        test::gl_headless().Finish();
    }
    ios::set_quadro({});
    const app::App* a = test::app_do_jogo();
    st.counters["bots"] = a ? static_cast<double>(a->wander_bots.size()) : 0;
    st.counters["figuras"] = a ? static_cast<double>(a->world_figs.size()) : 0;
    st.counters["parte_do_quadro"] = benchmark::Counter(
        kQuadro, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_QuadroDaPartidaDeTreino(benchmark::State& st) {
    quadros(st, true);
}
BENCHMARK(BM_QuadroDaPartidaDeTreino)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_QuadroSemDesenho(benchmark::State& st) {
    quadros(st, false);
}
BENCHMARK(BM_QuadroSemDesenho)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_partida.reset();
    return 0;
}
