// Where the local player and the training bots (re)spawn, and the report of a strike of the
// local player's dinosaur. Main thread.
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "app/app.h"
#include "base/clock.h"
#include "base/num.h"
#include "base/sat.h"

namespace qz::app {
namespace {

// The escape mode's teams (humans 1, dinosaurs 0): a step of that mode, which keeps `time`
// until it is built.
uint32_t time_na_fuga(uint32_t time) {
    return time;
}

// The battle royale's drop on the plane's path: a step of that mode, none until it is built.
std::optional<Spawn> queda_royale() {
    return std::nullopt;
}

// A spawn near a domination zone the team holds: a step of that mode, none until it is built.
std::optional<Spawn> spawn_dominacao(uint32_t) {
    return std::nullopt;
}

// Nanoseconds between two consecutive reads of the monotonic clock: the jitter that makes the
// spawn choice differ between players who ask in the same frame. The clock gives seconds, so
// the whole nanoseconds are rounded back out of the difference.
uint64_t intervalo_ns() {
    const double a = clock::mono();
    const double b = clock::mono();
    return sat<uint64_t>(std::round((b - a) * 1e9));
}

} // namespace

Spawn App::spawn_point(uint32_t team) const {
    const uint32_t l = online ? time_na_fuga(team) : team;
    if (online) {
        if (auto s = queda_royale()) return *s;
        if (auto s = spawn_dominacao(l)) return *s;
    }
    // Callers ask only with a world; without one, what a map without spawn points gives.
    if (!match.loaded) return {glm::vec3(0, 2, 0), 0};
    const scene::SceneData& sd = match.loaded->scene;
    if (sd.spawns.empty()) {
        const auto& d = sd.first_spawn;
        return {glm::vec3(d[0], d[1], d[2]), d[3]};
    }
    std::vector<const scene::Spawn*> c;
    for (const auto& s : sd.spawns)
        if (s.team == static_cast<int64_t>(l)) c.push_back(&s);
    if (c.empty())
        for (const auto& s : sd.spawns)
            c.push_back(&s);
    const uint64_t k = (intervalo_ns() ^ (uint64_t{seed_counter} * 7919u)) % c.size();
    const scene::Spawn& s = *c[k];
    return {glm::vec3(s.x, s.y, s.z), s.yaw};
}

void App::dino_hit(const online::Online& s, std::string_view target, float damage, bool head) {
    Json m;
    m["t"] = "hit";
    m["target"] = std::string(target);
    m["from"] = s.my_id;
    // The float's shortest decimal, as the server reads it; JSON has no non-finite numbers.
    if (std::isfinite(damage))
        m["dmg"] = real<double>(fmt::format("{}", damage)).value_or(0.0);
    else
        m["dmg"] = nullptr;
    m["head"] = head;
    m["helm"] = 0;
    s.net.send(m);
}

} // namespace qz::app
