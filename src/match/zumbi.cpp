#include "match/zumbi.h"

#include <glm/gtc/quaternion.hpp>

namespace qz::zumbi {

void bracos(const anim::Skeleton& skel, glm::vec3 eixo, std::vector<anim::Twist>& out) {
    out.clear();
    for (const Braco& b : tabela_bracos)
        if (const std::optional<int32_t> i = skel.find(b.osso))
            out.push_back({*i, glm::angleAxis(b.angulo, eixo)});
}

} // namespace qz::zumbi
