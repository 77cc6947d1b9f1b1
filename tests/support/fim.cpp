// Linked into every test program: after the last test the program's background jobs are asked
// to stop and waited for, so that no worker is left running while the process tears down what
// it uses (a worker reading freed memory at exit fails the program, or hangs it).
#include <gtest/gtest.h>

#include "base/jobs.h"

namespace {

class Fim : public ::testing::Environment {
  public:
    void TearDown() override {
        const uint32_t n = qz::jobs::vivos();
        EXPECT_TRUE(qz::jobs::encerra())
            << n << " trabalho(s) em segundo plano ainda vivo(s) no fim";
    }
};

const auto* const fim = ::testing::AddGlobalTestEnvironment(new Fim);

} // namespace
