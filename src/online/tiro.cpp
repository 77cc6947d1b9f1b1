// The shot test on a remote player and the undoing of a predicted kill.
#include <algorithm>

#include "online/remote.h"
#include "sim/dino/dino.h"

namespace qz::online {
namespace {

constexpr float kAlturaEmPe = 1.8f;
constexpr float kAlturaAgachado = 1.25f;
constexpr float kCabeca = 0.28f;      // the top of a cylinder is the head
constexpr float kRaioReserva = 0.25f; // thin stand-in when the capsules are missed
constexpr float kRaioSemCapsulas = 0.38f;

uint64_t parte(float altura, float h) {
    return altura > h - kCabeca ? hitbox::kHead : altura > h * 0.5f ? hitbox::kBody : hitbox::kLeg;
}

} // namespace

std::optional<hitbox::Hit> Remote::shot(glm::vec3 origin, glm::vec3 dir, float max) const {
    if (dead || skin.empty()) return std::nullopt;
    if (dino_kind) {
        const dino::Tipo& k = dino::tipo(*dino_kind);
        const auto c = hitbox::cilindro(pos, origin, dir, k.raio, k.altura, max);
        if (!c) return std::nullopt;
        return hitbox::Hit{c->t, parte(c->altura, k.altura)};
    }
    const float h = crouched ? kAlturaAgachado : kAlturaEmPe;
    if (!capsules.empty()) {
        // Every part the capsules know (arms, hands and feet too) goes to the damage factors.
        if (auto hit = hitbox::test(capsules, pos, origin, dir, max)) return hit;
        const auto c = hitbox::cilindro(pos, origin, dir, kRaioReserva, h, max);
        if (!c) return std::nullopt;
        // Between the capsules a head is no longer likely: never report one here.
        const uint64_t p =
            c->altura > std::min(h - kCabeca, h * 0.5f) ? hitbox::kBody : hitbox::kLeg;
        return hitbox::Hit{c->t, p};
    }
    const auto c = hitbox::cilindro(pos, origin, dir, kRaioSemCapsulas, h, max);
    if (!c) return std::nullopt;
    return hitbox::Hit{c->t, parte(c->altura, h)};
}

void Remote::unpredict() {
    pending_hits.clear();
    if (kill_predicted == 0) return;
    kill_predicted = 0;
    if (dead) {
        dead = false;
        killer.reset();
    }
}

} // namespace qz::online
