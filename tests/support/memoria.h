// Counts the bytes a test program holds through operator new (tests/support/memoria.cpp
// replaces the global allocation functions of the program that links it): what a step
// allocated at its peak, to show that a cap holds without timing anything.
#pragma once
#include <cstddef>

namespace qz::test {

// Bytes held now, and the most held since the last `zera_pico`.
size_t memoria_agora();
size_t memoria_pico();
// Starts a new peak from what is held now.
void zera_pico();
// Allocations made so far by the calling thread (every operator new), so a test can show that
// a step of the main thread allocates nothing while other threads do as they please.
size_t alocacoes_nesta_thread();
// While alive, every allocation of the calling thread prints its stack (under AddressSanitizer;
// elsewhere nothing): an allocation test holds one over the frames that must not allocate, so a
// failure names what allocated, also when it only shows on a loaded machine.
class PilhaDasAlocacoes {
  public:
    PilhaDasAlocacoes();
    ~PilhaDasAlocacoes();
    PilhaDasAlocacoes(const PilhaDasAlocacoes&) = delete;
    PilhaDasAlocacoes& operator=(const PilhaDasAlocacoes&) = delete;
};

} // namespace qz::test
