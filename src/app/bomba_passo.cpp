// The bomb mode's loaders and the part of its frame step the interface reads: the C4 in hand,
// and the map's sites once their job delivers them. Main thread.
#include "app/app.h"
#include "match/bomba.h"

namespace qz::app {

void App::bomb_load(const std::string& mapa) {
    auto [tx, rx] = chan<std::vector<glm::vec3>>();
    bomba::baixar_locais(cache_dir, mapa, std::move(tx));
    match.locais_rx = std::move(rx);
    // The last map's sites are not this one's.
    if (online) online->bomba.sites.clear();
    for (const std::string& som : bomba::sons())
        audio.warm(som);
}

void App::bomba_passo() {
    bomba::Bomba& b = online->bomba;
    const weapon::WStats* w = na_mao();
    b.holding_c4 = w && w->id == "c4";
    if (match.locais_rx) {
        if (auto l = match.locais_rx.try_recv()) {
            b.sites = std::move(*l);
            match.locais_rx = {};
        }
    }
}

} // namespace qz::app
