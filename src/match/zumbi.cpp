/*
 * Records who is infected, swaps a remote player's character for one derived from the id, and
 * separately builds arm rotations for a skeleton.
 */
#include "match/zumbi.h"

#include <glm/gtc/quaternion.hpp>

namespace qz::zumbi {

void Zumbi::say(std::string text, uint8_t estilo, float now, float secs) {
    banner = Banner{std::move(text), now, now + secs, estilo};
}

bool Zumbi::infectar(const std::string& id, bool alpha, bool local, std::string* chara,
                     size_t max_ids) {
    // An id already in the set passes even when the set is full.
    if (!infected.contains(id) && infected.size() >= max_ids) return false;
    infected.insert(id);
    if (local) {
        local_infected = true;
        local_alpha = local_alpha || alpha;
        mark = true;
        return true;
    }
    if (!chara) return true;
    // Must copy the old character before the next line overwrites it.
    kept.try_emplace(id, *chara);
    *chara = personagem(id);
    return true;
}

std::string personagem(std::string_view id) {
    uint32_t soma = 0;
    for (unsigned char c : id)
        soma += c;
    // For "ab", 97 + 98 = 195 and 195 mod 4 = 3, giving "602061".
    return std::to_string(602058 + soma % 4);
}

void bracos(const anim::Skeleton& skel, glm::vec3 eixo, std::vector<anim::Twist>& out) {
    out.clear();
    for (const Braco& b : tabela_bracos)
        if (const std::optional<int32_t> i = skel.find(b.osso))
            out.push_back({*i, glm::angleAxis(b.angulo, eixo)});
}

} // namespace qz::zumbi
