// An App with a session whose connection is a pair of channels the test holds: what the test
// sends arrives as if from the connection thread, what the game sends is read back. The clocks
// are the test's. Test threads only.
#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/chan.h"
#include "base/clock.h"
#include "support/tmpdir.h"

namespace qz::test {

// Monotonic and wall clocks that stand still until the test moves them.
struct Relogios {
    std::atomic<double> mono{1000};  // the app's own threads read the clocks too
    std::atomic<double> wall{1.7e9}; // seconds since 1970
    Relogios() {
        clock::set_mono([this] { return mono.load(); });
        clock::set_wall([this] { return wall.load(); });
    }
    ~Relogios() {
        clock::set_mono({});
        clock::set_wall({});
    }
    void anda(double s) {
        mono = mono + s;
        wall = wall + s;
    }
};

struct SessaoFalsa {
    Relogios relogio;
    TmpDir raiz;
    std::string cache = raiz / "cache";
    std::unique_ptr<app::App> app;
    Sender<net::In> in;
    Receiver<net::Out> out;

    // Made and dropped in the support library's own source, compiled once: the tests that use
    // it do not each compile the session's and the channels' construction and destruction.
    SessaoFalsa();
    ~SessaoFalsa();
    online::Online& s() { return *app->online; }

    // What the game queued for the connection: texts as they were sent, a close as "close".
    std::vector<std::string> enviados();
};

} // namespace qz::test
