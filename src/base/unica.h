// A value set once per process and read from any thread without a lock (`Unica`): the first
// `define` wins and later ones are dropped. The value is never destroyed, so a reader that runs
// during exit still finds it.
#pragma once
#include <atomic>
#include <memory>
#include <utility>

namespace qz {

template <class T> class Unica {
  public:
    // True when this call set the value.
    bool define(T v) {
        auto p = std::make_unique<T>(std::move(v));
        T* vazio = nullptr;
        if (!v_.compare_exchange_strong(vazio, p.get(), std::memory_order_acq_rel)) return false;
        (void)p.release(); // lives for the process
        return true;
    }
    // Null until set.
    const T* get() const { return v_.load(std::memory_order_acquire); }

  private:
    std::atomic<T*> v_{nullptr};
};

} // namespace qz
