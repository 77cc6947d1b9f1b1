// The mode ticks of the frame: only the step of the session's mode runs. The escape and
// infection steps, and the bomb step's beeps, defuse sound and actions, join here as their
// modes are built. Main thread.
#include "app/app.h"

namespace qz::app {

void App::modes_tick(float) {
    if (!online) return;
    if (online->match_mode == "bomb") bomba_passo();
}

} // namespace qz::app
