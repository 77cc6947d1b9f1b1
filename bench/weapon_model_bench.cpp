// The weapon model loader against the decoders it uses, in the same run:
// - BM_LoadAcc: load_acc of the generated rifle with its two attachments from a warm cache
//   (model, attachment and textures on disk, the missing textures remembered as missing);
// - BM_SoTexturas: decoding the rifle's three textures alone, from memory, with the same
//   decoders.
// The ratio printed at the end is the loader's own cost over the decoding it cannot avoid.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "content/imagem.h"
#include "content/weapon/model.h"
#include "net/dominios.h"
#include "servidor.h"
#include "store/asset.h"
#include "support/web.h"

namespace {

using namespace qz;

constexpr const char* ak = "Weapon/AK/AK.q8s";

struct Fixture {
    std::string pasta; // the private server's build folder
    std::string cache; // the warm cache
    std::vector<weapon::AccMount> mounts;
    weapon::Swaps pele;
    std::vector<Bytes> texturas; // the bytes of the images the load keeps
    std::string erro;
};

Fixture& fixture() {
    static Fixture f = [] {
        Fixture f;
        f.pasta = bench::inicia_servidor("qz_weapon_model_bench");
        f.cache = f.pasta + "/cache";
        if (f.pasta.empty()) {
            f.erro = "fixture web server did not start";
            return f;
        }
        try {
            test::Web web;
            dominios::com(web.host());
            asset::Assets a(f.cache);
            auto doc = a.get_static("/static/game/accessories.json");
            if (!doc) throw std::runtime_error(doc.error());
            const Json cat = Json::parse(doc->begin(), doc->end());
            f.mounts = weapon::accs(Json::parse(R"({"AccF": "501", "AccS": "502"})"), cat,
                                    cat["wpn"]["103070"].get<int64_t>());
            f.pele = {{"weapon/ak/ak_d.png", "Weapon/AK/Skin/AK_Ouro.png"}};
            auto r = weapon::load_acc(a, ak, f.pele, 512, f.mounts);
            if (!r) throw std::runtime_error(r.error());
            for (const auto& [nome, img] : r->images) {
                auto b = a.get("tex", {{"path", nome}, {"s", "512"}});
                if (!b) b = a.get("tex", {{"path", nome}});
                if (!b) throw std::runtime_error(b.error());
                f.texturas.push_back(std::move(*b));
            }
        } catch (const std::exception& e) {
            f.erro = e.what();
        }
        return f;
    }();
    return f;
}

std::map<std::string, double> g_ns; // mean time of each benchmark

void BM_LoadAcc(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.erro.empty()) {
        state.SkipWithError(f.erro.c_str());
        return;
    }
    asset::Assets a(f.cache);
    size_t chunks = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto r = weapon::load_acc(a, ak, f.pele, 512, f.mounts);
        if (!r) {
            state.SkipWithError(r.error().c_str());
            return;
        }
        chunks = r->chunks.size();
        benchmark::DoNotOptimize(r->chunks.data());
    }
    g_ns["load_acc"] =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() /
        double(state.iterations());
    state.counters["chunks"] = double(chunks);
}
BENCHMARK(BM_LoadAcc)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_SoTexturas(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.erro.empty()) {
        state.SkipWithError(f.erro.c_str());
        return;
    }
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state)
        for (const Bytes& b : f.texturas) {
            auto img = imagem::decode(b);
            benchmark::DoNotOptimize(img);
        }
    g_ns["texturas"] =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() /
        double(state.iterations());
    state.counters["texturas"] = double(f.texturas.size());
}
BENCHMARK(BM_SoTexturas)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_ns.contains("load_acc") && g_ns.contains("texturas") && g_ns["texturas"] > 0)
        std::printf("load_acc / decodificar as texturas = %.1f (o custo do proprio carregador)\n",
                    g_ns["load_acc"] / g_ns["texturas"]);
    bench::para_servidor(fixture().pasta);
    return 0;
}
