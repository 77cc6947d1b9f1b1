// The session's panels over the match HUD: the waiting panel in the main layer, then either the
// kill-cam banner or the observer view in the overlay layer (the banner wins). Every text has a
// drop shadow one pixel right and down; every box is its frame with a fill one pixel inside.
#include "app/espera.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/app.h"

namespace qz::app {
namespace {

using Cor = hud::Cor;

// Colour channels run from 0 to 1, in the order red, green, blue, alpha; the divisions by 255 turn
// byte values into that range. These constants are opaque, and a faded use goes through
// esp_com_alfa.
constexpr Cor esp_branco = {1, 1, 1, 1};
constexpr Cor esp_claro = {238.0f / 255, 242.0f / 255, 246.0f / 255, 1};
constexpr Cor esp_ouro = {1, 210.0f / 255, 122.0f / 255, 1};
constexpr Cor esp_ambar = {240.0f / 255, 196.0f / 255, 90.0f / 255, 1};
constexpr Cor esp_vermelho_replay = {1, 64.0f / 255, 64.0f / 255, 1};
constexpr Cor esp_nick_vermelho = {1, 90.0f / 255, 90.0f / 255, 1};
constexpr Cor esp_nick_azul = {110.0f / 255, 168.0f / 255, 1, 1};
constexpr Cor esp_linha_vermelha = {211.0f / 255, 52.0f / 255, 58.0f / 255, 1};
constexpr Cor esp_celula = {5.0f / 255, 10.0f / 255, 20.0f / 255, 1};
constexpr Cor esp_barra_azul = {47.0f / 255, 98.0f / 255, 194.0f / 255, 1};
constexpr Cor esp_barra_vermelha = {194.0f / 255, 48.0f / 255, 58.0f / 255, 1};
constexpr Cor esp_moldura = {0.29f, 0.33f, 0.40f, 1};

// Measured and drawn from the same constant, so the banner's layout follows when the wording
// changes.
constexpr std::string_view esp_kill_cam = "KILL CAM — ";
constexpr std::string_view esp_pular = "PULAR ▶";

// Replaces the alpha instead of scaling it. The colour comes by value, so the shared constant
// keeps its own.
Cor esp_com_alfa(Cor c, float a) {
    c[3] = a;
    return c;
}

void esp_quad(Folha& f, Cor c, float x, float y, float w, float h) {
    f.quads.push_back({x, y, w, h, {c[0], c[1], c[2], c[3]}, false});
}

// The frame, then the fill one pixel inside.
void esp_caixa(Folha& f, Cor frame, Cor fill, float x, float y, float w, float h) {
    // The frame quad covers the whole box, so a translucent fill lies over the frame colour as
    // well as the scene. The border is one pixel at any scale.
    esp_quad(f, frame, x, y, w, h);
    esp_quad(f, fill, x + 1, y + 1, w - 2, h - 2);
}

float esp_largura(const Folha& f, std::string_view t, float size) {
    return f.i.largura(t, size);
}

// The drop shadow, then the text.
void esp_texto(Folha& f, std::string_view t, Cor c, float x, float y, float size) {
    // The shadow's alpha follows the text's: a dead row's text at 0.4 gets a shadow at 0.32. Both
    // runs hold their own copy of the text, so callers may pass a temporary string.
    f.i.texts.push_back({std::string(t), {0, 0, 0, 0.8f * c[3]}, x + 1, y + 1, size});
    f.i.texts.push_back({std::string(t), c, x, y, size});
}

void esp_texto_c(Folha& f, std::string_view t, Cor c, float cx, float y, float size) {
    esp_texto(f, t, c, cx - esp_largura(f, t, size) / 2, y, size);
}

// The top of a text of `size` centred in a box at `y` of height `h`.
float esp_meio(float y, float h, float size) {
    // Takes 1.15 times the size as the line height: size 18 in a box 46 high leaves (46 - 20.7) /
    // 2 = 12.65 above the text.
    return y + (h - 1.15f * size) / 2;
}

// A nick in its style with the drop shadow under it; its width.
float esp_nick(Folha& f, std::string_view n, int64_t nc, int64_t fx, Cor c, float x, float y,
               float size) {
    // The shadow is one plain run of the nick, pushed before the styled runs so that it comes
    // first in the list.
    f.i.texts.push_back({std::string(n), {0, 0, 0, 0.8f * c[3]}, x + 1, y + 1, size});
    return hud::nick_span(f.i, n, nc, fx, 0, c, x, y, size);
}

} // namespace

void painel_espera(Folha& f, std::pair<uint64_t, uint64_t> espera, float W, float H, float s) {
    // Centred across the window with its top at 28% of the height: with W = 1280, H = 720 and s =
    // 1 the box starts at (490, 201.6).
    const float x = (W - 300 * s) / 2, y = 0.28f * H;
    esp_caixa(f, esp_moldura, {0, 0, 0, 0.8f}, x, y, 300 * s, 54 * s);
    esp_texto_c(f, "Aguardando jogadores", esp_branco, W / 2, y + 8 * s, 15 * s);
    esp_texto_c(f, fmt::format("{} / {}", espera.first, espera.second), esp_ambar, W / 2,
                y + 28 * s, 17 * s);
}

void faixa_killcam(Folha& f, std::string_view matador, float inicio, float agora, float W, float H,
                   float D) {
    esp_texto(f, "● REPLAY", esp_vermelho_replay, 16 * D, 16 * D, 14 * D);
    // The texts are measured first because the banner is as wide as its content: 22 D of margin at
    // both ends, 14 D between nick and button, and 14 D inside the button on both sides of its
    // label. With D = 1, A = 100, N = 60 and B = 80, P is 298; the button runs from 196 to 276 and
    // leaves the 22 on the right.
    const float A = esp_largura(f, esp_kill_cam, 18 * D);
    const float N = esp_largura(f, matador, 18 * D);
    const float B = esp_largura(f, esp_pular, 13 * D) + 28 * D;
    const float P = 44 * D + A + N + 14 * D + B;
    const float x0 = (W - P) / 2, y0 = 0.14f * H, alto = 46 * D;

    // Soft ends: ten strips a side fading out towards the outside, and the solid middle.
    for (int i = 0; i < 10; ++i) {
        // A strip is 2% of the width, so ten take 20% a side and the middle keeps 60%. Alpha
        // climbs from 0.04 at the outer edge to 0.76 beside the solid 0.8. The extra half pixel
        // overlaps neighbours so that rounding opens no gaps.
        const float fi = static_cast<float>(i);
        const Cor c{0, 0, 0, 0.8f * (fi + 0.5f) / 10};
        esp_quad(f, c, x0 + 0.02f * P * fi, y0, 0.02f * P + 0.5f, alto);
        esp_quad(f, c, x0 + P - 0.02f * P * (fi + 1), y0, 0.02f * P + 0.5f, alto);
    }
    esp_quad(f, {0, 0, 0, 0.8f}, x0 + 0.2f * P, y0, 0.6f * P, alto);

    const float ty = esp_meio(y0, alto, 18 * D);
    esp_texto(f, esp_kill_cam, esp_branco, x0 + 22 * D, ty, 18 * D);
    esp_texto(f, matador, esp_nick_vermelho, x0 + 22 * D + A, ty, 18 * D);

    // Repeats the sum behind P up to the button's left edge; a changed margin or gap has to change
    // in both places.
    const float bx = x0 + 22 * D + A + N + 14 * D, by = y0 + 6 * D, bh = 34 * D;
    esp_caixa(f, esp_ouro, {0, 0, 0, 0.73f}, bx, by, B, bh);
    esp_texto(f, esp_pular, esp_ouro, bx + 14 * D, esp_meio(by, bh, 13 * D), 13 * D);
    f.i.hits.push_back({bx, by, B, bh, "kc_skip"});

    const float bw = std::min(260 * D, 0.7f * W);
    // The bar fills over four seconds: a start of 10 and a current time of 11 give 0.25, and 16
    // gives 1.5, held at 1. The finite test is needed because clamp would pass a NaN on into the
    // quad's width.
    const float p = (agora - inicio) / 4;
    const float k = std::isfinite(p) ? std::clamp(p, 0.0f, 1.0f) : 0.0f;
    esp_quad(f, {0, 0, 0, 0.53f}, (W - bw) / 2, y0 + alto, bw, 4 * D);
    esp_quad(f, esp_ouro, (W - bw) / 2, y0 + alto, bw * k, 4 * D);
}

void ordena_linhas(std::vector<espectador::Linha>& v) {
    // Kills are compared only between rows that are both living or both dead. A living 2, a dead 9
    // and a living 5 come out as 5, 2, then the dead 9.
    std::stable_sort(v.begin(), v.end(),
                     [](const espectador::Linha& a, const espectador::Linha& b) {
                         if (a.dead != b.dead) return !a.dead;
                         return a.score > b.score;
                     });
}

float vista_observador(Folha& f, std::span<const espectador::Linha> linhas, const Observado& o,
                       bool terceira, float W, float H, float D) {
    // The bottom panel: a black gradient, lighter over its top third.
    const float T = H - 56 * D, alto = 56 * D;
    // Alpha rises from about 0.05 to 0.68 over the top 32% of the panel, then from about 0.74 to
    // 0.86 over the rest, so the two runs meet near 0.73 without a visible step.
    for (int i = 0; i < 8; ++i) {
        const float fi = static_cast<float>(i), h = 0.32f * alto / 8;
        esp_quad(f, {0, 0, 0, 0.73f * (fi + 0.5f) / 8}, 0, T + h * fi, W, h + 0.5f);
    }
    for (int j = 0; j < 8; ++j) {
        const float fj = static_cast<float>(j), h = 0.68f * alto / 8;
        esp_quad(f, {0, 0, 0, 0.73f + 0.14f * (fj + 0.5f) / 8}, 0, T + 0.32f * alto + h * fj, W,
                 h + 0.5f);
    }

    // The view button above the panel's right end.
    const std::string_view rotulo = terceira ? "VISÃO: 3ª PESSOA" : "VISÃO: 1ª PESSOA";
    // The width follows the label while the right edge stays 12 D from the window's, so switching
    // the view moves the left edge only.
    const float bw = esp_largura(f, rotulo, 11 * D) + 24 * D, bh = 30 * D;
    const float bx = W - 12 * D - bw, by = T - 30 * D - 6 * D;
    esp_caixa(f, esp_ouro, {0, 0, 0, 0.8f}, bx, by, bw, bh);
    esp_texto(f, rotulo, esp_ouro, bx + 12 * D, esp_meio(by, bh, 11 * D), 11 * D);
    f.i.hits.push_back({bx, by, bw, bh, "obs_tp"});

    const std::string_view dica = "Toque em ATIRAR: próximo jogador";
    const float centro = T + alto / 2;
    esp_texto(f, dica, esp_claro, W - 12 * D - esp_largura(f, dica, 11 * D), centro - 0.6f * 11 * D,
              11 * D);

    // The watched player's name, and his health when it may be shown, centred together.
    const Cor cn = o.team == 1 ? esp_nick_azul : esp_nick_vermelho;
    // Without a health value the text stays empty, measures nothing and leaves the nick centred
    // alone. Negative health reads as 0, and 73.6 reads as 74.
    const std::string vida =
        o.hp ? fmt::format(" (HP {})", std::lround(std::max(*o.hp, 0.0f))) : std::string();
    const float wn = esp_largura(f, o.nick, 13 * D);
    const float x = W / 2 - (wn + esp_largura(f, vida, 13 * D)) / 2, y = centro - 0.6f * 13 * D;
    // The health text starts where the styled nick ends, by the width that drawing it returned.
    const float fim = x + esp_nick(f, o.nick, o.nc, o.fx, cn, x, y, 13 * D);
    if (!vida.empty()) esp_texto(f, vida, cn, fim, y, 13 * D);

    // The team list at the left, growing upwards from above the panel.
    const float h = 11 * D + 13.8f * D;
    // A row takes 25 D, 3 of gap and 22 of box, and the header 24.8 D. With H = 720, D = 1 and
    // four rows the top is 535.2 and the last row ends at 660, 4 above the panel. The row loop
    // must advance by the same 25 D.
    const float topo = H - 60 * D - (h + static_cast<float>(linhas.size()) * 25 * D);
    for (int i = 0; i < 10; ++i) {
        const float fi = static_cast<float>(i);
        // The backing holds 0.8 through the seventh strip, then drops to 0.6, 0.4 and 0.2. Ten
        // strips of 18 D from 8 D end at 188 D, level with the rows' right edge.
        const float a = i < 6 ? 0.8f : 0.8f * (1 - (fi / 10 - 0.6f) / 0.4f);
        esp_quad(f, {0, 0, 0, a}, 8 * D + 18 * D * fi, topo, 18 * D + 0.5f, h);
        esp_quad(f, esp_com_alfa(esp_linha_vermelha, 1 - 0.1f * fi), 8 * D + 18 * D * fi,
                 topo + h - 2 * D, 18 * D + 0.5f, 2 * D);
    }
    const auto vivos = std::count_if(linhas.begin(), linhas.end(),
                                     [](const espectador::Linha& l) { return !l.dead; });
    esp_texto(f, fmt::format("Sobreviventes: {}", vivos), esp_branco, 16 * D, topo + 4 * D, 12 * D);

    float y0 = topo + h;
    for (const espectador::Linha& l : linhas) {
        const float ry = y0 + 3 * D, rh = 22 * D;
        // Moved on before drawing, so the next row starts from this one's bottom.
        y0 = ry + rh;
        const float a = l.dead ? 0.4f : 1.0f;
        esp_caixa(f, {0, 0, 0, a}, esp_com_alfa(esp_celula, 0.8f * a), 8 * D, ry, 28 * D, rh);
        esp_texto_c(f, fmt::format("{}", l.score), esp_com_alfa(esp_branco, a), 8 * D + 14 * D,
                    esp_meio(ry, rh, 13 * D), 13 * D);
        esp_caixa(f, {0, 0, 0, a}, {0, 0, 0, 0.6f * a}, 38 * D, ry, 150 * D, rh);
        // The fill's rectangle: the health bar lies in it, the watched player's outline on it.
        const float fx = 38 * D + 1, fy = ry + 1, fw = 150 * D - 2, fh = rh - 2;
        // Health 100 fills the bar, 55 fills 0.55 of it, and a value that is not finite counts as
        // 0, which draws no bar.
        const float v = std::isfinite(l.health) ? std::clamp(l.health / 100, 0.0f, 1.0f) : 0;
        if (!l.dead && l.show && v > 0) {
            const Cor base = l.team == 1 ? esp_barra_azul : esp_barra_vermelha;
            // Six bands shade the bar downwards: colour falls from full to a sixth, alpha from 0.7
            // to about 0.51.
            for (int i = 0; i < 6; ++i) {
                const float fi = static_cast<float>(i), m = 1 - fi / 6;
                esp_quad(f, {base[0] * m, base[1] * m, base[2] * m, 0.7f * (1 - 0.055f * fi)}, fx,
                         fy + fh / 6 * fi, fw * v, fh / 6 + 0.5f);
            }
        }
        if (l.observed) {
            // Four thin edges rather than a box, so the health bar stays visible inside. They are
            // pushed after the bar to lie on top of it.
            esp_quad(f, esp_ouro, fx, fy, fw, 1);
            esp_quad(f, esp_ouro, fx, fy + fh - 1, fw, 1);
            esp_quad(f, esp_ouro, fx, fy, 1, fh);
            esp_quad(f, esp_ouro, fx + fw - 1, fy, 1, fh);
        }
        esp_nick(f, l.nick, l.nc, l.fx, esp_com_alfa(esp_branco, a), 44 * D,
                 esp_meio(ry, rh, 12 * D), 12 * D);
    }
    return topo - 6 * D;
}

void na_camada(ui::Ui& u, Folha& f) {
    // Quads are copied and regions moved out, which is why the sheet is not const. Without a font
    // the texts are skipped, while boxes and tap regions still go in.
    u.quads.insert(u.quads.end(), f.quads.begin(), f.quads.end());
    if (u.font)
        for (const hud::Run& r : f.i.texts)
            qz::text::layout(*u.font, r.text, r.cor, u.texts, r.x, r.y, r.size);
    for (ui::Regiao& h : f.i.hits)
        u.hits.push_back(std::move(h));
    f.i.hits.clear();
}

// ---- The App's step: what the session and the game loop say is shown ----

void App::ui_espera(Camadas& c) {
    if (!online) return;
    const online::Online& s = *online;
    const float W = c.u.w, H = c.u.h, D = hud::DPR.load();
    // Measures with the font that na_camada lays the texts out with, so centring matches what is
    // drawn; with no font widths are 0.
    const auto medir = [fo = c.u.font](std::string_view t, float size) {
        return fo ? fo->width(t, size) : 0.0f;
    };
    // Does not return: a kill-cam banner or observer view may still follow in the other layer.
    if (s.waiting && !s.result) {
        Folha f{.quads = {}, .i = {.texts = {}, .hits = {}, .medir = medir}};
        painel_espera(f, *s.waiting, W, H, c.u.k);
        na_camada(c.u, f);
    }
    if (replay.killcam_playing) {
        // The killer may no longer be among the session's players; the banner then shows an empty
        // nick.
        const auto it = s.remotes.find(replay.kc_killer);
        Folha f{.quads = {}, .i = {.texts = {}, .hits = {}, .medir = medir}};
        faixa_killcam(f, it != s.remotes.end() ? std::string_view(it->second.nick) : "",
                      replay.kc_from, replay.kc_now, W, H, D);
        ui::Ui& topo = c.sobre();
        // The layer is emptied first, so the banner replaces what was there, tap regions included.
        topo.quads.clear();
        topo.texts.clear();
        topo.hits.clear();
        na_camada(topo, f);
        // Going on to obs_hud would clear this layer again and lose the banner.
        return;
    }
    obs_hud(c);
}

// Gathers what the observer view shows, or nothing when there is no session, no active spectating,
// no target, or a target the session no longer has.
std::optional<std::pair<std::vector<espectador::Linha>, Observado>> App::obs_linhas() const {
    if (!online || !espect.spect_active || !espect.spect_target) return std::nullopt;
    const online::Online& s = *online;
    const auto alvo = s.remotes.find(*espect.spect_target);
    if (alvo == s.remotes.end()) return std::nullopt;
    const online::Remote& ob = alvo->second;
    // In these modes sharing a team number does not reveal health; the match rule alone decides.
    const bool todos = s.match_mode == "ffa" || s.match_mode == "royale";
    // A player without an entry in the table counts as 0 kills.
    const auto pontos = [&s](const std::string& id) {
        const auto k = s.kd.find(id);
        return k == s.kd.end() ? 0 : k->second.first;
    };

    // The session's players in id order, so that equal rows keep one order every frame.
    std::vector<const online::Remote*> rs;
    for (const auto& [id, r] : s.remotes)
        if (r.team == ob.team && (r.fed || r.dead)) rs.push_back(&r);
    std::sort(rs.begin(), rs.end(),
              [](const online::Remote* a, const online::Remote* b) { return a->id < b->id; });
    std::vector<espectador::Linha> v;
    for (const online::Remote* r : rs)
        v.push_back({.nick = r->nick,
                     .nc = static_cast<int64_t>(r->nc),
                     .fx = static_cast<int64_t>(r->fx),
                     .score = pontos(r->id),
                     .health = r->hp,
                     .team = r->team,
                     .show = (!todos && r->team == s.team) || match.rules.obs.hp,
                     .dead = r->dead,
                     .observed = r->id == ob.id});
    // The local player is not taken from the remotes, so his row is added here, when the watched
    // player is on his team. Its health of 0 means the row draws no bar. It must go in before the
    // sort to find its place.
    if (ob.team == s.team)
        v.push_back({.nick = s.account.nick,
                     .score = pontos(s.my_id),
                     .health = 0,
                     .team = s.team,
                     .show = true,
                     .dead = s.dead,
                     .observed = false});
    ordena_linhas(v);
    Observado o{.nick = ob.nick,
                .nc = static_cast<int64_t>(ob.nc),
                .fx = static_cast<int64_t>(ob.fx),
                .team = ob.team};
    // The same condition as the rows' `show`, so the name below and the list agree on whether
    // health is visible.
    if ((ob.team == s.team && !todos) || match.rules.obs.hp) o.hp = ob.hp;
    return std::pair{std::move(v), o};
}

// With nothing to watch it returns before touching the overlay or `base_chat`.
void App::obs_hud(Camadas& c) {
    const auto l = obs_linhas();
    if (!l) return;
    Folha f{.quads = {},
            .i = {.texts = {}, .hits = {}, .medir = [fo = c.u.font](std::string_view t, float z) {
                      return fo ? fo->width(t, z) : 0.0f;
                  }}};
    const float base =
        vista_observador(f, l->first, l->second, espect.spect_third, c.u.w, c.u.h, hud::DPR.load());
    ui::Ui& topo = c.sobre();
    topo.quads.clear();
    topo.texts.clear();
    topo.hits.clear();
    na_camada(topo, f);
    // Six D above the list's header, so the chat's base rises as the team list grows.
    c.base_chat = base;
}

} // namespace qz::app
