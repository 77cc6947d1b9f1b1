/*
 * Reduces a model part to a comparable material key and hashes it, so that parts with equal
 * materials meet in one hash bucket. Colours become whole thousandths, which makes equality exact.
 */
#include "content/matkey.h"

#include <algorithm>
#include <functional>

#include "base/sat.h"

namespace qz::scene {

namespace {

size_t hash_opt(const std::optional<std::string>& s) {
    return s ? std::hash<std::string>{}(*s) : 0x51ed27;
}

uint16_t milesimos(float c) {
    // NaN survives std::clamp; the saturating conversion turns it into 0.
    return sat<uint16_t>(std::clamp(c, 0.0f, 4.0f) * 1000.0f);
}

} // namespace

MatKey MatKey::of(const qzm::Part& p) {
    MatKey k;
    k.tex = p.tex;
    if (p.uv2) k.lux = p.lux;
    k.cull = static_cast<uint64_t>(p.cull);
    k.rgb = {milesimos(p.color.r), milesimos(p.color.g), milesimos(p.color.b)};
    k.alpha = p.alpha;
    // A part's blend defaults to true, so without this test opaque parts could differ by a flag
    // that has no effect on them.
    k.blend = p.alpha && p.blend;
    return k;
}

size_t MatKeyHash::operator()(const MatKey& k) const {
    size_t h = hash_opt(k.tex);
    h = mistura(h, hash_opt(k.lux));
    if (k.pair) {
        h = mistura(h, std::hash<std::string>{}(k.pair->first));
        h = mistura(h, std::hash<std::string>{}(k.pair->second));
    } else {
        h = mistura(h, 0x9a1);
    }
    h = mistura(h, std::hash<uint64_t>{}(k.cull));
    // Each component is at most 4000 and fits its own 16 bits, so the three never overlap.
    h = mistura(h, (size_t{k.rgb[0]} << 32) | (size_t{k.rgb[1]} << 16) | k.rgb[2]);
    return mistura(h, (k.alpha ? 1u : 0u) | (k.blend ? 2u : 0u));
}

} // namespace qz::scene
