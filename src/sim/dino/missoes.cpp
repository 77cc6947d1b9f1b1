// The map's mission objects: the escape points of "/static/game/mission_objs.json" under the
// map's name, fetched on a job of their own.
#include <algorithm>
#include <array>

#include "base/jobs.h"
#include "base/json.h"
#include "base/utf8.h"
#include "sim/dino.h"
#include "sim/dino/dino.h"
#include "store/asset.h"

namespace qz::dino {

std::vector<glm::vec3> missoes(asset::Assets& a, std::string_view mapa) {
    auto b = a.get_static("/static/game/mission_objs.json");
    if (!b) return {};
    auto doc = json::le(*b);
    if (!doc || !doc->is_object()) return {};
    for (const auto& [k, v] : doc->items())
        if (iguais_ascii(k, mapa)) return pontos(v);
    return {};
}

void Dino::baixar(std::string cache_dir, std::string mapa, Sender<std::vector<glm::vec3>> tx) {
    auto desiste = tx.sem_receptor();
    jobs::inicia(
        "missoes",
        [cache_dir = std::move(cache_dir), mapa = std::move(mapa), tx = std::move(tx)] {
            asset::Assets a(cache_dir);
            tx.send(dino::missoes(a, mapa));
        },
        std::move(desiste));
}

} // namespace qz::dino
