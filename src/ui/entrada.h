// The match's small text overlays: for now the notice line (`aviso`), a short text shown over
// the match for a moment after it was set. Main thread. Drawing it, the chat entry and the
// radio menu belong to the 2D interface and are not built here yet.
#pragma once
#include <optional>

#include "ui/hud.h"

namespace qz::entrada {

// The dual-weapon toggle's notice when the second weapon has nothing to load.
inline constexpr const char* sem_municao_dupla = "Sem munição para a dupla.";

struct Entrada {
    // The notice with the monotonic instant it was set; it stays until replaced.
    std::optional<hud::Aviso> nota;

    // Shows the dual weapon's empty-ammunition notice from now on, replacing any earlier one.
    void aviso();
};

} // namespace qz::entrada
