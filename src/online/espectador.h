// The kill-cam recorder (`Kc`: every player's recent pose samples and upper-body clip events,
// turned back into a forced pose for the replayed body it owns) and the order of the players the
// local player may follow (`Obs::list`). Main thread. Starting, timing and drawing a replay, and
// choosing whom to record, belong to the game loop.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <glm/vec3.hpp>

#include "online/remote.h"

namespace qz::espectador {

// time, x, y, z, yaw, pitch, bits (1 crouched + 2 dead).
using Amostra = std::array<float, 7>;

// A player's last 100 samples, oldest first; fixed storage, so recording every frame allocates
// nothing once the player is known.
class Amostras {
  public:
    static constexpr size_t cap = 100;
    size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    const Amostra& operator[](size_t i) const { return v_[(ini_ + i) % cap]; }
    const Amostra& back() const { return (*this)[n_ - 1]; }
    void push_back(const Amostra& a);

  private:
    std::array<Amostra, cap> v_{};
    size_t ini_ = 0, n_ = 0;
};

// An upper-body clip that a player's body set up, at the recorder's time.
struct Evento {
    std::string id;
    float t = 0;
    std::string texto;
};

struct HashTexto {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// A shot of another player as the recorder keeps it, at the session time it was shown.
struct TiroGravado {
    float t = 0;
    std::string weapon;
    glm::vec3 origin{0.0f}, dir{0.0f};
    std::string shooter;
};

struct Kc {
    online::Remote replay_body; // forced from `pose`, late set-ups from `ups_agora`
    // The shots of the last 6 seconds, oldest first, at most `tiros_max`; a replay shows those
    // of its stretch again.
    static constexpr size_t tiros_max = 512;
    std::deque<TiroGravado> shot_history;
    std::unordered_map<std::string, Amostras, HashTexto, std::equal_to<>> samples;
    std::deque<Evento> updates; // the last 6 seconds
    float now = 0, prev = 0;    // this replay frame's time and the previous one's
    bool replaying = false;     // no clip events are recorded while set

    // One pose sample of player `id`; non-finite samples are not kept.
    void rec(std::string_view id, glm::vec3 pos, int crouched, bool dead, float time, float yaw,
             float pitch);
    // A clip event, unless replaying; events more than 6 s older than the newest go.
    void rec_up(std::string_view id, std::string_view text, float time);
    // The recorded pose of `id` at time t, interpolated between its samples: none before the
    // first sample or more than 0.2 s after the last. A hole of more than 0.3 s reads as dead.
    std::optional<online::Forced> pose(std::string_view id, float t) const;
    // A shot shown at time t: appended to the history, then the shots more than 6 s older than
    // t go, and the oldest past the cap. One whose time, origin or direction is not finite is
    // not kept.
    void rec_shot(float t, std::string_view weapon, glm::vec3 origin, glm::vec3 dir,
                  std::string_view shooter);
    // The clip events of `id` in (prev, now], in recording order.
    std::vector<std::string> ups_agora(std::string_view id) const;
};

// A player that may be followed. `ally`: same team as the local player in a mode with teams.
struct Cand {
    std::string id;
    bool ally = false;
    bool dead = false;
};

// One row of the observer view's team list: nick and nick style (palette index, effect word),
// kills, health (0..100) and team; whether its health shows, whether the player is dead, and
// whether it is the watched player.
struct Linha {
    std::string nick;
    int64_t nc = 0, fx = 0;
    int32_t score = 0;
    float health = 0;
    int32_t team = 0;
    bool show = false, dead = false, observed = false;
};

struct Obs {
    // Living allies in candidate order, then (with `all`) living opponents; living opponents
    // alone when no ally lives. The dead are never listed.
    static std::vector<std::string> list(std::span<const Cand> cands, bool all);
    // The same list as positions in `cands`, written into `out` (its storage kept).
    static void indices(std::span<const Cand> cands, bool all, std::vector<size_t>& out);
};

} // namespace qz::espectador
