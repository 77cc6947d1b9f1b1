/*
 * Fills the host's call table with the core's exported functions, in Nucleo's field order.
 */
#include "ios/qz_ios.h"
#include "nucleo.h"

namespace qz::host {

const Nucleo& nucleo_real() {
    static const Nucleo n{qz_ios_start, qz_ios_frame, qz_ios_resize,      qz_ios_gyro,
                          qz_ios_pause, qz_ios_stop,  qz_ios_audio_reset, qz_ios_touch};
    return n;
}

} // namespace qz::host
