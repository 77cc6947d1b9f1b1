// The goods catalog the shop and inventory show, built on its own thread from the web server's
// documents. The thread owns its asset store; the result arrives over a channel.
#pragma once
#include <string>

#include "base/chan.h"

namespace qz::telas::dados {

struct Catalog {};

// Starts the catalog thread; the built catalog arrives on the returned receiver.
Receiver<Catalog> spawn(const std::string& cache_dir);

} // namespace qz::telas::dados
