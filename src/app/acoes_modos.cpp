// The game modes' taps: the battle royale's panel fold and item pick-ups, and the escape mode's
// dinosaur for the next respawn. Main thread; each needs a session.
#include <algorithm>

#include "app/app.h"

namespace qz::app {

bool App::tap_modos(std::string_view id) {
    online::Online* s = online ? &*online : nullptr;
    if (id == "brfold") {
        if (s) s->br_dobrado = !s->br_dobrado;
        return true;
    }
    if (id.starts_with("brpick:")) {
        if (!s) return true;
        royale::Royale& r = s->royale;
        // No item has an empty id: the queue still goes out.
        if (id.size() > 7) r.pega(id.substr(7), std::max(s->now(), 0.0f));
        for (const Json& m : r.saida)
            s->net.send(m);
        r.saida.clear();
        return true;
    }
    if (id.starts_with("dn")) {
        // One digit; anything else is not a dinosaur.
        if (s && id.size() == 3 && id[2] >= '0' && id[2] <= '9')
            s->dino.proximo = std::min<uint8_t>(static_cast<uint8_t>(id[2] - '0'), 2);
        return true;
    }
    return false;
}

} // namespace qz::app
