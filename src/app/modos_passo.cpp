// The mode ticks of the frame: only the step of the session's mode runs. The escape round's
// intro closes 5 s after its round clock value; the bomb step takes the sites and the carrying
// flag. The infection step, and the bomb step's beeps, defuse sound and actions, join here as
// their modes are built. Main thread.
#include "app/app.h"

namespace qz::app {

void App::modes_tick(float) {
    if (!online) return;
    online::Online& s = *online;
    if (s.match_mode == "escape") s.dino.fim_intro(s.now());
    if (s.match_mode == "bomb") bomba_passo();
}

} // namespace qz::app
