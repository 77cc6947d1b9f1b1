// The world loader's fan-out (`quatro`): one job over a list on four worker threads, results in
// list order whatever the timing. Runs on the loader thread, which waits for the whole pass;
// each worker has its own asset store over the loader's cache folder, since a store is never
// shared between threads. Knows nothing of what the job does.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "base/par.h"
#include "store/asset.h"

namespace qz::world {

inline constexpr int quatro_threads = 4;

// f(asset::Assets&, const Item&) for every item, on four workers (started whatever the length of
// the list) that claim the next index from one shared counter; `f` is shared by them and must be
// safe to call at once. When the loader is asked to stop, only the results of the first items
// come back (see `par`).
template <class Item, class F>
auto quatro(const std::string& cache_dir, const std::vector<Item>& items, const F& f) {
    return par(
        items,
        [&] {
            return [a = std::make_unique<asset::Assets>(cache_dir), &f](const Item& i) {
                return f(*a, i);
            };
        },
        quatro_threads);
}

} // namespace qz::world
