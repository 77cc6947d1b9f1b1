#include "ios/jogo.h"

#include <algorithm>
#include <cmath>

#include "base/clock.h"
#include "base/log.h"
#include "base/sat.h"
#include "ios/qz_ios.h"
#include "media/audio.h"
#include "ui/hud.h"

namespace qz::ios {
namespace {

struct Slot {
    std::optional<Jogo> jogo;
    bool ocupado = false;
    ~Slot();
};

// Trivially destructible, so it can still be read after the slot's destructor ran.
thread_local bool morto = false;
thread_local Slot slot;

Slot::~Slot() {
    ocupado = true; // the game's own destructors must not reach the entry points
    jogo.reset();
    morto = true;
}

Quadro& quadro() {
    static Quadro q;
    return q;
}

float dt_seguro(float dt) {
    if (!std::isfinite(dt)) return 0.0f;
    return std::clamp(dt, 0.0f, 0.1f);
}

} // namespace

Hash::Hash() : seed(clock::rand_u64()) {}

size_t Hash::operator()(uint64_t v) const {
    uint64_t x = v ^ seed;
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return static_cast<size_t>(x);
}

void com_jogo(const std::function<void(Jogo*)>& f) {
    if (morto) fatal("jogo: slot usado depois do fim da thread");
    Slot& s = slot;
    if (s.ocupado) fatal("jogo: chamada aninhada de ponto de entrada");
    s.ocupado = true;
    struct Solta {
        Slot& s;
        ~Solta() { s.ocupado = false; }
    } solta{s};
    f(s.jogo ? &*s.jogo : nullptr);
}

void instala(Jogo j) {
    com_jogo([&](Jogo*) {
        slot.jogo.reset();
        slot.jogo.emplace(std::move(j));
    });
}

bool tem_jogo() {
    bool r = false;
    com_jogo([&](Jogo* j) { r = j != nullptr; });
    return r;
}

void set_quadro(Quadro q) {
    quadro() = std::move(q);
}

} // namespace qz::ios

using qz::ios::Jogo;

extern "C" QZ_EXPORT bool qz_ios_frame(uint32_t fbo, float dt) {
    bool r = false;
    qz::ios::com_jogo([&](Jogo* j) {
        if (!j) return;
        qz::app::App& app = *j->app;
        if (app.ended) return;
        if (j->paused) {
            r = true;
            return;
        }
        if (!j->gpu) qz::fatal("jogo sem renderizador");
        j->gpu->gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
        app.input.scale = j->scale;
        qz::hud::DPR.store(std::fmax(j->scale, 0.5f)); // fmax: a NaN scale gives 0.5
        uint32_t w = qz::sat<uint32_t>(j->w), h = qz::sat<uint32_t>(j->h);
        float d = qz::ios::dt_seguro(dt);
        if (auto& q = qz::ios::quadro())
            q(app, *j->gpu, w, h, d);
        else
            app.frame(*j->gpu, w, h, d);
        r = !app.ended;
    });
    return r;
}

extern "C" QZ_EXPORT void qz_ios_resize(float w, float h, float scale) {
    qz::ios::com_jogo([&](Jogo* j) {
        if (!j) return;
        j->w = w;
        j->h = h;
        j->scale = scale;
    });
}

extern "C" QZ_EXPORT void qz_ios_pause(int32_t flag) {
    qz::ios::com_jogo([&](Jogo* j) {
        if (!j) return;
        j->paused = flag != 0;
        // Pausing and resuming both let go of everything held: a finger lifted while the game
        // was away never sends its end.
        j->tap_start.clear();
        j->app->input.solta();
    });
}

extern "C" QZ_EXPORT void qz_ios_stop(void) {
    // Taken out and dropped inside the guard, so nothing the teardown runs can re-enter.
    qz::ios::com_jogo([&](Jogo* j) {
        if (!j) return;
        std::optional<Jogo> fim = std::exchange(qz::ios::slot.jogo, std::nullopt);
        if (fim->app->online) fim->app->online->net.close();
        fim->app.reset();
        fim->gpu.reset();
        fim->tap_start.clear();
    });
}

extern "C" QZ_EXPORT void qz_ios_audio_reset(void) {
    qz::audio::RESET.store(true);
}
