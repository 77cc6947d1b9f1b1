// Weapon statistics and tag rules on their hot paths, each against a reference in the same run:
// - 48 `weapon::from_catalog` look-ups in a generated 2,000-entry catalog (the linear walk that
//   a match load does) against the same 48 entries found in a hash index built once
//   ("x_indice": how many indexed look-ups one catalog walk costs);
// - `sala::tag_ok` for 48 weapons under a rule with name patterns and allow entries, against the
//   same checks with the plain backtracking matcher ("x_backtracking");
// - the adversarial pattern (n optional atoms, then n atoms, on a subject that just fails),
//   memoised against backtracking for the sizes where backtracking finishes;
// - `sala::tag_ok` for one weapon with a 4,095-character name under a rule of n long name
//   patterns, each just under the matcher's cap for one pattern, against the 48 checks of the
//   ordinary rule above ("x_48_comuns": how many ordinary 48-weapon judgements one costs).
#include <chrono>
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "base/json.h"
#include "base/utf8.h"
#include "content/weapon/weapon.h"
#include "match/sala.h"
#include "support/backtrack.h"
#include "xorshift.h"

namespace {

using namespace qz;

// 2,000 entries: ids, keys and names like the catalog's, some with attachments and scopes.
Json catalogo() {
    bench::Xorshift r{2000};
    Json ws = Json::array();
    for (int i = 0; i < 2000; ++i) {
        const int classe = 3 + static_cast<int>(r() % 4);
        Json e = {{"id", fmt::format("{}", 100000 + classe * 1000 + i)},
                  {"key", fmt::format("Arma_{:04}", i)},
                  {"name", fmt::format("Arma {}", i)},
                  {"model", fmt::format("Weapon/A{0}/A{0}.q8s", i)},
                  {"FireSound", fmt::format("Sound/Weapon/A{}/Fire.wav", i)},
                  {"className", "AssaultRifle"},
                  {"type", 1},
                  {"item", 100000 + classe * 1000 + i},
                  {"damage", 20 + r() % 20},
                  {"mag", 30},
                  {"max", 120},
                  {"rec", {{"vA", 1.5}, {"hA", 1.1}}},
                  {"ch", {{"Min", 0.4}, {"Max", 20}}},
                  {"mv", {90, 35, 88, 80}}};
        if (i % 7 == 0)
            e["ext"] = {{{"Type", "Silencer"}}, {{"FovOnZoom", 40}, {"ScopeType", "S.q8i"}}};
        ws.push_back(std::move(e));
    }
    return {{"weapons", std::move(ws)}};
}

// 48 keys spread over the catalog, half by id and half by key in other letter case.
std::vector<std::string> chaves() {
    std::vector<std::string> k;
    bench::Xorshift r{48};
    const Json c = catalogo();
    for (int i = 0; i < 48; ++i) {
        const Json& e = c["weapons"][r() % 2000];
        k.push_back(i % 2 ? e["id"].get<std::string>() : e["key"].get<std::string>());
        if (i % 4 == 0)
            for (char& ch : k.back())
                ch = static_cast<char>(std::toupper(ch));
    }
    return k;
}

template <class F> double ns_por(int n, F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i)
        f();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() /
           n;
}

void BM_FromCatalog48(benchmark::State& state) {
    const Json c = catalogo();
    const std::vector<std::string> ks = chaves();
    // The reference: every entry under its id and its lower-cased key, built once.
    std::unordered_map<std::string, const Json*> indice;
    for (const Json& e : c["weapons"]) {
        indice.emplace(e["id"].get<std::string>(), &e);
        indice.emplace(utf8_lower(e["key"].get<std::string>()), &e);
    }
    const double ref = ns_por(2000, [&] {
        for (const std::string& k : ks)
            benchmark::DoNotOptimize(indice.find(utf8_lower(k)));
    });
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (const std::string& k : ks) {
            auto w = weapon::from_catalog(c, k);
            if (!w) state.SkipWithError(("not found: " + k).c_str());
            benchmark::DoNotOptimize(w);
        }
        total +=
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["x_indice"] = total / double(state.iterations()) / ref;
}
BENCHMARK(BM_FromCatalog48)->Unit(benchmark::kMillisecond);

const char* kRegra = R"({"allow_slots":[1,2,3,4],"deny_name":["\\bgold\\b","^ouro","v?i?p\\s?x"],
  "allow":[{"cls":["SMG"],"re":"^m?p","max":30},{"cls":["AssaultRifle"],"re":"a?r?m?a\\s\\d?"},
           {"cls":["Knife","Pistol"]}],"deny_ext":["Bayonet","GrenadeLauncher"]})";

std::vector<sala::Info> infos() {
    std::vector<sala::Info> v;
    const char* classes[] = {"AssaultRifle", "SMG", "Knife", "Pistol"};
    for (int i = 0; i < 48; ++i)
        v.push_back({fmt::format("{}", i), fmt::format("Arma {} VIP Gold", i), classes[i % 4],
                     i % 5 ? std::vector<std::string>{"Silencer"} : std::vector<std::string>{},
                     100000 * (1 + i % 3) + 3000 + i, 20.0 + i, false});
    return v;
}

// The same checks as tag_ok with the backtracking matcher for every pattern.
bool tag_ok_ingenua(const Json& r, const sala::Info& w) {
    const int64_t slot = (w.item % 10000000) / 100000;
    bool no_slot = false;
    for (const Json& s : r["allow_slots"])
        no_slot = no_slot || s.get<int64_t>() == slot;
    if (!no_slot) return false;
    for (const Json& p : r["deny_name"])
        if (test::re_ingenua(p.get<std::string>(), w.name)) return false;
    for (const Json& a : r["allow"]) {
        bool cls = false;
        for (const Json& c : a["cls"])
            cls = cls || c.get<std::string>() == w.className;
        if (!cls) continue;
        if (a.contains("re") && !test::re_ingenua(a["re"].get<std::string>(), w.name)) continue;
        if (a.contains("max") && w.damage > a["max"].get<double>()) continue;
        for (const Json& x : r["deny_ext"])
            for (const std::string& e : w.ext)
                if (e == x.get<std::string>()) return false;
        return true;
    }
    return false;
}

void BM_TagOk48(benchmark::State& state) {
    const std::optional<Json> r = Json::parse(kRegra);
    const std::vector<sala::Info> ws = infos();
    const double ref = ns_por(200, [&] {
        for (const sala::Info& w : ws)
            benchmark::DoNotOptimize(tag_ok_ingenua(*r, w));
    });
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (const sala::Info& w : ws)
            benchmark::DoNotOptimize(sala::tag_ok(r, w));
        total +=
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["x_backtracking"] = total / double(state.iterations()) / ref;
}
BENCHMARK(BM_TagOk48)->Unit(benchmark::kMicrosecond);

// n optional atoms then n atoms, on n - 1 matching characters and a tail that never matches.
std::pair<std::string, std::string> adversario(int n) {
    std::string p;
    for (int i = 0; i < n; ++i)
        p += "a?";
    p += std::string(n, 'a');
    return {p, std::string(n - 1, 'a') + std::string(n + 1, 'b')};
}

void BM_Adversario(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto [p, t] = adversario(n);
    // Backtracking only where it finishes in reasonable time (2^n ways to fail).
    const double ref = n <= 20 ? ns_por(n <= 14 ? 20 : 1,
                                        [&] { benchmark::DoNotOptimize(test::re_ingenua(p, t)); })
                               : 0;
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(sala::re(p, t));
        total +=
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    }
    if (ref > 0)
        state.counters["backtracking_sobre_memo"] = ref / (total / double(state.iterations()));
}
BENCHMARK(BM_Adversario)->Arg(8)->Arg(12)->Arg(16)->Arg(20)->Arg(30)->Unit(benchmark::kMicrosecond);

// n patterns of 4,000 optional atoms and one that never matches: 4,001 x 4,096 cells each.
void BM_TagOkCaro(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::string p;
    for (int i = 0; i < 4000; ++i)
        p += "a?";
    p += "b";
    Json r = {{"deny_name", Json::array()}};
    for (int i = 0; i < n; ++i)
        r["deny_name"].push_back(p);
    const std::optional<Json> regra = std::move(r);
    const sala::Info w{"1", std::string(4095, 'a'), "AssaultRifle", {}, 103004, 30, false};
    const std::optional<Json> comum = Json::parse(kRegra);
    const std::vector<sala::Info> ws = infos();
    const double ref = ns_por(200, [&] {
        for (const sala::Info& x : ws)
            benchmark::DoNotOptimize(sala::tag_ok(comum, x));
    });
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(sala::tag_ok(regra, w));
        total +=
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["x_48_comuns"] = total / double(state.iterations()) / ref;
    state.counters["ms_por_arma"] = total / double(state.iterations()) / 1e6;
}
BENCHMARK(BM_TagOkCaro)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

} // namespace
