// The per-frame step of the modes whose state the session keeps: the escape round's intro
// closes 5 s after its round clock value. Main thread.
#include "app/app.h"

namespace qz::app {

void App::modes_tick(float) {
    if (!online) return;
    online::Online& s = *online;
    if (s.match_mode == "escape") s.dino.fim_intro(s.now());
}

} // namespace qz::app
