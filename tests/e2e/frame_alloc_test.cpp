// A steady frame of a local match allocates nothing on the main thread: once the world is in
// and the first frames have sized every buffer, a hundred frames through the entry point make
// no call to operator new (tests/support/memoria.cpp counts them per thread; the loaders'
// threads are not counted).
#include "support/jogo.h"
#include "support/memoria.h"

using namespace qz;

namespace {

class FrameAlloc : public test::Jogo {
  protected:
    test::Fbo fbo{gl, kLargura, kAltura};

    bool quadro() { return qz_ios_frame(fbo.nome(), 1.0f / 60); }
};

TEST_F(FrameAlloc, SteadyFramesOfALocalMatchAllocateNothing) {
    carrega("map=teste", [&] { return quadro(); });
    if (HasFatalFailure()) return;
    // Warm-up: the frames that take the world, upload it and size the buffers.
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(quadro());
    ASSERT_GT(app().view.map_draws, 0u) << "the world is drawn";

    const size_t antes = test::alocacoes_nesta_thread();
    bool ok = true;
    {
        const test::PilhaDasAlocacoes pilha;
        for (int i = 0; i < 100 && ok; ++i)
            ok = quadro();
    }
    ASSERT_TRUE(ok);
    EXPECT_EQ(test::alocacoes_nesta_thread() - antes, 0u) << "allocations in 100 steady frames";
}

} // namespace
