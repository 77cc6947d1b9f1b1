// The state frames of one binary server message taken into a session's remote players, as the
// frame's network phase takes them: whatever the frames hold, the buffers keep at most 32
// snapshots, timing tables exist only for known players, and every delay stays in its range.
#include <cmath>

#include "base/bytes.h"
#include "fuzz.h"
#include "net/net.h"
#include "online/online.h"

namespace qz::fuzz {

int chegada(const uint8_t* data, size_t size) {
    online::Online s = online::Online::novo("", {}, net::Net{});
    s.my_id = "eu";
    for (const char* id : {"a", "b", "bot1", "bot2"})
        s.remotes[id].id = id;
    s.remotes["b"].dead = true;
    s.bot_weapons = {{"bot1", "m4a1"}, {"bot2", "m4a1"}};
    s.bot_owners = {{"bot1", "a"}, {"bot2", "eu"}};
    s.owned_bots = {"bot2"};
    // The same message twice: the second pass meets full tables and the ordering filter.
    for (int vez = 0; vez < 2; ++vez)
        for (net::St& st : net::dec_frame(ByteView(data, size)))
            online::recebe_st(s, std::move(st));
    for (const auto& [id, r] : s.remotes) {
        if (r.snaps.size() > 32) __builtin_trap();
        if (!(r.delay >= 0.05f && r.delay <= 0.3f) && r.delay != 0.1f && r.delay != 0.12f)
            __builtin_trap();
        if ((id == "b" || id == "bot2") && !r.snaps.empty()) __builtin_trap();
    }
    for (const auto& [id, c] : s.clocks) {
        if (!s.remotes.contains(id)) __builtin_trap();
        if (c.lag.size() > 90 || c.gaps.size() > 90) __builtin_trap();
        if (!(c.delay >= 0.05 && c.delay <= 0.3)) __builtin_trap();
    }
    return 0;
}

} // namespace qz::fuzz
