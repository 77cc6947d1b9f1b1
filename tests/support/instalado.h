// The game the entry points started on this thread, as a test or a benchmark looks into it
// between frames: its App and its renderer, null while none runs. Changes nothing.
#pragma once
#include "app/app.h"
#include "gfx/gpu.h"
#include "ios/jogo.h"

namespace qz::test {

inline app::App* app_do_jogo() {
    app::App* a = nullptr;
    ios::com_jogo([&](ios::Jogo* j) {
        if (j) a = j->app.get();
    });
    return a;
}

inline gfx::Gpu* gpu_do_jogo() {
    gfx::Gpu* g = nullptr;
    ios::com_jogo([&](ios::Jogo* j) {
        if (j) g = j->gpu.get();
    });
    return g;
}

} // namespace qz::test
