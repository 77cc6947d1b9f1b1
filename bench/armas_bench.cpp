// The weapon animation tables on big state sets, against a copy of the same set (a linear walk
// that builds a tree of the same size), in the same iterations:
// - `world::weapon_states` on n tagged states ("Fire<letters>(1PV, Male)"), each of which adds
//   two plain names to the table;
// - `world::chr_states` borrowing n "Fire..." states from a linked weapon's set.
// The counter "razao" is the copy's time over the table's: about 1 for a linear table, and it
// falls with n when each state costs a walk over the states before it.
#include <ctime>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "base/json.h"
#include "match/world.h"

namespace {

using namespace qz;

double cpu_ns() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// i in base 26 as four lower-case letters: a name part the tables take as letters only.
std::string letras(int i) {
    std::string s(4, 'a');
    for (int k = 3; k >= 0; --k, i /= 26)
        s[static_cast<size_t>(k)] = static_cast<char>('a' + i % 26);
    return s;
}

Json entrada(int i) {
    return {{"anim", fmt::format("Weapon/X/fire_{}", i)}, {"pack", "P"}};
}

template <class F> void compara(benchmark::State& state, const Json& copiada, F&& f) {
    double t = 0, ref = 0;
    for (auto _ : state) {
        double t0 = cpu_ns();
        Json c = copiada;
        benchmark::DoNotOptimize(c);
        ref += cpu_ns() - t0;
        t0 = cpu_ns();
        f();
        t += cpu_ns() - t0;
    }
    state.counters["razao"] = ref / t;
    state.counters["ms"] = t / double(state.iterations()) / 1e6;
}

void BM_WeaponStates(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Json t = Json::object();
    for (int i = 0; i < n; ++i)
        t[fmt::format("Fire{}(1PV, Male)", letras(i))] = entrada(i);
    t["Idle(1PV)"] = entrada(-1);
    compara(state, t, [&] {
        auto r = world::weapon_states(t, {}, false);
        if (r.empty()) state.SkipWithError("no state");
        benchmark::DoNotOptimize(r);
    });
}
BENCHMARK(BM_WeaponStates)->Arg(2000)->Arg(8000)->Arg(32000)->Unit(benchmark::kMillisecond);

void BM_ChrStates(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Json dele = Json::object();
    for (int i = 0; i < n; ++i)
        dele[fmt::format("Fire{}1PV", letras(i))] = entrada(i);
    const Json tabelas = {
        {"chr", {{"meu", {{"states", {{"Idle1PV", entrada(-1)}}}}}, {"dele", {{"states", dele}}}}}};
    const Json cat = {{"weapons", {{{"key", "outra"}, {"chr", "dele"}}}}};
    const Json e = {{"chr", "meu"}, {"type", 1}, {"linked", "outra"}};
    compara(state, dele, [&] {
        const Json r = world::chr_states(&cat, &tabelas, e);
        if (r.size() != size_t(n) + 1) state.SkipWithError("states not borrowed");
        benchmark::DoNotOptimize(r);
    });
}
BENCHMARK(BM_ChrStates)->Arg(2000)->Arg(8000)->Arg(32000)->Unit(benchmark::kMillisecond);

} // namespace
