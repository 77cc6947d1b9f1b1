// Poses of a glTF-binary model: its animation channels sampled at one instant (linearly, held at
// the earlier key, or along the cubic Hermite curve) over the nodes' rest transforms, and each
// skin joint's world matrix times its inverse bind.
#include <algorithm>
#include <cmath>

#include "content/anim.h"
#include "content/glb_model.h"

namespace qz::glb {

namespace {

struct Local {
    glm::quat r;
    glm::vec3 t, s;
};

glm::quat quat_em(const std::vector<float>& v, size_t k) {
    return glm::quat(v[4 * k + 3], v[4 * k], v[4 * k + 1], v[4 * k + 2]);
}

glm::vec3 vec_em(const std::vector<float>& v, size_t k) {
    return glm::vec3(v[3 * k], v[3 * k + 1], v[3 * k + 2]);
}

bool finita(const glm::mat4& m) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!std::isfinite(m[c][r])) return false;
    return true;
}

// Spherical along the shorter arc; normalised linear when the two are nearly equal.
glm::quat esferica(glm::quat a, glm::quat b, float f) {
    float d = glm::dot(a, b);
    if (d < 0.f) {
        b = -b;
        d = -d;
    }
    if (d > 0.9995f) return glm::normalize(a * (1.f - f) + b * f);
    const float th = std::acos(std::min(d, 1.f));
    const float sn = std::sin(th);
    return a * (std::sin((1.f - f) * th) / sn) + b * (std::sin(f * th) / sn);
}

glm::vec4 quat_v(const std::vector<float>& v, size_t k) {
    return glm::vec4(v[4 * k], v[4 * k + 1], v[4 * k + 2], v[4 * k + 3]);
}

// The cubic Hermite curve between keys i0 and i1 at fraction f of a gap of `dt` seconds:
// value, out-tangent of i0, value and in-tangent of i1 (the tangents are per second).
template <class V>
V hermite(const V& p0, const V& m0, const V& p1, const V& m1, float f, float dt) {
    const float f2 = f * f, f3 = f2 * f;
    return (2.f * f3 - 3.f * f2 + 1.f) * p0 + dt * (f3 - 2.f * f2 + f) * m0 +
           (-2.f * f3 + 3.f * f2) * p1 + dt * (f3 - f2) * m1;
}

void amostra(const GlbChannel& c, float t, Local& l) {
    const size_t n = c.times.size();
    // The first key after t; the times never go back, so a binary search finds it.
    const size_t k =
        static_cast<size_t>(std::upper_bound(c.times.begin(), c.times.end(), t) - c.times.begin());
    const size_t i0 = k == 0 ? 0 : k - 1;
    const size_t i1 = std::min(i0 + 1, n - 1);
    float f = 0.f;
    const float dt = std::max(c.times[i1] - c.times[i0], 1e-6f);
    if (i0 != n - 1) f = std::clamp((t - c.times[i0]) / dt, 0.f, 1.f);
    if (c.interp == Interp::degrau) f = 0.f;
    const size_t por = c.path == Caminho::rotacao ? 4 : 3;
    if (c.interp == Interp::cubica && f > 0.f && c.entrada.size() / por > i1 &&
        c.saida.size() / por > i0) {
        switch (c.path) {
        case Caminho::translacao:
            l.t = hermite(vec_em(c.values, i0), vec_em(c.saida, i0), vec_em(c.values, i1),
                          vec_em(c.entrada, i1), f, dt);
            break;
        case Caminho::escala:
            l.s = hermite(vec_em(c.values, i0), vec_em(c.saida, i0), vec_em(c.values, i1),
                          vec_em(c.entrada, i1), f, dt);
            break;
        case Caminho::rotacao: {
            const glm::vec4 q = hermite(quat_v(c.values, i0), quat_v(c.saida, i0),
                                        quat_v(c.values, i1), quat_v(c.entrada, i1), f, dt);
            const float len = glm::length(q);
            l.r = std::isfinite(len) && len > 0.f
                      ? glm::quat(q.w / len, q.x / len, q.y / len, q.z / len)
                      : quat_em(c.values, i0);
            break;
        }
        }
        return;
    }
    switch (c.path) {
    case Caminho::translacao:
        l.t = glm::mix(vec_em(c.values, i0), vec_em(c.values, i1), f);
        break;
    case Caminho::escala:
        l.s = glm::mix(vec_em(c.values, i0), vec_em(c.values, i1), f);
        break;
    case Caminho::rotacao:
        l.r = esferica(quat_em(c.values, i0), quat_em(c.values, i1), f);
        break;
    }
}

} // namespace

std::vector<glm::mat4> Glb::pose(size_t anim, float time) const {
    std::vector<glm::mat4> out;
    pose(anim, time, out);
    return out;
}

void Glb::pose(size_t anim, float time, std::vector<glm::mat4>& out) const {
    out.clear();
    if (!skin) {
        out.emplace_back(1.f);
        return;
    }
    const std::vector<GlbNode>& nos = skin->nodes;
    const size_t n = nos.size();
    // Working storage of the main thread's poses: one model at a time, reused frame to frame.
    thread_local std::vector<Local> locais;
    thread_local std::vector<glm::mat4> mundo;
    locais.resize(n);
    for (size_t i = 0; i < n; ++i)
        locais[i] = {nos[i].r, nos[i].t, nos[i].s};
    if (anim < animations.size()) {
        const GlbAnim& a = animations[anim];
        float t = 0.f;
        if (a.duration > 0.f && std::isfinite(time)) t = std::fmod(time, a.duration);
        for (const GlbChannel& c : a.channels) {
            const size_t por = c.path == Caminho::rotacao ? 4 : 3;
            if (c.node >= n || c.times.empty() || c.values.size() / por < c.times.size()) continue;
            amostra(c, t, locais[static_cast<size_t>(c.node)]);
        }
    }
    mundo.resize(n);
    for (uint32_t i : skin->ordem) {
        anim::TRS x;
        x.r = locais[i].r;
        x.t = locais[i].t;
        x.s = locais[i].s;
        const glm::mat4 L = x.mat();
        mundo[i] = nos[i].parent ? mundo[*nos[i].parent] * L : L;
    }
    out.reserve(skin->joints.size());
    for (size_t j = 0; j < skin->joints.size(); ++j) {
        const uint64_t no = skin->joints[j];
        if (no >= n) {
            out.emplace_back(1.f);
            continue;
        }
        const glm::mat4 inv = j < skin->inv_binds.size() ? skin->inv_binds[j] : glm::mat4(1.f);
        const glm::mat4 m = mundo[static_cast<size_t>(no)] * inv;
        // Scales finite one by one can overflow down a chain of nodes: a joint whose matrix is
        // no longer finite would fill its vertices with NaN, so it stays where it was modelled.
        out.push_back(finita(m) ? m : glm::mat4(1.f));
    }
}

} // namespace qz::glb
