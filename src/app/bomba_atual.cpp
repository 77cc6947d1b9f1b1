#include "app/bomba_atual.h"

#include "app/app.h"
#include "match/bomba.h"

namespace qz::app {

std::optional<BombaAtual> bomba_atual(const App& a) {
    if (!a.online || a.online->match_mode != "bomb") return std::nullopt;
    const online::Online& s = *a.online;
    return BombaAtual{.b = &s.bomba, .t = s.now(), .team = s.team};
}

} // namespace qz::app
