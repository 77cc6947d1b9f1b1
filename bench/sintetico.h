// Synthetic skeletons and clips for the animation benchmarks, the same shapes for every program
// that poses bodies: no file, no loader, only the sizes that make the cost.
#pragma once
#include <cmath>
#include <memory>
#include <string>

#include <glm/gtc/matrix_transform.hpp>

#include "content/anim.h"

namespace qz::bench {

// `n` bones named by `nome`, each the child of bone (i - 1) / 2, 0.1 along z from it.
inline anim::Skeleton esqueleto(int n, std::string (*nome)(int)) {
    anim::Skeleton s;
    for (int i = 0; i < n; ++i) {
        const int32_t pai = i == 0 ? -1 : (i - 1) / 2;
        (void)s.add(nome(i), pai, glm::translate(glm::mat4(1.f), {0, 0, 0.1f}), glm::mat4(1.f));
    }
    return s;
}

// A one-second clip `name` over the `n` bones named by `osso`: 30 keys per bone whose
// translations and rotations wave, shifted by `fase`.
inline anim::ClipRef clipe(const char* name, int n, std::string (*osso)(int), float fase) {
    constexpr int kKeys = 30;
    auto c = std::make_shared<anim::Clip>();
    c->name = name;
    for (int b = 0; b < n; ++b) {
        anim::Track t;
        t.bone = osso(b);
        for (int k = 0; k < kKeys; ++k) {
            const float at = static_cast<float>(k) / (kKeys - 1);
            t.times.push_back(at);
            t.t.emplace_back(0.f, 0.f, 0.1f + 0.01f * std::sin(at * 6.f + fase));
            t.r.push_back(glm::angleAxis(std::sin(at * 6.f + fase + b), glm::vec3(1, 0, 0)));
        }
        c->tracks.push_back(std::move(t));
    }
    c->duration = 1.f;
    return c;
}

} // namespace qz::bench
