// The translucent world markers of the objective modes: kill-confirmed tags and domination
// zones, built afresh every frame into one reused effect batch. Main thread.
#include "app/app.h"

namespace qz::app {

void App::mode_geometry() {
    lote_modos.v.clear();
    if (!camera_on || !online) return;
    const online::Online& s = *online;
    if (s.modos.active) modos::marcadores(lote_modos.v, s.modos, s.team, s.now());
    // The battle royale's item markers, safe-zone wall and red zone join this batch's list once
    // the royale round is kept here.
    lote_modos.tex = 2;
    lote_modos.aditivo = true;
    lote_modos.sem_prof = false;
}

} // namespace qz::app
