// Screenshots: RGBA8 pixels read back from a framebuffer and written as PNG. Any thread.
#pragma once
#include <cstdint>
#include <filesystem>
#include <vector>

namespace qz::host {

// RGBA8 pixels, top row first.
struct Imagem {
    int32_t w = 0, h = 0;
    std::vector<uint8_t> px;
};

// The bound framebuffer's colour read back (GL's bottom-up rows turned top-down); the GL
// context must be current.
Imagem le_framebuffer(int32_t w, int32_t h);

// Writes `img` as an 8-bit RGBA PNG; false on failure.
bool grava_png(const std::filesystem::path& p, const Imagem& img);

} // namespace qz::host
