// A library loaded at run time by tests/fim_test.cpp, holding one small thread-local block.
#include <cstddef>

namespace {
thread_local char bloco[24];
} // namespace

extern "C" __attribute__((visibility("default"))) char* qz_tls_pequeno() {
    bloco[0] = 1;
    return bloco;
}

extern "C" __attribute__((visibility("default"))) size_t qz_tls_pequeno_tamanho() {
    return sizeof bloco;
}
