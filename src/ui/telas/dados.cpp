#include "ui/telas/dados.h"

#include "base/jobs.h"

namespace qz::telas::dados {

// The catalog documents are not read yet: the thread ends without an answer, which the screen
// manager treats as a catalog that never came.
Receiver<Catalog> spawn(const std::string& cache_dir) {
    auto [tx, rx] = chan<Catalog>();
    jobs::inicia("catalogo", [tx = std::move(tx), dir = cache_dir] { (void)dir; });
    return std::move(rx);
}

} // namespace qz::telas::dados
