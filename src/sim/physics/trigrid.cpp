#include "sim/physics/trigrid.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/geometric.hpp>

#include "base/log.h"
#include "base/sat.h"
#include "base/settings.h"

namespace qz::physics {

namespace {

constexpr int kMaxCelulasRaio = 4096;
constexpr float kEps = 1e-9f;

bool finito(glm::vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

TriGrid::TriGrid(float cell_size, int32_t cell_limit) {
    cell_ = (std::isfinite(cell_size) && cell_size >= 0.25f) ? cell_size : 4.0f;
    limit_ = std::min(cell_limit, settings::trigrid_max_celulas);
}

int32_t TriGrid::cell_of(float v) const {
    return sat_i32(std::floor(double{v} / cell_));
}

const std::vector<uint32_t>* TriGrid::cell(int32_t cx, int32_t cz) const {
    auto it = cells_.find(chave(cx, cz));
    return it == cells_.end() ? nullptr : &it->second;
}

Faixa TriGrid::add_tris(std::span<const float> tris) {
    Faixa f;
    f.ini = static_cast<uint32_t>(vert_.size());
    for (size_t i = 0; i + 9 <= tris.size(); i += 9) {
        const float* t = tris.data() + i;
        if (!std::all_of(t, t + 9, [](float c) { return std::isfinite(c); })) continue;
        // Offsets are 32-bit in the cell lists.
        if (vert_.size() + 9 > std::numeric_limits<uint32_t>::max()) break;
        const float mnx = std::min({t[0], t[3], t[6]}), mxx = std::max({t[0], t[3], t[6]});
        const float mnz = std::min({t[2], t[5], t[8]}), mxz = std::max({t[2], t[5], t[8]});
        const int64_t cx0 = cell_of(mnx), cx1 = cell_of(mxx);
        const int64_t cz0 = cell_of(mnz), cz1 = cell_of(mxz);
        const int64_t nx = cx1 - cx0 + 1, nz = cz1 - cz0 + 1;
        // Each side fits the limit before the product is formed, so it cannot overflow.
        if (nx > limit_ || nz > limit_ || nx * nz > limit_) continue;
        if (cheia_ || entradas_ + static_cast<uint64_t>(nx * nz) > settings::trigrid_max_entradas) {
            cheia_ = true;
            break;
        }
        entradas_ += static_cast<uint64_t>(nx * nz);
        const auto off = static_cast<uint32_t>(vert_.size());
        vert_.insert(vert_.end(), t, t + 9);
        box_.insert(box_.end(), {mnx, std::min({t[1], t[4], t[7]}), mnz, mxx,
                                 std::max({t[1], t[4], t[7]}), mxz});
        for (int64_t cx = cx0; cx <= cx1; ++cx)
            for (int64_t cz = cz0; cz <= cz1; ++cz)
                cells_[chave(static_cast<int32_t>(cx), static_cast<int32_t>(cz))].push_back(off);
    }
    f.fim = static_cast<uint32_t>(vert_.size());
    return f;
}

bool TriGrid::sobrescreve(uint32_t off, std::span<const float, 9> v) {
    if (off % 9 != 0 || size_t{off} + 9 > vert_.size()) return false;
    if (!std::all_of(v.begin(), v.end(), [](float c) { return std::isfinite(c); })) return false;
    std::copy(v.begin(), v.end(), vert_.begin() + off);
    float* b = box_.data() + size_t{off} / 9 * 6;
    for (int k = 0; k < 3; ++k) {
        b[k] = std::min({v[k], v[3 + k], v[6 + k]});
        b[3 + k] = std::max({v[k], v[3 + k], v[6 + k]});
    }
    return true;
}

TriGrid::Consulta::Consulta(const TriGrid& g) : g_(g) {
    if (g.ocupado_) qz::fatal("trigrid: consulta dentro de outra consulta");
    g.ocupado_ = true;
    if (g.stamps_.size() <= g.tri_count()) g.stamps_.resize(g.tri_count() + 1, 0);
    if (g.stamp_ == std::numeric_limits<uint32_t>::max()) {
        // Old stamps could equal the restarted counter and hide triangles from later queries.
        std::fill(g.stamps_.begin(), g.stamps_.end(), 0u);
        g.stamp_ = 1;
    } else {
        ++g.stamp_;
    }
}

TriGrid::Consulta::~Consulta() {
    g_.ocupado_ = false;
}

void TriGrid::testa_celula(int32_t cx, int32_t cz, Consulta& q, glm::vec3 o, glm::vec3 d,
                           float& best, std::optional<uint32_t>& hit) const {
    const auto* lista = cell(cx, cz);
    if (!lista) return;
    for (uint32_t off : *lista) {
        if (!q.nova(off)) continue;
        const float* t = vert_.data() + off;
        const glm::vec3 a(t[0], t[1], t[2]), b(t[3], t[4], t[5]), c(t[6], t[7], t[8]);
        const glm::vec3 e1 = b - a, e2 = c - a;
        const glm::vec3 p = glm::cross(d, e2);
        const float det = glm::dot(e1, p);
        // Written as positive tests so that a NaN from overflowing coordinates rejects.
        if (!(std::fabs(det) >= kEps)) continue;
        const float inv = 1.0f / det;
        const glm::vec3 s = o - a;
        const float u = inv * glm::dot(s, p);
        if (!(u >= 0.0f && u <= 1.0f)) continue;
        const glm::vec3 qv = glm::cross(s, e1);
        const float v = inv * glm::dot(d, qv);
        if (!(v >= 0.0f && u + v <= 1.0f)) continue;
        const float tt = inv * glm::dot(e2, qv);
        if (tt >= 0.0f && tt <= best) {
            best = tt;
            hit = off;
        }
    }
}

std::optional<RayHit> TriGrid::raycast(glm::vec3 o, glm::vec3 d, float max_dist) const {
    if (!finito(o) || !finito(d) || !std::isfinite(max_dist)) return std::nullopt;
    Consulta q(*this);
    if (cells_.empty()) return std::nullopt;

    constexpr float inf = std::numeric_limits<float>::infinity();
    int64_t cx = cell_of(o.x), cz = cell_of(o.z);
    int sx = -1, sz = -1;
    float nx = inf, nz = inf, dx = inf, dz = inf;
    if (std::fabs(d.x) > kEps) {
        sx = d.x > 0 ? 1 : -1;
        nx = d.x > 0 ? (cell_ * static_cast<float>(cx + 1) - o.x) / std::fabs(d.x)
                     : (o.x - cell_ * static_cast<float>(cx)) / std::fabs(d.x);
        dx = cell_ / std::fabs(d.x);
    }
    if (std::fabs(d.z) > kEps) {
        sz = d.z > 0 ? 1 : -1;
        nz = d.z > 0 ? (cell_ * static_cast<float>(cz + 1) - o.z) / std::fabs(d.z)
                     : (o.z - cell_ * static_cast<float>(cz)) / std::fabs(d.z);
        dz = cell_ / std::fabs(d.z);
    }

    float best = max_dist;
    std::optional<uint32_t> hit;
    constexpr int64_t lo = std::numeric_limits<int32_t>::min();
    constexpr int64_t hi = std::numeric_limits<int32_t>::max();
    for (int n = 0; n < kMaxCelulasRaio; ++n) {
        testa_celula(static_cast<int32_t>(cx), static_cast<int32_t>(cz), q, o, d, best, hit);
        if (hit && best <= std::min(nx, nz)) break;
        float cruzada;
        if (nx < nz) {
            cruzada = nx;
            nx += dx;
            cx += sx;
        } else {
            cruzada = nz;
            nz += dz;
            cz += sz;
        }
        if (cruzada > max_dist) break;
        // Cells past the 32-bit range hold nothing (cell indices saturate when stored).
        if (cx < lo || cx > hi || cz < lo || cz > hi) break;
    }
    if (!hit) return std::nullopt;

    RayHit r;
    r.tri = *hit;
    r.dist = best;
    r.point = o + d * best;
    const float* t = vert_.data() + *hit;
    const glm::vec3 a(t[0], t[1], t[2]), b(t[3], t[4], t[5]), c(t[6], t[7], t[8]);
    const glm::vec3 n = glm::cross(b - a, c - a);
    const float len = glm::length(n);
    if (std::isfinite(len) && len > 0.0f) {
        r.normal = n / len;
        if (!finito(r.normal)) r.normal = glm::vec3(0.0f);
    }
    return r;
}

} // namespace qz::physics
