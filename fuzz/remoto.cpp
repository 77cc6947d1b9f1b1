// A remote player fed the state frames of one binary server message (as the frame hands them
// to the player's buffer, at their sender times) and posed at a few render times around them,
// against a wall test that sometimes hits: whatever the frames hold, the pose stays finite.
#include <cmath>

#include "base/bytes.h"
#include "fuzz.h"
#include "net/net.h"
#include "online/remote.h"

namespace qz::fuzz {

int remoto(const uint8_t* data, size_t size) {
    online::Remote r;
    float ultimo = 0;
    for (const net::St& st : net::dec_frame(ByteView(data, size))) {
        for (const net::StEnt& e : st.ents) {
            ultimo = static_cast<float>(st.t / 1000.0);
            r.push(ultimo, e, 0.1f);
        }
    }
    if (r.snaps.empty()) return 0;
    const online::RayTest parede = [](glm::vec3, glm::vec3, float max) -> std::optional<float> {
        if (max > 1) return 0.5f;
        return std::nullopt;
    };
    for (float d : {-1.0f, 0.0f, 0.05f, 0.15f, 0.3f, 5.0f}) {
        r.interp(ultimo + d, 1.0f / 60.0f, parede);
        if (!std::isfinite(r.pos.x) || !std::isfinite(r.pos.y) || !std::isfinite(r.pos.z) ||
            !std::isfinite(r.yaw) || !std::isfinite(r.pitch))
            __builtin_trap();
    }
    return 0;
}

} // namespace qz::fuzz
