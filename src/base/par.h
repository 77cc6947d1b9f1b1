// One worker function over a list of items on several threads at once (six unless the caller
// says otherwise), results in item order (`par`). Runs on the calling thread, which waits for the
// whole pass; the workers share only the item counter and the result list, and stop with the job
// that called (jobs::parar). Knows nothing of what they do.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/jobs.h"

namespace qz {

inline constexpr int par_threads = 6;

// `make` is called once on each worker thread and gives that thread's worker, a callable
// taking `const Item&`; whatever the worker needs per thread (its own asset store handle)
// lives in it, so nothing but the counter and the results is shared. Items are claimed one at
// a time, so a slow item never holds back the others. Once the calling job is asked to stop no
// item is claimed any more: the results are then those of the first items only (every claimed
// item finishes), fewer than the items.
// `threads` workers are started whatever the length of the list (at least one).
template <class Item, class Make>
auto par(const std::vector<Item>& items, Make make, int threads = par_threads) {
    using Worker = std::invoke_result_t<Make&>;
    using R = std::invoke_result_t<Worker&, const Item&>;
    std::atomic<size_t> next{0};
    std::mutex mu;
    std::vector<std::pair<size_t, R>> got;
    got.reserve(items.size());
    const auto loop = [&] {
        Worker work = make();
        for (;;) {
            if (jobs::parar()) return;
            const size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= items.size()) return;
            R r = work(items[i]);
            std::lock_guard lock(mu);
            got.emplace_back(i, std::move(r));
        }
    };
    const auto job = jobs::atual();
    std::vector<std::thread> ts;
    const int n_threads = std::max(threads, 1);
    ts.reserve(static_cast<size_t>(n_threads));
    for (int k = 0; k < n_threads; ++k) {
        // A thread that cannot be started leaves its share to the others (and none more is
        // tried: the system is out of threads); with none at all the pass runs here, so every
        // item still gets its result.
        try {
            if (jobs::thread_falha())
                throw std::system_error(
                    std::make_error_code(std::errc::resource_unavailable_try_again));
            ts.emplace_back([&] {
                jobs::Dentro dentro(job);
                loop();
            });
        } catch (const std::system_error&) {
            break;
        }
    }
    if (ts.empty()) loop();
    for (auto& t : ts)
        t.join();
    std::stable_sort(got.begin(), got.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<R> out;
    out.reserve(got.size());
    for (auto& [i, r] : got)
        out.push_back(std::move(r));
    // Claimed items finish, so a stop leaves a prefix; anything else is cut back to one.
    size_t n = 0;
    while (n < got.size() && got[n].first == n)
        ++n;
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(n), out.end());
    return out;
}

} // namespace qz
