// The running game of the host's main thread: the App, the renderer and what the entry points
// keep between calls, in a thread-local slot that refuses re-entry. Main thread only; another
// thread finds its own, empty slot.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

#include "app/app.h"
#include "gfx/gpu.h"

namespace qz::ios {

// Where and when a live touch began.
struct Inicio {
    float x = 0, y = 0;
    double t = 0;
};

// Touch ids come from the host (object addresses): a per-process random seed keeps their
// hashing from being predictable.
struct Hash {
    uint64_t seed;
    Hash();
    size_t operator()(uint64_t v) const;
};

struct Jogo {
    // Declared in reverse drop order: the App goes first, then the renderer, then the touches.
    std::unordered_map<uint64_t, Inicio, Hash> tap_start;
    std::unique_ptr<gfx::Gpu> gpu;
    std::unique_ptr<app::App> app;
    std::optional<double> gyro_t;
    float w = 0, h = 0, scale = 1;
    bool paused = false;
};

// Installs `j` as this thread's game, dropping any game that was there. Start-up's last step.
void instala(Jogo j);
// Whether this thread holds a game.
bool tem_jogo();

// Touch and gyroscope handling on a game, with the time given (monotonic seconds).
void toque(Jogo& j, int32_t fase, uint64_t id, float x, float y, double agora);
void giro(Jogo& j, float rx, float ry, float rz, float gx, float gy, float gz, double agora);

// Test seam: runs instead of App::frame when set (an empty function restores it).
using Quadro = std::function<void(app::App&, gfx::Gpu&, uint32_t w, uint32_t h, float dt)>;
void set_quadro(Quadro q);

// Runs `f` with this thread's game (nullptr when none) under the re-entry guard. The entry
// points all go through here.
void com_jogo(const std::function<void(Jogo*)>& f);

} // namespace qz::ios
