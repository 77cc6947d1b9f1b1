// A match on the big generated map ("grande") and on the fixture map ("teste"), as the headless
// host runs it: from the start entry point to the first frame that draws the world, through the
// headless runner on its own EGL drawable.
// Cold: an empty data folder, every file fetched from the private fixture web server over
// loopback; `conexoes` counts the connections (each its own TLS handshake) and
// `max_por_conexao` the most requests one of them carried, one after another. Warm: the data
// folder of the run just before, its cache full: the static files were stored seconds earlier
// and are still fresh, so they are read from the cache without asking the server (no
// revalidation: `revalidacoes` counts the requests sent with If-None-Match), and the generated
// assets are found under their hashes; the static files the server answered 404 are
// remembered for as long (a ".404" marker beside the cache file), so a warm run asks nothing
// (`pedidos`, listed by path after the first warm run, is what it still asks).
// With a wait before every answer (`_atraso`: 25 ms, a phone's round trip to the game's web
// server; loopback has none), the cold run's growth over the run without it, in waits, is how
// many answers the load waits for one after another: `em_serie`, the round trips in series
// before the first world frame (the answers fetched side by side overlap their waits).
// The goals are the time a player waits: 0.5 s warm, 2 s cold; `min_s` and `mediana_s` are of
// the runs, `x_meta` is goal / mean time (1 or more meets it). Each run goes on for some frames
// after the first world frame, so that the frames that take the world in (from the one that
// receives it to the first that draws it, and the one after, whose present waits for the first
// world frame's drawing: the host keeps one frame in flight; each from its frame call to the end
// of its present) can be set against a steady frame of the match: `chegada_ms` is the longest of
// them, `estavel_ms` the median steady frame and `x_estavel` their ratio (3 or less meets the
// goal), given for the worst run and printed as a line after the table.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
// Frames run after the first world frame; the first few of them still settle the match.
constexpr int kDepois = 40, kAssenta = 10;

// One run's instants, written by the entry points below.
struct Marcas {
    Relogio::time_point inicio;
    std::optional<Relogio::time_point> iniciou, chegou, desenhou;
    std::string erro;
    // The frame being run: when its call began, and whether it is one of those that take the
    // world in (from the one that receives it to the first that draws it, and the frame after,
    // which pays for the first one's drawing).
    Relogio::time_point quadro;
    bool na_chegada = false;
    bool em_voo = false; // the first world frame is presented, its drawing still in flight
    double chegada = 0;  // seconds of the longest of those frames
    int depois = 0;      // frames called after the first world frame
    std::vector<double> estaveis;
};
Marcas g_marcas;

// After each frame's present (the host's `depois`): its time from the frame call.
void apresentou(int64_t) {
    Marcas& m = g_marcas;
    const double s = std::chrono::duration<double>(Relogio::now() - m.quadro).count();
    if (m.na_chegada) m.chegada = std::max(m.chegada, s);
    if (m.desenhou) {
        m.na_chegada = m.na_chegada && !m.em_voo;
        m.em_voo = true;
        if (m.depois > kAssenta) m.estaveis.push_back(s);
    }
}

int32_t start(const char* dados, const char* contrato, float w, float h, float e) {
    g_marcas.inicio = Relogio::now();
    const int32_t r = qz_ios_start(dados, contrato, w, h, e);
    g_marcas.iniciou = Relogio::now();
    return r;
}

// The core's frame, then a look at what it did: the run ends (as the core ending the game
// would) some frames after the first that drew the world, or when the load failed.
bool frame(uint32_t fbo, float dt) {
    Marcas& m = g_marcas;
    m.quadro = Relogio::now();
    if (m.desenhou && ++m.depois > kDepois) return false;
    const bool segue = qz_ios_frame(fbo, dt);
    const app::App* a = test::app_do_jogo();
    if (!segue || !a) return segue;
    if (a->match.loaded && !m.chegou) {
        m.chegou = Relogio::now();
        m.na_chegada = true;
    }
    if (a->view.map_draws > 0) {
        if (!m.desenhou) m.desenhou = Relogio::now();
        return true;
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

// The data folder as the lobby leaves it for a local match on map `mapa`.
void prepara(const fs::path& dados, const test::Web& web, std::string_view mapa) {
    host::prepara_dados(dados);
    grava(dados / "lista.json",
          fmt::format(R"({{"v":1,"min":0,"apk":"","d":["{}"],"m":[]}})", web.host()));
    grava(dados / "partida.json",
          fmt::format(R"({{"url":"https://{}/jogo?map={}","lang":"pt","dev":"teste"}})", web.host(),
                      mapa));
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
    r.depois = apresentou;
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

// The summary lines, printed after the table.
std::vector<std::string> g_linhas;

double mediana(std::vector<double> v) {
    if (v.empty()) return 0;
    std::ranges::nth_element(v, v.begin() + static_cast<ptrdiff_t>(v.size() / 2));
    return v[v.size() / 2];
}

// The instants of the last run; the frames that take the world in are given for the worst run,
// against that run's own steady frame.
void conta(benchmark::State& state, std::string_view nome, const std::vector<Marcas>& runs,
           const std::vector<double>& tempos, double meta, double soma, int n) {
    if (runs.empty()) return;
    state.counters["min_s"] = std::ranges::min(tempos);
    state.counters["mediana_s"] = mediana(tempos);
    const Marcas& m = runs.back();
    const auto s = [&](const std::optional<Relogio::time_point>& t) {
        return t ? std::chrono::duration<double>(*t - m.inicio).count() : 0.0;
    };
    state.counters["inicio_s"] = s(m.iniciou);
    state.counters["chegada_s"] = s(m.chegou);
    state.counters["x_meta"] = n > 0 ? meta / (soma / n) : 0.0;
    double pior = -1, chegada = 0, estavel = 0;
    for (const Marcas& r : runs) {
        const double e = mediana(r.estaveis);
        const double x = e > 0 ? r.chegada / e : 0.0;
        if (x > pior) pior = x, chegada = r.chegada, estavel = e;
    }
    state.counters["chegada_ms"] = chegada * 1e3;
    state.counters["estavel_ms"] = estavel * 1e3;
    state.counters["x_estavel"] = pior;
    g_linhas.push_back(fmt::format(
        "{}: o quadro que recebe o mundo leva {:.2f} x um quadro estavel ({:.1f} ms / {:.1f} ms)",
        nome, pior, chegada * 1e3, estavel * 1e3));
}

// The median cold time of each map without a wait before the answers, for the runs with one.
std::map<std::string, double, std::less<>> g_frio;

void BM_PrimeiroQuadroFrio(benchmark::State& state, std::string_view mapa, double atraso = 0) {
    bench::Servidor& sv = servidor();
    if (!sv.erro.empty()) {
        state.SkipWithError(sv.erro.c_str());
        return;
    }
    double soma = 0;
    int n = 0;
    Marcas m;
    std::vector<Marcas> runs;
    std::vector<double> tempos;
    for (auto _ : state) {
        // A fresh folder and a fresh host name: nothing cached, nothing the server remembers.
        const fs::path dados = fs::path(sv.pasta) / fmt::format("frio_{}", n);
        fs::remove_all(dados);
        test::Web web;
        if (atraso > 0) web.fault("/*", test::Fault::delay(atraso));
        prepara(dados, web, mapa);
        std::string erro;
        const auto t = roda(dados, erro, m);
        if (!t) {
            state.SkipWithError(erro.c_str());
            return;
        }
        state.SetIterationTime(*t);
        soma += *t, ++n;
        runs.push_back(m);
        tempos.push_back(*t);
        fs::remove_all(dados);
        // What the fetches asked of the server: requests, and connections (each its own TLS
        // handshake) with the most requests one of them carried, one after another.
        std::map<int, int> por_conexao;
        const std::vector<test::Pedido> ps = web.pedidos();
        for (const test::Pedido& p : ps)
            ++por_conexao[p.conexao];
        int mais = 0;
        for (const auto& [c, k] : por_conexao)
            mais = std::max(mais, k);
        state.counters["pedidos"] = double(ps.size());
        state.counters["conexoes"] = double(por_conexao.size());
        state.counters["max_por_conexao"] = mais;
    }
    if (atraso <= 0) {
        conta(state, fmt::format("frio, {}", mapa), runs, tempos, kMetaFrio, soma, n);
        g_frio.insert_or_assign(std::string(mapa), mediana(tempos));
        return;
    }
    conta(state, fmt::format("frio, {}, {:.0f} ms por resposta", mapa, atraso * 1e3), runs, tempos,
          kMetaFrio, soma, n);
    const auto sem = g_frio.find(mapa);
    if (sem == g_frio.end() || tempos.empty()) return;
    const double serie = (mediana(tempos) - sem->second) / atraso;
    state.counters["em_serie"] = serie;
    g_linhas.push_back(fmt::format(
        "frio, {}: {:.2f} s com {:.0f} ms antes de cada resposta, {:.2f} s sem: cerca de {:.0f} "
        "respostas esperadas uma apos a outra ate' o primeiro quadro do mundo",
        mapa, mediana(tempos), atraso * 1e3, sem->second, serie));
}
BENCHMARK_CAPTURE(BM_PrimeiroQuadroFrio, grande, "grande")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PrimeiroQuadroFrio, teste, "teste")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PrimeiroQuadroFrio, grande_atraso, "grande", 0.025)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_PrimeiroQuadroQuente(benchmark::State& state, std::string_view mapa) {
    bench::Servidor& sv = servidor();
    if (!sv.erro.empty()) {
        state.SkipWithError(sv.erro.c_str());
        return;
    }
    const fs::path dados = fs::path(sv.pasta) / fmt::format("quente_{}", mapa);
    fs::remove_all(dados);
    prepara(dados, *sv.web, mapa);
    std::string erro;
    Marcas m;
    if (!roda(dados, erro, m)) { // fills the cache
        state.SkipWithError(erro.c_str());
        return;
    }
    double soma = 0;
    int n = 0;
    std::vector<Marcas> runs;
    std::vector<double> tempos;
    for (auto _ : state) {
        const size_t antes = sv.web->pedidos().size();
        const auto t = roda(dados, erro, m);
        if (!t) {
            state.SkipWithError(erro.c_str());
            return;
        }
        state.SetIterationTime(*t);
        soma += *t, ++n;
        runs.push_back(m);
        tempos.push_back(*t);
        // What a warm run still asks of the server, and which paths (the revalidations among
        // them answered 304).
        const std::vector<test::Pedido> ps = sv.web->pedidos();
        int revalida = 0;
        for (size_t i = antes; i < ps.size(); ++i)
            if (ps[i].header("if-none-match")) ++revalida;
        state.counters["pedidos"] = double(ps.size() - antes);
        state.counters["revalidacoes"] = revalida;
        if (n == 1) {
            std::map<std::string, int> caminhos;
            for (size_t i = antes; i < ps.size(); ++i)
                ++caminhos[ps[i].path];
            for (const auto& [c, k] : caminhos)
                fmt::print(stderr, "quente {}: {} x {}\n", mapa, k, c);
        }
    }
    conta(state, fmt::format("quente, {}", mapa), runs, tempos, kMetaQuente, soma, n);
}
BENCHMARK_CAPTURE(BM_PrimeiroQuadroQuente, grande, "grande")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PrimeiroQuadroQuente, teste, "teste")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const std::string& l : g_linhas)
        std::puts(l.c_str());
    return 0;
}
