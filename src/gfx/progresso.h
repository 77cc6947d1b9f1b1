// How far an upload in steps has come (`gfx::Gpu::sobe_parte`). Apart from the renderer's header
// so that the game can hold it beside the data being uploaded without the GL types.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qz::gfx {

struct Progresso {
    uint8_t fase = 0; // 0 not begun; then textures, batches, sky, models; 5 done
    size_t i = 0;     // the next item of the phase
    bool feita() const { return fase >= 5; }
};

} // namespace qz::gfx
