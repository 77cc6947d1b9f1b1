#include "store/carga.h"

#include <string_view>

#include "base/arquivo.h"
#include "base/clock.h"
#include "base/num.h"
#include "store/opcoes.h"

namespace qz::carga {

Carga Carga::nova(const std::string& cache_dir) {
    Carga c;
    c.path = cache_dir + "/carga_n.txt";
    c.start = clock::mono();
    return c;
}

void Carga::inicio() {
    if (auto t = opcoes::le_arquivo(path))
        if (auto n = real<float>(apara(*t)); n && *n > 0 && *n < 1e9f) estimate = *n;
    start = clock::mono();
    done.reset();
    saved.reset();
    progress = 0.0f;
    started = true;
}

void Carga::estimativa(uint32_t pegos) {
    if (!started || saved) return;
    if (pegos >= 20) (void)arquivo::grava(path, std::to_string(pegos));
    saved = clock::mono();
}

std::string modo(std::string_view, std::string_view) {
    return {};
}

} // namespace qz::carga
