// The core's entry points as the host calls them: a table of plain function pointers, so the
// game view controller runs against the real core (`nucleo_real`, in the qz_host_nucleo
// library, which links the core's shared library) or against a recording stand-in in tests.
#pragma once
#include <cstdint>

namespace qz::host {

struct Nucleo {
    int32_t (*start)(const char* dados, const char* contrato, float w, float h, float escala);
    bool (*frame)(uint32_t fbo, float dt);
    void (*resize)(float w, float h, float escala);
    void (*gyro)(float rx, float ry, float rz, float gx, float gy, float gz);
    void (*pause)(int32_t flag);
    void (*stop)();
    void (*audio_reset)();
    void (*touch)(int32_t fase, uint64_t id, float x, float y);
};

// The exported qz_ios_* functions of the core's shared library.
const Nucleo& nucleo_real();

} // namespace qz::host
