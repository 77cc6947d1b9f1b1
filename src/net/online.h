// The multiplayer session: the connection and the session's state, and the small helpers its
// message handlers and the game loop share. Main thread. Message handling is not here yet.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "base/json_fwd.h"
#include "net/net.h"

namespace qz::online {

// Where the session stands. Only `Failed` carries a text: the one the player is told.
struct SessionPhase {
    enum Kind : uint8_t { Connecting, Lobby, Room, Resuming, Rejoining, Playing, Failed };
    Kind kind = Connecting;
    std::string text;
};

// The result of a finished match. Its rows, scores and extra messages arrive with the reading
// of the match's end; until then only its presence means anything.
struct Resultado {
    double created = 0; // monotonic instant the result was made
};

// The multiplayer session: its connection and what the server has told it so far.
struct Online {
    net::Net net;
    SessionPhase phase;
    std::optional<Resultado> result; // present once the match has ended
};

// The text of a network identity: a JSON string as its text, null as "", anything else in
// its compact printed form (42 -> "42", true -> "true").
std::string id_of(const Json& v);

// A player's four loadout slots from the server's "kit": each element's id, or the slot's
// built-in weapon where the element is missing, empty or "null".
std::array<std::string, 4> kit_slots(const Json& kit);

// The sample at index floor(q * n) of the sorted samples; 0 past the end (q = 1, no samples).
double pct(std::vector<double> samples, double q);

// Wall-clock milliseconds since 1970; 0 before it.
uint64_t ts_ms();

// Damage balance factor of a weapon class (matched without case); `v` is the weapon value
// that the sniper rule divides by.
float bal_mul(std::string_view classe, float v);

// The wall test of a remote player's interpolation: distance to the nearest hit along a unit
// direction up to a maximum, or nothing.
using RayTest = std::function<std::optional<float>(glm::vec3 origem, glm::vec3 dir, float max)>;

// The wall test over a collision grid (anything with the grid's `raycast`). The grid is
// borrowed: the test must not outlive it, and runs on the thread that owns the grid.
template <class Grid> RayTest ray_test(const Grid& g) {
    return [&g](glm::vec3 o, glm::vec3 d, float max) -> std::optional<float> {
        if (auto h = g.raycast(o, d, max)) return h->dist;
        return std::nullopt;
    };
}

} // namespace qz::online
