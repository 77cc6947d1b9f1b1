// The loadout menu's window: darkened screen, skinned window with title and footer, tab strip,
// card grid and the five slot boxes, with their tap regions. Sizes are interface points, scaled
// by the interface scale into pixels. Pictures go through the HUD's picture service; until a
// skin has arrived a plain tinted quad stands in for it. Main thread.
#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "ui/hud.h"
#include "ui/i18n.h"
#include "ui/text.h"
#include "ui/troca.h"
#include "ui/ui.h"

namespace qz::troca {
namespace {

using Cor = std::array<float, 4>;
constexpr Cor branco = {0.92f, 0.94f, 0.97f, 1.0f};
constexpr Cor cinza = {0.62f, 0.66f, 0.72f, 1.0f};
constexpr Cor verde = {0.373f, 0.878f, 0.478f, 1.0f};
constexpr Cor ambar = {0.941f, 0.769f, 0.353f, 1.0f};

constexpr std::array<std::string_view, n_listas> kRotulosSlot = {
    "Primária", "Secundária", "Arma branca", "Granada", "Especial"};

// A skin's source insets (picture pixels) and its destination insets (points): left, top,
// right, bottom; and the colour of the quad that stands in while it has not arrived.
struct Pele {
    std::string_view nome; // the picture's key: its server path
    std::array<float, 4> fonte, destino;
    Cor fundo;
};

// `Pele::nome` is only a view, so the key has to outlive `pele`; the literals joined here do.
#define PELE(n) "/static/v37/skin/" n ".png"
// Only `rs_win` depends on `compacto`: its border shrinks from 14 by 22 points to 10 by 16. A name
// not listed here gets the `rs_card` skin.
Pele pele(std::string_view nome, bool compacto) {
    if (nome == "rs_win") {
        const float a = compacto ? 10 : 14, b = compacto ? 16 : 22;
        return {PELE("rs_win"), {21, 78, 21, 78}, {a, b, a, b}, {0.09f, 0.11f, 0.15f, 0.97f}};
    }
    if (nome == "btn") return {PELE("btn"), {9, 7, 9, 7}, {8, 6, 8, 6}, {0.2f, 0.24f, 0.31f, 1}};
    if (nome == "wide_b")
        return {PELE("wide_b"), {9, 7, 9, 7}, {9, 7, 9, 7}, {0.72f, 0.5f, 0.12f, 1}};
    if (nome == "rs_self")
        return {PELE("rs_self"), {4, 4, 4, 4}, {4, 4, 4, 4}, {0.24f, 0.36f, 0.5f, 1}};
    if (nome == "frame")
        return {PELE("frame"), {5, 5, 5, 5}, {5, 5, 5, 5}, {0.06f, 0.07f, 0.1f, 0.9f}};
    if (nome == "cat_3")
        return {PELE("cat_3"), {6, 6, 6, 6}, {6, 6, 6, 6}, {0.72f, 0.5f, 0.12f, 1}};
    if (nome == "cat_0")
        return {PELE("cat_0"), {6, 6, 6, 6}, {6, 6, 6, 6}, {0.15f, 0.18f, 0.24f, 1}};
    return {PELE("rs_card"), {6, 6, 6, 6}, {6, 6, 6, 6}, {0.15f, 0.18f, 0.24f, 1}};
}
#undef PELE

// The picture shown for an item number.
int64_t item_mostrado(int64_t n) {
    if (n == 1600201) return 1600006;
    const int64_t nn = (n / 1000) % 100, xxx = n % 1000;
    // The number is read as groups of digits: 1701300 gives 17, nn = 1 and xxx = 300, so it is
    // shown as 1701037. With xxx = 302 it stays itself.
    if (n / 100000 == 17 && (nn == 1 || nn == 3 || nn == 7 || nn == 30) &&
        (xxx == 300 || xxx == 301))
        return n / 1000 * 1000 + 37;
    return n;
}

// Drawing helpers for one `draw` call. They take points and multiply by `k` when handing
// rectangles on, so callers must not pass pixels. `tmp` and `chaves` are the menu's own, which
// keeps the buffer's capacity and the key cache between frames.
struct Pintor {
    ui::Ui& u;
    hud::Hud& hud;
    float k; // pixels per point
    bool compacto;
    std::string& tmp;                                 // the fitted text of the moment
    std::unordered_map<int64_t, std::string>& chaves; // item pictures' keys

    void quad(Cor c, float x, float y, float w, float h) {
        hud.pic("gen:white", c, x * k, y * k, w * k, h * k);
    }
    // Regions overlap and carry no depth. Their order in `hits` is all that tells them apart, so
    // `draw` registers them from back to front.
    void regiao(std::string id, float x, float y, float w, float h) {
        u.hits.push_back({x * k, y * k, w * k, h * k, std::move(id)});
    }
    // A nine-slice skin over the rectangle; `alfa` multiplies its opacity.
    void skin(std::string_view nome, float x, float y, float w, float h, float alfa = 1) {
        const Pele p = pele(nome, compacto);
        const std::string_view key = p.nome;
        const auto tam = hud.pic_size(key);
        if (!tam) {
            Cor c = p.fundo;
            c[3] *= alfa;
            quad(c, x, y, w, h);
            return;
        }
        const auto [pw, ph] = *tam;
        const auto& [sl, st, sr, sb] = p.fonte;
        const auto& [dl, dt, dr, db] = p.destino;
        // Slice edges, `xs` and `ys` in picture pixels, `xd` and `yd` in points. For a full-size
        // `rs_win` 900 wide at x = 0 the columns end at 14, 886 and 900: corners keep their size,
        // the middle stretches.
        const float xs[4] = {0, sl, pw - sr, pw}, ys[4] = {0, st, ph - sb, ph};
        const float xd[4] = {x, x + dl, x + w - dr, x + w}, yd[4] = {y, y + dt, y + h - db, y + h};
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) {
                // In a rectangle narrower than its two insets the middle edges cross, and that
                // slice would get a negative size.
                if (xd[i + 1] <= xd[i] || yd[j + 1] <= yd[j]) continue;
                hud.pic(key, std::array{xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j]},
                        {1, 1, 1, alfa}, xd[i] * k, yd[j] * k, (xd[i + 1] - xd[i]) * k,
                        (yd[j + 1] - yd[j]) * k);
            }
    }
    float largura(std::string_view t, float pt) { return u.font->width(t, pt * k) / k; }
    // The text translated, "←/→" as "A/D", cut with "…" to `max` points.
    std::string_view cabe(std::string_view t, float pt, float max) {
        // The result is a view of this shared buffer, valid until the next `cabe`; callers draw it
        // before fitting another text.
        std::string& s = tmp;
        s.assign(i18n::tr(t).str());
        for (size_t p; (p = s.find("←/→")) != std::string::npos;)
            s.replace(p, std::string_view("←/→").size(), "A/D");
        // Each pass drops one more character: "Granada" becomes "Granad…", then "Grana…". It gives
        // up at a single character, so the result can still be wider than `max`.
        while (largura(s, pt) > max && s.size() > 1) {
            // The mark from the previous pass goes first; otherwise the step below would remove
            // just that mark, add it again and loop forever.
            if (s.ends_with("…")) s.resize(s.size() - std::string_view("…").size());
            // Back to the start of the last character.
            size_t n = s.size() - 1;
            // UTF-8 continuation bytes have the form 10xxxxxx; skipping them removes both bytes of
            // "á" together.
            while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
                --n;
            if (n == 0) break;
            s.resize(n);
            s += "…";
        }
        return s;
    }
    void texto(std::string_view t, Cor c, float x, float y, float pt) {
        // The shadow is queued first so that it lies beneath, one pixel off at any scale. It fades
        // with the text: 0.45 gives 0.36.
        qz::text::layout(*u.font, t, {0, 0, 0, 0.8f * c[3]}, u.texts, x * k + 1, y * k + 1, pt * k);
        qz::text::layout(*u.font, t, c, u.texts, x * k, y * k, pt * k);
    }
    void centro(std::string_view t, Cor c, float cx, float y, float pt) {
        texto(t, c, cx - largura(t, pt) / 2, y, pt);
    }
    // The item's picture fitted inside the area, centred.
    void item(int64_t n, float x, float y, float w, float h, float alfa) {
        if (n <= 0 || w <= 2 || h <= 2) return;
        const int64_t m = item_mostrado(n);
        // Keyed by the number shown, so items sharing a picture share an entry. An empty key is
        // cached too and not asked for again while it stays.
        auto it = chaves.find(m);
        if (it == chaves.end()) it = chaves.emplace(m, hud.item(std::to_string(m))).first;
        const std::string& key = it->second;
        if (key.empty()) return;
        const auto tam = hud.pic_size(key);
        // Unlike a skin, a missing item picture leaves its place blank. The size test also keeps
        // zero out of the divisions below.
        if (!tam || (*tam)[0] <= 0 || (*tam)[1] <= 0) return;
        // The smaller ratio keeps the proportions: 200 by 100 in an area of 100 by 80 gives 0.5,
        // so 100 by 50 with 15 free above and below.
        const float e = std::min(w / (*tam)[0], h / (*tam)[1]);
        const float iw = (*tam)[0] * e, ih = (*tam)[1] * e;
        hud.pic(key, {1, 1, 1, alfa}, (x + (w - iw) / 2) * k, (y + (h - ih) / 2) * k, iw * k,
                ih * k);
    }
};

} // namespace

// The footer is measured up from the bottom, the tabs down from the title and the slot boxes up
// from the footer; the grid takes what remains. Drawing also settles state that outlives the
// frame: the selected tab, both scroll positions with their limits, and the scroll areas in
// pixels.
void Troca::draw(ui::Ui& u, hud::Hud& hud, float escala) {
    recebe();
    if (!aberta || !u.font) return;
    // Zero, a negative number, NaN or infinity becomes 1, because the screen size is divided by
    // it.
    const float k = escala > 0 && std::isfinite(escala) ? escala : 1.0f;
    const float W = u.w / k, H = u.h / k;
    const bool compacto = !(H > 440);
    Pintor p{u, hud, k, compacto, texto_, chaves_item_};
    const float ww = compacto ? std::min(W, 900.0f) : std::min(0.98f * W, 900.0f);
    const float wh = compacto ? H : std::min(0.98f * H, 620.0f);
    const float mx = compacto ? 16 : 22, my = compacto ? 10 : 14;
    const float wx = (W - ww) / 2, wy = (H - wh) / 2;

    // The texts already queued: under the window they go, the rest is darkened.
    std::erase_if(u.texts, [&](const qz::text::TQuad& q) {
        // Glyph quads are in pixels, hence the `k`. This must come before the window queues its
        // own texts, which would be erased too.
        return q.x < (wx + ww) * k && q.x + q.w > wx * k && q.y < (wy + wh) * k &&
               q.y + q.h > wy * k;
    });
    for (qz::text::TQuad& q : u.texts) {
        // 0.4 is what the black quad at 0.6 leaves of a colour, so these texts match the darkened
        // screen.
        q.r *= 0.4f;
        q.g *= 0.4f;
        q.b *= 0.4f;
    }

    p.quad({0, 0, 0, 0.6f}, 0, 0, W, H);
    p.regiao("sw:fora", 0, 0, W, H);
    p.skin("rs_win", wx, wy, ww, wh);
    p.regiao("sw:pn", wx, wy, ww, wh);
    const float cx = wx + mx, cy = wy + my, cw = ww - 2 * mx, ch = wh - 2 * my;

    // Title row.
    p.centro("TROCAR ARMAS", branco, wx + ww / 2, cy + 2, 12);
    p.texto("×", branco, cx + cw - 26, cy - 4, 16);
    p.regiao("sw:no", cx + cw - 40, cy - 6, 40, 34);

    // Footer.
    const float bh = compacto ? 34 : 38;
    const float by = cy + ch - (compacto ? 8 : 12) - bh;
    const float okw = std::max(p.largura("OK", 12) + 18, 104.0f);
    const float okx = cx + cw - okw;
    p.skin("wide_b", okx, by, okw, bh);
    p.centro("OK", branco, okx + okw / 2, by + bh / 2 - 8, 12);
    p.regiao("sw:ok", okx, by, okw, bh);
    const float cnw = std::max(p.largura("CANCELAR", 12) + 16, 104.0f);
    const float cnx = okx - 6 - cnw;
    p.skin("btn", cnx, by, cnw, bh);
    p.centro("CANCELAR", branco, cnx + cnw / 2, by + bh / 2 - 8, 12);
    p.regiao("sw:no", cnx, by, cnw, bh);
    p.texto(
        p.cabe("Toque na arma para equipar · a troca vale no próximo respawn", 11, cnx - 6 - cx),
        cinza, cx, by + bh / 2 - 7, 11);

    // The footer stays usable while the lists load. Returning here keeps `nova_aba` set, so the
    // first draw with lists still scrolls to the tab and the chosen card.
    if (!listas) {
        p.centro("Carregando armas...", branco, cx + cw / 2, cy + ch / 2 - 8, 11);
        return;
    }
    const Listas& ls = *listas;

    // Tab strip.
    abas_em(abas_);
    const std::vector<Aba>& as = abas_;
    const float ty = cy + 26, th = compacto ? 36 : 42;
    const bool estreita = W <= 640;
    const float minimo = estreita ? 64 : 78, margem = estreita ? 12 : 16;
    // The remembered id wins, then the first tab of slot 0, then the first tab. The result is
    // written back to `aba`, replacing an id that is no longer offered.
    std::optional<size_t> sel;
    for (size_t i = 0; i < as.size() && !sel; ++i)
        if (as[i].id == aba) sel = i;
    for (size_t i = 0; i < as.size() && !sel; ++i)
        if (as[i].slot == size_t{0}) sel = i;
    if (!sel && !as.empty()) sel = 0;
    if (sel) aba = as[*sel].id;
    std::vector<float>& larg = larguras_;
    larg.clear();
    for (const Aba& a : as)
        larg.push_back(std::max(minimo, margem + p.largura(a.rotulo, 11)));
    // Needs a <= b, as the count of gaps is unsigned. Half a point absorbs rounding: three tabs of
    // 78 with two gaps need 240.
    auto cabe_run = [&](size_t a, size_t b) { // tabs a..b inclusive
        float s = 0;
        for (size_t i = a; i <= b; ++i)
            s += larg[i];
        return s + 3 * static_cast<float>(b - a) <= cw + 0.5f;
    };
    // The furthest scroll is the lowest first tab from which the rest fits. With seven tabs of 78
    // in 420 points, five take 402 and six take 483, so it is 2.
    max_abas = 0;
    if (!as.empty()) {
        const size_t n = as.size();
        if (cabe_run(n - 1, n - 1)) {
            size_t i = n - 1;
            while (i > 0 && cabe_run(i - 1, n - 1))
                --i;
            max_abas = static_cast<uint32_t>(i);
        }
    }
    // A newly chosen tab hidden on the left becomes the first one; one hidden on the right moves
    // the strip until it fits.
    if (nova_aba && sel) {
        if (*sel < rolagem_abas) rolagem_abas = static_cast<uint32_t>(*sel);
        while (rolagem_abas < *sel && !cabe_run(rolagem_abas, *sel))
            ++rolagem_abas;
    }
    rolagem_abas = std::min(rolagem_abas, max_abas);
    area_abas = {cx * k, ty * k, cw * k, th * k};
    passo_aba = (minimo + 3) * k;
    if (rolagem_abas < as.size()) {
        size_t fim = rolagem_abas; // last visible
        while (fim + 1 < as.size() && cabe_run(rolagem_abas, fim + 1))
            ++fim;
        float usado = 0;
        for (size_t i = rolagem_abas; i <= fim; ++i)
            usado += larg[i] + (i > rolagem_abas ? 3 : 0);
        const float extra = std::max(0.0f, cw - usado) / static_cast<float>(fim - rolagem_abas + 1);
        float x = cx;
        for (size_t i = rolagem_abas; i <= fim; ++i) {
            const float w = larg[i] + extra;
            p.skin(sel == i ? "cat_3" : "cat_0", x, ty, w, th);
            p.centro(p.cabe(as[i].rotulo, 11, w - 6), branco, x + w / 2, ty + th / 2 - 12, 11);
            p.centro(std::to_string(as[i].itens.size()), cinza, x + w / 2, ty + th / 2 + 1, 10);
            p.regiao(fmt::format("sw:t:{}", i), x, ty, w, th);
            x += w + 3;
        }
        // The arrow covers the outer 22 points of the tab beneath, so its region has to be
        // registered after the tab's.
        if (rolagem_abas > 0) {
            p.quad({0, 0, 0, 0.6f}, cx, ty, 22, th);
            p.centro("‹", branco, cx + 11, ty + th / 2 - 10, 16);
            p.regiao("sw:tl", cx, ty, 22, th);
        }
        if (fim + 1 < as.size()) {
            p.quad({0, 0, 0, 0.6f}, cx + cw - 22, ty, 22, th);
            p.centro("›", branco, cx + cw - 11, ty + th / 2 - 10, 16);
            p.regiao("sw:tr", cx + cw - 22, ty, 22, th);
        }
    }

    // Slot boxes, directly above the footer.
    const float sh = compacto ? 38 : 46;
    const float sy = by - 6 - sh;
    const float sw = (cw - 12) / 5;
    // The lit box's list, or past every list (a plain number: GCC's optimiser warns of a
    // comparison of two optionals here).
    const size_t slot_sel = sel ? as[*sel].slot.value_or(SIZE_MAX) : SIZE_MAX;
    for (size_t m = 0; m < n_listas; ++m) {
        const float x = cx + static_cast<float>(m) * (sw + 3);
        // A choice is an index into its list. One past the end means an empty box, faded but still
        // registered for taps.
        const bool tem = escolha[m] < ls[m].size();
        const float alfa = tem ? 1.0f : 0.45f;
        p.skin(slot_sel == m ? "rs_self" : "rs_card", x, sy, sw, sh, alfa);
        float tx = x + 6;
        if (W > 640 && tem) {
            const float iw = 0.44f * (sw - 20);
            p.item(ls[m][escolha[m]].item, x + 4, sy + 4, iw, sh - 8, alfa);
            tx = x + 8 + iw;
        }
        const float resto = x + sw - 4 - tx;
        Cor c = branco;
        c[3] = alfa;
        const std::string_view nome = tem ? std::string_view(ls[m][escolha[m]].name) : "Vazio";
        if (H > 440) {
            Cor l = cinza;
            l[3] = alfa;
            p.texto(p.cabe(kRotulosSlot[m], 10, resto), l, tx, sy + 5, 10);
            p.texto(p.cabe(nome, 11, resto), c, tx, sy + sh / 2, 11);
        } else {
            p.texto(p.cabe(nome, 11, resto), c, tx, sy + sh / 2 - 7, 11);
        }
        p.regiao(fmt::format("sw:s:{}", m), x, sy, sw, sh);
    }

    // Card grid.
    const float gy = ty + th + 4;
    const float gh = std::max(sy - 4 - gy, 20.0f);
    p.skin("frame", cx, gy, cw, gh);
    const float ix = cx + 8, iy = gy + 8, iw = cw - 16, ih = gh - 16;
    const float cel = estreita ? 107 : 131, linha = compacto ? 64 : 84;
    // 840 points across give 843 / 131 = 6 columns, each 137.5 wide. The minimum of one also keeps
    // `colunas` from being a zero divisor.
    const auto colunas = static_cast<size_t>(std::max(1.0f, std::floor((iw + 3) / cel)));
    const auto visiveis = static_cast<size_t>(std::max(1.0f, std::floor((ih + 3) / (linha + 3))));
    static const std::vector<std::pair<size_t, size_t>> nenhum;
    const auto& itens = sel ? as[*sel].itens : nenhum;
    // Rounded up: 13 items in 6 columns make 3 rows, and with 2 visible the limit is 1.
    const size_t linhas = (itens.size() + colunas - 1) / colunas;
    max_grade = static_cast<uint32_t>(linhas > visiveis ? linhas - visiveis : 0);
    if (nova_aba) {
        rolagem_grade = 0;
        for (size_t j = 0; j < itens.size(); ++j)
            if (escolha[itens[j].first] == itens[j].second) {
                rolagem_grade = static_cast<uint32_t>(j / colunas);
                break;
            }
    }
    rolagem_grade = std::min(rolagem_grade, max_grade);
    // Cleared only now, because the tab strip and the grid both act on it.
    nova_aba = false;
    area_grade = {cx * k, gy * k, cw * k, gh * k};
    passo_linha = (linha + 3) * k;
    if (itens.empty()) {
        p.centro("Nenhuma arma desta categoria", branco, cx + cw / 2, gy + gh / 2 - 12, 11);
        if (tem_regras) p.centro("(regras da sala)", cinza, cx + cw / 2, gy + gh / 2 + 4, 10);
    }
    const float cwid = (iw - 3 * static_cast<float>(colunas - 1)) / static_cast<float>(colunas);
    for (size_t j = rolagem_grade * colunas;
         j < itens.size() && j < (rolagem_grade + visiveis) * colunas; ++j) {
        const auto [s, i] = itens[j];
        const Opt& o = ls[s][i];
        const size_t r = j / colunas - rolagem_grade, c = j % colunas;
        const float x = ix + static_cast<float>(c) * (cwid + 3);
        const float y = iy + static_cast<float>(r) * (linha + 3);
        const bool marcada = escolha[s] == i;
        const float in = marcada ? 4 : 6;
        p.skin(marcada ? "rs_self" : "rs_card", x, y, cwid, linha);
        p.item(o.item, x + in, y + in, cwid - 2 * in, linha - 2 * in - 13, 1);
        p.centro(p.cabe(o.name, 11, cwid - 2 * in), branco, x + cwid / 2, y + linha - in - 14, 11);
        const bool em_uso = atual[s] && mesma(*atual[s], o.key);
        // Needs a history object whose "t" is an object with a natural number under this key. The
        // order matters, as the later tests dereference what the earlier ones found.
        const bool nova = !em_uso && hist.is_object() && json::campo(hist, "t") &&
                          json::campo(hist, "t")->is_object() &&
                          json::natural(*json::campo(hist, "t"), o.key);
        if (em_uso || nova) {
            const std::string_view b = em_uso ? "EM USO" : "NOVA";
            p.texto(b, em_uso ? verde : ambar, x + cwid - in - 2 - p.largura(b, 9), y + in, 9);
        }
        // List and index rather than grid position, so the id means the same card at any scroll.
        p.regiao(fmt::format("sw:c:{}:{}", s, i), x, y, cwid, linha);
    }
    if (max_grade > 0) {
        const float bx = cx + cw - 8 - 3;
        // Equals the number of rows here. With 10 rows, 4 visible and row 3 on top, the thumb
        // starts at 30% and takes 40%.
        const float total = static_cast<float>(max_grade + visiveis);
        p.quad({0, 0, 0, 0.5f}, bx, gy, 3, gh);
        p.quad(cinza, bx, gy + gh * static_cast<float>(rolagem_grade) / total, 3,
               gh * static_cast<float>(visiveis) / total);
    }
}

} // namespace qz::troca
