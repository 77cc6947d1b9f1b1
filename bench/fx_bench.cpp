// One step of the effects runtime at its full budget (48 priority instances of the four-layer
// test effect, 64 particles a layer) as a share of a 60 Hz frame, beside a memcpy of the vertex
// bytes it writes. And the effect database built from a synthetic 5 MB effects.json and a 1 MB
// weffects.json (every weapon-skin effect rewritten twice, as its plain and "#l" variants) against
// `json::le` reading the same two documents, interleaved in the same iterations. The counter
// "razao" is the read's time over the build's: the share of the build that is reading JSON.
// And the frame's effects as a match shows them: 20 instances holding the weapon skins' budget
// of 90 live particles, with smoke trails and casings, stepped and batched; "parcela_quadro" is
// the share of a 60 Hz frame, "alocacoes" the allocations of one warm step.
#include <ctime>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "base/json.h"
#include "media/fx.h"
#include "media/fx_db.h"
#include "memcpy_ref.h"
#include "support/fx_quatro.h"
#include "support/memoria.h"

namespace {

double cpu_ns() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// Two layers an effect, each with a sequence, a blend, a dozen info keys and three key tables.
std::string efeito(int i, int ntex) {
    std::string s = "{\"layers\":[";
    for (int k = 0; k < 2; ++k)
        s += fmt::format(
            "{}{{\"tex\":\"T{}\",\"blend\":[1,0,{}],\"start\":0.1,\"dur\":2,"
            "\"seq\":{{\"w\":32,\"h\":32,\"count\":8,\"interval\":0.05}},"
            "\"info\":{{\"type\":3,\"life\":2.5,\"objLife\":1.2,\"maxCount\":{},\"initCount\":4,"
            "\"emitCount\":{},\"emitInterval\":0.05,\"epx\":0,\"epy\":0.5,\"epz\":0,\"smx\":1.5,"
            "\"smy\":1.5,\"alphaFunc\":{},\"rgbFunc\":1,\"rgbInit\":16744512,"
            "\"aT\":{{\"v\":[0,255,128,0],\"t\":[0,0.1,0.5,1]}},\"st0\":{{\"v\":[0.5,1,1.5]}},"
            "\"rT\":{{\"v\":[255,200,100]}}}}}}",
            k ? "," : "", (i + k) % ntex, k ? 2 : 0, 10 + i % 40, 1 + i % 3, i % 6);
    s += "],\"sounds\":[{\"start\":0.1,\"wav\":\"Sound/Fx/s.wav\"}]}";
    return s;
}

std::string documento(const char* prefixo, size_t alvo, int ntex) {
    std::string s = "{\"tex\":{";
    for (int t = 0; t < ntex; ++t)
        s += fmt::format("{}\"T{}\":{{\"file\":\"t{}.png\",\"w\":256,\"h\":256,\"noAlpha\":{}}}",
                         t ? "," : "", t, t, t % 2);
    s += "},\"effects\":{";
    for (int i = 0; s.size() < alvo; ++i)
        s += fmt::format("{}\"{}{}\":{}", i ? "," : "", prefixo, i, efeito(i, ntex));
    s += "},\"hit\":[[\"fx0\",\"fx1\"]],\"hole\":[[\"fx2\"]]}";
    return s;
}

qz::ByteView vista(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

void BM_FxDb(benchmark::State& state) {
    const std::string ef = documento("fx", size_t{5} << 20, 64);
    const std::string wef = documento("wfx", size_t{1} << 20, 16);
    double monta = 0, le = 0;
    bool le_antes = false;
    const auto mede_le = [&] {
        const double t0 = cpu_ns();
        auto a = qz::json::le(ef);
        auto b = qz::json::le(wef);
        le += cpu_ns() - t0;
        if (!a || !b) state.SkipWithError("json::le failed");
    };
    for (auto _ : state) {
        le_antes = !le_antes;
        if (le_antes) mede_le();
        const double t0 = cpu_ns();
        auto db = qz::fx::monta(vista(ef), vista(wef), std::nullopt);
        monta += cpu_ns() - t0;
        if (!db)
            state.SkipWithError(db.error().c_str());
        else
            benchmark::DoNotOptimize(db->effects.size());
        if (!le_antes) mede_le();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ef.size() + wef.size()));
    state.counters["razao"] = le / monta;
    state.counters["MB"] = double(ef.size() + wef.size()) / 1e6;
}
BENCHMARK(BM_FxDb)->Unit(benchmark::kMillisecond);

void BM_FxStep(benchmark::State& state) {
    qz::fx::Fx f;
    auto [tx, rx] = qz::chan<qz::Res<qz::fx::Db>>();
    auto db = qz::fx::monta(
        {reinterpret_cast<const uint8_t*>(qz::test::FX_QUATRO.data()), qz::test::FX_QUATRO.size()},
        std::nullopt, std::nullopt);
    if (!db) {
        state.SkipWithError(db.error().c_str());
        return;
    }
    tx.send(std::move(db));
    f.db_rx = std::move(rx);
    f.poll();
    f.imagens.assign(f.db->tex.size(), qz::fx::branco());
    for (int i = 0; i < 48; ++i)
        f.spawn(qz::test::FX_QUATRO_NOME, {float(i % 8) * 2, 0, float(i / 8) * 2},
                glm::vec3(0, 1, 0), true, false, false, 1, 1e6f);
    const glm::vec3 olho(7, 2, -10);
    for (int i = 0; i < 60; ++i)
        f.step(1.0f / 60, olho);
    size_t quads = 0, bytes = 0;
    double ns = 0;
    for (auto _ : state) {
        const double t0 = cpu_ns();
        const qz::fx::Lotes l = f.step(1.0f / 60, olho);
        ns += cpu_ns() - t0;
        quads = bytes = 0;
        for (const qz::fx::Batch& b : l.mundo) {
            quads += b.v.size() / 54;
            bytes += b.v.size() * sizeof(float);
        }
        benchmark::DoNotOptimize(l.mundo.data());
    }
    ns /= double(state.iterations());
    state.counters["quads"] = double(quads);
    state.counters["parcela_quadro"] = ns / 16.7e6;
    state.counters["razao_memcpy"] = ns / qz::bench::memcpy_ns(bytes, 200);
}
BENCHMARK(BM_FxStep)->Unit(benchmark::kMicrosecond);

// 18 weapon-skin instances of five particles (the budget of 90), two muzzle flashes, ten trails
// and five casings.
void BM_FxQuadro(benchmark::State& state) {
    constexpr std::string_view EF = R"({"tex": {"a": {"file": "a.png", "w": 4, "h": 4},
        "b": {"file": "b.png", "w": 4, "h": 4}},
      "effects": {
        "aura": {"layers": [{"tex": "a", "blend": [1, 0, 2], "info": {"maxCount": 5,
          "initCount": 5, "objLife": 1e7, "smx": 0.2, "rgbFunc": 1, "rgbInit": 16744512}}]},
        "flash": {"layers": [{"tex": "b", "info": {"maxCount": 1, "initCount": 1,
          "objLife": 1e7, "smx": 0.1}}]}}})";
    qz::fx::Fx f;
    auto db = qz::fx::monta({reinterpret_cast<const uint8_t*>(EF.data()), EF.size()}, std::nullopt,
                            std::nullopt);
    if (!db) {
        state.SkipWithError(db.error().c_str());
        return;
    }
    f.db = std::move(*db);
    f.imagens.assign(f.db->tex.size(), qz::fx::branco());
    f.pedidas.assign(f.db->tex.size(), 1);
    for (int i = 0; i < 18; ++i)
        f.spawn_wfx("aura", std::nullopt, {float(i % 6), 1, -float(i / 6) * 3}, false, true, 1e6f,
                    2, 4, std::nullopt, 0);
    for (int i = 0; i < 2; ++i)
        f.spawn("flash", {0.1f, -0.1f, -0.5f}, std::nullopt, true, true, false, 0.5f, 1e6f);
    const glm::vec3 olho(0, 1.6f, 5);
    const auto renova = [&] {
        // Trails and casings come and go with the shots: kept topped up, as in a burst.
        while (f.strips.size() < 10) {
            qz::fx::Strip s;
            s.dir = {0, 0, -1};
            s.comp = 40;
            s.perto = 18;
            s.longe = 40;
            s.grossura = 0.03f;
            s.resta = s.vida = 1e6f;
            s.origem = {float(f.strips.size()), 1.5f, 0};
            f.strips.push_back(s);
        }
        while (f.cascas.size() < 5)
            f.cascas.push_back({.pos = {0.1f, -0.1f, -0.4f}, .vel = {1, 1, 0.15f}, .resta = 1e6f});
    };
    renova();
    for (int i = 0; i < 60; ++i)
        f.step(1.0f / 60, olho);
    double ns = 0;
    size_t alocacoes = 0, quads = 0;
    for (auto _ : state) {
        renova();
        const size_t a0 = qz::test::alocacoes_nesta_thread();
        const double t0 = cpu_ns();
        const qz::fx::Lotes l = f.step(1.0f / 60, olho);
        ns += cpu_ns() - t0;
        alocacoes += qz::test::alocacoes_nesta_thread() - a0;
        quads = 0;
        for (const auto* ls : {&l.mundo, &l.fp})
            for (const qz::fx::Batch& b : *ls)
                quads += b.v.size() / 54;
        benchmark::DoNotOptimize(l.mundo.data());
    }
    const double n = double(state.iterations());
    state.counters["vivas"] = double(f.wfx_vivas);
    state.counters["quads"] = double(quads);
    state.counters["parcela_quadro"] = ns / n / 16.7e6;
    state.counters["alocacoes"] = double(alocacoes) / n;
}
BENCHMARK(BM_FxQuadro)->Unit(benchmark::kMicrosecond);

} // namespace
