// A session without a server: its connection is a pair of channels nobody holds, so what it
// sends goes nowhere and nothing arrives. Test threads only.
#pragma once
#include <utility>

#include "base/chan.h"
#include "base/clock.h"
#include "online/online.h"
#include "support/tmpdir.h"

namespace qz::test {

// A session made at monotonic 100 s, the monotonic clock left at 110 s (so "now" is 10 s); the
// test sets the clock back with clock::set_mono({}).
inline online::Online sessao_sem_servidor(const TmpDir& dir) {
    clock::set_mono([] { return 100.0; });
    auto o = chan<net::Out>();
    auto i = chan<net::In>();
    online::Online s = online::Online::novo(dir.path(), {.nick = "ana", .tok = "T1", .dev = "d1"},
                                            net::Net{std::move(o.first), std::move(i.second)});
    clock::set_mono([] { return 110.0; });
    return s;
}

} // namespace qz::test
