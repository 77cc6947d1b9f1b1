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
// A dense index larger than this many cells (and than a few per filled cell) is not worth its
// memory: such a grid is spread thin over a huge area and is looked up through a hash instead.
constexpr uint64_t kDensoMax = uint64_t{1} << 22;
// Entry boxes tested at once; the entry arrays end with this many unused entries so a block
// that runs past the last cell reads nothing outside them.
constexpr uint32_t kBloco = 16;

bool finito(glm::vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The box grown by a margin that covers the rounding of the triangle test: a hit it accepts
// lies within a few float steps of the triangle, far inside this margin.
void cresce(float* b) {
    for (int k = 0; k < 3; ++k) {
        const float m = 1e-2f + 1e-4f * std::max(std::fabs(b[k]), std::fabs(b[3 + k]));
        b[k] -= m;
        b[3 + k] += m;
    }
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
    sujo_ = true;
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
        // Saturated like every stored cell index; the loops below run over the same values.
        rect_.insert(rect_.end(), {static_cast<int32_t>(cx0), static_cast<int32_t>(cz0),
                                   static_cast<int32_t>(cx1), static_cast<int32_t>(cz1)});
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
    if (sujo_) return true;
    // The query form is built: the triangle's entries take its new box and their cells' boxes
    // grow around it, so no cell that lists it is skipped while a ray can reach it.
    float g[6];
    std::copy(b, b + 6, g);
    cresce(g);
    const int32_t* r = rect_.data() + size_t{off} / 9 * 4;
    for (int64_t cx = r[0]; cx <= r[2]; ++cx)
        for (int64_t cz = r[1]; cz <= r[3]; ++cz) {
            const uint32_t ci = celula(cx, cz);
            if (ci == kVazia) continue;
            Cel& c = cel_[ci];
            for (uint32_t k = c.ini; k < c.fim; ++k)
                if (ent_off_[k] == off) {
                    for (int j = 0; j < 6; ++j)
                        ent_caixa_[j][k] = g[j];
                    float* bb = blocos_.data() + size_t{c.bloco + (k - c.ini) / kBloco} * 6;
                    for (int j = 0; j < 3; ++j) {
                        bb[j] = std::min(bb[j], g[j]);
                        bb[3 + j] = std::max(bb[3 + j], g[3 + j]);
                    }
                }
            for (int j = 0; j < 3; ++j) {
                c.caixa[j] = std::min(c.caixa[j], g[j]);
                c.caixa[3 + j] = std::max(c.caixa[3 + j], g[3 + j]);
            }
        }
    return true;
}

void TriGrid::prepara() const {
    if (!sujo_) return;
    sujo_ = false;
    ent_off_.clear();
    for (auto& v : ent_caixa_)
        v.clear();
    blocos_.clear();
    cel_.clear();
    denso_.clear();
    esparso_.clear();
    x0_ = z0_ = 0;
    x1_ = z1_ = -1;
    if (cells_.empty()) return;
    x0_ = z0_ = std::numeric_limits<int64_t>::max();
    x1_ = z1_ = std::numeric_limits<int64_t>::min();
    for (const auto& [k, l] : cells_) {
        const int64_t cx = static_cast<int32_t>(k >> 32), cz = static_cast<int32_t>(k);
        x0_ = std::min(x0_, cx);
        x1_ = std::max(x1_, cx);
        z0_ = std::min(z0_, cz);
        z1_ = std::max(z1_, cz);
    }
    const auto nx = static_cast<uint64_t>(x1_ - x0_ + 1), nz = static_cast<uint64_t>(z1_ - z0_ + 1);
    const bool denso = nx <= kDensoMax && nz <= kDensoMax &&
                       nx * nz <= std::min<uint64_t>(kDensoMax, 64 * cells_.size() + 65536);
    if (denso) denso_.assign(nx * nz, kVazia);
    ent_off_.reserve(entradas_ + kBloco);
    for (auto& v : ent_caixa_)
        v.reserve(entradas_ + kBloco);
    cel_.reserve(cells_.size());
    for (const auto& [k, l] : cells_) {
        Cel c;
        c.ini = static_cast<uint32_t>(ent_off_.size());
        std::fill(c.caixa, c.caixa + 3, std::numeric_limits<float>::infinity());
        std::fill(c.caixa + 3, c.caixa + 6, -std::numeric_limits<float>::infinity());
        for (uint32_t off : l) {
            float e[6];
            std::copy_n(box_.data() + size_t{off} / 9 * 6, 6, e);
            cresce(e);
            ent_off_.push_back(off);
            for (int j = 0; j < 6; ++j)
                ent_caixa_[j].push_back(e[j]);
            for (int j = 0; j < 3; ++j) {
                c.caixa[j] = std::min(c.caixa[j], e[j]);
                c.caixa[3 + j] = std::max(c.caixa[3 + j], e[3 + j]);
            }
        }
        c.fim = static_cast<uint32_t>(ent_off_.size());
        c.bloco = static_cast<uint32_t>(blocos_.size() / 6);
        for (uint32_t b = c.ini; b < c.fim; b += kBloco) {
            float bb[6] = {
                std::numeric_limits<float>::infinity(),  std::numeric_limits<float>::infinity(),
                std::numeric_limits<float>::infinity(),  -std::numeric_limits<float>::infinity(),
                -std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
            for (uint32_t k2 = b; k2 < std::min(c.fim, b + kBloco); ++k2)
                for (int j = 0; j < 3; ++j) {
                    bb[j] = std::min(bb[j], ent_caixa_[j][k2]);
                    bb[3 + j] = std::max(bb[3 + j], ent_caixa_[3 + j][k2]);
                }
            blocos_.insert(blocos_.end(), bb, bb + 6);
        }
        const auto i = static_cast<uint32_t>(cel_.size());
        cel_.push_back(c);
        const int64_t cx = static_cast<int32_t>(k >> 32), cz = static_cast<int32_t>(k);
        if (denso)
            denso_[static_cast<uint64_t>(cx - x0_) * nz + static_cast<uint64_t>(cz - z0_)] = i;
        else
            esparso_.emplace(k, i);
    }
    ent_off_.resize(ent_off_.size() + kBloco, 0);
    for (auto& v : ent_caixa_)
        v.resize(v.size() + kBloco, 0.0f);
}

uint32_t TriGrid::celula(int64_t cx, int64_t cz) const {
    if (cx < x0_ || cx > x1_ || cz < z0_ || cz > z1_) return kVazia;
    if (!denso_.empty())
        return denso_[static_cast<uint64_t>(cx - x0_) * static_cast<uint64_t>(z1_ - z0_ + 1) +
                      static_cast<uint64_t>(cz - z0_)];
    auto it = esparso_.find(chave(static_cast<int32_t>(cx), static_cast<int32_t>(cz)));
    return it == esparso_.end() ? kVazia : it->second;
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

// One ray with what the box tests need, computed once.
struct TriGrid::Raio {
    glm::vec3 o, d, inv;
    // Whether some point origin + dir * t with 0 <= t <= tmax lies in the box (min then max
    // corner). A NaN from a zero direction on the box's face drops that axis's limit, so the
    // test only ever lets through.
    bool alcanca(const float* b, float tmax) const {
        float t0 = 0.0f, t1 = tmax;
        for (int k = 0; k < 3; ++k) {
            const float a = (b[k] - o[k]) * inv[k], c = (b[3 + k] - o[k]) * inv[k];
            t0 = std::max(t0, std::min(a, c));
            t1 = std::min(t1, std::max(a, c));
        }
        return !(t0 > t1);
    }
};

// On x86-64 also built for 256-bit vectors, chosen when the processor has them: the block's box
// tests take half the steps. Fused multiply-add stays off in both forms, so every answer is
// the same bit for bit.
#if defined(__x86_64__) && defined(__GNUC__)
[[gnu::target_clones("avx2", "default")]]
#endif
void TriGrid::testa_celula(uint32_t ci, Consulta& q, const Raio& r, float& best,
                           std::optional<uint32_t>& hit) const {
    const Cel& cel = cel_[ci];
    // A triangle that no point of the ray up to the best hit can reach cannot change the answer,
    // whichever cell it is met in; those of a cell the ray passes above or below are skipped
    // together. Its margin-grown box holds every hit the exact test below can accept.
    if (!r.alcanca(cel.caixa, best)) return;
    const glm::vec3 o = r.o, d = r.d;
    const float* bb = blocos_.data() + size_t{cel.bloco} * 6;
    for (uint32_t ini = cel.ini; ini < cel.fim; ini += kBloco, bb += 6) {
        if (!r.alcanca(bb, best)) continue;
        // The boxes of a block are tested together (the compiler turns this into vector code);
        // a hit found inside the block only shortens the reach, so the block's answers stay
        // true supersets and the exact test below decides.
        const uint32_t n = std::min(kBloco, cel.fim - ini);
        bool passa[kBloco];
        const float *x0 = ent_caixa_[0].data() + ini, *y0 = ent_caixa_[1].data() + ini,
                    *z0 = ent_caixa_[2].data() + ini, *x1 = ent_caixa_[3].data() + ini,
                    *y1 = ent_caixa_[4].data() + ini, *z1 = ent_caixa_[5].data() + ini;
        const float lim = best;
        for (uint32_t j = 0; j < kBloco; ++j) {
            const float ax = (x0[j] - o.x) * r.inv.x, cx = (x1[j] - o.x) * r.inv.x;
            const float ay = (y0[j] - o.y) * r.inv.y, cy = (y1[j] - o.y) * r.inv.y;
            const float az = (z0[j] - o.z) * r.inv.z, cz = (z1[j] - o.z) * r.inv.z;
            float t0 = 0.0f, t1 = lim;
            t0 = std::max(t0, std::min(ax, cx));
            t1 = std::min(t1, std::max(ax, cx));
            t0 = std::max(t0, std::min(ay, cy));
            t1 = std::min(t1, std::max(ay, cy));
            t0 = std::max(t0, std::min(az, cz));
            t1 = std::min(t1, std::max(az, cz));
            passa[j] = !(t0 > t1);
        }
        for (uint32_t j = 0; j < n; ++j) {
            if (!passa[j]) continue;
            const uint32_t off = ent_off_[ini + j];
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
}

std::optional<RayHit> TriGrid::raycast(glm::vec3 o, glm::vec3 d, float max_dist) const {
    if (!finito(o) || !finito(d) || !std::isfinite(max_dist)) return std::nullopt;
    Consulta q(*this);
    if (cells_.empty()) return std::nullopt;
    prepara();
    const Raio raio{o, d, glm::vec3(1.0f) / d};

    constexpr float inf = std::numeric_limits<float>::infinity();
    int64_t cx = cell_of(o.x), cz = cell_of(o.z);
    int sx = -1, sz = -1;
    const bool anda_x = std::fabs(d.x) > kEps, anda_z = std::fabs(d.z) > kEps;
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
        if (const uint32_t ci = celula(cx, cz); ci != kVazia) testa_celula(ci, q, raio, best, hit);
        if (hit && best <= std::min(nx, nz)) break;
        // Past the filled area and not moving back toward it, every cell ahead is empty.
        if ((cx < x0_ && !(anda_x && sx > 0)) || (cx > x1_ && !(anda_x && sx < 0)) ||
            (cz < z0_ && !(anda_z && sz > 0)) || (cz > z1_ && !(anda_z && sz < 0)))
            break;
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
