// Small helpers that the renderer's sources share.
#pragma once
#include <cstddef>

#include "base/log.h"
#include "platform/gl.h"

namespace qz::gfx {

// A name the driver just made: 0 means it made none, and the renderer cannot go on without it.
inline GLuint nao_zero(GLuint n) {
    if (n == 0) fatal("expected non-zero GL name");
    return n;
}

// A byte offset into the bound vertex buffer, in the pointer form GL's attribute calls take.
inline const void* desloc(size_t bytes) {
    return reinterpret_cast<const void*>(bytes);
}

} // namespace qz::gfx
