// The touch and gyroscope entry points. Main thread.
#include "base/clock.h"
#include "ios/jogo.h"
#include "ios/qz_ios.h"

// The event gets its time from the clock read here, since the host passes none, and a null game
// drops it.
extern "C" QZ_EXPORT void qz_ios_touch(int32_t fase, uint64_t id, float x, float y) {
    qz::ios::com_jogo([&](qz::ios::Jogo* j) {
        if (j) j->app->toque(fase, id, x, y, qz::clock::mono());
    });
}

// Stamped like a touch, on arrival.
extern "C" QZ_EXPORT void qz_ios_gyro(float rx, float ry, float rz, float gx, float gy, float gz) {
    qz::ios::com_jogo([&](qz::ios::Jogo* j) {
        if (j) j->app->giro(rx, ry, rz, gx, gy, gz, qz::clock::mono());
    });
}
