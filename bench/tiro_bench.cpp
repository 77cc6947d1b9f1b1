// One frame's shot of an 8-pellet shotgun in a training match on the fixture map "teste": every
// pellet traced through the map's walls (twice: once for the target, once for the impacts) and
// tested against fifteen posed bots' hit capsules, their damage applied, against the 60 Hz frame.
// The same rays through the walls alone are the reference. Also the fifteen bots' shots of a
// frame as the player sees them (against their rays through the walls) and the frame's upkeep.
// The map, the fixture body and its clips are read straight from the generated content folder.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/clock.h"
#include "base/json.h"
#include "content/anim.h"
#include "content/chara.h"
#include "content/qzm.h"
#include "scene/load.h"
#include "support/pasta.h"
#include "support/tmpdir.h"

using namespace qz;

namespace {

constexpr double kOrcamento = 0.0167;
constexpr int kBots = 15;

struct Fixture {
    test::TmpDir raiz;
    std::unique_ptr<app::App> app;
    std::string erro;
};

Res<std::vector<anim::ClipRef>> pacote(const scene::Fetch& get, const std::string& file,
                                       const std::string& match) {
    auto bytes = get("anims", {{"file", file}, {"match", match}});
    if (!bytes) return err("{}: {}", file, bytes.error());
    const Json doc = Json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (doc.is_discarded()) return err("{}: json", file);
    std::vector<anim::ClipRef> out;
    for (anim::Clip& c : anim::parse_clips(doc))
        out.push_back(std::make_shared<const anim::Clip>(std::move(c)));
    return out;
}

// Fifteen bots on the open floor, posed once by their own animation so that they carry hit
// capsules, as the training match's walk leaves them in a frame.
std::string poe_bots(app::App& a, const scene::Fetch& get) {
    auto bytes = get("skinned", {{"path", "modelos/corpo.qzm"}, {"lod", ""}});
    if (!bytes) return "corpo: " + bytes.error();
    auto m = qzm::parse(*bytes);
    if (!m) return "corpo: " + m.error();
    auto e = chara::esqueleto(std::span(&*m, 1));
    if (!e) return "corpo: " + e.error();
    const std::string base = "SWAT_Male/Chara_SWAT_Male";
    auto low = pacote(get, base + "_Common.q8AnimPack", "3pv/common/low_");
    auto death = pacote(get, base + "_Common.q8AnimPack", "3pv/common/death/stand_");
    // The upper-body pack as a match asks for it: the rifle set's folders in one request.
    auto up = pacote(
        get, base + "_Assault.q8AnimPack",
        "3pv/assultrifle/common/,3pv/assultrifle/m4a1/,3pv/assultrifle/k2/,3pv/assultrifle/ak47/");
    for (const auto* r : {&low, &death, &up})
        if (!*r) return "clipes do corpo: " + r->error();
    bots::Clips c{.low = std::move(*low), .up = std::move(*up), .death = std::move(*death)};
    clock::seed(15);
    for (int i = 0; i < kBots; ++i) {
        const float x = -7.f + 3.5f * static_cast<float>(i % 5);
        const float z = i < 5 ? -8.5f : i < 10 ? -2.5f : 2.5f;
        bots::Bot& b = a.wander_bots.emplace_back(glm::vec3(x, 0.f, z));
        b.stand_still = true;
        b.update(a.match.loaded->scene.hero, {}, c, e->skel, true, 1.f / 60.f, 5.f);
    }
    return "";
}

void prepara(Fixture& f) {
    ::setenv("QZ_TEST_BUILD", QZ_BUILD_DIR, 0);
    const test::Pasta pasta("content");
    auto sd = scene::load(pasta.fontes(), "teste", 64);
    if (!sd) {
        f.erro = pasta.vazia() ? "sem conteudo gerado" : sd.error();
        return;
    }
    const std::string cache = f.raiz / "cache";
    std::filesystem::create_directories(cache);
    f.app = app::App::novo(cache, "teste");
    app::App& a = *f.app;
    a.front = app::Frente::Treino;
    a.match.loaded = std::make_unique<world::Loaded>();
    a.match.loaded->scene = std::move(*sd);
    a.match.loaded->charas.resize(1);
    f.erro = poe_bots(a, pasta.fontes().get);
    weapon::WStats w;
    w.id = "sg";
    w.class_ = "shotgun";
    w.pellets = 8;
    w.damage = 12;
    w.range = 40;
    w.rec_h_count = 1000000;
    a.slots = {w};
    a.slot_models = {std::nullopt};
    a.ammo = {{8, 32}};
    a.slot = 0;
    a.fp = fp::Fp::novo(w);
    // From behind the last row, looking down the room across the bots.
    a.player.emplace(glm::vec3(0, 0, 6));
    a.camera_pos = {0, 1.3f, 6};
    a.look_dir = {0, 0, -1};
}

Fixture& fixture() {
    static Fixture f;
    static const bool pronta = (prepara(f), true);
    (void)pronta;
    return f;
}

std::map<std::string, double> g_quadro;

void mede(benchmark::State& state, const char* nome, auto&& passo) {
    Fixture& f = fixture();
    if (!f.app || !f.erro.empty()) {
        state.SkipWithError(f.erro.c_str());
        return;
    }
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state)
        passo(*f.app);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double por_quadro = s / static_cast<double>(state.iterations());
    g_quadro[nome] = por_quadro;
    state.counters["ms_por_quadro"] = por_quadro * 1e3;
    state.counters["pct_de_16_7ms"] = 100.0 * por_quadro / kOrcamento;
}

// The whole shot of a frame: spread, kick, eight rays resolved against the bots.
void BM_TiroEspingarda(benchmark::State& state) {
    mede(state, "tiro", [](app::App& a) {
        a.mira = {.cross_size = 6};
        for (bots::Bot& b : a.wander_bots)
            b.hp = 1e9f; // always alive, always a target
        a.ataque();
        benchmark::DoNotOptimize(a.wander_bots.front().hp);
    });
}
BENCHMARK(BM_TiroEspingarda)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Reference: the same eight rays through the map's walls only.
void BM_SoParedes(benchmark::State& state) {
    mede(state, "paredes", [](app::App& a) {
        for (int i = 0; i < 8; ++i) {
            const float d = 0.01f * static_cast<float>(i - 4);
            auto t =
                a.match.loaded->scene.fire_walls(a.camera_pos, glm::normalize(glm::vec3(d, 0, -1)));
            benchmark::DoNotOptimize(t.walls.data());
        }
    });
}
BENCHMARK(BM_SoParedes)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Fifteen bots' shots of one frame as the local player sees and hears them: each traced through
// the walls, its fire and wall-hit sounds, its wall marks and trail asked of the effects step.
void BM_TirosDeBots(benchmark::State& state) {
    mede(state, "bots", [](app::App& a) {
        for (const bots::Bot& b : a.wander_bots) {
            const glm::vec3 o = b.mover.pos + glm::vec3(0, 1.5f, 0);
            a.shot_fx3(o, glm::normalize(a.camera_pos - o), "m4a1");
        }
        benchmark::DoNotOptimize(a.tiros.efeitos.data());
        a.tiros.efeitos.clear();
    });
}
BENCHMARK(BM_TirosDeBots)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Reference: the same fifteen rays through the walls only.
void BM_ParedesDosBots(benchmark::State& state) {
    mede(state, "paredes_bots", [](app::App& a) {
        for (const bots::Bot& b : a.wander_bots) {
            const glm::vec3 o = b.mover.pos + glm::vec3(0, 1.5f, 0);
            auto t = a.match.loaded->scene.fire_walls(o, glm::normalize(a.camera_pos - o));
            benchmark::DoNotOptimize(t.walls.data());
        }
    });
}
BENCHMARK(BM_ParedesDosBots)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The in-match upkeep of a frame with nothing to act on.
void BM_Manutencao(benchmark::State& state) {
    mede(state, "manutencao", [](app::App& a) {
        a.upkeep_tick(1.0f / 60);
        benchmark::DoNotOptimize(a.audio.volume);
    });
}
BENCHMARK(BM_Manutencao)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_quadro.contains("tiro")) {
        const double t = g_quadro["tiro"];
        std::printf("tiro de 8 chumbos contra %d bots: %.3f ms, %.3f%% de 16,7 ms\n", kBots,
                    t * 1e3, 100.0 * t / kOrcamento);
        if (g_quadro.contains("paredes") && t > 0)
            std::printf("so as paredes: %.3f ms (%.0f%% do tiro)\n", g_quadro["paredes"] * 1e3,
                        100.0 * g_quadro["paredes"] / t);
        if (g_quadro.contains("bots") && g_quadro.contains("paredes_bots"))
            std::printf("tiros de %d bots vistos: %.3f ms (%.1f%% de 16,7 ms), so as paredes %.3f ms\n",
                        kBots, g_quadro["bots"] * 1e3, 100.0 * g_quadro["bots"] / kOrcamento,
                        g_quadro["paredes_bots"] * 1e3);
        if (g_quadro.contains("manutencao"))
            std::printf("manutencao do quadro: %.4f ms (%.3f%% de 16,7 ms)\n",
                        g_quadro["manutencao"] * 1e3, 100.0 * g_quadro["manutencao"] / kOrcamento);
    } else {
        std::printf("mapa teste: %s\n", fixture().erro.c_str());
    }
    fixture().app.reset();
    return 0;
}
