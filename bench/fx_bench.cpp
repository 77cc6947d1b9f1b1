// The effect database built from a synthetic 5 MB effects.json and a 1 MB weffects.json (every
// weapon-skin effect rewritten twice, as its plain and "#l" variants) against `json::le` reading
// the same two documents, interleaved in the same iterations. The counter "razao" is the read's
// time over the build's: the share of the build that is reading JSON.
#include <ctime>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "base/json.h"
#include "media/fx_db.h"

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

} // namespace
