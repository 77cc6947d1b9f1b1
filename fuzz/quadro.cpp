// The binary state frames of the game server as the connection and relay threads receive
// them: one frame (kind 1) or a bundle of frames (kind 2), the input being the whole binary
// message.
#include "base/bytes.h"
#include "fuzz.h"
#include "net/net.h"

namespace qz::fuzz {

int quadro(const uint8_t* data, size_t size) {
    const auto v = net::dec_frame(ByteView(data, size));
    // A bundle's count is two bytes and each record takes at least its two length bytes.
    if (size > 0 && data[0] == 1 && v.size() > 1) __builtin_trap();
    for (const net::St& st : v) {
        // Every entry takes at least its id length and the fixed bytes after it.
        if (st.ents.size() > 255 || st.ents.size() * 25 > size) __builtin_trap();
        for (const net::StEnt& e : st.ents)
            if (e.move_x < -1.28f || e.move_x > 1.27f || e.move_z < -1.28f || e.move_z > 1.27f)
                __builtin_trap();
    }
    return 0;
}

} // namespace qz::fuzz
