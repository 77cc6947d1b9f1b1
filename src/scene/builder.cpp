/*
 * Moves a part's triangles into world space and spreads them over batches. Each triangle's key
 * leads, through celulas_, to the batch now being filled for that key, and corners already copied
 * there by the same call are reused by index. Both maps outlive the call, so later parts go on
 * filling the same batches. They hold positions in mats and batches, so those vectors may only
 * grow at the end while parts are still being added.
 */
#include "scene/builder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>
#include <glm/vec4.hpp>

#include "base/sat.h"

namespace qz::scene {

namespace {

bool finito(const glm::vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Inverse transpose of the upper 3x3 (cofactors over the determinant). A singular transform
// gives no usable normals: every normal then becomes (0, 0, 0).
std::optional<glm::mat3> matriz_normal(const glm::mat4& m) {
    const glm::mat3 a(m);
    glm::mat3 cof;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) {
            // Cyclic indices give each cofactor its sign: for c 0 and r 1 the result is a[1][2] *
            // a[2][0] - a[1][0] * a[2][2], already negated.
            const int c1 = (c + 1) % 3, c2 = (c + 2) % 3, r1 = (r + 1) % 3, r2 = (r + 2) % 3;
            cof[c][r] = a[c1][r1] * a[c2][r2] - a[c1][r2] * a[c2][r1];
        }
    const float det = a[0][0] * cof[0][0] + a[0][1] * cof[0][1] + a[0][2] * cof[0][2];
    if (det == 0.0f || !std::isfinite(det)) return std::nullopt;
    const float inv = 1.0f / det;
    // A determinant such as 1e-40 is not zero, yet its inverse overflows a float.
    if (!std::isfinite(inv)) return std::nullopt;
    return cof * inv;
}

} // namespace

size_t Builder::CelulaHash::operator()(const Celula& c) const {
    size_t h = std::hash<size_t>{}(c.mat);
    // The casts through uint32_t keep a negative z from spreading its sign bits over x in the
    // upper half.
    h = mistura(h, (static_cast<size_t>(static_cast<uint32_t>(c.x)) << 32) |
                       static_cast<uint32_t>(c.z));
    return mistura(h, (size_t{c.cd_bits} << 32) | c.gate);
}

size_t Builder::material(const MatKey& k) {
    // mats.size() is taken before the push, so it is the index the new entry gets.
    auto [it, novo] = mat_idx_.try_emplace(k, mats.size());
    if (novo) mats.push_back(k);
    return it->second;
}

void Builder::add_g(const qzm::Part& part, const glm::mat4& m, uint32_t gate, float cell) {
    const size_t mat = material(MatKey::of(part));
    const size_t nv = part.pos.size();
    const auto nrm_m = matriz_normal(m);
    const uint32_t cd_bits = std::bit_cast<uint32_t>(part.cd);
    // A cell size that is not a positive number cannot split anything: one cell for all.
    const bool uma_celula = !(cell > 0.0f) || !std::isfinite(cell);

    // (batch, source vertex) → index inside that batch, for this call only.
    std::unordered_map<uint64_t, uint16_t> feitos;
    feitos.reserve(std::min(nv, part.idx.size()));

    const size_t ntri = part.idx.size() / 3;
    for (size_t t = 0; t < ntri; ++t) {
        const uint32_t* tri = &part.idx[t * 3];
        if (tri[0] >= nv || tri[1] >= nv || tri[2] >= nv) continue;

        glm::vec3 p[3];
        for (int i = 0; i < 3; ++i)
            p[i] = glm::vec3(m * glm::vec4(part.pos[tri[i]], 1.0f));
        // A non-finite corner cannot be drawn and would poison the batch's box.
        if (!finito(p[0]) || !finito(p[1]) || !finito(p[2])) continue;

        const double cx = (double{p[0].x} + p[1].x + p[2].x) / 3.0;
        const double cz = (double{p[0].z} + p[1].z + p[2].z) / 3.0;
        // Flooring rather than truncating keeps the cells beside zero apart: with a cell of 64, a
        // centroid at x = -1 falls in cell -1 and one at x = 1 in cell 0.
        const Celula chave{mat, uma_celula ? 0 : sat_i32(std::floor(cx / cell)),
                           uma_celula ? 0 : sat_i32(std::floor(cz / cell)), cd_bits, gate};

        auto [it, nova] = celulas_.try_emplace(chave, batches.size());
        // At 65,532 vertices a triangle still fits: three new ones make 65,535, with 65,534 as the
        // last index. A full batch stays in batches; only the key moves on to the new one.
        if (nova || batches[it->second].vertices() >= limite_vertices) {
            it->second = batches.size();
            Batch& b = batches.emplace_back();
            b.mat = mat;
            b.cd = part.cd;
            b.gate = gate;
        }
        const size_t bi = it->second;
        Batch& b = batches[bi];

        for (int i = 0; i < 3; ++i) {
            const uint32_t src = tri[i];
            // A corner shared by triangles of two batches is stored once in each, since indices
            // count within one batch.
            const uint64_t k = (static_cast<uint64_t>(bi) << 32) | src;
            if (auto f = feitos.find(k); f != feitos.end()) {
                b.idx.push_back(f->second);
                continue;
            }
            glm::vec3 n(0.0f, 1.0f, 0.0f);
            if (part.nrm) {
                // A normal array shorter than the positions is malformed: its missing entries
                // count as absent.
                n = glm::vec3(0.0f);
                if (nrm_m && src < part.nrm->size()) {
                    const glm::vec3 tn = *nrm_m * (*part.nrm)[src];
                    const float len = glm::length(tn);
                    if (len > 0.0f && std::isfinite(len)) n = tn / len;
                }
            }
            const glm::vec2 uv =
                part.uv && src < part.uv->size() ? (*part.uv)[src] : glm::vec2(0.0f);
            const glm::vec2 uv2 =
                part.uv2 && src < part.uv2->size() ? (*part.uv2)[src] : glm::vec2(0.0f);
            b.verts.insert(b.verts.end(),
                           {p[i].x, p[i].y, p[i].z, n.x, n.y, n.z, uv.x, uv.y, uv2.x, uv2.y});
            b.min = glm::min(b.min, p[i]);
            b.max = glm::max(b.max, p[i]);
            const auto novo = static_cast<uint16_t>(b.vertices() - 1);
            feitos.emplace(k, novo);
            b.idx.push_back(novo);
        }
    }
}

} // namespace qz::scene
