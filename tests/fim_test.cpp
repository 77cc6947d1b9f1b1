// The leak check every test program runs at its end (support/fim.cpp), over a thread whose
// dynamic TLS block begins 16 bytes past a page boundary: with the sanitizer's own record of
// such blocks on, the check's tracer read the allocator's chunk header as the block's extent and
// crashed, which ended the program with the sanitizer's fatal error after its tests had passed.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

uintptr_t endereco(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

// The library's block is heap memory only where the C library leaves no room for it in the
// static TLS: the test's environment says so (GLIBC_TUNABLES, tests/CMakeLists.txt).
TEST(LeakCheck, ScansAThreadWhoseTlsBlockBeginsPastAPageBoundary) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "no leak check in this build";
#else
    void* lib = ::dlopen(QZ_TLS_PEQUENO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    const auto bloco = reinterpret_cast<char* (*)()>(::dlsym(lib, "qz_tls_pequeno"));
    const auto tamanho = reinterpret_cast<size_t (*)()>(::dlsym(lib, "qz_tls_pequeno_tamanho"));
    ASSERT_TRUE(bloco && tamanho);
    // Blocks of the TLS block's size, one after another, until the next one would begin 16 bytes
    // past a page boundary (the allocator hands out a size's slots at a fixed stride): the C
    // library's allocation of the TLS block, at the thread's first use of it, takes that one.
    std::vector<void*> antes;
    for (int i = 0; i < 10000; ++i) {
        antes.push_back(std::malloc(tamanho()));
        if (antes.size() < 2) continue;
        const uintptr_t ultimo = endereco(antes.back());
        const uintptr_t passo = ultimo - endereco(antes[antes.size() - 2]);
        if (passo < 4096 && (ultimo + passo) % 4096 == 16) break;
    }
    const uintptr_t tls = endereco(bloco());
    if (tls % 4096 != 16) {
        for (void* p : antes)
            std::free(p);
        GTEST_SKIP() << "the TLS block began elsewhere (" << tls % 4096
                     << " bytes past a page boundary): the test's environment not set?";
    }
    // A check whose tracer crashes ends the program here with the sanitizer's fatal error.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
    for (void* p : antes)
        std::free(p);
#endif
}

} // namespace
