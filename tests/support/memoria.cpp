// Global operator new and delete that count the bytes held (by the allocator's own size of each
// block), for the programs that measure a cap. Only the programs that link this file count.
#include "support/memoria.h"

#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

#include <atomic>
#include <cstdlib>
#include <new>

namespace qz::test {
namespace {

// Blocks enter and leave these totals at the allocator's size for them, so a freed block takes
// away what it added.
std::atomic<size_t> agora{0};
std::atomic<size_t> pico{0};
thread_local size_t feitas = 0;
thread_local bool mostra_pilha = false;

void conta() {
    ++feitas;
#if defined(__SANITIZE_ADDRESS__)
    if (mostra_pilha) {
        // With the flag down, a nested allocation is counted but does not print again, which would
        // otherwise recurse.
        mostra_pilha = false; // printing the stack may allocate
        __sanitizer_print_stack_trace();
        mostra_pilha = true;
    }
#endif
}

void* pega(size_t n) {
    conta();
    // malloc(0) may return null, which the next line would take for a failure, so an empty request
    // asks for 1 byte.
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    // fetch_add returns the total before this block, so its size is added once more: with 1000
    // held and 24 usable bytes, t is 1024.
    const size_t t = agora.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    size_t v = pico.load();
    // A failed exchange reloads v, so the loop ends once t is stored or another thread has stored
    // a peak at least as high.
    while (t > v && !pico.compare_exchange_weak(v, t)) {
    }
    return p;
}

void* pega_alinhado(size_t n, std::align_val_t a) {
    conta();
    void* p = nullptr;
    // posix_memalign rejects an alignment smaller than a pointer, so a lower one is raised first.
    if (posix_memalign(&p, std::max(sizeof(void*), static_cast<size_t>(a)), n ? n : 1) != 0)
        throw std::bad_alloc();
    const size_t t = agora.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    size_t v = pico.load();
    while (t > v && !pico.compare_exchange_weak(v, t)) {
    }
    return p;
}

void solta(void* p) {
    if (!p) return;
    // The size has to be read while the block still exists, hence before free.
    agora.fetch_sub(malloc_usable_size(p));
    std::free(p);
}

} // namespace

size_t memoria_agora() {
    return agora.load();
}
size_t memoria_pico() {
    return pico.load();
}
void zera_pico() {
    pico.store(agora.load());
}
size_t alocacoes_nesta_thread() {
    return feitas;
}
PilhaDasAlocacoes::PilhaDasAlocacoes() {
    // The flag belongs to the thread, so the object must be destroyed on the thread that made it.
    mostra_pilha = true;
}
PilhaDasAlocacoes::~PilhaDasAlocacoes() {
    mostra_pilha = false;
}

} // namespace qz::test

void* operator new(size_t n) {
    return qz::test::pega(n);
}
void* operator new[](size_t n) {
    return qz::test::pega(n);
}
void* operator new(size_t n, std::align_val_t a) {
    return qz::test::pega_alinhado(n, a);
}
void* operator new[](size_t n, std::align_val_t a) {
    return qz::test::pega_alinhado(n, a);
}
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    try {
        return qz::test::pega(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
    try {
        return qz::test::pega(n);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    qz::test::solta(p);
}
void operator delete[](void* p) noexcept {
    qz::test::solta(p);
}
void operator delete(void* p, size_t) noexcept {
    qz::test::solta(p);
}
void operator delete[](void* p, size_t) noexcept {
    qz::test::solta(p);
}
// Memory from posix_memalign is released by plain free, so aligned blocks can share solta.
void operator delete(void* p, std::align_val_t) noexcept {
    qz::test::solta(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    qz::test::solta(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept {
    qz::test::solta(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
    qz::test::solta(p);
}
