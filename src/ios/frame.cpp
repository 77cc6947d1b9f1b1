// The frame, resize, pause, stop and audio entry points. Main thread, except the audio reset.
#include "ios/jogo.h"
#include "ios/qz_ios.h"
#include "media/audio.h"

extern "C" QZ_EXPORT bool qz_ios_frame(uint32_t fbo, float dt) {
    bool r = false;
    // Without a game `r` stays false, the same answer as for a game that has ended.
    qz::ios::com_jogo([&](qz::ios::Jogo* j) { r = j && j->frame(fbo, dt); });
    return r;
}

extern "C" QZ_EXPORT void qz_ios_resize(float w, float h, float scale) {
    qz::ios::com_jogo([&](qz::ios::Jogo* j) {
        if (!j) return;
        // Only stored here; the next `frame` that draws reads them.
        j->w = w;
        j->h = h;
        j->scale = scale;
    });
}

extern "C" QZ_EXPORT void qz_ios_pause(int32_t flag) {
    qz::ios::com_jogo([&](qz::ios::Jogo* j) {
        if (j) j->pausa(flag != 0);
    });
}

extern "C" QZ_EXPORT void qz_ios_stop(void) {
    qz::ios::para();
}

extern "C" QZ_EXPORT void qz_ios_audio_reset(void) {
    // Goes round `com_jogo`: it only sets a flag, so it touches no thread's slot.
    qz::audio::RESET.store(true);
}
