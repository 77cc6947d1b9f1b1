/*
 * Filters candidates in a single pass, running the cheap distance test before the look-ups and
 * keeping each survivor's list position.
 */
#include "media/wfx.h"

namespace qz::wfx {

std::vector<Escolha> escolhe(std::span<const Cand> cands, bool so_local, const Busca& ent,
                             const Tem& tem) {
    std::vector<Escolha> r;
    for (size_t i = 0; i < cands.size(); ++i) {
        const Cand& c = cands[i];
        // A NaN distance is never under the range.
        if (!c.local && (so_local || !(c.dist < 20.0f))) continue;
        // An empty look-up counts as finding nothing; calling it would throw.
        auto e = ent ? ent(c.item) : std::nullopt;
        if (!e || e->idle.empty() || !tem || !tem(e->idle)) continue;
        r.push_back({i, std::move(*e), c.local ? -1.0f : c.dist});
    }
    return r;
}

} // namespace qz::wfx
