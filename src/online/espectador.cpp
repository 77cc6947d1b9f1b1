/*
 * Keeps bounded histories of poses, clip events and shots, and rebuilds from them what a replay
 * needs at a given time. `Kc::rec` fills one ring per player, and `Kc::pose` finds the two samples
 * around the asked time and blends them into a `Forced`. Its search relies on samples arriving in
 * time order. `Kc::ups_agora` picks clip events by `prev` and `now`, which the caller must set
 * beforehand. `Obs` is separate and stateless: it orders the players that may be followed.
 */
#include "online/espectador.h"

#include <algorithm>
#include <cmath>

#include "base/settings.h"

namespace qz::espectador {
namespace {

constexpr float kDepoisDoFim = 0.2f; // a pose is given this long past the last sample
constexpr float kBuraco = 0.3f;      // a longer hole in the recording is a death
constexpr float kJanela = 6.0f;      // seconds of clip events kept
constexpr float kGapMin = 0.001f;
constexpr float kParado = 0.4f;   // slower than this (m/s) the replayed body stands
constexpr float kCorrendo = 2.8f; // faster than this it runs
constexpr float kOlhoAgachado = 1.101f;
constexpr float kOlhoEmPe = 1.648f;

// The bits are whole numbers from 0 to 3, which a float holds exactly, so the cast back loses
// nothing.
float olho(const Amostra& a) {
    return (static_cast<int>(a[6]) & 1) ? kOlhoAgachado : kOlhoEmPe;
}

bool finito(glm::vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

void Amostras::push_back(const Amostra& a) {
    if (n_ == cap) {
        // Once full, `ini_` is the oldest slot: it is overwritten, then advanced so that index 0
        // is again the oldest sample.
        v_[ini_] = a;
        ini_ = (ini_ + 1) % cap;
        return;
    }
    v_[(ini_ + n_) % cap] = a;
    ++n_;
}

void Kc::rec(std::string_view id, glm::vec3 pos, int crouched, bool dead, float time, float yaw,
             float pitch) {
    const Amostra a = {time,
                       pos.x,
                       pos.y,
                       pos.z,
                       yaw,
                       pitch,
                       static_cast<float>((crouched != 0 ? 1 : 0) + (dead ? 2 : 0))};
    // Checked before the lookup, so a bad sample cannot take up a player's place.
    for (float v : a)
        if (!std::isfinite(v)) return;
    auto it = samples.find(id);
    if (it == samples.end()) {
        // Only new ids are turned away at the limit; players already known go on recording.
        if (samples.size() >= settings::kc_max_jogadores) return;
        it = samples.emplace(std::string(id), Amostras{}).first;
    }
    it->second.push_back(a);
}

void Kc::rec_up(std::string_view id, std::string_view text, float time) {
    if (replaying || !std::isfinite(time)) return;
    updates.push_back({std::string(id), time, std::string(text)});
    // Needs no empty check: the last event left is both front and back, the difference is 0 and
    // the loop stops.
    while (updates.back().t - updates.front().t > kJanela)
        updates.pop_front();
}

void Kc::rec_shot(float t, std::string_view weapon, glm::vec3 origin, glm::vec3 dir,
                  std::string_view shooter) {
    if (!std::isfinite(t) || !finito(origin) || !finito(dir)) return;
    shot_history.push_back({t, std::string(weapon), origin, dir, std::string(shooter)});
    // A shot exactly 6 s old stays.
    while (!shot_history.empty() && t - shot_history.front().t > kJanela)
        shot_history.pop_front();
    while (shot_history.size() > tiros_max)
        shot_history.pop_front();
}

std::optional<online::Forced> Kc::pose(std::string_view id, float t) const {
    if (!std::isfinite(t)) return std::nullopt;
    const auto it = samples.find(id);
    if (it == samples.end() || it->second.empty()) return std::nullopt;
    const Amostras& a = it->second;
    if (t < a[0][0] || t > a.back()[0] + kDepoisDoFim) return std::nullopt;

    size_t ip = 0;
    // Searches from the newest; the range check above ensures that sample 0 matches at the latest.
    for (size_t i = a.size(); i-- > 0;)
        if (a[i][0] <= t) {
            ip = i;
            break;
        }
    const Amostra& p = a[ip];
    // Past the last sample both ends are the same, so the gap is 0 and the pose holds still.
    const Amostra& r = ip + 1 < a.size() ? a[ip + 1] : p;
    const float gap = r[0] - p[0];
    // Samples at 1.0 and 1.1 with t = 1.025 give w = 0.25. The minimum gap avoids dividing by zero
    // when two samples share a time.
    const float w = gap > kGapMin ? std::min((t - p[0]) / gap, 1.f) : 0.f;

    online::Forced f;
    f.x = p[1] + (r[1] - p[1]) * w;
    f.y = p[2] + (r[2] - p[2]) * w;
    f.z = p[3] + (r[3] - p[3]) * w;
    f.yaw = p[4] + online::wrap_diff(p[4], r[4]) * w;
    f.pitch = p[5] + (r[5] - p[5]) * w;
    f.eye = olho(p) + (olho(r) - olho(p)) * w;

    float vx = 0, vz = 0;
    if (gap > kGapMin) {
        vx = (r[1] - p[1]) / gap;
        vz = (r[3] - p[3]) / gap;
    }
    const float v = std::hypot(vx, vz);
    if (v > kParado) {
        const float c = std::cos(f.yaw), s = std::sin(f.yaw);
        // Turns the world velocity into the body's heading at unit length: at yaw 0 it is (vx, vz)
        // / v, at a quarter turn (-vz, vx) / v.
        f.move_x = (c * vx - s * vz) / v;
        f.move_z = (s * vx + c * vz) / v;
    }
    const int bits = static_cast<int>(p[6]);
    f.crouched = (bits & 1) != 0;
    // Flags come from the earlier sample, unblended. A 0.5 s hole reads as dead from its first
    // instant.
    f.dead = gap > kBuraco || (bits & 2) != 0;
    f.running = v > kCorrendo;
    return f;
}

std::vector<std::string> Kc::ups_agora(std::string_view id) const {
    std::vector<std::string> r;
    // Open at `prev`, so an event on the boundary of two adjoining frames is returned once.
    for (const Evento& e : updates)
        if (e.id == id && e.t > prev && e.t <= now) r.push_back(e.texto);
    return r;
}

void Obs::indices(std::span<const Cand> cands, bool all, std::vector<size_t>& out) {
    out.clear();
    for (size_t i = 0; i < cands.size(); ++i)
        if (cands[i].ally && !cands[i].dead) out.push_back(i);
    // Tested once, before any opponent is added.
    if (out.empty() || all)
        for (size_t i = 0; i < cands.size(); ++i)
            if (!cands[i].ally && !cands[i].dead) out.push_back(i);
}

std::vector<std::string> Obs::list(std::span<const Cand> cands, bool all) {
    std::vector<size_t> i;
    indices(cands, all, i);
    std::vector<std::string> r;
    r.reserve(i.size());
    for (size_t k : i)
        r.push_back(cands[k].id);
    return r;
}

} // namespace qz::espectador
