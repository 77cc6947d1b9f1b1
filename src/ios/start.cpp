// The start-up entry point. Main thread, with the host's GL context current.
#include "ios/jogo.h"
#include "ios/qz_ios.h"

extern "C" QZ_EXPORT int32_t qz_ios_start(const char* dir, const char* contrato, float w, float h,
                                          float scale) {
    auto j = qz::ios::Jogo::inicia(dir, contrato, w, h, scale);
    if (!j) return 0;
    qz::ios::instala(std::move(*j));
    return 1;
}
