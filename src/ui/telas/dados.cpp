#include "ui/telas/dados.h"

#include <thread>

namespace qz::telas::dados {

// The catalog documents are not read yet: the thread ends without an answer, which the screen
// manager treats as a catalog that never came.
Receiver<Catalog> spawn(const std::string& cache_dir) {
    auto [tx, rx] = chan<Catalog>();
    std::thread([tx = std::move(tx), dir = cache_dir] { (void)dir; }).detach();
    return std::move(rx);
}

} // namespace qz::telas::dados
