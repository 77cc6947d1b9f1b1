// One character of a frame as the renderer takes it: its slot and its skin matrices. Apart from
// the renderer's header so that the game can keep lists of them without the GL types.
#pragma once
#include <cstdint>
#include <span>

#include <glm/mat4x4.hpp>

namespace qz::gfx {

struct Figura {
    uint32_t slot = 0;
    std::span<const glm::mat4> ossos;
};

} // namespace qz::gfx
