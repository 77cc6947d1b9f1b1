#include "store/carga.h"

#include <charconv>
#include <string_view>

#include "base/clock.h"
#include "store/opcoes.h"

namespace qz::carga {

Carga Carga::nova(const std::string& cache_dir) {
    Carga c;
    c.path = cache_dir + "/carga_n.txt";
    c.start = clock::mono();
    return c;
}

void Carga::inicio() {
    if (auto t = opcoes::le_arquivo(path)) {
        std::string_view s = *t;
        while (!s.empty() &&
               (s.front() == ' ' || s.front() == '\n' || s.front() == '\t' || s.front() == '\r'))
            s.remove_prefix(1);
        while (!s.empty() &&
               (s.back() == ' ' || s.back() == '\n' || s.back() == '\t' || s.back() == '\r'))
            s.remove_suffix(1);
        float n = 0;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
        if (ec == std::errc{} && p == s.data() + s.size() && n > 0 && n < 1e9f) estimate = n;
    }
    start = clock::mono();
    done.reset();
    progress = 0.0f;
    started = true;
}

} // namespace qz::carga
