// Headless GL for tests: one EGL surfaceless context on Mesa's software renderer per process,
// offscreen framebuffers read back as RGBA, PNG files, and golden-image comparison.
// Main test thread only (the context is current there).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gl.h"

namespace qz::test {

// The process's context (OpenGL ES 3, or ES 2 when 3 cannot be had), made at the first call
// and current on the calling thread, with the core's GL table loaded. Failing to make one ends
// the test program with the reason.
const gl::Gl& gl_headless();

// RGBA8 pixels, top row first.
struct Rgba {
    uint32_t w = 0;
    uint32_t h = 0;
    std::vector<uint8_t> px;
    std::array<uint8_t, 4> at(uint32_t x, uint32_t y) const;
};

// An offscreen framebuffer with an RGBA8 colour texture and a 16-bit depth buffer; bound while
// it lives.
class Fbo {
  public:
    Fbo(const gl::Gl& gl, int w, int h);
    ~Fbo();
    Fbo(const Fbo&) = delete;
    Fbo& operator=(const Fbo&) = delete;
    Rgba read() const; // waits for the drawing to finish
    int w() const { return w_; }
    int h() const { return h_; }
    GLuint nome() const { return fbo_; } // the framebuffer's GL name

  private:
    const gl::Gl& gl_;
    int w_, h_;
    GLuint fbo_ = 0, cor_ = 0, prof_ = 0;
};

bool write_png(const std::string& path, const Rgba& img);
std::optional<Rgba> read_png(const std::string& path);

struct Tolerancia {
    int niveis = 3;         // per channel
    double parcela = 0.005; // share of pixels allowed beyond `niveis`
};

// Compares with tests/render/golden/<nome>.png. With QZ_GOLDEN_UPDATE=1 in the environment the
// golden is rewritten instead. A mismatch writes <nome>_atual.png, <nome>_esperado.png and
// <nome>_diff.png into render_falhas/ of the build folder and names them in the message.
testing::AssertionResult golden(const Rgba& img, const std::string& nome, Tolerancia tol = {});

// Whether each channel of `got` is within `tol` levels of `want`.
testing::AssertionResult cor_perto(std::array<uint8_t, 4> got, std::array<int, 4> want,
                                   int tol = 3);

} // namespace qz::test
