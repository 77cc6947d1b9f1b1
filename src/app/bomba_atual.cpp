/*
 * Picks the bomb round to show: a live session in "bomb" mode wins over the offline test, and
 * state, clock and team come from the same source. The returned pointer refers into `App`.
 */
#include "app/bomba_atual.h"

#include "app/app.h"
#include "base/clock.h"
#include "match/bomba.h"

namespace qz::app {

std::optional<BombaAtual> bomba_atual(const App& a) {
    if (a.online && a.online->match_mode == "bomb") {
        const online::Online& s = *a.online;
        return BombaAtual{.b = &s.bomba, .t = s.now(), .team = s.team};
    }
    if (a.bomba_teste)
        return BombaAtual{.b = &a.bomba_teste->b,
                          .t = static_cast<float>(clock::mono() - a.bomba_teste->t0),
                          .team = a.bomba_teste->team};
    return std::nullopt;
}

} // namespace qz::app
