// Starting the late model loaders; the frame polls `tardes` and takes in what arrives.
#include "app/app.h"

namespace qz::app {

void App::arma_tarde(std::vector<weapon::WStats> armas, uint32_t max_tex) {
    tardes.armas = tarde::inicia(tarde::Armas{cache_dir, std::move(armas), max_tex});
}

bool App::chara_tarde(std::vector<tarde::PedidoChara> pedidos, uint32_t max_tex) {
    if (!match.loaded) return false;
    tardes.charas = tarde::inicia(
        tarde::Charas{cache_dir, std::move(pedidos), max_tex, match.loaded->chara_catalog});
    return true;
}

void App::espectar_pos(std::string pecas, int64_t id, int32_t team, uint32_t max_tex) {
    tardes.observado =
        tarde::inicia(tarde::Observar{cache_dir, std::move(pecas), id, team, max_tex});
}

} // namespace qz::app
