// Runs a function on a thread with a small stack: the 512 KB that a phone gives a secondary
// thread by default, where a recursive walk of a deep document would overflow.
#pragma once
#include <pthread.h>

#include <cstddef>
#include <functional>
#include <stdexcept>

namespace qz::test {

inline constexpr size_t pilha_do_telefone = size_t{512} << 10;

inline void em_pilha_pequena(std::function<void()> f, size_t pilha = pilha_do_telefone) {
    pthread_attr_t at;
    pthread_attr_init(&at);
    pthread_attr_setstacksize(&at, pilha);
    pthread_t t;
    auto corpo = [](void* p) -> void* {
        (*static_cast<std::function<void()>*>(p))();
        return nullptr;
    };
    const int r = pthread_create(&t, &at, corpo, &f);
    pthread_attr_destroy(&at);
    if (r != 0) throw std::runtime_error("pthread_create");
    pthread_join(t, nullptr);
}

} // namespace qz::test
