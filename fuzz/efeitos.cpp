// The effect database's documents as the effect loader reads them: effects.json, then after a
// NUL weffects.json, then after another NUL weapons.json (a missing piece is a failed fetch).
// Every layer must point at a texture of the database and every key table must read.
#include <cmath>
#include <optional>

#include "base/bytes.h"
#include "fuzz.h"
#include "media/fx_db.h"

namespace qz::fuzz {
int efeitos(const uint8_t* data, size_t size) {
    const auto p = partes(data, size, 3);
    const auto peca = [&](size_t i) -> std::optional<ByteView> {
        if (i >= p.size()) return std::nullopt;
        return ByteView(reinterpret_cast<const uint8_t*>(p[i].data()), p[i].size());
    };
    auto db = fx::monta(*peca(0), peca(1), peca(2));
    if (!db) return 0;
    if (db->tex.size() < 3) __builtin_trap();
    for (const auto& [nome, e] : db->effects)
        for (const fx::LayerDef& l : e->layers) {
            if (l.tex >= db->tex.size() || l.cols < 1 || l.frames < 1) __builtin_trap();
            if (!std::isfinite(l.frame_u) || !std::isfinite(l.frame_v)) __builtin_trap();
            for (const auto* t : {&l.a_t, &l.r_t, &l.rot_table, &l.pt[0], &l.st[1]})
                for (float x : {-1.0f, 0.0f, 0.37f, 1.0f, NAN})
                    (void)fx::key(*t, x > 0.5f, x);
        }
    for (const auto& [f, i] : db->die_tex)
        if (i >= db->tex.size() || db->tex[i].file != f) __builtin_trap();
    return 0;
}
} // namespace qz::fuzz
