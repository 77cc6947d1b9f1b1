// A match on the big generated map, as the headless host runs it: from the start entry point to
// the first frame that draws the world, through the headless runner on its own EGL drawable.
// Cold: an empty data folder, every file fetched from the private fixture web server over
// loopback. Warm: the data folder of an earlier run, its cache full (static files revalidated).
// The goals are the time a player waits: 0.5 s warm, 2 s cold; `x_meta` is goal / time (1 or
// more meets it).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "app/app.h"
#include "base/jobs.h"
#include "common/diario.h"
#include "common/nucleo.h"
#include "headless/runner.h"
#include "ios/qz_ios.h"
#include "servidor.h"
#include "support/instalado.h"
#include "support/web.h"

using namespace qz;
namespace fs = std::filesystem;

namespace {

using Relogio = std::chrono::steady_clock;

constexpr double kMetaQuente = 0.5, kMetaFrio = 2.0;

// One run's instants, written by the entry points below.
struct Marcas {
    Relogio::time_point inicio;
    std::optional<Relogio::time_point> iniciou, chegou, desenhou;
    std::string erro;
};
Marcas g_marcas;

int32_t start(const char* dados, const char* contrato, float w, float h, float e) {
    g_marcas.inicio = Relogio::now();
    const int32_t r = qz_ios_start(dados, contrato, w, h, e);
    g_marcas.iniciou = Relogio::now();
    return r;
}

// The core's frame, then a look at what it did: the run ends (as the core ending the game
// would) at the first frame that drew the world, or when the load failed.
bool frame(uint32_t fbo, float dt) {
    const bool segue = qz_ios_frame(fbo, dt);
    const app::App* a = test::app_do_jogo();
    if (!segue || !a) return segue;
    if (a->match.loaded && !g_marcas.chegou) g_marcas.chegou = Relogio::now();
    if (a->view.map_draws > 0) {
        g_marcas.desenhou = Relogio::now();
        return false;
    }
    if (a->match.load_error) {
        g_marcas.erro = *a->match.load_error;
        return false;
    }
    return true;
}

const host::Nucleo kNucleo{
    .start = start,
    .frame = frame,
    .resize = qz_ios_resize,
    .gyro = qz_ios_gyro,
    .pause = qz_ios_pause,
    .stop = qz_ios_stop,
    .audio_reset = qz_ios_audio_reset,
    .touch = qz_ios_touch,
};

bench::Servidor& servidor() {
    static bench::Servidor s("qz_carga_bench");
    return s;
}

void grava(const fs::path& p, const std::string& t) {
    std::ofstream f(p, std::ios::binary);
    f << t;
}

// The data folder as the lobby leaves it for a local match on the big map.
void prepara(const fs::path& dados, const test::Web& web) {
    host::prepara_dados(dados);
    grava(dados / "lista.json",
          fmt::format(R"({{"v":1,"min":0,"apk":"","d":["{}"],"m":[]}})", web.host()));
    grava(dados / "partida.json",
          fmt::format(R"({{"url":"https://{}/jogo?map=grande","lang":"pt","dev":"teste"}})",
                      web.host()));
}

// One run from the start entry point to the first frame that draws the world: seconds, or an
// error text. The loaders are waited for before returning, so runs do not overlap.
std::optional<double> roda(const fs::path& dados, std::string& erro, Marcas& m) {
    g_marcas = {};
    host::Roteiro r;
    r.dados = dados;
    r.saida = dados / "fotos";
    r.quadros = 60 * 120; // two minutes of play at most
    // Frames at the display's pace, as a phone's host calls them: back to back, each loading
    // frame's picture (a software renderer on every core here) would take the processor from
    // the loader being measured.
    r.tempo_real = true;
    const host::Resultado res = host::roda(kNucleo, r);
    jobs::espera(std::chrono::seconds(60));
    m = g_marcas;
    if (!res.iniciou) {
        erro = "o jogo nao iniciou";
        return std::nullopt;
    }
    if (!m.desenhou) {
        erro = m.erro.empty() ? "o mundo nao foi desenhado" : m.erro;
        return std::nullopt;
    }
    return std::chrono::duration<double>(*m.desenhou - m.inicio).count();
}

void conta(benchmark::State& state, const Marcas& m, double meta, double soma, int n) {
    const auto s = [&](const std::optional<Relogio::time_point>& t) {
        return t ? std::chrono::duration<double>(*t - m.inicio).count() : 0.0;
    };
    state.counters["inicio_s"] = s(m.iniciou);
    state.counters["chegada_s"] = s(m.chegou);
    state.counters["x_meta"] = n > 0 ? meta / (soma / n) : 0.0;
}

void BM_PrimeiroQuadroFrio(benchmark::State& state) {
    bench::Servidor& sv = servidor();
    if (!sv.erro.empty()) {
        state.SkipWithError(sv.erro.c_str());
        return;
    }
    double soma = 0;
    int n = 0;
    Marcas m;
    for (auto _ : state) {
        // A fresh folder and a fresh host name: nothing cached, nothing the server remembers.
        const fs::path dados = fs::path(sv.pasta) / fmt::format("frio_{}", n);
        fs::remove_all(dados);
        test::Web web;
        prepara(dados, web);
        std::string erro;
        const auto t = roda(dados, erro, m);
        if (!t) {
            state.SkipWithError(erro.c_str());
            return;
        }
        state.SetIterationTime(*t);
        soma += *t, ++n;
        fs::remove_all(dados);
    }
    conta(state, m, kMetaFrio, soma, n);
}
BENCHMARK(BM_PrimeiroQuadroFrio)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_PrimeiroQuadroQuente(benchmark::State& state) {
    bench::Servidor& sv = servidor();
    if (!sv.erro.empty()) {
        state.SkipWithError(sv.erro.c_str());
        return;
    }
    const fs::path dados = fs::path(sv.pasta) / "quente";
    fs::remove_all(dados);
    prepara(dados, *sv.web);
    std::string erro;
    Marcas m;
    if (!roda(dados, erro, m)) { // fills the cache
        state.SkipWithError(erro.c_str());
        return;
    }
    double soma = 0;
    int n = 0;
    for (auto _ : state) {
        const auto t = roda(dados, erro, m);
        if (!t) {
            state.SkipWithError(erro.c_str());
            return;
        }
        state.SetIterationTime(*t);
        soma += *t, ++n;
    }
    conta(state, m, kMetaQuente, soma, n);
}
BENCHMARK(BM_PrimeiroQuadroQuente)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
