/*
 * Feeds the callback's samples to SDL's audio device, or to a thread that discards them when the
 * process lacks one of the SDL functions or has not started SDL's audio. Both outputs reuse one
 * buffer of 1024 frames, and both destructors end the callbacks before the callback object and the
 * buffer go away. A card that fails to open gives an error, not the discarding output.
 */
#include "platform/som.h"

#include <dlfcn.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "base/sat.h"

namespace qz::som {

namespace {

class Nula final : public Fluxo {
  public:
    explicit Nula(Chamada cb)
        : t_([cb = std::move(cb)](std::stop_token st) {
              std::vector<float> buf(size_t{QUADROS} * CANAIS);
              using namespace std::chrono;
              const auto inicio = steady_clock::now();
              std::mutex dorme;
              std::condition_variable_any cv;
              // The instant of callback k from the start, so that rounding never drifts.
              for (uint64_t k = 1; !st.stop_requested(); ++k) {
                  cb(buf);
                  // Multiplying before dividing puts callback 3 at exactly 64,000,000 ns, where
                  // three rounded periods of 21,333,333 ns would be 1 ns short.
                  const auto prox = inicio + nanoseconds(k * QUADROS * 1'000'000'000 / TAXA);
                  std::unique_lock lk(dorme);
                  // The predicate stays false, so only the deadline or a stop request ends the
                  // wait; a deadline already past returns at once, which lets late callbacks catch
                  // up.
                  cv.wait_until(lk, st, prox, [] { return false; });
              }
          }) {}

  private:
    std::jthread t_; // asks the thread to stop and joins it when dropped
};

// The entry points of the host's SDL, found by name: the core takes the host's own library
// (and its audio subsystem's state) rather than a copy of its own.
struct Sdl {
    // decltype needs only the declarations, so these fields take the types of SDL's functions
    // without linking to them.
    decltype(&SDL_WasInit) was_init = nullptr;
    decltype(&SDL_OpenAudioDevice) open = nullptr;
    decltype(&SDL_PauseAudioDevice) pause = nullptr;
    decltype(&SDL_CloseAudioDevice) close = nullptr;
    decltype(&SDL_GetError) error = nullptr;

    bool completo() const { return was_init && open && pause && close && error; }
};

template <class F> void busca(F& f, const char* nome) {
    f = reinterpret_cast<F>(dlsym(RTLD_DEFAULT, nome));
}

Sdl sdl_do_host() {
    Sdl s;
    busca(s.was_init, "SDL_WasInit");
    busca(s.open, "SDL_OpenAudioDevice");
    busca(s.pause, "SDL_PauseAudioDevice");
    busca(s.close, "SDL_CloseAudioDevice");
    busca(s.error, "SDL_GetError");
    return s;
}

class Placa final : public Fluxo {
  public:
    Placa(const Sdl& sdl, Chamada cb) : sdl_(sdl), cb_(std::move(cb)) {}
    ~Placa() override {
        if (dev_ != 0) sdl_.close(dev_); // waits for a callback under way
    }

    Res<void> abre() {
        SDL_AudioSpec quer{};
        quer.freq = static_cast<int>(TAXA);
        quer.format = AUDIO_S16SYS;
        quer.channels = static_cast<Uint8>(CANAIS);
        quer.samples = static_cast<Uint16>(QUADROS);
        quer.callback = &Placa::enche;
        // SDL hands this pointer back to the callback until the device is closed, so the object
        // must stay at one address meanwhile.
        quer.userdata = this;
        SDL_AudioSpec tem{};
        // No change allowed: the library converts whatever the card wants from this format.
        dev_ = sdl_.open(nullptr, 0, &quer, &tem, 0);
        if (dev_ == 0) {
            const char* e = sdl_.error();
            return err("dispositivo de som nao abriu: {}", e && *e ? e : "sem motivo");
        }
        // SDL opens a device paused; the callbacks begin only after this call.
        sdl_.pause(dev_, 0);
        return {};
    }

  private:
    static void SDLCALL enche(void* eu, Uint8* bytes, int n) {
        auto* p = static_cast<Placa*>(eu);
        size_t quadros = n > 0 ? static_cast<size_t>(n) / (CANAIS * sizeof(int16_t)) : 0;
        while (quadros > 0) {
            // buf_ holds 1024 frames, so a larger request is filled in pieces: 1500 frames take
            // calls of 1024 and 476.
            const size_t k = std::min<size_t>(quadros, QUADROS);
            const std::span<float> f(p->buf_.data(), k * CANAIS);
            p->cb_(f);
            for (float v : f) {
                const int16_t s = para_16(v);
                std::memcpy(bytes, &s, sizeof s);
                bytes += sizeof s;
            }
            quadros -= k;
        }
    }

    Sdl sdl_;
    Chamada cb_;
    std::vector<float> buf_ = std::vector<float>(size_t{QUADROS} * CANAIS);
    SDL_AudioDeviceID dev_ = 0;
};

} // namespace

int16_t para_16(float v) {
    return sat<int16_t>(v * 32767.0f);
}

std::unique_ptr<Fluxo> nula(Chamada cb) {
    return std::make_unique<Nula>(std::move(cb));
}

Res<std::unique_ptr<Fluxo>> abre(Chamada cb) {
    const Sdl sdl = sdl_do_host();
    // completo is tested first, since was_init may be null.
    if (!sdl.completo() || sdl.was_init(SDL_INIT_AUDIO) == 0) return nula(std::move(cb));
    auto p = std::make_unique<Placa>(sdl, std::move(cb));
    if (auto r = p->abre(); !r) return err(std::move(r.error()));
    return p;
}

} // namespace qz::som
