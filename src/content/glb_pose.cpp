// Poses of a glTF-binary model: its animation channels sampled at one instant over the nodes'
// rest transforms, and each skin joint's world matrix times its inverse bind.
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

void amostra(const GlbChannel& c, float t, Local& l) {
    const size_t n = c.times.size();
    // The first key after t; the times never go back, so a binary search finds it.
    const size_t k =
        static_cast<size_t>(std::upper_bound(c.times.begin(), c.times.end(), t) - c.times.begin());
    const size_t i0 = k == 0 ? 0 : k - 1;
    const size_t i1 = std::min(i0 + 1, n - 1);
    float f = 0.f;
    if (i0 != n - 1)
        f = std::clamp((t - c.times[i0]) / std::max(c.times[i1] - c.times[i0], 1e-6f), 0.f, 1.f);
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
