// The material key of model geometry (`scene::MatKey`): what a world batch or a character
// chunk is drawn with. Plain data and its hash; any thread. Knows no GL and no batches.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "content/qzm.h"

namespace qz::scene {

// The material of a batch; parts with equal keys share batches.
struct MatKey {
    std::optional<std::string> tex; // colour texture name
    std::optional<std::string> lux; // lightmap name, only for parts with a second uv set
    std::optional<std::pair<std::string, std::string>> pair; // emissive name and parameters
    uint64_t cull = 1;
    std::array<uint16_t, 3> rgb{1000, 1000, 1000}; // colour in thousandths, 0..4000
    bool alpha = false;                            // alpha-tested (or blended, with `blend`)
    bool blend = false;

    bool eq(const MatKey& o) const { return *this == o; }
    bool operator==(const MatKey&) const = default;

    // The key of a model part: colour clamped to 0..4, `lux` dropped without a second uv set,
    // `blend` only together with `alpha`.
    static MatKey of(const qzm::Part& p);
};

struct MatKeyHash {
    size_t operator()(const MatKey& k) const;
};

// Hash combining shared by the keys of merged geometry.
inline size_t mistura(size_t h, size_t v) {
    return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

} // namespace qz::scene
