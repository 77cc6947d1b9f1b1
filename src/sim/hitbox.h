// Hit boxes: the capsules spanned between a posed character's bones, the ray tests against
// them (and against a plain cylinder for bodies without a skeleton), and the damage factors per
// body part. Pure functions, any thread. Does not pose bodies or decide damage.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "base/json_fwd.h"
#include "sim/physics/regras.h"

namespace qz::anim {
struct Skeleton;
}

namespace qz::hitbox {

// Body parts, also the index of their damage factor.
enum : uint64_t { kHead = 0, kBody = 1, kArm = 2, kHand = 3, kLeg = 4, kFoot = 5 };

// The points within `radius` of the segment a-b (world positions of two bones).
struct Capsule {
    uint64_t part = kBody;
    glm::vec3 a{0.f};
    glm::vec3 b{0.f};
    float radius = 0.f;
};

struct Hit {
    float dist = 0.f;
    uint64_t part = kBody;
};

// Clears `out`, then appends one capsule per table row whose two bones the skeleton has and
// whose indices lie inside `mats` (the posed world matrices, one per bone). Under the match's
// "bighead" rule the head capsule is 2.2 times wider.
void caps(const anim::Skeleton& skel, std::span<const glm::mat4> mats,
          const physics::Regras& regras, std::vector<Capsule>& out);

// Nearest capsule along the ray origin + t·dir (dir of unit length, t <= max), after a coarse
// upright cylinder around the feet position `base`. Vertical rays never hit.
std::optional<Hit> test(std::span<const Capsule> caps, glm::vec3 base, glm::vec3 origin,
                        glm::vec3 dir, float max);

// Where the ray origin + t·dir meets an upright cylinder of `radius` and `height` standing on
// `base`: the entry when it lies within t in [0, max] and the height range, else the exit under
// the same conditions (a ray starting inside hits the far wall). None for vertical rays and
// non-finite input.
struct Corte {
    float t = 0.f;
    float altura = 0.f; // above base
};
std::optional<Corte> cilindro(glm::vec3 base, glm::vec3 origin, glm::vec3 dir, float radius,
                              float height, float max);

// A plain upright cylinder of radius 0.38 and the given height on `base`; the hit height gives
// the part (head, body or leg).
std::optional<Hit> cyl_part(glm::vec3 base, glm::vec3 origin, glm::vec3 dir, float height,
                            float max);

// Damage factors (head, body, arm, hand, leg, foot) from a character's "dmgRate" value.
std::array<float, 6> rates_of(const Json& value);

} // namespace qz::hitbox
