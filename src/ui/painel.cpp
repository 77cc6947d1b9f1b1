// The in-match overlay: blood, health, counters, ammunition, team panels, scores, goal, clock,
// bomb timer and hit marker; the minimap, the kill feed and the announcements have files of
// their own. Everything
// is placed on a 1024 x 768 design canvas scaled by the screen's height.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/sat.h"
#include "ui/hud.h"
#include "ui/painel_desenho.h"

namespace qz::hud {

float fracao_vida(float hp, float hp_max) {
    // Written as a negated test so that a NaN hp_max also gives 0, as zero and negative ones do.
    if (!(hp_max > 0)) return 0;
    const float p = hp / hp_max;
    // std::clamp would let a NaN through, so finiteness is tested first. 150 of 100 gives 1, -5 of
    // 100 gives 0, and an infinite hp gives 0 rather than a full bar.
    return std::isfinite(p) ? std::clamp(p, 0.0f, 1.0f) : 0.0f;
}

namespace {

constexpr Cor sombra{0, 0, 0, 0.8f};

// One stop of a colour ramp. Stops must be listed by strictly rising pos, because rampa divides by
// the distance between neighbours.
struct Parada {
    float pos;
    std::array<float, 4> c; // rgb in 0..255, alpha in 0..1
};

// The ramp's colour at `t` between its stops, the last stop's beyond it.
glm::vec4 rampa(const std::array<Parada, 4>& p, float t) {
    // Starts at 1 so that p[i - 1] exists. The first stop at or beyond t ends the segment that is
    // blended.
    for (size_t i = 1; i < p.size(); ++i) {
        if (t > p[i].pos) continue;
        // The clamp holds a t below the first stop at that stop's colour. On the blue ramp t =
        // 0.175 lies halfway from 0 to 0.35, so f is 0.5 and the alpha 0.35.
        const float f = std::clamp((t - p[i - 1].pos) / (p[i].pos - p[i - 1].pos), 0.0f, 1.0f);
        glm::vec4 r;
        for (int k = 0; k < 4; ++k)
            r[k] = p[i - 1].c[static_cast<size_t>(k)] +
                   (p[i].c[static_cast<size_t>(k)] - p[i - 1].c[static_cast<size_t>(k)]) * f;
        // Only the colour channels are scaled down; the alpha is already in 0..1.
        return {r[0] / 255, r[1] / 255, r[2] / 255, r[3]};
    }
    const auto& c = p.back().c;
    return {c[0] / 255, c[1] / 255, c[2] / 255, c[3]};
}

constexpr std::array<Parada, 4> rampa_vermelha{{{0, {120, 10, 8, 0}},
                                                {0.35f, {120, 12, 10, 0.75f}},
                                                {0.8f, {175, 10, 8, 1}},
                                                {1, {205, 8, 8, 1}}}};
constexpr std::array<Parada, 4> rampa_azul{{{0, {10, 40, 70, 0}},
                                            {0.35f, {21, 70, 110, 0.7f}},
                                            {0.7f, {21, 90, 138, 1}},
                                            {1, {5, 103, 191, 1}}}};

// Blood fades with a quarter cosine over 0.76 * pi / 2 seconds.
float desbota(float idade) {
    // The age becomes an angle in radians: 0.38 s gives 0.5, whose cosine is about 0.88.
    const float r = idade / 0.76f;
    // The negated test sends a NaN age to 0 along with the negative ones; past a quarter turn the
    // cosine would go negative.
    if (!(r >= 0) || r >= std::numbers::pi_v<float> / 2) return 0;
    return std::max(std::cos(r), 0.0f);
}

} // namespace

void trap(std::vector<ui::Quad>& out, bool red, float x, float y, float w, float h) {
    const float linha = h / 12;
    for (int i = 0; i < 12; ++i) {
        const float fi = static_cast<float>(i);
        const float topo = y + h * fi / 12;
        // The slant: the share of the width this row gives up, taken at the row's middle. For red
        // it grows from 0.00625 in the top row to 0.14375 in the bottom one.
        const float m = (fi + 0.5f) / 12 * (red ? 0.15f : 0.17f);
        for (int j = 0; j < 10; ++j) {
            const float fj = static_cast<float>(j);
            float u, v, c;
            if (red) {
                u = (1 - m) * fj / 10;
                v = (1 - m) * (fj + 1) / 10;
                // The cell's middle picks its colour. Red gets denser to the right and blue, with
                // the value flipped, to the left, so both panels are strongest towards the middle
                // of the screen and fade outwards.
                c = (u + v) / 2;
            } else {
                u = m + (1 - m) * fj / 10;
                v = m + (1 - m) * (fj + 1) / 10;
                c = 1 - (u + v) / 2;
            }
            // The extra half pixel makes neighbouring cells overlap, so that rounding leaves no
            // gaps between them.
            out.push_back({x + w * u, topo, w * (v - u) + 0.5f, linha + 0.5f,
                           rampa(red ? rampa_vermelha : rampa_azul, c), false});
        }
        // The tip covers the last 0.014 of the width before the slanted edge: 0.986 - m + 0.014 is
        // 1 - m, where the row's cells end.
        if (red)
            out.push_back({x + w * (0.986f - m), topo, w * 0.014f, linha + 0.5f,
                           glm::vec4(1, 0.666667f, 0.666667f, 0.95f), false});
    }
}

std::pair<std::string, Cor> texto_bomba(float t) {
    // A time that is not finite counts as 0, and the bounds keep the conversions below within the
    // range of int64_t.
    t = std::isfinite(t) ? std::clamp(t, 0.0f, 1e9f) : 0.0f;
    const int64_t m = sat_i64(std::trunc(t / 60));
    const int64_t seg = sat_i64(std::trunc(std::fmod(t, 60.0f)));
    // Hundredths are cut, not rounded, so they never reach 100: 9.5 reads "09:50" and 65.25 reads
    // "01:05:25".
    const int64_t cs = sat_i64(std::trunc((t - std::trunc(t)) * 100));
    // Returning here keeps the red test below from seeing the seconds of a longer time: 65 s has
    // seg 5 but stays white.
    if (m > 0) return {fmt::format("{:02}:{:02}:{:02}", m, seg, cs), desenho::branco};
    // The alpha swings between 0.5 and 1, flat at 1 for half of each wave, a little over twice a
    // second.
    const Cor c = seg < 10 ? Cor{1, 0.2f, 0.2f, std::min(0.5f * std::sin(15 * t) + 1, 1.0f)}
                           : desenho::branco;
    return {fmt::format("{:02}:{:02}", seg, cs), c};
}

namespace desenho {

void sombreado(ui::Ui& u, std::string_view t, Cor c, Cor s, float x, float y, float size) {
    if (!u.font) return;
    // The shadow is laid out first so that the text lands on top of it.
    text::layout(*u.font, t, s, u.texts, x + 1, y + 1, size);
    text::layout(*u.font, t, c, u.texts, x, y, size);
}

void contorno(ui::Ui& u, std::string_view t, Cor c, float x, float y, float size) {
    if (!u.font) return;
    u.text_o(t, c, x, y, size / u.k);
}

float largura(ui::Ui& u, std::string_view t, float size) {
    return u.font ? u.font->width(t, size) : 0.0f;
}

} // namespace desenho

void Hud::draw(ui::Ui& u, const HudView& v) {
    using namespace desenho;
    const float W = u.w, H = u.h;
    const float s = H / 768;
    // Horizontal offsets for what is anchored to the centre (oc) and to the right edge (od);
    // left-anchored items use 0. At 1920 x 1080, s is 1.40625 and the canvas 1440 pixels wide, so
    // oc is 240 and od 480. On screens narrower than 4:3 both are negative.
    const float oc = (W - 1024 * s) / 2, od = W - 1024 * s;

    // 1. Timing.
    const double agora = clock::mono();
    const double passou = agora - last_draw;
    // A step is at most 0.1 s, so after a stall of 2 s the effects go on from where they were
    // instead of jumping to their end. A clock that stands still or runs back gives 0.
    const float dt =
        passou > 0 && std::isfinite(passou) ? static_cast<float>(std::min(passou, 0.1)) : 0.0f;
    last_draw = agora;
    // The first draw has no earlier health to compare with, so it must not count as a hit.
    // first_draw is set once and also starts the fallback match clock of step 7.
    const bool primeira = !first_draw;
    if (primeira) first_draw = agora;

    // 2. Blood: a hit is a drop of more than half a point since the previous draw.
    if (!primeira && v.hp < last_hp - 0.5f) {
        // Losing 20 points gives 0.25 + 0.15 = 0.4; from 32 points on the cap of 0.55 holds. A new
        // hit replaces the strength of the last one and restarts the fade, rather than adding to
        // it.
        blood = std::min((last_hp - v.hp) / 80 + 0.15f, 0.55f);
        blood_age = dt;
    } else {
        blood_age += dt;
    }
    // Updated on each draw, so a slow loss of 0.3 points a frame never adds up to a hit.
    last_hp = v.hp;
    if (const float a = blood * desbota(blood_age); a > 0.01f) {
        constexpr std::string_view sangue = "oficial/fx/blood.png";
        if (tex.contains(sangue)) {
            constexpr float u1 = 0.998047f, v1 = 0.749023f;
            const Cor c{1, 1, 1, a};
            quad({.key = chave(sangue),
                  .p = {{{0, 0}, {W / 2, 0}, {W / 2, H}, {0, H}}},
                  .uv = {0, 0, u1, v1},
                  .cor = c});
            // The right half reuses the picture with both texture axes reversed, that is, turned
            // by half a turn.
            quad({.key = chave(sangue),
                  .p = {{{W / 2, 0}, {W, 0}, {W, H}, {W / 2, H}}},
                  .uv = {u1, v1, 0, 0},
                  .cor = c});
        }
    }

    // The 0 of one set stands for all the digit pictures; until it is loaded the numbers are drawn
    // as text.
    const bool digitos = tex.contains("oficial/Num_W36/ss_0.png");

    // 3. The personal part.
    if (!v.spectating) {
        sp("oficial/T_HP.png", branco, 0, s, 26, 715, 31, 16);
        // Rounded up so that a player with 0.4 points left reads 1 and not 0.
        const int64_t vida = sat_i64(std::ceil(std::max(v.hp, 0.0f)));
        if (digitos) {
            static constexpr std::array<float, 3> xs_vida{63, 92, 121}, xs_max{171, 187, 203};
            num("Num_W36", xs_vida, vida, branco, 0, s, 702, 33, 29);
            sp("oficial/Num_G18/ss__.png", branco, 0, s, 153, 713, 17, 17);
            num("Num_G18", xs_max, sat_i64(std::trunc(v.hp_max)), branco, 0, s, 713, 17, 17);
        } else {
            const Cor c = vida > 30 ? Cor{0.9f, 0.93f, 0.97f, 1} : Cor{1, 0.35f, 0.3f, 1};
            sombreado(u, Curto("HP {}", vida), c, sombra, 26 * s, 705 * s, 20 * s);
        }
        const float p = fracao_vida(v.hp, v.hp_max);
        // The dark backing reaches one unit beyond the fill on each side and shrinks with it: at
        // half health 97 x 9 units under 95 x 7. It is left out at 0, where a strip two units wide
        // would otherwise remain.
        if (p > 0)
            u.quads.push_back(
                {25 * s, 731 * s, 2 * s + 190 * s * p, 9 * s, glm::vec4(0, 0, 0, 0.5f), false});
        u.quads.push_back({26 * s, 732 * s, 190 * s * p, 7 * s,
                           glm::vec4(142.0f / 255, 183.0f / 255, 64.0f / 255, 1), false});

        contorno(u, Curto("{} Kill", v.kills), branco, 27 * s, 742.5f * s, 11 * s);
        contorno(u, Curto("{} Assist", v.assists), branco, 82 * s, 742.5f * s, 11 * s);
        contorno(u, Curto("{} Death", v.deaths), branco, 154 * s, 742.5f * s, 11 * s);

        if (v.minimap) desenha_minimapa(u, *v.minimap, s, dt);

        if (v.ammo) {
            sp("oficial/Ico_Bullet.png", branco, od, s, 830, 711, 21, 22);
            if (digitos) {
                static constexpr std::array<float, 3> xs_pente{853, 883, 913},
                    xs_reserva{960, 975, 990};
                num("Num_W36", xs_pente, v.ammo->first, branco, od, s, 705, 33, 29);
                sp("oficial/Num_G18/ss__.png", branco, od, s, 944, 718, 17, 17);
                num("Num_G18", xs_reserva, v.ammo->second, branco, od, s, 718, 17, 17);
            } else {
                sombreado(u, Curto("{} / {}", v.ammo->first, v.ammo->second), branco, sombra,
                          853 * s + od, 705 * s, 20 * s);
            }
        }
        contorno(u, v.weapon, branco, 830 * s + od, 734 * s, 11 * s);
        sp("oficial/headgear.png", branco, od, s, 966, 657, 45, 45);
        if (v.counts) {
            // Both counts show their last digit only, so 12 appears as 2; counts_alpha fades the
            // group as a whole.
            const Cor c{1, 1, 1, v.counts_alpha};
            sp(Curto("oficial/Num_W24/ss_{}.png", v.counts->first % 10), c, od, s, 854, 678, 23,
               23);
            sp("oficial/Num_G18/ss__.png", c, od, s, 877, 684, 17, 17);
            sp(Curto("oficial/Num_G18/ss_{}.png", v.counts->second % 10), c, od, s, 892, 684, 17,
               17);
        }
    }

    // 4. Team panels.
    trap(u.quads, true, 356 * s + oc, 15.6f * s, 125 * s, 37.7f * s);
    trap(u.quads, false, 540 * s + oc, 15.6f * s, 121 * s, 37.7f * s);
    tri({479, 35}, {484, 30.5f}, {484, 39.5f}, branco, oc, s);
    tri({539, 30.5f}, {544, 35}, {539, 39.5f}, {1, 1, 1, 0.55f}, oc, s);

    // 5. Scores: the other team's dimmed.
    if (digitos) {
        constexpr Cor apagado{0.55f, 0.65f, 0.75f, 0.45f};
        static constexpr std::array<float, 2> xs_verm{382, 408}, xs_azul{565, 591};
        // Any team other than 1 leaves red bright and dims blue. The text fallback dims neither.
        num("Num_W36", xs_verm, v.score_red, v.team == 1 ? apagado : branco, oc, s, 24.5f, 27, 24);
        num("Num_W36", xs_azul, v.score_blue, v.team == 1 ? branco : apagado, oc, s, 24.5f, 27, 24);
    } else {
        sombreado(u, Curto("{}  x  {}", v.score_red, v.score_blue), branco, sombra, 470 * s + oc,
                  24 * s, 16 * s);
    }

    // 6. Goal counter.
    if (v.goal >= 1) {
        const std::string t = v.rounds ? fmt::format("R{}", v.goal) : fmt::format("{}", v.goal);
        // The counter has four places; characters beyond them are not drawn.
        const size_t n = std::min<size_t>(t.size(), 4);
        for (size_t i = 0; i < n; ++i) {
            // The eleventh picture of the set is the letter R, the others are the digits.
            const Curto key = t[i] == 'R' ? Curto("oficial/Ingame10_num02/ss_010.png")
                                          : Curto("oficial/Ingame10_num02/ss_00{}.png", t[i]);
            // Each character is 15 units wide, so every unused place shifts the start by 7.5. "R5"
            // runs from 501 to 531 and four characters from 486 to 546, both centred on 516.
            sp(key, branco, oc, s,
               486 + 7.5f * static_cast<float>(4 - n) + 15 * static_cast<float>(i), 23, 15, 21);
        }
    } else {
        sp("oficial/infinite.png", branco, oc, s, 497.5f, 27.5f, 27, 16);
    }

    // 7. Match clock: four digits, minutes wrapping at 100.
    int64_t t = 0;
    if (v.clock) {
        t = *v.clock;
    } else if (first_draw) {
        t = sat_i64(std::floor(agora - *first_draw));
    }
    t = std::max<int64_t>(t, 0);
    // With t not negative this is exactly four digits, which the loop below relies on: 3725 s
    // gives "6205", and 6000 s wraps to "0000".
    const std::string relogio = fmt::format("{:02}{:02}", (t / 60) % 100, t % 60);
    static constexpr std::array<float, 4> xs_relogio{461, 481, 521, 541};
    for (size_t i = 0; i < 4; ++i)
        sp(Curto("oficial/Num_W24/ss_{}.png", relogio[i]), v.clock_rgba, oc, s, xs_relogio[i], 59,
           23, 23);
    sp("oficial/Num_W24/ss_etc.png", v.clock_rgba, oc, s, 501, 59, 23, 23);

    // 8. Bomb.
    if (v.bomb) {
        // A planted bomb takes precedence over the c4 picture, which uses the same place.
        const float tb = *v.bomb;
        sp("oficial/c4_installed.png", branco, oc, s, 419, 84, 190, 53);
        const auto [txt, c] = texto_bomba(tb);
        const float z = 14 * s;
        // Centred on 551 by its measured width, so z must be the same pixel size in both calls.
        contorno(u, txt, c, 551 * s + oc - largura(u, txt, z) / 2, 114 * s - 0.6f * z, z);
    } else if (v.c4) {
        sp("oficial/c4_available.png", branco, oc, s, 473, 84, 79, 53);
    }

    // 9. Kill feed.
    desenha_feed(u, v.feed, s);

    // 10. Hit marker: grows from 33 to 43 pixels while it fades.
    if (hit > 0) {
        if (const auto it = tex.find(atlas_hud); it != tex.end()) {
            const float tw = static_cast<float>(it->second.w),
                        th = static_cast<float>(it->second.h);
            // hit counts down. At 26 the marker is 33 wide and opaque, at 16 it reaches 43 with
            // alpha 155 / 255, and at 0.5 it is fully transparent. The size follows DPR, not the
            // canvas scale s.
            const float d = std::min(26 - hit + 33, 43.0f) * DPR.load();
            const float a = std::max(255 - 10 * (26 - hit), 0.0f) / 255;
            const float x = W / 2 - d / 2, y = H / 2 - d / 2;
            quad({.key = chave(atlas_hud),
                  .p = {{{x, y}, {x + d, y}, {x + d, y + d}, {x, y + d}}},
                  .uv = {286 / tw, 122 / th, 319 / tw, 154 / th},
                  .cor = {1, 1, 1, a}});
        }
        // Lowered after drawing, at 60 a second, so a count of 26 lasts about 0.43 s whatever the
        // frame rate.
        hit = std::max(hit - 60 * dt, 0.0f);
    }

    // 11. Announcement banners and kill marks.
    anuncios(u, dt);
}

} // namespace qz::hud
