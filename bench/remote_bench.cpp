// Remote players: the shot test of 12 pellets against 40 posed bodies, as a ratio to a plain
// double-precision ray-capsule test over the same capsules ("ratio_to_ref"); and one frame of
// `Remote::update` for 40 running bodies, as a share of the 16.7 ms frame ("frame_share").
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "match/world.h"
#include "online/remote.h"
#include "support/capsula_ref.h"
#include "xorshift.h"

using namespace qz;

namespace {

constexpr int kRemotos = 40;
constexpr int kChumbos = 12;
constexpr double kFrame = 1.0 / 60.0;

// A humanoid with the bones the hit boxes, the spine aim and the weapon anchors look up.
struct Osso {
    const char* nome;
    const char* pai;
    // Offset from the parent bone, in metres with z up; a null `pai` marks the root.
    glm::vec3 t;
};
// Parents come before their children, because esqueleto() looks each parent up among the bones
// already added. Offsets add up along the chain: the head rests at 0.95 + 0.12 + 0.15 + 0.15 +
// 0.18 + 0.1 = 1.65 m, and the foot at 0.95 - 0.05 - 0.42 - 0.42 = 0.06 m.
constexpr Osso kOssos[] = {
    {"Root", nullptr, {0, 0, 0}},
    {"Pelvis", "Root", {0, 0, 0.95f}},
    {"L Thigh", "Pelvis", {0.1f, 0, -0.05f}},
    {"L Calf", "L Thigh", {0, 0, -0.42f}},
    {"L Foot", "L Calf", {0, 0, -0.42f}},
    {"L Toe", "L Foot", {0, -0.12f, -0.06f}},
    {"R Thigh", "Pelvis", {-0.1f, 0, -0.05f}},
    {"R Calf", "R Thigh", {0, 0, -0.42f}},
    {"R Foot", "R Calf", {0, 0, -0.42f}},
    {"R Toe", "R Foot", {0, -0.12f, -0.06f}},
    {"Spine1", "Pelvis", {0, 0, 0.12f}},
    {"Spine2", "Spine1", {0, 0, 0.15f}},
    {"Spine3", "Spine2", {0, 0, 0.15f}},
    {"Neck", "Spine3", {0, 0, 0.18f}},
    {"Head", "Neck", {0, 0, 0.1f}},
    {"Bone_HeadGearAttach", "Head", {0, 0, 0.2f}},
    {"L_Clavicle", "Spine3", {0.05f, 0, 0.15f}},
    {"L_UpperArm", "L_Clavicle", {0.15f, 0, 0}},
    {"L_Forearm", "L_UpperArm", {0.28f, 0, 0}},
    {"L_Hand", "L_Forearm", {0.25f, 0, 0}},
    {"L_Middle1", "L_Hand", {0.08f, 0, 0}},
    {"R_Clavicle", "Spine3", {-0.05f, 0, 0.15f}},
    {"R_UpperArm", "R_Clavicle", {-0.15f, 0, 0}},
    {"R_Forearm", "R_UpperArm", {-0.28f, 0, 0}},
    {"R_Hand", "R_Forearm", {-0.25f, 0, 0}},
    {"R_Middle1", "R_Hand", {-0.08f, 0, 0}},
};

// Builds the skeleton in one pass over kOssos, accumulating each bone's rest transform in `mundo`.
// That list is indexed by the numbers `add` returns, so these must follow the order of insertion
// from 0.
anim::Skeleton esqueleto() {
    anim::Skeleton s;
    std::map<std::string, int32_t> idx;
    std::vector<glm::mat4> mundo;
    for (const Osso& o : kOssos) {
        const int32_t pai = o.pai ? idx.at(o.pai) : -1;
        const glm::mat4 local = glm::translate(glm::mat4(1.f), o.t);
        mundo.push_back(pai >= 0 ? mundo[pai] * local : local);
        // The inverse of the rest transform goes in as the bind matrix, so a bone left at rest
        // moves no skin.
        idx[o.nome] = s.add(o.nome, pai, local, glm::inverse(mundo.back())).value();
    }
    // Both anchors sit 5 cm past the wrist toward the fingers; x changes sign because the arms are
    // mirrored.
    s.anchors["WeaponPointDummyRight"] = {idx.at("R_Hand"),
                                          glm::translate(glm::mat4(1.f), {-0.05f, -0.03f, 0})};
    s.anchors["WeaponPointDummyLeft"] = {idx.at("L_Hand"),
                                         glm::translate(glm::mat4(1.f), {0.05f, -0.03f, 0})};
    return s;
}

// A one-second loop that swings every bone of the list.
anim::ClipRef clipe(const char* nome, float fase) {
    // Only rotations are keyed. `fase` shifts the swing so that the four clips of the scene differ
    // from one another at any instant.
    auto c = std::make_shared<anim::Clip>();
    c->name = nome;
    for (const Osso& o : kOssos) {
        anim::Track t;
        t.bone = anim::san(o.nome);
        // 31 keys, both ends included: the key at 1 s repeats the one at 0 s (6.2832 is a full
        // turn), so the loop closes without a jump.
        for (int k = 0; k <= 30; ++k) {
            const float at = k / 30.f;
            t.times.push_back(at);
            t.r.push_back(glm::angleAxis(0.3f * std::sin(6.2832f * at + fase), glm::vec3(1, 0, 0)));
        }
        c->tracks.push_back(std::move(t));
    }
    c->duration = 1.f;
    return c;
}

// The state both benchmarks start from: forty bodies with full snapshot buffers, already updated
// for some frames. Each benchmark builds its own, and the fixed seed makes them alike.
struct Cena {
    anim::Skeleton skel = esqueleto();
    bots::Clips clips;
    // Left empty: the bodies are updated without any weapon animation entry.
    std::map<std::string, world::WAn> wan;
    std::vector<online::Remote> remotos;
    float agora = 0;

    Cena() {
        clips.low = {clipe("Low_Stand_Idle.q8a", 0), clipe("Low_Stand_MoveFront.q8a", 1)};
        clips.up = {clipe("assultrifle/Common/Up_AttackIdle.q8a", 2),
                    clipe("assultrifle/Common/Up_Move_AttackIdle.q8a", 3)};
        bench::Xorshift rng{7};
        for (int i = 0; i < kRemotos; ++i) {
            online::Remote r;
            r.id = fmt::format("p{}", i);
            // A ring of players 8 to 20 m ahead, each running with a snapshot every 50 ms.
            const float ang = 0.05f * float(i) - 1.f, dist = 8.f + 0.3f * float(i);
            r.pos = {std::sin(ang) * dist, 0, -std::cos(ang) * dist};
            for (int k = 0; k < 8; ++k) {
                net::StEnt s;
                s.id = r.id;
                s.weapon = "m4a1";
                // 0.25 m per 50 ms snapshot is 5 m/s along x, while the yaw is drawn anew each
                // time so that there is turning to interpolate.
                s.x = r.pos.x + 0.25f * float(k);
                s.z = r.pos.z;
                s.yaw = rng.f01() * 6.f - 3.f;
                s.move_z = -1;
                s.running = s.on_ground = true;
                r.push(0.05f * float(k), s, 0.1f);
            }
            remotos.push_back(std::move(r));
        }
        // Takes the clock past its start near 0, before the repeating range of quadro(), and
        // leaves the bodies posed: the shot benchmark never updates them again and reads the
        // capsules made here.
        for (int k = 0; k < 30; ++k)
            quadro();
    }

    void quadro() {
        const anim::Skeleton* lista[] = {&skel};
        agora += 1.f / 60.f;
        // Snapshots span 0 to 0.35 s. With a render delay of 0.1 s, times from 0.15 to 0.4 read
        // 0.05 to 0.3, which has a snapshot on either side.
        if (agora > 0.4f) agora = 0.15f; // stay within the snapshots
        for (online::Remote& r : remotos) {
            r.update(clips, lista, wan, std::nullopt, {}, agora, 1.f / 60.f);
            // Nothing here consumes the events, so they are dropped each frame rather than left to
            // pile up over the iterations.
            r.events.clear();
        }
    }
};

// Starts when constructed and has no restart; reading it does not stop it.
struct Cronometro {
    std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
    double segundos() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
};

// 12 pellets in a 3-degree cone aimed at each body in turn, against all 40: the game's test
// (timed by the benchmark) and the reference over the same capsules, timed beside it.
void BM_shot_12x40(benchmark::State& st) {
    Cena c;
    bench::Xorshift rng{11};
    // 64 volleys of 12 directions, made ahead so that the random draws and normalising stay out of
    // the timing. Volleys 0 to 39 aim at bodies 0 to 39, and 40 to 63 at bodies 0 to 23 again.
    std::vector<glm::vec3> dirs;
    for (int i = 0; i < 64 * kChumbos; ++i) {
        const online::Remote& alvo = c.remotos[size_t(i / kChumbos) % c.remotos.size()];
        const glm::vec3 d =
            glm::normalize(alvo.pos + glm::vec3(0, 1.3f, 0) - glm::vec3(0, 1.6f, 0));
        dirs.push_back(
            glm::normalize(d + glm::vec3(rng.f01() * 0.1f - 0.05f, rng.f01() * 0.1f - 0.05f,
                                         rng.f01() * 0.1f - 0.05f)));
    }
    const glm::vec3 olho(0, 1.6f, 0);
    double jogo = 0, ref = 0;
    size_t k = 0;
    int acertos = 0;
    for (auto _ : st) {
        const size_t base = (k++ % 64) * kChumbos;
        Cronometro a;
        for (int p = 0; p < kChumbos; ++p)
            for (const online::Remote& r : c.remotos) {
                const auto h = r.shot(olho, dirs[base + p], 100.f);
                // Every body a pellet crosses counts, since the loop does not stop at the nearest:
                // a volley can score more than 12.
                acertos += h.has_value();
                benchmark::DoNotOptimize(h);
            }
        jogo += a.segundos();
        // Built only after the first stopwatch was read, so the two times do not overlap. Both
        // loops lie inside the benchmark's iteration, whose printed time therefore holds the pair;
        // the ratio is what separates them.
        Cronometro b;
        for (int p = 0; p < kChumbos; ++p)
            for (const online::Remote& r : c.remotos) {
                const auto h = test::capsulas_ref(r.capsules, olho, dirs[base + p], 100.f);
                benchmark::DoNotOptimize(h);
            }
        ref += b.segundos();
    }
    if (ref > 0) st.counters["ratio_to_ref"] = jogo / ref;
    st.counters["hits_per_volley"] = double(acertos) / double(std::max<size_t>(k, 1));
}
BENCHMARK(BM_shot_12x40);

// One frame of 40 running remote players: interpolation, animation, pose, skin, capsules.
void BM_update_40(benchmark::State& st) {
    Cena c;
    // Started after the scene is built, which keeps the set-up and its 30 warm-up frames out of
    // the share.
    const Cronometro t;
    for (auto _ : st) {
        c.quadro();
        benchmark::DoNotOptimize(c.remotos.front().skin.data());
    }
    // Seconds per update over seconds per frame: 1.67 ms for the forty bodies would give about
    // 0.1.
    const double s = t.segundos();
    if (st.iterations() > 0) st.counters["frame_share"] = s / double(st.iterations()) / kFrame;
}
BENCHMARK(BM_update_40);

} // namespace
