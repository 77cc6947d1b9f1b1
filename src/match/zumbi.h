// Infection-mode state kept in the session (infected players, banners) and the raised arms of an
// infected body (`bracos`). Main thread. The mode's messages and banners are not built yet; the
// arm table is what the remote bodies need of it now.
#pragma once
#include <array>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "content/anim.h"

namespace qz::zumbi {

struct Zumbi {};

// One raised-arm bone and its angle in radians.
struct Braco {
    std::string_view osso;
    float angulo;
};

// The arms of an infected body: upper arms lifted forward, forearms bent back towards the head.
inline constexpr std::array<Braco, 4> tabela_bracos = {{
    {"L_UpperArm", 0.9f},
    {"R_UpperArm", 0.9f},
    {"L_Forearm", -1.0f},
    {"R_Forearm", -1.0f},
}};

// Clears `out`, then appends a rotation about `eixo` (unit length) for every arm bone of the table
// that `skel` has, in table order. Reuses out's storage.
void bracos(const anim::Skeleton& skel, glm::vec3 eixo, std::vector<anim::Twist>& out);

} // namespace qz::zumbi
