// Announcement banners and kill marks: one announcement at a time pops its banner above the
// screen centre with its bonus percentages beside it, and its kill mark flies in from the
// centre, drops to the bottom and settles into a row of at most nine. Main thread.
#include <algorithm>
#include <cmath>

#include "ui/hud.h"
#include "ui/painel_desenho.h"

namespace qz::hud {
namespace {

// Set in an item's flags it means no kill mark, and set in its kind it means no banner.
constexpr uint32_t bit_topo = 0x8000'0000u;
constexpr size_t marcas_max = 9;
constexpr std::string_view figura_marcas = "km/marks.png";
constexpr std::string_view figura_flash = "km/mark_bg.png";

// The banner atlas of message number `b` and its cell's uv rectangle.
std::string_view atlas_faixa(uint32_t b) {
    static constexpr std::array<std::string_view, 3> nomes = {
        "km/loc_kill_message_01.png", "km/loc_kill_message_02.png", "km/loc_kill_message_03.png"};
    return nomes[b < 20 ? 0 : b < 40 ? 1 : 2];
}

std::array<float, 4> uv_faixa(uint32_t b) {
    // Each atlas holds 20 cells in two columns and ten rows. Message 23 is on the second atlas at
    // column 1, row 1, so its u runs from 0.5 to 1 and its v from 102/1024 to 204/1024.
    const auto col = static_cast<float>(b % 2), lin = static_cast<float>((b % 20) / 2);
    constexpr float alto = 102.0f / 1024;
    return {0.5f * col, lin * alto, 0.5f * col + 0.5f, lin * alto + alto};
}

// The frame of mark kind `k` on the mark atlas.
uint32_t quadro_marca(uint32_t k) {
    // Kind 17 uses frame 9, so kinds from 9 up shift by one to leave it free: 8 stays 8, 9 becomes
    // 10 and 16 becomes 17.
    if (k == 17) return 9;
    return k > 8 ? k + 1 : k;
}

// The uv array is left, top, right, bottom, not an origin with a size.
Quad caixa_uv(std::string key, Cor c, float x, float y, float w, float h, std::array<float, 4> uv) {
    return Quad{.key = std::move(key),
                .p = {{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}},
                .uv = uv,
                .cor = c,
                .clip = std::nullopt};
}

} // namespace

// Both gates must open along with the emptied lists: if a mark were dropped in flight with
// mark_free still false, the intake in anuncios would wait for good.
void Hud::ann_reset() {
    ann_in.clear();
    ann_queue.clear();
    banner.reset();
    marks.clear();
    marks_settled = 0;
    bonus_shown = 0;
    banner_time = 0;
    bonus_step = 0;
    banner_alpha = 0;
    banner_scale = 1;
    flash = {};
    banner_free = true;
    mark_free = true;
}

void Hud::anuncios(ui::Ui& u, float dt) {
    using namespace desenho;
    const float W = u.w, H = u.h, D = DPR.load();
    // A is one unit of a 768-high design in pixels, held to at most D, while s grows with the
    // height without that cap. With H = 1080 and D = 1, A is 1 and s about 1.41.
    const float A = std::min(H / D / 768, 1.0f) * D;
    const float s = H / 768;

    // 1. Intake: one item once the previous banner and mark are through.
    if (banner_free && mark_free && !ann_in.empty()) {
        CkItem it = std::move(ann_in.front());
        ann_in.pop_front();
        if ((it.flags & bit_topo) == 0) {
            // A tenth mark pushes out the oldest, at the front.
            if (marks.size() >= marcas_max) marks.erase(marks.begin());
            marks.push_back({.mark_kind = it.flags, .count = it.count});
            mark_free = false;
        }
        if ((it.kind & bit_topo) == 0) {
            // Moves the item away, so the mark part above has to read flags and count first.
            ann_queue.push_back(std::move(it));
            banner_free = false;
        }
    }

    // 2. Banner timing: full for its time, then a fade that a waiting banner cuts short.
    banner_time -= dt;
    // While idle the timer is already at or below zero, so a banner taken in above starts in this
    // same frame. The fade runs at 3 per second, about a third of a second from full to clear, and
    // the gate opens at its end.
    if (banner_time <= 0) {
        if (banner) {
            banner_alpha = std::max(banner_alpha - 3 * dt, 0.0f);
            if (banner_alpha <= 0) {
                banner.reset();
                banner_free = true;
                banner_time = 0;
            }
        }
        if (!ann_queue.empty()) {
            banner = std::move(ann_queue.front());
            ann_queue.pop_front();
            banner_time = 1;
            banner_alpha = 1;
            banner_scale = 2.5f;
            bonus_shown = 0;
            bonus_step = 0.25f;
        }
    }

    // 3. The banner picture, zooming in from 2.5 times its size.
    if (banner) {
        banner_scale = std::max(banner_scale - 25 * dt, 1.0f);
        const uint32_t b = banner->kind;
        const std::string_view key = atlas_faixa(b);
        // A missing atlas skips just the picture; timing and bonuses go on, so the queue does not
        // stall.
        if (tex.contains(key)) {
            const float w = 512 * banner_scale * A, h = 102 * banner_scale * A;
            const float cx = W / 2 + 11 * A, cy = H / 2 - 205 * A;
            quad(caixa_uv(chave(key), {1, 1, 1, banner_alpha}, cx - w / 2, cy - h / 2, w, h,
                          uv_faixa(b)));
        }

        // 4. The bonus entries, the newest sliding in from the right.
        const std::vector<uint32_t>& bs = banner->bonuses;
        if (!bs.empty()) {
            const auto ultimo = static_cast<uint32_t>(bs.size() - 1);
            bonus_step -= dt;
            // bonus_shown is the index of the newest visible entry. Each wait is a quarter of the
            // banner time left, so entries come faster: the second after 0.25 s, the third about
            // 0.19 s later.
            if (bonus_step <= 0 && bonus_shown < ultimo) {
                ++bonus_shown;
                bonus_step = 0.25f * banner_time;
            }
            // During the fade banner_time is zero or less, so 1 stands in to keep the division
            // below valid.
            const float d = 0.25f * banner_time > 0 ? 0.25f * banner_time : 1.0f;
            for (uint32_t i = 0; i <= std::min(bonus_shown, ultimo); ++i) {
                // Distance left of the starting point. A new entry has bonus_step equal to d,
                // giving 0, and slides to 50 as the step runs out; the one before it moves from 50
                // to 100 meanwhile, so the row shifts without a jump.
                const float desvio = bonus_shown == 0
                                         ? 50.0f
                                         : static_cast<float>(bonus_shown - i) * 50 + 50 -
                                               std::max(bonus_step, 0.0f) * 50 / d;
                sombreado(u, Curto("+{}%", bs[i]), {0.86f, 0.86f, 0.86f, banner_alpha},
                          {0, 0, 0, 0.8f * banner_alpha}, W / 2 + 190 * A - A * desvio,
                          H / 2 - 190 * A, 18 * A);
            }
        }
    }

    // 5. The kill marks.
    const float canto_x = W / 2, canto_y = H - 65 * A;
    bool com_flash = false;
    for (size_t i = 0; i < marks.size(); ++i) {
        CkMark& m = marks[i];
        // Set up once, then the switch below already runs state 1 in this frame. The single flash
        // can serve all marks because mark_free lets one fly at a time.
        if (m.state == 0) {
            m.cx = W / 2;
            m.cy = H / 2 - 112 * A;
            m.w = 520 * W / 1024;
            m.h = 560 * s;
            m.alpha = 0;
            flash = {.alpha = 255,
                     .w = 56 * W / 1024,
                     .h = 56 * s,
                     .cx = W / 2 - 3 * A,
                     .cy = H / 2 - 117 * A};
            m.state = 1;
        }
        switch (m.state) {
        // Shrinks to a tenth of the starting size while fading in. At W = 1024, H = 768 and D = 1
        // the size takes about 0.11 s and the alpha 0.4 s, so the alpha decides when state 2
        // begins.
        case 1: {
            const float wmin = 52 * W / 1024, hmin = 56 * s;
            m.w = std::max(m.w - 4160 * D * dt, wmin);
            m.h = std::max(m.h - 4480 * D * dt, hmin);
            m.alpha = std::min(m.alpha + 500 * dt, 200.0f);
            flash.alpha = std::max(flash.alpha - 300 * dt, 0.0f);
            flash.w = std::min(flash.w + 240 * D * dt, 80 * W / 1024);
            flash.h = std::min(flash.h + 240 * D * dt, 80 * s);
            if (m.alpha > 20) com_flash = true;
            if (m.w <= wmin && m.h <= hmin && m.alpha >= 200) m.state = 2;
            break;
        }
        case 2: {
            const float wmin = 6 * D, hmin = 7 * D;
            float x = m.cx - m.w / 2, y = m.cy - m.h / 2;
            m.w = std::max(m.w - 260 * D * dt, wmin);
            m.h = std::max(m.h - 280 * D * dt, hmin);
            m.alpha = std::max(m.alpha - 1100 * dt, 0.0f);
            flash.alpha = std::max(flash.alpha - 700 * dt, 0.0f);
            flash.w = std::min(flash.w + 240 * D * dt, 80 * W / 1024);
            flash.h = std::min(flash.h + 240 * D * dt, 80 * s);
            // Makes the easing independent of frame rate: a 1/60 s frame covers 0.1 of the
            // remaining way and a 1/30 s frame 0.19, the same as two short ones. It acts on the
            // top left corner, which state 3 then pins to the target.
            const float f = 1 - std::pow(0.9f, 60 * dt);
            x += (canto_x - x) * f;
            y += (canto_y - y) * f;
            m.cx = x + m.w / 2;
            m.cy = y + m.h / 2;
            if (m.alpha <= 0 && m.w <= wmin && m.h <= hmin)
                m.state = 3;
            else
                com_flash = true;
            break;
        }
        case 3:
        case 4: {
            // State 3 grows the mark to twice its final size and state 4 brings it back.
            const bool cresce = m.state == 3;
            const float wl = cresce ? 104 * A : 52 * A, hl = cresce ? 112 * A : 56 * A;
            const float dw = 19 * 52 * A * dt, dh = 19 * 56 * A * dt;
            m.w = cresce ? std::min(m.w + dw, wl) : std::max(m.w - dw, wl);
            m.h = cresce ? std::min(m.h + dh, hl) : std::max(m.h - dh, hl);
            m.alpha = 255;
            m.cx = canto_x + m.w / 2;
            m.cy = canto_y + m.h / 2;
            // Exact comparison works because min and max return the limit itself once it is
            // reached.
            if (m.w == wl && m.h == hl) {
                if (cresce) {
                    m.state = 4;
                } else {
                    m.state = 5;
                    // Lets the next announcement in; the count stays at nine once the row is full.
                    mark_free = true;
                    marks_settled = std::min<uint32_t>(marks_settled + 1, marcas_max);
                }
            }
            break;
        }
        default: {
            // Spreads the left edges, not the centres, about the middle of the screen, 65 units
            // apart: three marks give -65, 0 and 65, two give -32.5 and 32.5. A lone mark
            // therefore stays exactly where state 4 left it.
            const uint32_t n = std::max<uint32_t>(marks_settled, 1), half = n / 2;
            const auto fi = static_cast<float>(i), fh = static_cast<float>(half);
            float left;
            if (n % 2 == 1)
                left = W / 2 + (fi - fh) * 65 * A;
            else if (i < half)
                left = W / 2 - 32.5f * A - (fh - fi - 1) * 65 * A;
            else
                left = W / 2 + 32.5f * A + (fi - fh) * 65 * A;
            m.w = 52 * A;
            m.h = 56 * A;
            m.alpha = 255;
            m.cx = left + 26 * A;
            m.cy = H - 37 * A;
            break;
        }
        }
    }

    // 6. The flash behind a mark that is appearing or flying down.
    if (com_flash && tex.contains(figura_flash))
        quad(caixa_uv(chave(figura_flash), {1, 1, 1, flash.alpha / 255}, flash.cx - flash.w / 2,
                      flash.cy - flash.h / 2, flash.w, flash.h, {0, 0, 1, 1}));

    // 7. The marks from their atlas; a settled one with its count.
    if (!tex.contains(figura_marcas)) return;
    for (const CkMark& m : marks) {
        const uint32_t f = quadro_marca(m.mark_kind);
        const auto col = static_cast<float>(f % 8), lin = static_cast<float>(f / 8);
        // Cells are 52 by 56 on a 416 by 168 atlas, eight to a row. Taking 51 by 55 keeps the
        // sampling off the neighbouring cell.
        const std::array<float, 4> uv{col * 52 / 416, lin * 56 / 168, col * 52 / 416 + 51.0f / 416,
                                      lin * 56 / 168 + 55.0f / 168};
        const float x = m.cx - m.w / 2, y = m.cy - m.h / 2;
        quad(caixa_uv(chave(figura_marcas), {1, 1, 1, m.alpha / 255}, x, y, m.w, m.h, uv));
        if (m.state == 5 && m.count >= 2) {
            const Curto t("{}", m.count);
            const float z = 25 * A;
            sombreado(u, t, {0.78f, 0.78f, 0.78f, 1}, {0, 0, 0, 0.8f},
                      x + 39 * A - largura(u, t, z) / 2, y + 60 * A - 1.15f * z, z);
        }
    }
}

} // namespace qz::hud
