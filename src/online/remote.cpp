#include "online/remote.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

namespace qz::online {
namespace {

constexpr float kLerpMax = 4.0f;    // farther apart than this, two snapshots are a teleport
constexpr float kTempoMin = 0.001f; // shortest time between snapshots a weight divides by
constexpr float kExtrapMax = 0.2f;  // how long past the newest snapshot the motion goes on
constexpr float kRaioAltura = 0.9f; // the wall test's height above the feet
constexpr float kMargem = 0.475f;   // how far from a wall the extrapolated body stops
constexpr float kSuave = 15.0f;     // smoothing rate, per second
constexpr float kSalto = 4.0f;      // a smoothed pose farther than this jumps to the newest
constexpr float kPi = 3.1415927f;
constexpr float kDoisPi = 6.2831855f;

bool finito(const net::StEnt& s) {
    return std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.z) && std::isfinite(s.yaw) &&
           std::isfinite(s.pitch);
}

glm::vec3 pos_de(const net::StEnt& s) {
    return {s.x, s.y, s.z};
}

// a + (b - a)·w, except that two huge values of opposite sign would overflow their difference:
// then the weighted sum, which stays between them for w in [0, 1].
float mistura(float a, float b, float w) {
    const float d = b - a;
    return std::isfinite(d) ? a + d * w : a * (1.0f - w) + b * w;
}

} // namespace

void Snaps::push_back(Snap s) {
    if (n_ == cap) {
        v_[ini_] = std::move(s);
        ini_ = (ini_ + 1) % cap;
        return;
    }
    v_[(ini_ + n_) % cap] = std::move(s);
    ++n_;
}

float wrap_diff(float a, float b) {
    // Each angle is reduced first when their plain difference overflows (only for absurd
    // angles from the wire); the remainder of the difference is the same turn either way.
    const float bruto = b - a;
    float d = std::isfinite(bruto)
                  ? std::fmod(bruto, kDoisPi)
                  : std::fmod(std::fmod(b, kDoisPi) - std::fmod(a, kDoisPi), kDoisPi);
    if (d > kPi) d -= kDoisPi;
    if (d < -kPi) d += kDoisPi;
    return d;
}

void Remote::push(float t, net::StEnt s, float atraso) {
    if (!std::isfinite(t) || !finito(s)) return;
    if (dead && kill_predicted == 0) return; // the server's death stands until a spawn
    if (std::isfinite(atraso)) delay = atraso;
    if (!snaps.empty() && !(t > snaps.back().t)) return; // out of order or repeated
    if (!fed) pose_ready = false;
    snaps.push_back({t, std::move(s)});
    fed = true;
}

void Remote::push_local(float t, net::StEnt s) {
    if (!std::isfinite(t) || !finito(s) || dead) return;
    if (!fed) pose_ready = false;
    snaps.push_back({t, std::move(s)});
    fed = true;
}

void Remote::clear() {
    snaps.clear();
    fed = false;
}

net::StEnt Remote::interp(float now, float dt, const RayTest& ray) {
    const float t = now - delay;
    const size_t n = snaps.size();
    const Snap& N = snaps.back();

    // The newest pair (i, i + 1) whose older end is not after t.
    std::optional<size_t> par;
    for (size_t k = n - 1; k-- > 0;) {
        if (snaps[k].t <= t) {
            par = k;
            break;
        }
    }
    const bool entre = par && t <= snaps[*par + 1].t;

    const Snap* escolhido = &N;
    if (entre) {
        const Snap& a = snaps[*par];
        const Snap& b = snaps[*par + 1];
        escolhido = (t - a.t) < (b.t - t) ? &a : &b;
    } else if (t < snaps[0].t) {
        escolhido = &snaps[0];
    }

    ++frames;
    if (t > N.t) ++late_frames;

    const glm::vec3 pn = pos_de(N.s);
    if (!pose_ready) {
        pose_ready = true;
        pos = pn;
        yaw = N.s.yaw;
        pitch = N.s.pitch;
    } else if (entre &&
               glm::distance(pos_de(snaps[*par].s), pos_de(snaps[*par + 1].s)) < kLerpMax) {
        const Snap& a = snaps[*par];
        const Snap& b = snaps[*par + 1];
        const float w = (t - a.t) / std::max(b.t - a.t, kTempoMin);
        const glm::vec3 pa = pos_de(a.s);
        pos = pa + (pos_de(b.s) - pa) * w;
        yaw = a.s.yaw + wrap_diff(a.s.yaw, b.s.yaw) * w;
        pitch = mistura(a.s.pitch, b.s.pitch, w);
    } else if (n >= 2 && t - N.t > 0 && t - N.t < kExtrapMax &&
               glm::distance(pos_de(snaps[n - 2].s), pn) < kLerpMax) {
        const Snap& P = snaps[n - 2];
        const glm::vec3 pp = pos_de(P.s);
        const float k = (t - P.t) / std::max(N.t - P.t, kTempoMin);
        const glm::vec3 e = pp + (pn - pp) * k;
        const float altura = N.s.on_ground ? e.y : pn.y;
        const float dx = e.x - pn.x, dz = e.z - pn.z;
        const float l = std::hypot(dx, dz);
        float s = 1;
        if (l > 0.001f && ray) {
            // Only the horizontal step is tested: a fall or a jump is the server's to show.
            if (auto h = ray({pn.x, pn.y + kRaioAltura, pn.z}, {dx / l, 0.0f, dz / l}, l + kMargem))
                s = std::min(std::max(*h - kMargem, 0.0f) / l, 1.0f);
        }
        pos = {pn.x + dx * s, altura, pn.z + dz * s};
        yaw = N.s.yaw;
        pitch = N.s.pitch;
    } else {
        // A frame time from outside the frame's clamp must not poison the pose.
        const float a = std::isfinite(dt) ? 1.0f - std::exp(-kSuave * std::max(dt, 0.0f)) : 0.0f;
        if (glm::distance(pos, pn) > kSalto)
            pos = pn;
        else
            pos += (pn - pos) * a;
        yaw += a * wrap_diff(yaw, N.s.yaw);
        pitch = mistura(pitch, N.s.pitch, a);
    }
    crouched = escolhido->s.crouched;
    return escolhido->s;
}

} // namespace qz::online
