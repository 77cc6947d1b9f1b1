#include "sim/dino.h"

#include "base/json.h"

namespace qz::dino {

std::vector<glm::vec3> pontos(const Json& objetos) {
    std::vector<glm::vec3> r;
    if (!objetos.is_array()) return r;
    for (const auto& o : objetos) {
        const std::string* tipo = json::texto(o, "type");
        const Json* pos = json::campo(o, "pos");
        if (!tipo || *tipo != "escape" || !pos || !pos->is_array() || pos->size() < 3) continue;
        glm::vec3 p;
        bool ok = true;
        for (int k = 0; k < 3 && ok; ++k) {
            // A coordinate that a float cannot hold would put the point at infinity.
            const auto v = json::numero((*pos)[static_cast<size_t>(k)]);
            ok = v.has_value();
            if (ok) p[k] = *v;
        }
        if (ok) r.push_back(p);
    }
    return r;
}

} // namespace qz::dino
