// Cost of animating one third-person body: sampling and blending a 60-bone pose, against the
// rest pose (no sampling), with "bodies_per_frame": how many such bodies fit in one 60 Hz
// frame on this machine (its inverse is one body's share of the frame).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include <fmt/format.h>

#include "content/anim.h"
#include "sim/bots/body.h"
#include "sintetico.h"

using namespace qz;

namespace {

constexpr int kBones = 60;
constexpr double kFrame = 1.0 / 60.0;

std::string bone_name(int i) {
    // The first ten carry the lower-body names so the blend takes both paths.
    static const char* low[] = {"Root",   "Pelvis", "L Thigh", "R Thigh", "L Calf",
                                "R Calf", "L Foot", "R Foot",  "L Toe",   "R Toe"};
    return i < 10 ? low[i] : fmt::format("Bone{}", i);
}

struct Fixture {
    anim::Skeleton skel = bench::esqueleto(kBones, bone_name);
    bots::Clips clips;
    Fixture() {
        clips.low = {bench::clipe("Low_Stand_Idle.q8a", kBones, bone_name, 0.f),
                     bench::clipe("Low_Stand_MoveFront.q8a", kBones, bone_name, 1.f)};
        clips.up = {
            bench::clipe("assultrifle/Common/Up_AttackIdle.q8a", kBones, bone_name, 2.f),
            bench::clipe("assultrifle/Common/Up_Move_AttackIdle.q8a", kBones, bone_name, 3.f)};
    }
};

// Wall time of the timed loop, measured here so the counter is a plain number.
struct Timer {
    std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
    void done(benchmark::State& st) const {
        const double secs =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (secs > 0 && st.iterations() > 0)
            st.counters["bodies_per_frame"] =
                kFrame / (secs / static_cast<double>(st.iterations()));
    }
};

// Reference: the rest pose of the same skeleton, no sampling or blending.
void BM_rest_pose(benchmark::State& st) {
    Fixture f;
    std::vector<glm::mat4> out;
    const Timer timer;
    for (auto _ : st) {
        anim::pose(f.skel, glm::mat4(1.f), nullptr, 0.f, out);
        benchmark::DoNotOptimize(out.data());
    }
    timer.done(st);
}
BENCHMARK(BM_rest_pose);

// One clip sampled on every bone.
void BM_sample_pose(benchmark::State& st) {
    Fixture f;
    const anim::Bound b(f.clips.low[0], f.skel);
    std::vector<glm::mat4> out;
    float t = 0.f;
    const Timer timer;
    for (auto _ : st) {
        anim::pose(f.skel, glm::mat4(1.f), &b, t, out);
        benchmark::DoNotOptimize(out.data());
        t = std::fmod(t + 0.0167f, 1.f);
    }
    timer.done(st);
}
BENCHMARK(BM_sample_pose);

// A whole body mid cross-fade on both layers (four sources per bone) with the spine aim: the
// worst steady case of a bot or remote player per frame.
void BM_body_blend(benchmark::State& st) {
    Fixture f;
    bots::Body body;
    body.animate(f.clips, f.skel, true, false, true, "assultrifle", 0.f, 0.f, 0.3f);
    body.animate(f.clips, f.skel, true, false, true, "assultrifle", 0.f, -1.f, 0.05f);
    std::vector<glm::mat4> out;
    const Timer timer;
    for (auto _ : st) {
        body.pose(f.skel, {1.f, 0.f, 2.f}, {}, out, 0.5f, 0.2f);
        benchmark::DoNotOptimize(out.data());
    }
    timer.done(st);
}
BENCHMARK(BM_body_blend);

} // namespace
