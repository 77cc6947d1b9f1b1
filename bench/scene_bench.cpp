// Ray casts on the fixture map's shot grid and on a generated map of about 100,000 triangles,
// against a peer ray tracer on the same triangles when one is built in (QZ_EMBREE); and the
// fixture map's load time from a warm cache against the 16.7 ms frame. The fixture web server
// is started for the cold load that fills the cache (in a folder of its own, so a running ctest
// fixture is left alone) and stopped at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <glm/geometric.hpp>

#include "net/dominios.h"
#include "scene/load.h"
#include "servidor.h"
#include "sim/physics/trigrid.h"
#include "store/asset.h"
#include "support/geometria.h"
#include "support/web.h"
#include "xorshift.h"

#if QZ_EMBREE
#include <embree3/rtcore.h>
#endif

using namespace qz;

namespace {

constexpr double kOrcamento = 0.0167;
constexpr int kRaios = 4096;

using qz::bench::Xorshift;

// Rays per second of each call of each benchmark with its iteration count, for the ratios
// printed at the end.
struct Taxa {
    int64_t iteracoes = 0;
    double raios_por_s = 0;
};
std::map<std::string, std::vector<Taxa>> g_taxa;

// The median over a benchmark's measured runs (one per repetition): the calls with the most
// iterations, as the shorter ones only found how many iterations to run. A ratio of the last
// repetitions alone would follow whatever else the machine ran at that moment.
double mediana(const std::vector<Taxa>& t, size_t& runs) {
    int64_t n = 0;
    for (const Taxa& x : t)
        n = std::max(n, x.iteracoes);
    std::vector<double> v;
    for (const Taxa& x : t)
        if (x.iteracoes == n) v.push_back(x.raios_por_s);
    runs = v.size();
    if (v.empty()) return 0;
    std::ranges::sort(v);
    const size_t k = v.size();
    return k % 2 ? v[k / 2] : (v[k / 2 - 1] + v[k / 2]) / 2;
}

// This thread's processor time: both sides cast on the calling thread, and on a machine shared
// with other work the wall clock would charge one side for the other work's bursts.
double cpu_s() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// ---- the fixture map, loaded once through the fixture server ----

struct Fixture {
    std::string pasta; // the private server's build folder
    std::string cache; // the warm cache
    std::optional<scene::SceneData> sd;
    std::string erro;
};

Fixture& fixture() {
    static Fixture f = [] {
        Fixture f;
        f.pasta = bench::inicia_servidor("qz_scene_bench");
        f.cache = f.pasta + "/cache";
        if (f.pasta.empty()) {
            f.erro = "fixture web server did not start";
            return f;
        }
        try {
            test::Web web;
            dominios::com(web.host());
            asset::Assets a(f.cache);
            auto r = scene::load(a, "teste", 1024);
            if (r)
                f.sd = std::move(*r);
            else
                f.erro = r.error();
        } catch (const std::exception& e) {
            f.erro = e.what();
        }
        return f;
    }();
    return f;
}

// Origins inside the room, directions all round, a shot's reach.
struct Raios {
    std::vector<glm::vec3> o, d;
};
Raios raios_sala() {
    Raios r;
    Xorshift x{4242};
    for (int i = 0; i < kRaios; ++i) {
        r.o.push_back({-9 + 18 * x.f01(), 0.2f + 3 * x.f01(), -9 + 18 * x.f01()});
        r.d.push_back(
            glm::normalize(glm::vec3(x.f01() - 0.5f, 0.6f * (x.f01() - 0.5f), x.f01() - 0.5f)));
    }
    return r;
}

// ---- the generated map ----

// The large generated map of several storeys (tests/support/geometria.h): terrain, fifty
// four-floor buildings, crates; about 107,000 triangles.
const qz::test::Tris& grande_tris() {
    static const qz::test::Tris t = qz::test::mapa_grande();
    return t;
}
const physics::TriGrid& grande() {
    static const physics::TriGrid g = [] {
        physics::TriGrid g(4.0f, 400);
        g.add_tris(grande_tris());
        return g;
    }();
    return g;
}
Raios raios_grande() {
    Raios r;
    Xorshift x{99};
    for (int i = 0; i < kRaios; ++i) {
        // Eye heights on the ground and on every floor.
        const float andar = 3.0f * float(int(4 * x.f01()));
        r.o.push_back({-140 + 280 * x.f01(), andar + 0.1f + 1.6f * x.f01(), -140 + 280 * x.f01()});
        r.d.push_back(
            glm::normalize(glm::vec3(x.f01() - 0.5f, 0.3f * (x.f01() - 0.5f), x.f01() - 0.5f)));
    }
    return r;
}

void casts(benchmark::State& state, const physics::TriGrid& g, const Raios& rs, const char* nome) {
    size_t acertos = 0;
    const double t0 = cpu_s();
    for (auto _ : state)
        for (int i = 0; i < kRaios; ++i) {
            auto h = g.raycast(rs.o[i], rs.d[i], 200.f);
            acertos += h.has_value();
            benchmark::DoNotOptimize(h);
        }
    state.counters["raios_por_s"] =
        benchmark::Counter(kRaios, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["triangulos"] = double(g.tri_count());
    state.counters["acertos"] = double(acertos) / double(state.iterations()) / kRaios;
    const double s = cpu_s() - t0;
    g_taxa[nome].push_back({state.iterations(), double(kRaios) * double(state.iterations()) / s});
}

void BM_RaiosTeste(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.sd) {
        state.SkipWithError(f.erro.c_str());
        return;
    }
    static const Raios rs = raios_sala();
    casts(state, f.sd->shot, rs, "teste");
}
BENCHMARK(BM_RaiosTeste)->UseRealTime();

void BM_RaiosGrande(benchmark::State& state) {
    static const Raios rs = raios_grande();
    casts(state, grande(), rs, "grande");
}
BENCHMARK(BM_RaiosGrande)->UseRealTime();

#if QZ_EMBREE
// The same triangles in the peer ray tracer's static scene, nearest hit within the same reach.
struct Peer {
    RTCDevice dev = nullptr;
    RTCScene cena = nullptr;
    explicit Peer(std::span<const float> t) {
        dev = rtcNewDevice("threads=1");
        cena = rtcNewScene(dev);
        RTCGeometry geo = rtcNewGeometry(dev, RTC_GEOMETRY_TYPE_TRIANGLE);
        const size_t n = t.size() / 9;
        auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(
            geo, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), n * 3));
        auto* ix = static_cast<uint32_t*>(rtcSetNewGeometryBuffer(
            geo, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(uint32_t), n));
        std::copy(t.begin(), t.begin() + static_cast<ptrdiff_t>(n * 9), v);
        for (uint32_t i = 0; i < n * 3; ++i)
            ix[i] = i;
        rtcCommitGeometry(geo);
        rtcAttachGeometry(cena, geo);
        rtcReleaseGeometry(geo);
        rtcCommitScene(cena);
    }
    ~Peer() {
        rtcReleaseScene(cena);
        rtcReleaseDevice(dev);
    }
};

void peer_casts(benchmark::State& state, const Peer& p, const Raios& rs, size_t n_tris,
                const char* nome) {
    RTCIntersectContext ctx;
    rtcInitIntersectContext(&ctx);
    size_t acertos = 0;
    const double t0 = cpu_s();
    for (auto _ : state)
        for (int i = 0; i < kRaios; ++i) {
            RTCRayHit rh{};
            rh.ray.org_x = rs.o[i].x, rh.ray.org_y = rs.o[i].y, rh.ray.org_z = rs.o[i].z;
            rh.ray.dir_x = rs.d[i].x, rh.ray.dir_y = rs.d[i].y, rh.ray.dir_z = rs.d[i].z;
            rh.ray.tnear = 0, rh.ray.tfar = 200.f, rh.ray.mask = ~0u;
            rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
            rtcIntersect1(p.cena, &ctx, &rh);
            acertos += rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
            benchmark::DoNotOptimize(rh);
        }
    state.counters["raios_por_s"] =
        benchmark::Counter(kRaios, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["triangulos"] = double(n_tris);
    state.counters["acertos"] = double(acertos) / double(state.iterations()) / kRaios;
    const double s = cpu_s() - t0;
    g_taxa[nome].push_back({state.iterations(), double(kRaios) * double(state.iterations()) / s});
}

void BM_PeerTeste(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.sd) {
        state.SkipWithError(f.erro.c_str());
        return;
    }
    static const Peer p(f.sd->shot.verts());
    static const Raios rs = raios_sala();
    peer_casts(state, p, rs, f.sd->shot.tri_count(), "peer_teste");
}
BENCHMARK(BM_PeerTeste)->UseRealTime();

void BM_PeerGrande(benchmark::State& state) {
    static const Peer p(grande().verts());
    static const Raios rs = raios_grande();
    peer_casts(state, p, rs, grande().tri_count(), "peer_grande");
}
BENCHMARK(BM_PeerGrande)->UseRealTime();
#endif

// The whole map load (document, catalog, eleven models, eight textures, grids, batches) with
// every file already in the cache: what a second match on the same map costs the loader.
void BM_CargaCacheQuente(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.sd) {
        state.SkipWithError(f.erro.c_str());
        return;
    }
    asset::Assets a(f.cache);
    size_t tris = 0;
    for (auto _ : state) {
        auto r = scene::load(a, "teste", 1024);
        if (!r) {
            state.SkipWithError(r.error().c_str());
            return;
        }
        tris = r->hero.tri_count() + r->shot.tri_count() + (r->hit ? r->hit->tri_count() : 0);
    }
    state.counters["triangulos_de_colisao"] = double(tris);
    state.counters["parte_do_quadro"] = benchmark::Counter(
        kOrcamento, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CargaCacheQuente)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const Fixture& f = fixture();
    if (f.sd)
        std::printf("mapa teste: %zu triangulos de tiro; mapa gerado: %zu triangulos\n",
                    f.sd->shot.tri_count(), grande().tri_count());
#if QZ_EMBREE
    for (const char* k : {"teste", "grande"}) {
        const std::string p = std::string("peer_") + k;
        if (g_taxa.contains(k) && g_taxa.contains(p)) {
            size_t na = 0, nb = 0;
            const double a = mediana(g_taxa[k], na), b = mediana(g_taxa[p], nb);
            std::printf("raios %s: grade / referencia = %.2f (medianas de %zu e %zu execucoes; "
                        "mais de 1: a grade e' mais rapida)\n",
                        k, b > 0 ? a / b : 0.0, na, nb);
        }
    }
#else
    std::printf("sem referencia de tracado de raios (biblioteca nao instalada)\n");
#endif
    bench::para_servidor(f.pasta);
    return 0;
}
