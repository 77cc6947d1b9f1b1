/*
 * Loads a character's first-person arms and works out the camera offset that goes with them. Each
 * load passes through com_ancora, which turns a model without the weapon anchor into an error, so
 * a failed load and unusable arms take the same path to the second try.
 */
#include "content/bracos.h"

#include <algorithm>

#include "base/json.h"

namespace qz::chara {
namespace {

Res<CharaData> com_ancora(Res<CharaData> r) {
    if (r && !segura_arma(*r)) return err("bracos sem {}", ancora_arma);
    return r;
}

} // namespace

bool segura_arma(const CharaData& m) {
    const std::string n(ancora_arma);
    return m.skeleton.anchors.contains(n) ||
           std::ranges::find(m.skeleton.names, n) != m.skeleton.names.end();
}

Res<CharaData> bracos(asset::Assets& a, const Catalog& c, int64_t id, int32_t team,
                      uint32_t max_tex, const Json& overrides) {
    auto r = com_ancora(load(a, c, id, team, max_tex, "0", overrides));
    // Overrides that are not an object have no "Skin" to replace, so the first error stands.
    if (r || !overrides.is_object()) return r;
    Json sem_pele = overrides;
    sem_pele["Skin"] = 0;
    return com_ancora(load(a, c, id, team, max_tex, "0", sem_pele));
}

glm::vec3 camera_1pv(const Catalog& c, int64_t id) {
    glm::vec3 o(0.006f, 0.139f, -0.029f);
    const Json* e = c.personagem(id);
    if (!e) return o;
    if (const Json* cam = json::campo(*e, "fpsCam"); cam && cam->is_array() && cam->size() == 3) {
        // Elements are judged one by one: [0.1, null, 0.2] gives (0.1, 0.139, 0.2).
        for (size_t k = 0; k < 3; ++k)
            if (auto v = json::numero((*cam)[k])) o[static_cast<int>(k)] = *v;
        return o;
    }
    if (const Json* f = json::campo(*e, "female"); f && f->is_boolean() && f->get<bool>())
        o.y = 0.088f;
    return o;
}

} // namespace qz::chara
