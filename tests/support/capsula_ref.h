// A plain ray-capsule test in double precision: the nearest capsule the ray origin + t·dir
// (t in [0, max]) enters, by solving the infinite cylinder and the two end spheres exactly. The
// shot benchmark measures against it and the remote body tests check the game's test agrees.
#pragma once
#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

#include <glm/vec3.hpp>

#include "sim/hitbox.h"

namespace qz::test {

// Entry distance into one sphere (0 when the origin is inside), or -1 when the ray misses it (a
// plain number: GCC 12 at -O1 takes an optional's empty return here for an uninitialised read).
inline double esfera(const glm::dvec3& o, const glm::dvec3& d, const glm::dvec3& c, double r) {
    const glm::dvec3 oc = o - c;
    const double b = oc.x * d.x + oc.y * d.y + oc.z * d.z;
    const double cc = oc.x * oc.x + oc.y * oc.y + oc.z * oc.z - r * r;
    if (cc <= 0) return 0.0; // inside
    const double disc = b * b - cc;
    if (disc < 0) return -1;
    const double t = -b - std::sqrt(disc);
    return t < 0 ? -1 : t;
}

// Entry distance into one capsule (0 when the origin is inside), or none.
inline std::optional<double> capsula_ref(const hitbox::Capsule& cap, glm::vec3 origin,
                                         glm::vec3 dir) {
    const glm::dvec3 o(origin), d(dir), a(cap.a), b(cap.b);
    const double r = cap.radius;
    const glm::dvec3 ba = b - a, oa = o - a;
    auto dot = [](const glm::dvec3& x, const glm::dvec3& y) {
        return x.x * y.x + x.y * y.y + x.z * y.z;
    };
    const double baba = dot(ba, ba), bard = dot(ba, d), baoa = dot(ba, oa);
    std::optional<double> best;
    auto toma = [&](std::optional<double> t) {
        if (t && (!best || *t < *best)) best = t;
    };
    if (baba > 1e-12) {
        // Inside the side wall of the finite cylinder: distance from the axis and the span.
        const double s0 = baoa / baba;
        const glm::dvec3 perp = oa - ba * s0;
        if (s0 >= 0 && s0 <= 1 && dot(perp, perp) <= r * r) return 0.0;
        const double k2 = baba - bard * bard;
        const double k1 = baba * dot(oa, d) - baoa * bard;
        const double k0 = baba * dot(oa, oa) - baoa * baoa - r * r * baba;
        if (k2 > 1e-12) {
            const double disc = k1 * k1 - k2 * k0;
            if (disc >= 0) {
                const double t = (-k1 - std::sqrt(disc)) / k2;
                const double y = baoa + t * bard;
                if (t >= 0 && y > 0 && y < baba) toma(t);
            }
        }
    }
    for (const glm::dvec3& centro : {a, b})
        if (const double t = esfera(o, d, centro, r); t >= 0) toma(t);
    return best;
}

// The nearest capsule within max, with its part.
inline std::optional<hitbox::Hit> capsulas_ref(std::span<const hitbox::Capsule> caps,
                                               glm::vec3 origin, glm::vec3 dir, float max) {
    std::optional<hitbox::Hit> best;
    for (const hitbox::Capsule& c : caps) {
        const std::optional<double> t = capsula_ref(c, origin, dir);
        if (!t || *t > max) continue;
        if (!best || *t < best->dist) best = hitbox::Hit{static_cast<float>(*t), c.part};
    }
    return best;
}

} // namespace qz::test
