// The running game of the host's main thread: the App, the renderer and the host's pending
// drawable size, in a thread-local slot that refuses re-entry. Main thread only; another
// thread finds its own, empty slot. The entry points are shims over it.
#pragma once
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "app/app.h"
#include "gfx/gpu.h"

namespace qz::ios {

struct Jogo {
    // Declared in reverse drop order: the App goes first, then the renderer.
    std::unique_ptr<gfx::Gpu> gpu;
    std::unique_ptr<app::App> app;
    float w = 0, h = 0, scale = 1; // the host's drawable size (pixels) and pixels-per-point
    bool paused = false;

    // Start-up: the contract file at `contrato` and data folder `dir` to a game, with the log
    // opened, the renderer built on the current GL context and the contract's decisions taken.
    // None when a path is missing, the contract is not one, or the renderer cannot be built.
    static std::optional<Jogo> inicia(const char* dir, const char* contrato, float w, float h,
                                      float scale);

    // One display frame into framebuffer `fbo`; false once the game has ended. A paused game
    // draws nothing and goes on.
    bool frame(uint32_t fbo, float dt);
    // Pause (true) or resume: both let go of every touch and held control.
    void pausa(bool p);
};

// Installs `j` as this thread's game, dropping any game that was there. Start-up's last step.
void instala(Jogo j);
// Whether this thread holds a game.
bool tem_jogo();
// Ends this thread's game under the guard: its connection closed, then the App and the
// renderer dropped. Nothing without a game.
void para();

// Test seam: runs instead of App::frame when set (an empty function restores it).
using QuadroTeste = std::function<void(app::App&, gfx::Gpu&, uint32_t w, uint32_t h, float dt)>;
void set_quadro(QuadroTeste q);

// A call into the caller's function object, neither owned nor copied: every frame passes a
// lambda with a few captures, which a std::function would put on the heap.
class ComJogo {
  public:
    template <class F>
    requires(std::invocable<F&, Jogo*> && !std::same_as<std::remove_cvref_t<F>, ComJogo>)
        ComJogo(F&& f) // NOLINT: implicit, so a lambda converts at the call
        : obj_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
          chama_([](void* o, Jogo* j) { (*static_cast<std::remove_reference_t<F>*>(o))(j); }) {}
    void operator()(Jogo* j) const { chama_(obj_, j); }

  private:
    void* obj_;
    void (*chama_)(void*, Jogo*);
};

// Runs `f` with this thread's game (nullptr when none) under the re-entry guard. The entry
// points all go through here.
void com_jogo(ComJogo f);

} // namespace qz::ios
