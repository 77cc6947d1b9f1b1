// Posing a glTF-binary model from its own animation, against the clip sampler of the same keys:
// - BM_GlbPose: Glb::pose of a 60-joint skin, one translation and one rotation channel of 200
//   keys per joint;
// - BM_Amostrador: anim::pose (binary search per track) over a 60-bone skeleton with the same
//   keys as a clip.
// Each reports "frame_share", its share of a 16.7 ms frame; the ratio of the two is printed at
// the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>

#include "content/anim.h"
#include "content/glb_model.h"

using namespace qz;

namespace {

constexpr int kJuntas = 60;
constexpr int kChaves = 200;
constexpr double kQuadro = 1.0 / 60.0;
// Nanoseconds per iteration by benchmark name, written by `conta` and read by `main` once the runs
// are over. A later run under the same name overwrites the earlier value.
std::map<std::string, double> g_ns;

// Parent of joint `i` in a binary tree: joint 59 hangs from 29, then 14, 6, 2 and 0. A parent's
// index is lower than its child's, so index order visits parents first. Joint 0 would come out as
// its own parent, so callers handle the root before calling.
uint32_t pai(int i) {
    return static_cast<uint32_t>((i - 1) / 2);
}

// Time of key `k`, evenly spread from 0 to 2 s: dividing by 199 rather than 200 puts the last key
// exactly at 2 s.
float tempo(int k) {
    return 2.f * static_cast<float>(k) / (kChaves - 1);
}

// The joint index shifts the phase, so joints turn differently at the same key; the angle stays
// within half a radian either way.
glm::quat giro(int j, int k) {
    return glm::angleAxis(0.5f * std::sin(tempo(k) * 3.f + static_cast<float>(j)),
                          glm::normalize(glm::vec3(1, 0.3f, 0.1f)));
}

glm::vec3 passo(int k) {
    return {0.f, 0.1f + 0.01f * std::sin(tempo(k) * 5.f), 0.f};
}

glb::Glb modelo() {
    glb::Glb g;
    glb::GlbSkin s;
    glb::GlbAnim a;
    a.name = "bench";
    for (int j = 0; j < kJuntas; ++j) {
        glb::GlbNode n;
        if (j > 0) n.parent = pai(j);
        n.t = {0.f, 0.1f, 0.f};
        s.nodes.push_back(n);
        // Plain index order works because `pai` puts each parent before its children.
        s.ordem.push_back(static_cast<uint32_t>(j));
        s.joints.push_back(static_cast<uint64_t>(j));
        s.inv_binds.push_back(glm::mat4(1.f));
        glb::GlbChannel t, r;
        t.node = r.node = static_cast<uint64_t>(j);
        t.path = glb::Caminho::translacao;
        r.path = glb::Caminho::rotacao;
        for (int k = 0; k < kChaves; ++k) {
            t.times.push_back(tempo(k));
            r.times.push_back(tempo(k));
            const glm::vec3 v = passo(k);
            t.values.insert(t.values.end(), {v.x, v.y, v.z});
            const glm::quat q = giro(j, k);
            // Keys are packed flat, x, y, z, w as glTF stores quaternions: 800 floats for 200
            // keys, against 600 in the translation channel.
            r.values.insert(r.values.end(), {q.x, q.y, q.z, q.w});
        }
        a.channels.push_back(std::move(t));
        a.channels.push_back(std::move(r));
    }
    a.duration = tempo(kChaves - 1);
    g.animations.push_back(std::move(a));
    g.skin = std::move(s);
    return g;
}

struct Referencia {
    anim::Skeleton skel;
    anim::Bound bound;
    Referencia() {
        auto c = std::make_shared<anim::Clip>();
        c->name = "bench";
        for (int j = 0; j < kJuntas; ++j) {
            // The track below carries this same name, which is what ties it to its bone.
            const std::string nome = fmt::format("j{}", j);
            (void)skel.add(nome, j == 0 ? -1 : static_cast<int32_t>(pai(j)),
                           glm::translate(glm::mat4(1.f), {0.f, 0.1f, 0.f}), glm::mat4(1.f));
            anim::Track t;
            t.bone = nome;
            for (int k = 0; k < kChaves; ++k) {
                t.times.push_back(tempo(k));
                t.t.push_back(passo(k));
                t.r.push_back(giro(j, k));
            }
            c->tracks.push_back(std::move(t));
        }
        c->duration = tempo(kChaves - 1);
        // Bound last, when the skeleton has its 60 bones and the clip its tracks and duration.
        bound = anim::Bound(c, skel);
    }
};

// Call right after the loop, with `t0` taken just before it, so that building the model stays out
// of the mean. At 100 000 ns an iteration the share is 1e-4 s * 60 = 0.006.
void conta(benchmark::State& st, const char* nome, std::chrono::steady_clock::time_point t0) {
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() /
        static_cast<double>(st.iterations());
    g_ns[nome] = ns;
    st.counters["frame_share"] = ns * 1e-9 / kQuadro;
}

void BM_GlbPose(benchmark::State& st) {
    const glb::Glb g = modelo();
    // Kept outside the loop so that its storage can be reused between poses.
    std::vector<glm::mat4> out;
    float t = 0.f;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : st) {
        g.pose(0, t, out);
        benchmark::DoNotOptimize(out.data());
        t += 0.0167f;
    }
    conta(st, "glb", t0);
}
BENCHMARK(BM_GlbPose)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_Amostrador(benchmark::State& st) {
    const Referencia r;
    std::vector<glm::mat4> out;
    float t = 0.f;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : st) {
        // `fmod` wraps the time into the 2 s clip: after 120 steps `t` is about 2.004 and samples
        // near 0.004. `BM_GlbPose` passes its growing time as it is.
        anim::pose(r.skel, glm::mat4(1.f), &r.bound, std::fmod(t, r.bound.duration), out);
        benchmark::DoNotOptimize(out.data());
        t += 0.0167f;
    }
    conta(st, "amostrador", t0);
}
BENCHMARK(BM_Amostrador)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A benchmark filter may leave either entry out; checking `contains` first keeps `[]` from
    // inserting a zero, and the last test guards the division.
    if (g_ns.contains("glb") && g_ns.contains("amostrador") && g_ns["amostrador"] > 0)
        std::printf("Glb::pose / amostrador de clipes = %.2f; Glb::pose usa %.3f%% de 16,7 ms\n",
                    g_ns["glb"] / g_ns["amostrador"], 100.0 * g_ns["glb"] * 1e-9 / kQuadro);
    return 0;
}
