// The skinned mesh builder: model parts cut into chunks of at most max_ossos palette bones and
// 16-bit indices.
#include <algorithm>
#include <array>
#include <cmath>

#include <glm/mat3x3.hpp>

#include "content/chara.h"

namespace qz::chara {

namespace {

struct Infl {
    uint16_t bone = 0;
    float w = 0;
};

struct Infls {
    std::array<Infl, 4> v{};
    uint32_t n = 0;
};

bool finito(glm::vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool no_palette(const Chunk& c, uint16_t b) {
    return std::find(c.bones.begin(), c.bones.end(), b) != c.bones.end();
}

} // namespace

void Build::add(const qzm::Part& p, const Remap& remap, const std::optional<Rigida>& rigida) {
    scene::MatKey k = scene::MatKey::of(p);
    k.lux.reset(); // a character's second texture is a chrome mask that parts never name
    k.pair.reset();
    auto [it, novo] = idx_.try_emplace(k, static_cast<uint32_t>(batches.size()));
    if (novo) batches.push_back(k);
    const uint32_t batch = it->second;

    const size_t nv = p.pos.size();
    if (marca_.size() < nv) {
        marca_.resize(nv, 0);
        onde_.resize(nv, 0);
    }
    const bool pesos = p.joints && p.weights;
    const glm::mat3 nm = rigida ? glm::mat3(rigida->m) : glm::mat3(1.0f);

    auto influencias = [&](uint32_t v) {
        Infls r;
        if (rigida) {
            r.v[r.n++] = {rigida->bone, 1.0f};
        } else if (pesos) {
            const glm::u16vec4 j = (*p.joints)[v];
            const glm::vec4 w = (*p.weights)[v];
            for (int s = 0; s < 4; ++s)
                // An infinite weight would turn the normalised weights into NaN.
                if (w[s] > 0 && std::isfinite(w[s])) r.v[r.n++] = {remap(j[s]), w[s]};
        }
        // A vertex whose every weight is zero or negative still needs a bone the palette holds.
        if (r.n == 0) r.v[r.n++] = {0, 1.0f};
        return r;
    };

    Chunk* c = nullptr; // the chunk this call opened last
    const size_t ntri = p.idx.size() / 3;
    for (size_t t = 0; t < ntri; ++t) {
        const uint32_t tri[3] = {p.idx[3 * t], p.idx[3 * t + 1], p.idx[3 * t + 2]};
        if (tri[0] >= nv || tri[1] >= nv || tri[2] >= nv) continue;
        const Infls inf[3] = {influencias(tri[0]), influencias(tri[1]), influencias(tri[2])};

        auto novos = [&](const Chunk* ch) {
            std::array<uint16_t, 12> vistos{};
            uint32_t n = 0;
            for (const Infls& f : inf)
                for (uint32_t i = 0; i < f.n; ++i) {
                    const uint16_t b = f.v[i].bone;
                    if ((ch && no_palette(*ch, b)) ||
                        std::find(vistos.begin(), vistos.begin() + n, b) != vistos.begin() + n)
                        continue;
                    vistos[n++] = b;
                }
            return n;
        };
        if (!c || c->bones.size() + novos(c) > max_ossos ||
            c->vertices.size() / floats_vertice >= max_vertices) {
            chunks.push_back(Chunk{.batch = batch});
            c = &chunks.back();
            if (++carimbo_ == 0) { // wrapped: stamps of 4 billion chunks ago would match again
                std::fill(marca_.begin(), marca_.end(), 0u);
                carimbo_ = 1;
            }
        }

        for (int s = 0; s < 3; ++s) {
            const uint32_t v = tri[s];
            if (marca_[v] == carimbo_) {
                c->indices.push_back(static_cast<uint16_t>(onde_[v]));
                continue;
            }
            glm::vec3 pos = p.pos[v];
            glm::vec3 n = p.nrm ? (*p.nrm)[v] : glm::vec3(0, 1, 0);
            glm::vec2 uv = p.uv ? (*p.uv)[v] : glm::vec2(0);
            if (rigida) {
                pos = glm::vec3(rigida->m * glm::vec4(pos, 1.0f));
                n = nm * n;
                const float r = 1.0f / glm::length(n);
                n = std::isfinite(r) ? n * r : glm::vec3(0);
            }
            // A huge coordinate times a finite node matrix overflows, and the sum of two
            // opposite infinities is NaN: such a vertex collapses to the origin (its normal or
            // texture point to zero) rather than handing the renderer and the hit tests NaN.
            if (!finito(pos)) pos = glm::vec3(0);
            if (!finito(n)) n = glm::vec3(0);
            if (!std::isfinite(uv.x) || !std::isfinite(uv.y)) uv = glm::vec2(0);
            const Infls& f = inf[s];
            double soma = 0; // in double: four weights near the float maximum would overflow
            for (uint32_t i = 0; i < f.n; ++i)
                soma += f.v[i].w;
            std::array<float, 4> slot{}, peso{};
            for (uint32_t i = 0; i < f.n; ++i) {
                auto b = std::find(c->bones.begin(), c->bones.end(), f.v[i].bone);
                if (b == c->bones.end()) {
                    c->bones.push_back(f.v[i].bone);
                    b = c->bones.end() - 1;
                }
                slot[i] = static_cast<float>(b - c->bones.begin());
                peso[i] = soma > 0 ? static_cast<float>(f.v[i].w / soma) : 0.0f;
            }
            if (!(soma > 0)) peso[0] = 1.0f;
            const uint32_t onde = static_cast<uint32_t>(c->vertices.size() / floats_vertice);
            c->vertices.insert(c->vertices.end(),
                               {pos.x, pos.y, pos.z, n.x, n.y, n.z, uv.x, uv.y, slot[0], slot[1],
                                slot[2], slot[3], peso[0], peso[1], peso[2], peso[3]});
            marca_[v] = carimbo_;
            onde_[v] = onde;
            c->indices.push_back(static_cast<uint16_t>(onde));
        }
    }
}

} // namespace qz::chara
