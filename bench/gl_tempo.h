// A GL table whose every entry point counts its calls and the time spent inside the driver, so a
// benchmark can give the core's own share of a pass (its time less the driver's) apart from the
// driver's. One table per program: the counters are shared by every wrapped table.
#pragma once
#include <chrono>
#include <cstdint>
#include <type_traits>

#include "platform/gl.h"

namespace qz::bench {

struct ContaGl {
    uint64_t chamadas = 0;
    double driver_s = 0; // seconds inside the driver's calls
};
inline ContaGl g_gl;

namespace gl_tempo {

template <auto Campo, class Sig> struct Mede;
template <auto Campo, class R, class... A> struct Mede<Campo, R(A...)> {
    static inline R(GL_APIENTRY* real)(A...) = nullptr;
    static R GL_APIENTRY chama(A... a) {
        ++g_gl.chamadas;
        const auto t0 = std::chrono::steady_clock::now();
        if constexpr (std::is_void_v<R>) {
            real(a...);
            g_gl.driver_s +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        } else {
            R r = real(a...);
            g_gl.driver_s +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            return r;
        }
    }
};

} // namespace gl_tempo

// `g` with every entry point it has going through the wrappers.
inline gl::Gl medido(const gl::Gl& g) {
    gl::Gl c = g;
#define QZ_MEDE(f, sig)                                                                            \
    gl_tempo::Mede<&gl::Gl::f, sig>::real = g.f.p;                                                 \
    if (g.f.p) c.f.p = &gl_tempo::Mede<&gl::Gl::f, sig>::chama;
    QZ_GL_FUNCOES(QZ_MEDE)
#undef QZ_MEDE
    return c;
}

} // namespace qz::bench
