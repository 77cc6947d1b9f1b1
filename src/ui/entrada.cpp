#include "ui/entrada.h"

#include "base/clock.h"

namespace qz::entrada {

void Entrada::aviso() {
    nota = hud::Aviso{.text = sem_municao_dupla, .at = clock::mono()};
}

} // namespace qz::entrada
