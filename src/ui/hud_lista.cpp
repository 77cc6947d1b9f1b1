#include "ui/hud_lista.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "ui/hud.h"
#include "ui/recursos.h"

namespace qz::hud {

std::array<int32_t, 4> tesoura(const Retangulo& c, int altura) {
    auto i32 = [](float v) { return static_cast<int32_t>(std::clamp(v, -2.0e9f, 2.0e9f)); };
    return {i32(std::trunc(c[0])), i32(std::trunc(static_cast<float>(altura) - c[1] - c[3])),
            i32(std::ceil(c[2])), i32(std::ceil(c[3]))};
}

namespace {

// The room of a key string made for the pool: the usual picture paths fit.
constexpr size_t chave_reserva = 48;
// Spare keys the first flush makes beyond those its frame used. A frame may show many pictures
// for the first time at once (the first shot's, or a late frame's on a loaded machine that
// shows what several frames would have: nine were seen), and half this margin is what such a
// frame takes without making keys; 48 bytes each.
constexpr size_t chaves_folga = 64;

Quad caixa(std::string key, Cor c, float x, float y, float w, float h) {
    return Quad{.key = std::move(key),
                .p = {{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}},
                .uv = {0, 0, 1, 1},
                .cor = c,
                .clip = std::nullopt};
}

std::array<float, 4> uv_de(const Tex& t, const std::array<float, 4>& src) {
    const float W = static_cast<float>(t.w), H = static_cast<float>(t.h);
    return {src[0] / W, src[1] / H, (src[0] + src[2]) / W, (src[1] + src[3]) / H};
}

} // namespace

std::string Hud::chave(std::string_view key) {
    // A short key fits in the string itself: nothing to keep or to allocate.
    if (key.size() < 16) return std::string(key);
    if (chaves_livres.empty()) {
        // Room for the usual picture paths, so that a kept string rarely has to grow.
        std::string k;
        k.reserve(std::max(key.size(), chave_reserva));
        k.assign(key);
        return k;
    }
    std::string k = std::move(chaves_livres.back());
    chaves_livres.pop_back();
    k.assign(key);
    return k;
}

void Hud::quad(Quad q) {
    quads.push_back(std::move(q));
}

void Hud::sp(std::string_view key, Cor c, float ox, float s, float x, float y, float w, float h) {
    if (!tex.contains(key)) return;
    quads.push_back(caixa(chave(key), c, ox + s * x, s * y, s * w, s * h));
}

void Hud::sp_abs(std::string_view key, Cor c, float x, float y, float w, float h) {
    if (!tex.contains(key)) return;
    quads.push_back(caixa(chave(key), c, x, y, w, h));
}

void Hud::sub(std::string_view key, std::array<float, 4> src, Cor c, float x, float y, float w,
              float h) {
    const auto it = tex.find(key);
    if (it == tex.end()) return;
    Quad q = caixa(chave(key), c, x, y, w, h);
    q.uv = uv_de(it->second, src);
    quads.push_back(std::move(q));
}

void Hud::rot(std::array<float, 4> src, Cor c, float cx, float cy, float w, float h, float angulo) {
    const auto it = tex.find(atlas_hud);
    if (it == tex.end()) return;
    const float hw = w / 2, hh = h / 2, co = std::cos(angulo), si = std::sin(angulo);
    const float d[4][2] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
    Quad q{.key = chave(atlas_hud), .uv = uv_de(it->second, src), .cor = c};
    for (size_t k = 0; k < 4; ++k)
        q.p[k] = {cx + d[k][0] * co - d[k][1] * si, cy + d[k][0] * si + d[k][1] * co};
    quads.push_back(std::move(q));
}

void Hud::tri(Ponto a, Ponto b, Ponto p3, Cor c, float ox, float s) {
    auto m = [&](Ponto p) { return Ponto{ox + s * p.x, s * p.y}; };
    quads.push_back(Quad{.key = "gen:white", .p = {m(a), m(b), m(p3), m(p3)}, .cor = c});
}

void Hud::grad(Cor topo, Cor base, float x, float y, float w, float h) {
    for (int i = 0; i < 8; ++i) {
        const float f = (static_cast<float>(i) + 0.5f) * 0.125f;
        Cor c;
        for (size_t k = 0; k < 4; ++k)
            c[k] = topo[k] + (base[k] - topo[k]) * f;
        const float t = y + h * static_cast<float>(i) * 0.125f;
        quads.push_back(caixa("gen:white", c, x, t, w, h * 0.125f + 0.5f));
    }
}

void Hud::borda(Cor c, float x, float y, float w, float h, float t) {
    quads.push_back(caixa("gen:white", c, x, y, w, t));
    quads.push_back(caixa("gen:white", c, x, y + h - t, w, t));
    quads.push_back(caixa("gen:white", c, x, y + t, t, h - 2 * t));
    quads.push_back(caixa("gen:white", c, x + w - t, y + t, t, h - 2 * t));
}

void Hud::num(std::string_view fonte, std::span<const float> xs, int64_t valor, Cor c, float ox,
              float s, float y, float w, float h) {
    fmt::basic_memory_buffer<char, 24> digitos;
    fmt::format_to(std::back_inserter(digitos), "{}", std::max<int64_t>(valor, 0));
    const std::string_view d(digitos.data(), digitos.size());
    // The last min(n, m, 4) digits, right-aligned on the slots.
    const size_t m = xs.size();
    const size_t n = std::min({d.size(), m, size_t{4}});
    for (size_t k = d.size() - n, slot = m - n; k < d.size(); ++k, ++slot) {
        fmt::basic_memory_buffer<char, 64> key;
        fmt::format_to(std::back_inserter(key), "oficial/{}/ss_{}.png", fonte, d[k]);
        sp(std::string_view(key.data(), key.size()), c, ox, s, xs[slot], y, w, h);
    }
}

void Hud::pic(std::string_view key, std::optional<std::array<float, 4>> src, Cor c, float x,
              float y, float w, float h) {
    if (!tex.contains(key)) return want(key, key);
    if (src)
        sub(key, *src, c, x, y, w, h);
    else
        sp_abs(key, c, x, y, w, h);
}

std::optional<std::array<float, 2>> Hud::pic_size(std::string_view key) {
    const auto it = tex.find(key);
    if (it == tex.end()) {
        want(key, key);
        return std::nullopt;
    }
    return std::array{static_cast<float>(it->second.w), static_cast<float>(it->second.h)};
}

std::string Hud::ring_key(float t) {
    const int n = numero_anel(t);
    std::string k = fmt::format("gen:ring{}", n);
    if (!wanted.contains(k)) {
        wanted.insert(k);
        img_tx.send(ImageMsg{k, lado_disco, lado_disco, anel(n)});
    }
    return k;
}

std::vector<uint32_t> Hud::indices() const {
    std::vector<uint32_t> r = soltas;
    for (const auto& [k, t] : tex)
        r.push_back(t.i);
    return r;
}

namespace {

constexpr size_t lotes_iniciais = 192;
constexpr size_t quads_por_lote = 8;

} // namespace

void Hud::flush(const Subidor& sobe, int w, int h, std::vector<ui::Lote>& lotes) {
    (void)w;
    // 1. The pictures that arrived, uploaded in arrival order; a key loaded again points at its
    // new texture and the old one goes with the next upload.
    std::vector<ImageMsg> chegadas;
    while (auto m = img_rx.try_recv())
        chegadas.push_back(std::move(*m));
    if (!chegadas.empty() || !soltas.empty()) {
        const std::vector<uint32_t> idx = sobe ? sobe(chegadas, soltas) : std::vector<uint32_t>{};
        soltas.clear();
        for (size_t i = 0; i < chegadas.size(); ++i) {
            if (i >= idx.size() || idx[i] == sem_textura) continue;
            const ImageMsg& m = chegadas[i];
            auto [it, novo] = tex.try_emplace(m.key, Tex{idx[i], m.w, m.h});
            if (!novo) {
                if (it->second.i != idx[i]) soltas.push_back(it->second.i);
                it->second = Tex{idx[i], m.w, m.h};
            }
        }
    }
    // 2. Calibrations, the last one of a map winning.
    while (auto c = cal_rx.try_recv())
        cal.insert_or_assign(std::move(c->key), c->v);
    // 3 to 5. The quads in runs of one key and one clip, written over the batches `lotes`
    // already holds so that their storage serves again.
    std::vector<Quad> lista = std::move(quads);
    quads.clear();
    if (lotes.capacity() < lotes_iniciais) {
        // Made at the first flush: the batches a match's HUD, controls and overlays take, each with
        // room for a few quads.
        lotes.reserve(lotes_iniciais);
        lotes_livres.reserve(lotes_iniciais);
        while (lotes.size() + lotes_livres.size() < lotes_iniciais) {
            lotes_livres.emplace_back();
            lotes_livres.back().v.reserve(quads_por_lote * 6 * 8);
        }
    }
    size_t n = 0;
    for (size_t i = 0; i < lista.size();) {
        size_t j = i + 1;
        while (j < lista.size() && lista[j].key == lista[i].key && lista[j].clip == lista[i].clip)
            ++j;
        if (const auto it = tex.find(lista[i].key); it != tex.end()) {
            if (n == lotes.size()) {
                if (lotes_livres.empty()) {
                    lotes.emplace_back();
                } else {
                    lotes.push_back(std::move(lotes_livres.back()));
                    lotes_livres.pop_back();
                }
            }
            ui::Lote& l = lotes[n++];
            l.tex = it->second.i;
            l.tesoura.reset();
            if (lista[i].clip) l.tesoura = tesoura(*lista[i].clip, h);
            l.v.clear();
            l.v.reserve((j - i) * 6 * 8);
            for (size_t k = i; k < j; ++k) {
                const Quad& q = lista[k];
                const auto [u0, v0, u1, v1] = q.uv;
                const float uvs[6][2] = {{u0, v0}, {u1, v0}, {u1, v1},
                                         {u0, v0}, {u1, v1}, {u0, v1}};
                constexpr size_t canto[6] = {0, 1, 2, 0, 2, 3};
                for (size_t n = 0; n < 6; ++n) {
                    const Ponto& p = q.p[canto[n]];
                    l.v.insert(l.v.end(), {p.x, p.y, uvs[n][0], uvs[n][1], q.cor[0], q.cor[1],
                                           q.cor[2], q.cor[3]});
                }
            }
        }
        i = j;
    }
    while (lotes.size() > n) {
        lotes_livres.push_back(std::move(lotes.back()));
        lotes.pop_back();
    }
    // The list's storage, and its keys', serve the next frame.
    // Room is kept for far more keys than a frame shows, so that a busier frame later in the
    // match (a longer feed, more markers) does not grow the list in its frame.
    if (chaves_livres.capacity() < lista.size() + chaves_folga)
        chaves_livres.reserve(std::max<size_t>(4 * lista.size(), 512) + chaves_folga);
    // Only strings of the reserved size are kept: a short one would have to grow again.
    size_t usadas = 0;
    for (Quad& q : lista)
        if (q.key.capacity() >= chave_reserva) {
            chaves_livres.push_back(std::move(q.key));
            ++usadas;
        }
    // A few more keys are kept than the frame used, so that a picture that shows later for the
    // first time (the hit marker, a feed row) finds its key made. They are made again only when
    // half of that margin has been taken, so the frame that takes one allocates nothing.
    if (chaves_livres.size() < usadas + chaves_folga / 2)
        while (chaves_livres.size() < usadas + chaves_folga) {
            std::string k;
            k.reserve(chave_reserva);
            chaves_livres.push_back(std::move(k));
        }
    lista.clear();
    quads = std::move(lista);
    if (quads.capacity() < 512) quads.reserve(512);
}

} // namespace qz::hud
