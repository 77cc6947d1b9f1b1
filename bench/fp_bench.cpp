// Cost of one first-person view per frame: `Fp::update` with all its matrices (60-bone arms
// kept mid cross-fade, a 12-bone weapon), against `anim::pose_mix` of the same arms and the
// same two sources in the same run. Prints "x_pose_mix" (update time over the reference's) and
// "share_of_frame" (one update's share of a 60 Hz frame).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include <fmt/format.h>

#include "content/chara.h"
#include "sim/fp/fp.h"
#include "sintetico.h"

using namespace qz;

namespace {

constexpr int kBones = 60;
constexpr int kWeaponBones = 12;
constexpr float kDt = 1.f / 60.f;
constexpr double kFrame = 1.0 / 60.0;

std::string bone_name(int i) {
    return i == 1 ? "Neck" : fmt::format("Bone{}", i);
}

std::string weapon_bone(int i) {
    return fmt::format("W{}", i);
}

struct Fixture {
    chara::CharaData arms;
    fp::Fp view;
    uint64_t frame = 0;

    Fixture() {
        arms.skeleton = bench::esqueleto(kBones, bone_name);
        arms.skeleton.anchors["WeaponPointDummyRight"] = {kBones - 1, glm::mat4(1.f)};
        auto kit = std::make_shared<fp::Kit>();
        kit->arms["idle"] = bench::clipe("idle", kBones, bone_name, 0.f);
        kit->arms["move"] = bench::clipe("move", kBones, bone_name, 1.f);
        kit->weapon["idle"] = bench::clipe("widle", kWeaponBones, weapon_bone, 2.f);
        kit->weapon_skel =
            std::make_shared<const anim::Skeleton>(bench::esqueleto(kWeaponBones, weapon_bone));
        kit->from_tables = true;
        weapon::WStats ws;
        ws.class_ = "assultrifle";
        view = fp::Fp::with_kit(fp::Fp::novo(ws), kit);
        for (int i = 0; i < 30; ++i)
            step();
    }
    // Switching between standing and moving every 5 frames keeps the 0.15 s arms cross-fade
    // running in every frame.
    void step() {
        const uint64_t in = fp::no_chao | ((frame++ / 5) % 2 ? fp::movendo : 0);
        view.update({}, arms, glm::vec3(0.f), in, kDt);
    }
};

double g_reference = 0; // seconds per pose_mix, from the reference run

double seconds_per(const std::chrono::steady_clock::time_point t0, benchmark::State& st) {
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return st.iterations() > 0 ? secs / static_cast<double>(st.iterations()) : 0;
}

void BM_pose_mix_reference(benchmark::State& st) {
    Fixture f;
    if (f.view.arms_layer.srcs().size() != 2) st.SkipWithError("no cross-fade to measure");
    const anim::Srcs srcs = f.view.arms_layer.srcs();
    const glm::mat4 r = glm::rotate(glm::mat4(1.f), glm::radians(-90.f), glm::vec3(1, 0, 0));
    std::vector<glm::mat4> out;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : st) {
        anim::pose_mix(f.arms.skeleton, r, {}, srcs, {}, out);
        benchmark::DoNotOptimize(out.data());
    }
    g_reference = seconds_per(t0, st);
    st.counters["share_of_frame"] = g_reference / kFrame;
}
BENCHMARK(BM_pose_mix_reference);

void BM_fp_update(benchmark::State& st) {
    Fixture f;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : st) {
        f.step();
        benchmark::DoNotOptimize(f.view.arms_skin.data());
    }
    const double per = seconds_per(t0, st);
    st.counters["share_of_frame"] = per / kFrame;
    if (g_reference > 0) st.counters["x_pose_mix"] = per / g_reference;
}
BENCHMARK(BM_fp_update);

} // namespace
