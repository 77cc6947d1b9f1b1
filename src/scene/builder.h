// Merges model parts into few large world-space batches keyed by material, horizontal cell,
// draw distance and breakable gate, ready for one vertex and one 16-bit index buffer each.
// Plain data, built on the loader thread; uploads nothing (the renderer does).
#pragma once
#include <array>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "content/matkey.h"
#include "content/qzm.h"

namespace qz::scene {

// Floats per merged vertex: position, normal, uv, second uv.
inline constexpr size_t floats_vertice = 10;
// A cell's batch holding this many vertices or more starts a new one, so a triangle's three
// vertices always fit below 65,536 and the indices stay 16-bit.
inline constexpr size_t limite_vertices = 65533;

struct Batch {
    std::vector<float> verts;  // floats_vertice per vertex
    std::vector<uint16_t> idx; // triangle list
    size_t mat = 0;            // into Builder::mats
    glm::vec3 min{FLT_MAX, FLT_MAX, FLT_MAX};
    glm::vec3 max{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    float cd = 0.0f;   // maximum draw distance, 0 or less for none
    uint32_t gate = 0; // 0 always; else breakable * 256 + state + 1

    size_t vertices() const { return verts.size() / floats_vertice; }
};

class Builder {
  public:
    std::vector<MatKey> mats; // in order of first use
    std::vector<Batch> batches;

    // Merges `part` under `m` into the batch of each triangle's cell (centroid x and z divided
    // by `cell`, floored). The material is registered even when the part has no triangle.
    // Triangles with an index past the positions, or with a position that is not finite after
    // the transform, are left out.
    void add_g(const qzm::Part& part, const glm::mat4& m, uint32_t gate, float cell);

  private:
    struct Celula {
        size_t mat;
        int32_t x, z;
        uint32_t cd_bits;
        uint32_t gate;
        bool operator==(const Celula&) const = default;
    };
    struct CelulaHash {
        size_t operator()(const Celula& c) const;
    };

    size_t material(const MatKey& k);

    std::unordered_map<MatKey, size_t, MatKeyHash> mat_idx_;
    std::unordered_map<Celula, size_t, CelulaHash> celulas_;
};

} // namespace qz::scene
