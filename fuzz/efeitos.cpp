// The effect database's documents as the effect loader reads them: effects.json, then after a
// NUL weffects.json, then after another NUL weapons.json (a missing piece is a failed fetch).
// Every layer must point at a texture of the database and every key table must read; then the
// runtime starts a few of its effects, shots and trails and steps them without going past the
// quads a layer may hold.
#include <cmath>
#include <optional>

#include "base/bytes.h"
#include "base/chan.h"
#include "fuzz.h"
#include "media/fx.h"
#include "media/fx_db.h"

namespace qz::fuzz {
namespace {

// A runtime over the database with every texture in: a few effects, impacts on every kind of
// surface, the weapons' smoke trails and a casing, stepped for a second.
void efeitos_rodam(fx::Db db) {
    fx::Fx f;
    auto [tx, rx] = chan<Res<fx::Db>>();
    tx.send(std::move(db));
    f.db_rx = std::move(rx);
    f.imagens = {fx::faixa(), fx::gradiente(), fx::branco()};
    f.pedidas.assign(3, 1);
    f.poll();
    for (auto& im : f.imagens)
        if (!im) im = fx::branco();
    size_t camadas = 0, n = 0;
    for (const auto& [nome, e] : f.db->effects) {
        if (n++ == 6) break;
        f.spawn(nome, {1, 0, 0}, glm::vec3(0, 0, 1), true, n % 2 == 0, false, 1, 10);
        camadas += e->layers.size();
    }
    for (uint32_t sup = 0; sup < 40; sup += 3) {
        const size_t antes = f.insts.size();
        f.impact({0, 0, 0}, {0, 1, 0}, sup, sup % 2 == 0, 2, sup % 4);
        for (size_t i = antes; i < f.insts.size(); ++i)
            camadas += f.insts[i].layers.size();
    }
    n = 0;
    for (const auto& [item, w] : f.db->winfo_item) {
        if (n++ == 4) break;
        f.tracer(w.tracer, {0, 0, 0}, {0, 0, 20});
    }
    f.ejeta({0, 0, -1});
    const size_t teto = camadas * fx::MAX_OBJS * 6 + f.strips.size() * 6 + 6;
    for (int i = 0; i < 30; ++i) {
        const fx::Lotes l = f.step(1.0f / 30, {0, 1, -5});
        size_t v = 0;
        for (const auto& lotes : {l.mundo, l.fp})
            for (const fx::Batch& b : lotes) {
                if (b.v.size() % (6 * 9) != 0) __builtin_trap();
                v += b.v.size() / 9;
            }
        if (v > teto) __builtin_trap();
    }
}

} // namespace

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
    efeitos_rodam(std::move(*db));
    return 0;
}
} // namespace qz::fuzz
