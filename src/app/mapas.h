// The options' built-in map list and its default entry (names in settings.h). Any thread.
#pragma once
#include <cstdint>

#include "settings.h"

namespace qz::app {

// Index of the default map in settings::mapas; 0 when the list does not hold it.
constexpr uint32_t mapa_padrao() {
    for (uint32_t i = 0; i < settings::mapas.size(); ++i)
        if (settings::mapas[i] == settings::mapa_padrao) return i;
    return 0;
}

} // namespace qz::app
