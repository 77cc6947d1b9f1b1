// Multi-producer, single-consumer channel between threads. Workers send results; the frame
// polls with try_recv and never blocks. A send fails once the receiver is gone, so a worker
// whose requester left can stop quietly. Does no bounding: senders never wait.
#pragma once
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/circular_buffer.hpp>

namespace qz {

namespace detail {
template <class T> struct ChanState {
    std::mutex mu;
    std::condition_variable cv;
    // A ring that doubles when full and keeps its storage, so that a steady flow of values
    // (sounds handed to the mixer every frame) allocates nothing once it has room.
    boost::circular_buffer<T> q;
    size_t senders = 0;
    bool receiver = true;
};
} // namespace detail

template <class T> class Sender {
  public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::ChanState<T>> s) : s_(std::move(s)) { attach(); }
    Sender(const Sender& o) : s_(o.s_) { attach(); }
    Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
    Sender& operator=(Sender o) noexcept {
        std::swap(s_, o.s_);
        return *this;
    }
    ~Sender() { detach(); }

    // False when the receiver was dropped (the value is discarded).
    bool send(T v) const {
        if (!s_) return false;
        {
            std::lock_guard lk(s_->mu);
            if (!s_->receiver) return false;
            if (s_->q.full()) s_->q.set_capacity(std::max<size_t>(8, 2 * s_->q.capacity()));
            s_->q.push_back(std::move(v));
        }
        s_->cv.notify_one();
        return true;
    }

    // A test that the receiver was dropped, which does not count as a sender (it keeps no
    // receiver waiting): the stop reason of a job that answers on this channel (jobs::inicia).
    std::function<bool()> sem_receptor() const {
        return [s = s_] {
            if (!s) return true;
            std::lock_guard lk(s->mu);
            return !s->receiver;
        };
    }

  private:
    void attach() {
        if (!s_) return;
        std::lock_guard lk(s_->mu);
        ++s_->senders;
    }
    void detach() {
        if (!s_) return;
        {
            std::lock_guard lk(s_->mu);
            --s_->senders;
        }
        s_->cv.notify_all();
        s_.reset();
    }
    std::shared_ptr<detail::ChanState<T>> s_;
};

template <class T> class Receiver {
  public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::ChanState<T>> s) : s_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept {
        if (this != &o) {
            close();
            s_ = std::move(o.s_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    explicit operator bool() const { return s_ != nullptr; }

    // The next value if one is queued; never blocks.
    std::optional<T> try_recv() {
        if (!s_) return std::nullopt;
        std::lock_guard lk(s_->mu);
        return pop();
    }

    // Waits up to `d` for a value; nothing on time-out or when every sender is gone.
    template <class Rep, class Per>
    std::optional<T> recv_timeout(std::chrono::duration<Rep, Per> d) {
        if (!s_) return std::nullopt;
        std::unique_lock lk(s_->mu);
        s_->cv.wait_for(lk, d, [&] { return !s_->q.empty() || s_->senders == 0; });
        return pop();
    }

    // Blocks until a value arrives; nothing once every sender is gone and the queue is empty.
    std::optional<T> recv() {
        if (!s_) return std::nullopt;
        std::unique_lock lk(s_->mu);
        s_->cv.wait(lk, [&] { return !s_->q.empty() || s_->senders == 0; });
        return pop();
    }

    // True once every sender is gone; queued values can still be received.
    bool disconnected() const {
        if (!s_) return true;
        std::lock_guard lk(s_->mu);
        return s_->senders == 0;
    }

    void close() {
        if (!s_) return;
        {
            std::lock_guard lk(s_->mu);
            s_->receiver = false;
            s_->q.clear();
        }
        s_.reset();
    }

  private:
    std::optional<T> pop() {
        if (s_->q.empty()) return std::nullopt;
        T v = std::move(s_->q.front());
        s_->q.pop_front();
        return v;
    }
    std::shared_ptr<detail::ChanState<T>> s_;
};

// auto [tx, rx] = chan<Msg>();
// `room`: values the ring holds before its first growth, for a channel fed from the frame loop
// whose first sends (or a burst while its reader lags) must not allocate there.
template <class T> std::pair<Sender<T>, Receiver<T>> chan(size_t room = 0) {
    auto s = std::make_shared<detail::ChanState<T>>();
    if (room > 0) s->q.set_capacity(room);
    return {Sender<T>(s), Receiver<T>(s)};
}

} // namespace qz
