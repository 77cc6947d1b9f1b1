// Linked into every test program: after the last test the program's background jobs are asked
// to stop and waited for, so that no worker is left running while the process tears down what
// it uses (a worker reading freed memory at exit fails the program, or hangs it).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>

#include "base/jobs.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include "base/settings.h"

namespace {

// The threads of this process, the main one included (0 when the count cannot be read).
size_t threads() {
    std::error_code ec;
    std::filesystem::directory_iterator it("/proc/self/task", ec);
    if (ec) return 0;
    return static_cast<size_t>(std::distance(it, std::filesystem::directory_iterator{}));
}

// The leak checker stops every thread at exit to read their stacks; a thread that was still on
// its way out (the sanitizer's record of it gone, the thread itself not yet) crashed the
// checker's tracer now and then after every test had passed ("Tracer caught signal 11"). The
// program goes on to its exit once the other threads are gone, or once their count has held
// still for a while (those are alive, not leaving), or after a second. (The crash that then still
// came now and then had another cause: see __asan_default_options below.)
void espera_threads_sairem() {
    using namespace std::chrono;
    const auto limite = steady_clock::now() + seconds(1);
    size_t antes = threads();
    auto desde = steady_clock::now();
    while (antes > 1 && steady_clock::now() < limite) {
        std::this_thread::sleep_for(milliseconds(2));
        const size_t n = threads();
        if (n != antes) {
            antes = n;
            desde = steady_clock::now();
        } else if (steady_clock::now() - desde > milliseconds(50)) {
            return;
        }
    }
}

// The built-in web domains lead nowhere on a test machine, and a name look-up of them can take
// seconds on a busy resolver while the job that asked (the effects loader every game starts)
// keeps the program from ending. Unless the test routes them itself, they go to a closed port of
// this machine and fail at once; other names still reach the resolver.
const bool desvio_dos_dominios = [] {
    std::string v;
    for (std::string_view d : qz::settings::dominios) {
        if (!v.empty()) v += ',';
        v.append(d).append("::127.0.0.1:1");
    }
    return ::setenv("QZ_CONNECT_TO", v.c_str(), 0) == 0;
}();

class Fim : public ::testing::Environment {
  public:
    void TearDown() override {
        const uint32_t n = qz::jobs::vivos();
        EXPECT_TRUE(qz::jobs::encerra())
            << n << " trabalho(s) em segundo plano ainda vivo(s) no fim: " << qz::jobs::nomes();
        espera_threads_sairem();
#if defined(__SANITIZE_ADDRESS__)
        // The leak check runs here, on a program whose tests and jobs are over and whose
        // libraries are all still in place, rather than at exit: there it ran after every exit
        // handler and static destructor (Mesa's and its compiler's among them), and its tracer
        // still crashed now and then on a loaded machine ("Tracer caught signal 11") although
        // only the main thread was left. Leaks found fail the program as at exit, and the exit
        // check is then skipped.
        __lsan_do_leak_check();
#endif
    }
};

} // namespace

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own record of each thread's dynamic TLS blocks (the thread-local variables of
// libraries loaded at run time, the GL driver's among them) is off. The runtime of this compiler
// finds a block's extent by reading the 16 bytes before it as the header an old C library put
// there; a block the allocator placed 16 bytes past a page boundary has the allocator's own chunk
// header there instead, and the leak check then scanned a range starting at a small number and
// crashed ("Tracer caught signal 11" at a read of address 0xef0, in the range scan, after every
// test had passed). Where a program's blocks land depends on its allocations, so a test program
// crashed every time on one machine and never on another. The blocks still count: they are heap
// blocks that the threads' own TLS reaches, so the leak check scans them as it scans any reachable
// block. Options given in ASAN_OPTIONS override this.
extern "C" const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}

// fontconfig keeps its caches' objects by offsets from a base rather than by pointers, so while
// its configuration lives (until the exit that destroys it) the leak check cannot see them held.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
#endif

namespace {

const auto* const fim = ::testing::AddGlobalTestEnvironment(new Fim);

} // namespace
