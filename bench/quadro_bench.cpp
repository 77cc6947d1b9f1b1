// The whole frame of the play command's training match (fifteen bots on the fixture map, the
// own arms and weapon) through the frame entry point, drawing into a 1 x 1 framebuffer; beside
// it the same frame without the render phase (the frame's test seam runs its first half only).
// The renderer's GL table goes through timing wrappers, so the driver's time (its calls and the
// finish that ends the frame: the software renderer's work) is taken out and "nucleo_ms" is the
// core's own processor time per frame, "parte_do_quadro" its share of the 16.7 ms frame budget;
// "driver_ms" is the driver's apart. Then the frame's 2D interface alone, with and without the
// score table held open, as a share of the frame.
#include <benchmark/benchmark.h>

#include <algorithm>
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
#include "gl_tempo.h"
#include "ios/jogo.h"
#include "ios/qz_ios.h"
#include "servidor.h"
#include "support/gl.h"
#include "support/instalado.h"
#include "support/sonda.h"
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

// The renderer's table with the timing wrappers, put in at the first measured frame (once: a
// wrapped table wrapped again would call itself).
std::optional<gl::Gl> g_medido;

void quadros(benchmark::State& st, bool desenha) {
    Partida& p = partida();
    if (!p.erro.empty()) {
        st.SkipWithError(p.erro.c_str());
        return;
    }
    const uint32_t fbo = p.fbo->nome();
    ios::set_quadro([desenha, fbo](app::App& a, gfx::Gpu& g, uint32_t w, uint32_t h, float dt) {
        if (!g_medido) {
            gl::Gl& t = gfx::Sonda{g}.gl();
            t = bench::medido(t);
            g_medido = t;
        }
        if (desenha)
            a.frame(g, fbo, w, h, dt);
        else
            a.simula(g, w, h, dt);
    });
    double total = 0, driver = 0;
    for (auto _ : st) {
        bench::g_gl = {};
        const auto t0 = std::chrono::steady_clock::now();
        qz_ios_frame(fbo, kQuadro);
        if (g_medido) g_medido->Finish();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        driver += bench::g_gl.driver_s;
    }
    ios::set_quadro({});
    const double n = double(std::max<benchmark::IterationCount>(st.iterations(), 1));
    const double nucleo = (total - driver) / n;
    const app::App* a = test::app_do_jogo();
    st.counters["bots"] = a ? static_cast<double>(a->wander_bots.size()) : 0;
    st.counters["figuras"] = a ? static_cast<double>(a->world_figs.size()) : 0;
    st.counters["nucleo_ms"] = nucleo * 1e3;
    st.counters["driver_ms"] = driver / n * 1e3;
    st.counters["parte_do_quadro"] = nucleo / kQuadro;
}

void BM_QuadroDaPartidaDeTreino(benchmark::State& st) {
    quadros(st, true);
}
BENCHMARK(BM_QuadroDaPartidaDeTreino)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_QuadroSemDesenho(benchmark::State& st) {
    quadros(st, false);
}
BENCHMARK(BM_QuadroSemDesenho)->UseRealTime()->Unit(benchmark::kMillisecond);

// The whole 2D interface of a frame of the same match at 1280 x 720 (HUD, minimap, touch controls,
// and with `placar` the score table of the sixteen players held open), processor only: the
// renderer is handed nothing but what a steady frame uploads, which is nothing.
void interface(benchmark::State& st, bool placar) {
    Partida& p = partida();
    if (!p.erro.empty()) {
        st.SkipWithError(p.erro.c_str());
        return;
    }
    const uint32_t fbo = p.fbo->nome();
    double total = 0;
    size_t quads = 0, textos = 0;
    ios::set_quadro([&](app::App& a, gfx::Gpu& g, uint32_t, uint32_t, float) {
        a.placar_aberto = placar;
        gfx::Quadro q;
        q.w = 1280;
        q.h = 720;
        const auto t0 = std::chrono::steady_clock::now();
        a.draw_ui(g, q, 1280, 720, true);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        quads = q.hud.size() + q.sprites.size();
        textos = q.textos.size();
        // The lists go back for the next frame, as the picture hands them back.
        a.ui_quads = std::move(q.hud);
        a.ui_textos = std::move(q.textos);
        a.ui_sprites = std::move(q.sprites);
    });
    // Frames that ask for and take the pictures and glyphs the table needs.
    for (int i = 0; i < 20; ++i) {
        qz_ios_frame(fbo, kQuadro);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    total = 0;
    for (auto _ : st)
        qz_ios_frame(fbo, kQuadro);
    ios::set_quadro({});
    if (app::App* a = test::app_do_jogo()) a->placar_aberto = false;
    const double n = double(std::max<benchmark::IterationCount>(st.iterations(), 1));
    st.counters["ui_ms"] = total / n * 1e3;
    st.counters["parte_do_quadro"] = total / n / kQuadro;
    st.counters["quads"] = static_cast<double>(quads);
    st.counters["glifos"] = static_cast<double>(textos);
}

void BM_InterfaceDoTreino(benchmark::State& st) {
    interface(st, false);
}
BENCHMARK(BM_InterfaceDoTreino)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_InterfaceComPlacar(benchmark::State& st) {
    interface(st, true);
}
BENCHMARK(BM_InterfaceComPlacar)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_partida.reset();
    return 0;
}
