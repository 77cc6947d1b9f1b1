/*
 * Draws the bomb and escape overlays from one frame's values, keeping nothing between calls:
 * blink, bars and countdown are worked out anew from the times in the view. `bomba` projects the
 * marker, then draws the action bar and the hint; `fuga` draws the intro panel and, after the
 * banners, the kind buttons. Both hand their banner pair to `faixas`. Positions are fractions of
 * the screen size, while box sizes and offsets are multiplied by `u.k`.
 */
#include "ui/sobre_modos.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <glm/glm.hpp>

#include "ui/modos_desenho.h"
#include "ui/ui.h"

namespace qz::modos {
namespace {

using desenho::claro;
using desenho::preto;
using desenho::quad;
using ui::Cor;

constexpr Cor ouro_dica = {1, 0.82f, 0.48f, 1};
constexpr Cor vermelho_aviso = {1, 0.4f, 0.35f, 1};
constexpr Cor vermelho_alarme = {1, 0.23f, 0.19f, 1};
constexpr Cor ardosia = {0.6f, 0.65f, 0.72f, 1};
constexpr Cor azul_humano = {0.45f, 0.7f, 1, 1};
constexpr Cor vermelho_dino = {1, 0.45f, 0.4f, 1};

} // namespace

// Either pointer may be null, which leaves that banner out. The two are tested apart, so both can
// show at once, each at its own height.
void faixas(ui::Ui& u, const Faixa1* a, const Faixa2* b, float t) {
    if (a && (!a->inicio || *a->inicio <= t) && t < a->fim)
        u.text_c(a->text, a->alarme ? vermelho_alarme : claro, u.w / 2, 0.22f * u.h, 18);
    if (b && t < b->fim)
        u.text_c(b->text, b->ouro ? ouro_dica : vermelho_aviso, u.w / 2, 0.3f * u.h, 30);
}

// Counts half-periods since time 0 and lights the even ones. With `explode_at` 100 and `t` 80,
// `frac` is 0.53, past one threshold, so `rate` is 4 and step 320 is lit; at 80.3 step 321 is
// dark. A time that is not finite gives dark.
bool bomba_acesa(float t, float explode_at) {
    const float frac = (t - (explode_at - 42.5f)) / 42.5f;
    float rate = 2;
    for (const float limiar : {0.35f, 0.65f, 0.85f, 0.975f})
        if (frac > limiar) rate += 2;
    const double passo = std::floor(double{t} * double{rate});
    return std::isfinite(passo) && std::fmod(passo, 2.0) == 0;
}

void bomba(ui::Ui& u, const BombaVista& b) {
    const float s = u.k, W = u.w, H = u.h;
    // The marker: in view, not behind a wall, lit in this part of its blink.
    if (b.planted && !b.escondida && bomba_acesa(b.t, b.explode_at)) {
        const glm::vec4 c = b.vp * glm::vec4(ponto_bomba(b.bomb), 1.0f);
        // A point behind the eye has a negative `w` and would mirror onto the screen; the margin
        // also keeps the divisions below away from zero.
        if (c.w > 0.1f) {
            const float sx = W * (0.5f + 0.5f * c.x / c.w), sy = H * (0.5f - 0.5f * c.y / c.w);
            if (sx >= 0 && sx <= W && sy >= 0 && sy <= H) {
                // Shrinks with distance but never below 2 pixels: at H 768 a `w` of 4 gives about
                // 4.1, and a `w` of 10 would give 1.6 and is raised to 2.
                const float lado = 2 * std::max(H * 0.02145f / c.w * 0.5f, 1.0f);
                quad(u, sx - lado / 2, sy - lado / 2, lado, lado, {1, 0.13f, 0, 1});
            }
        }
    }
    // The plant or defuse bar.
    if (b.acao == 0 || b.acao == 1) {
        const float y = 0.68f * H;
        quad(u, W / 2 - 110 * s - 2, y - 2, 220 * s + 4, 12 * s + 4, {0, 0, 0, 0.7f});
        // Planting fills in 5.5 s and defusing in 7 s, so 2.75 s of planting is half a bar. A NaN
        // passes through `clamp`, hence the finite test before it becomes a width.
        const float f = std::clamp(b.progress / (b.acao == 0 ? 5.5f : 7.0f), 0.0f, 1.0f);
        quad(u, W / 2 - 110 * s, y, 220 * s * (std::isfinite(f) ? f : 0), 12 * s,
             {0.95f, 0.6f, 0.1f, 0.95f});
        u.text_c(b.acao == 0 ? "Plantando a bomba..." : "Desarmando a bomba...", claro, W / 2,
                 y - 18 * s, 12);
    }
    // The hint.
    if (!b.dead) {
        static constexpr std::array<std::string_view, 3> desarmar = {"E  Segure o botão", " ",
                                                                     "para desarmar a bomba "};
        static constexpr std::array<std::string_view, 4> plantar = {
            "Local de alvo para destruir.", "Depois de equipar a bomba",
            "pressione o botão de tiro até", "plantar o explosivo."};
        std::span<const std::string_view> linhas;
        if (b.planted) {
            if (b.team == 1 && glm::distance(b.pos, b.bomb) < 3 && b.acao != 1) linhas = desarmar;
        } else if (b.team == 0 && b.carrying) {
            for (const glm::vec3& l : b.sites) {
                const glm::vec3 d = l - b.pos;
                // Height and ground distance are limited apart, so a site straight overhead on
                // another floor gives no hint.
                if (glm::length(d) < 3 && std::abs(d.y) < 1 && std::hypot(d.x, d.z) < 2) {
                    linhas = plantar;
                    break;
                }
            }
        }
        for (size_t i = 0; i < linhas.size(); ++i)
            u.text_c(linhas[i], ouro_dica, W / 2, 0.58f * H + 15 * s * static_cast<float>(i), 12);
    }
    faixas(u, b.faixa1 ? &*b.faixa1 : nullptr, b.faixa2 ? &*b.faixa2 : nullptr, b.t);
}

namespace {

// `fmt` with `args` written into `b`, so a frame's texts need no heap; the kind table's names
// are short, and a longer text is cut.
template <size_t N, typename... A>
std::string_view escreve(std::array<char, N>& b, fmt::format_string<A...> fmt, A&&... args) {
    // `r.size` is the length of the whole text even when it was cut: 200 characters for a 192 byte
    // buffer must give a view of 192. The view points into `b` and holds only until the next write
    // there.
    const auto r = fmt::format_to_n(b.data(), b.size(), fmt, std::forward<A>(args)...);
    return {b.data(), std::min(r.size, b.size())};
}

} // namespace

void fuga(ui::Ui& u, const FugaVista& f) {
    const float s = u.k, W = u.w, H = u.h;
    const Especie* minha = f.tipo && *f.tipo < f.especies.size() ? &f.especies[*f.tipo] : nullptr;
    std::array<char, 192> b;
    if (f.intro) {
        const float y = 0.08f * H;
        quad(u, W / 2 - 220 * s, y, 440 * s, 64 * s, {0, 0, 0, 0.55f});
        u.text_c(f.time_dino ? "DINO TEAM" : "HUMAN TEAM",
                 f.time_dino ? vermelho_dino : azul_humano, W / 2, y + 6 * s, 16);
        // A kind past the table is named as unknown, without another kind's attacks.
        const std::string_view linha =
            !f.time_dino || !f.tipo ? std::string_view("Escape from the dinosaurs!")
            : minha ? escreve(b, "{}  —  A: {}   B: {}", minha->nome, minha->a, minha->b)
                    : especie_desconhecida;
        u.text_c(linha, claro, W / 2, y + 26 * s, 12);
        const float resta = std::ceil(std::max(f.c + 5 - f.t, 0.0f));
        // With `c` 30 and `t` 31.2, 3.8 s remain and show as 4. The cap and the finite test come
        // before the cast, since converting a NaN or an out-of-range float to an integer is
        // undefined.
        const int64_t n = std::isfinite(resta) ? static_cast<int64_t>(std::min(resta, 1e9f)) : 0;
        u.text_c(escreve(b, "A rodada começa em {} s.", n), ardosia, W / 2, y + 44 * s, 11);
    }
    faixas(u, f.faixa1 ? &*f.faixa1 : nullptr, f.faixa2 ? &*f.faixa2 : nullptr, f.t);
    if (f.time_dino && !f.escolhido && (f.dead || f.t < f.janela)) {
        u.text_c("Escolha um dinossauro que você vai usar no próximo respawn", claro, W / 2,
                 0.6f * H, 12);
        const float bw = 120 * s, bh = 30 * s;
        std::array<char, 4> id;
        for (uint8_t k = 0; k < 3 && k < f.especies.size(); ++k) {
            const Especie& e = f.especies[k];
            // Centres three buttons with gaps of 8: at scale 1 and W 1024 they start at 324, 452
            // and 580, and the last ends at 700. A shorter table leaves the right-hand places
            // empty.
            const float x = W / 2 - 1.5f * bw - 8 * s + static_cast<float>(k) * (bw + 8 * s);
            // Two buffers, because both views must stay valid during the one call.
            u.button(escreve(id, "dn{}", k), escreve(b, "{}  {} / {}", e.nome, e.a, e.b),
                     k == f.proximo, x, 0.64f * H, bw, bh);
        }
    }
}

} // namespace qz::modos
