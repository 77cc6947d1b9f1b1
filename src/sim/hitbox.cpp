/*
 * Builds capsules from pairs of bones named in one table and finds the nearest one along a ray.
 * caps runs first for each pose, and its output feeds test. An upright cylinder, solved by one
 * shared helper, serves both as the coarse filter in test and as the whole target in cilindro and
 * cyl_part, which need no skeleton. rates_of stands apart: it reads six damage factors in the
 * order of the part numbers that hits carry. The sole thing kept between calls is the list of bone
 * names.
 */
#include "sim/hitbox.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include <glm/geometric.hpp>

#include "base/json.h"
#include "content/anim.h"

namespace qz::hitbox {
namespace {

// Row order settles ties: test keeps the first of two capsules at equal distance, so a ray that
// starts inside both head and chest gives the head.
struct Row {
    const char* a;
    const char* b;
    float radius;
    uint64_t part;
};

// Shoulders (clavicle to upper arm) count as body, not arm.
constexpr Row kTable[] = {
    {"Head", "Bone_HeadGearAttach", 0.11f, kHead},
    {"Pelvis", "Spine3", 0.17f, kBody},
    {"Spine3", "Neck", 0.16f, kBody},
    {"L_Clavicle", "L_UpperArm", 0.07f, kBody},
    {"R_Clavicle", "R_UpperArm", 0.07f, kBody},
    {"L_UpperArm", "L_Forearm", 0.065f, kArm},
    {"R_UpperArm", "R_Forearm", 0.065f, kArm},
    {"L_Forearm", "L_Hand", 0.055f, kArm},
    {"R_Forearm", "R_Hand", 0.055f, kArm},
    {"L_Hand", "L_Middle1", 0.05f, kHand},
    {"R_Hand", "R_Middle1", 0.05f, kHand},
    {"L_Thigh", "L_Calf", 0.095f, kLeg},
    {"R_Thigh", "R_Calf", 0.095f, kLeg},
    {"L_Calf", "L_Foot", 0.07f, kLeg},
    {"R_Calf", "R_Foot", 0.07f, kLeg},
    {"L_Foot", "L_Toe", 0.06f, kFoot},
    {"R_Foot", "R_Toe", 0.06f, kFoot},
};

bool finite3(glm::vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Where the ray meets an upright cylinder on `base` (entry first, then exit), as the ray
// parameter and the height above base; none for vertical rays or outside [0, max] x [0, top].
std::optional<std::pair<float, float>> cylinder(glm::vec3 base, glm::vec3 o, glm::vec3 d, float r2,
                                                float top, float max) {
    // Solves k t² + h t + (gx² + gz² - r2) = 0 in the horizontal plane. A ray from x = -5 along +x
    // against radius 1 at the origin gives k 1, h -10, disc 4, and so t 4 and 6. The end faces are
    // not tested, just the side wall.
    const float k = d.x * d.x + d.z * d.z;
    if (k < 1e-9f) return std::nullopt;
    const float gx = o.x - base.x, gz = o.z - base.z;
    const float h = 2.f * (gx * d.x + gz * d.z);
    const float disc = h * h - 4.f * k * (gx * gx + gz * gz - r2);
    if (disc < 0.f) return std::nullopt;
    const float sq = std::sqrt(disc);
    for (const float t : {(-h - sq) / (2.f * k), (-h + sq) / (2.f * k)}) {
        const float y = o.y + t * d.y - base.y;
        if (t >= 0.f && t <= max && y >= 0.f && y <= top) return std::pair{t, y};
    }
    return std::nullopt;
}

} // namespace

void caps(const anim::Skeleton& skel, std::span<const glm::mat4> mats,
          const physics::Regras& regras, std::vector<Capsule>& out) {
    out.clear();
    if (skel.index.empty()) return;
    const bool big = regras.cabecao;
    // The bone map is keyed by std::string: names built once, so that posing every body every
    // frame does not allocate a key for the longer names.
    static const auto nomes = [] {
        std::array<std::pair<std::string, std::string>, std::size(kTable)> n;
        for (size_t i = 0; i < n.size(); ++i)
            n[i] = {kTable[i].a, kTable[i].b};
        return n;
    }();
    for (size_t i = 0; i < std::size(kTable); ++i) {
        const Row& row = kTable[i];
        const auto ia = skel.index.find(nomes[i].first);
        const auto ib = skel.index.find(nomes[i].second);
        if (ia == skel.index.end() || ib == skel.index.end()) continue;
        // A bone without a usable matrix costs its own capsules; the rest of the body can still be
        // hit.
        if (ia->second < 0 || ib->second < 0) continue;
        const auto a = static_cast<size_t>(ia->second), b = static_cast<size_t>(ib->second);
        if (a >= mats.size() || b >= mats.size()) continue;
        const float scale = (row.part == kHead && big) ? 2.2f : 1.f;
        out.push_back({row.part, glm::vec3(mats[a][3]), glm::vec3(mats[b][3]), row.radius * scale});
    }
}

std::optional<Hit> test(std::span<const Capsule> caps, glm::vec3 base, glm::vec3 origin,
                        glm::vec3 dir, float max) {
    if (!finite3(base) || !finite3(origin) || !finite3(dir) || std::isnan(max)) return std::nullopt;
    // Used purely as a gate: its distance is dropped, and a ray that misses it cannot hit a limb
    // reaching outside it.
    if (!cylinder(base, origin, dir, 0.9f * 0.9f, 2.1f, max)) return std::nullopt;
    std::optional<Hit> best;
    for (const Capsule& c : caps) {
        const glm::vec3 u = c.b - c.a;
        const glm::vec3 oa = origin - c.a;
        const float bb = glm::dot(dir, u);
        const float cc = glm::dot(u, u) - bb * bb;
        // Closest point of the bone segment to the ray's line, which relies on dir having unit
        // length. cc is near zero when the two are parallel or the bones coincide, and s then
        // stays at a. For a (0,1,5), b (0,2,5), radius 0.1 and a ray from (0,1.5,0) along +z, s is
        // 0.5, t is 5 and dist is 4.9.
        float s = cc > 1e-9f ? (glm::dot(oa, u) - glm::dot(dir, oa) * bb) / cc : 0.f;
        s = std::clamp(s, 0.f, 1.f);
        const glm::vec3 q = c.a + s * u - origin;
        const float t = glm::dot(dir, q);
        if (t < 0.f) continue;
        const glm::vec3 off = q - t * dir;
        const float d2 = glm::dot(off, off);
        const float r2 = c.radius * c.radius;
        // Written as a negation so that NaN from a bad bone position is skipped too.
        if (!(d2 <= r2)) continue;
        // Steps back half a chord from the closest approach to reach the surface; an origin inside
        // the capsule gives 0.
        const float dist = std::max(t - std::sqrt(r2 - d2), 0.f);
        if (dist <= max && (!best || dist < best->dist)) best = Hit{dist, c.part};
    }
    return best;
}

std::optional<Corte> cilindro(glm::vec3 base, glm::vec3 origin, glm::vec3 dir, float radius,
                              float height, float max) {
    if (!finite3(base) || !finite3(origin) || !finite3(dir) || !std::isfinite(radius) ||
        std::isnan(height) || std::isnan(max))
        return std::nullopt;
    const auto at = cylinder(base, origin, dir, radius * radius, height, max);
    if (!at) return std::nullopt;
    return Corte{at->first, at->second};
}

std::optional<Hit> cyl_part(glm::vec3 base, glm::vec3 origin, glm::vec3 dir, float height,
                            float max) {
    if (!finite3(base) || !finite3(origin) || !finite3(dir) || std::isnan(max) ||
        std::isnan(height))
        return std::nullopt;
    // 0.1444 is 0.38 squared, as the helper takes the squared radius.
    const auto at = cylinder(base, origin, dir, 0.1444f, height, max);
    if (!at) return std::nullopt;
    const float r = at->second;
    // At height 1.8, hits above 1.52 are head, above 0.9 body, and the rest leg.
    const uint64_t part = r > height - 0.28f ? kHead : r > height * 0.5f ? kBody : kLeg;
    return Hit{at->first, part};
}

// The built-in factors apply just when the value is not an object. Within an object a missing key
// means 1, so {"head": 4} gives 4, 1, 1, 1, 1, 1.
std::array<float, 6> rates_of(const Json& value) {
    if (!value.is_object()) return {6.f, 1.2f, 0.85f, 0.6f, 0.85f, 0.6f};
    static constexpr const char* kKeys[] = {"head", "body", "arm", "hand", "leg", "foot"};
    std::array<float, 6> out{};
    for (size_t i = 0; i < 6; ++i) {
        out[i] = 1.f;
        const auto it = value.find(kKeys[i]);
        if (it == value.end() || !it->is_number()) continue;
        const double d = it->get<double>();
        // A factor that is zero or does not fit a float would make a part immune or absurd.
        if (d != 0.0 && std::isfinite(d) && std::abs(d) <= 3.0e38) out[i] = static_cast<float>(d);
    }
    return out;
}

} // namespace qz::hitbox
