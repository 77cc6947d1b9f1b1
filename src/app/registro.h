// The HUD record of the match side: what the session (online) or the training match (offline)
// shows this frame, with its kill-feed rows and minimap lists. Main thread; reads the game state
// and draws nothing.
#pragma once
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "ui/painel.h"

namespace qz::online {
struct Online;
}
namespace qz::weapon {
struct WStats;
}

namespace qz::app {

struct App;

// The side of a kill-feed name: the own team for "Você" or the own nick (offline 0); offline
// every other name 1; online a remote player's team when one has that nick, else the other
// side (1 - own team). `s` is none offline.
uint32_t lado_feed(std::string_view nome, const online::Online* s, std::string_view nick);

// The rows of a feed queue of (line, monotonic instant): lines of the last 5 s (and those whose
// age cannot be told), read by `hud::parse_feed_w`, those that do not read left out.
std::vector<hud::FeedRow> linhas_feed(const std::deque<std::pair<std::string, double>>& fila,
                                      double agora, const online::Online* s, std::string_view nick);

// Whether a player standing at `p` is at bomb site `site`: nearer than 3 in space, 1 in height
// and 2 across.
bool no_local(glm::vec3 p, glm::vec3 site);

// Whether the bomb can be planted: own team 0, no bomb planted, alive and at one of `sites`.
bool pode_plantar(int32_t team, bool planted, bool vivo, glm::vec3 p,
                  std::span<const glm::vec3> sites);

// The whole record of this frame into `v`; `arma` is the weapon in use. The texts and lists of
// `v` keep their storage, so that a steady frame allocates nothing.
void registro(const App& a, const weapon::WStats& arma, hud::HudView& v);
hud::HudView registro(const App& a, const weapon::WStats& arma);

} // namespace qz::app
