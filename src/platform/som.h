// The sound output that stands in for the phone's audio queue: a 48 kHz stereo 16-bit stream
// that pulls 1024 frames at a time from a callback on its own thread. The sound card through
// SDL2's audio device when the host started SDL's audio subsystem (the desktop host), else the
// null output, a thread that pulls at real-time pace and discards (headless host, tests). Any
// thread opens and drops a stream; it does no mixing and keeps no state between streams.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "base/res.h"

namespace qz::som {

inline constexpr uint32_t TAXA = 48000;
inline constexpr uint32_t CANAIS = 2;
inline constexpr uint32_t QUADROS = 1024; // frames per callback

// Fills the whole span (interleaved floats, left then right; 2048 values for a full callback)
// with the next frames. Runs on the stream's thread and must not wait.
using Chamada = std::function<void(std::span<float>)>;

// A running stream; dropping it stops the stream, waiting for a callback under way.
class Fluxo {
  public:
    virtual ~Fluxo() = default;
};

// A sample as the device takes it: times 32767, truncated toward zero and saturated (NaN 0).
int16_t para_16(float v);

// The null output: calls `cb` with 1024 frames every 1024/48000 s of the steady clock (late
// callbacks catch up, so the count keeps to real time) until dropped.
std::unique_ptr<Fluxo> nula(Chamada cb);

// The sound card when the host process started SDL's audio subsystem (looked up among the
// symbols the host loaded: the core does not link SDL), else the null output. The card's error
// text when it cannot open.
Res<std::unique_ptr<Fluxo>> abre(Chamada cb);

} // namespace qz::som
