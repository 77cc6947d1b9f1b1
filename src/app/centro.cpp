// The screen centre's drawing and geometry, free of the App: crosshair styles, the scope
// picture's halves, bars and reticle, the one projection of world points to the screen, the aim
// test of name tags, screen bearings, the countdown's memory and the test nick styles.
#include "app/centro.h"

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

#include <glm/vec4.hpp>

#include "app/app.h"
#include "base/unica.h"

namespace qz::app {

// Turns one frame's state into quads, picture draws, screen points, angles and sounds. The drawing
// functions append to lists or a HUD the caller owns, and the geometry functions depend on their
// arguments alone, with the aim test building on the look direction. The countdown keeps its state
// in a struct the caller passes back each frame. The only state held here is two process-wide
// cells that store environment switches on first use, and the test nick styles read one of them.
void cruz(const Cruz& c, std::vector<ui::Quad>& out) {
    const float D = c.D;
    float L = c.tamanho;
    if (!(L > 0) && c.melee) L = 6;
    float l, g;
    if (c.arremesso) {
        l = 6 * D;
        g = 4 * D;
    } else {
        l = L * D;
        const float t = std::tan(c.spread * std::numbers::pi_v<float> / 180);
        // The gap is where the spread angle lands on half the screen height: 1 degree at H 1080
        // gives 1080 * 0.01746 * 0.5, about 9.4 pixels. A spread that yields no finite number
        // closes the gap instead of spoiling the positions.
        g = c.H * t * 0.5f;
        if (!std::isfinite(g)) g = 0;
    }
    if (!(l > 0)) return;
    // Half a pixel past a whole one, so at D 1 a bar starting at cx - D / 2 covers exactly one
    // pixel column: W 1920 gives cx 960.5 and x 960.
    const float cx = std::floor(c.W / 2) + 0.5f, cy = std::floor(c.H / 2) + 0.5f;
    const glm::vec4 cor = c.inimigo ? glm::vec4(1, 0, 0, 0.95f) : glm::vec4(0, 1, 0, 0.95f);
    auto poe = [&](float x, float y, float w, float h) { out.push_back({x, y, w, h, cor, false}); };
    if (c.estilo == 3) {
        for (int i = 0; i < 40; ++i) {
            const float a = 2 * std::numbers::pi_v<float> * static_cast<float>(i) / 40;
            const float x = cx + std::cos(a) * (l + g), y = cy + std::sin(a) * (l + g);
            poe(x - D / 2, y - D / 2, D, D);
        }
    } else if (c.estilo == 2) {
        for (int j : {0, -1, 1, -2, 2, -3, 3}) {
            // Rows narrow from 6 D in the middle to 0 at j = 3 and -3; size and spread do not
            // alter this shape.
            const float w = 2 * static_cast<float>(3 - std::abs(j)) * D;
            poe(cx - w / 2, cy + static_cast<float>(j) * D - D / 2, w, D);
        }
    } else {
        poe(cx - D / 2, cy - g - l, D, l);
        poe(cx - D / 2, cy + g, D, l);
        poe(cx - g - l, cy - D / 2, l, D);
        poe(cx + g, cy - D / 2, l, D);
        if (c.estilo == 1) poe(cx - D / 2, cy - D / 2, D, D);
    }
}

namespace {

// The reticle's square in the scope picture (x, y, side) of the kinds that have one.
std::optional<std::array<float, 3>> reticulo(int32_t tipo) {
    switch (tipo) {
    case 2:
    case 6:
        return std::array<float, 3>{0, 768, 32};
    case 4:
        return std::array<float, 3>{4, 773, 46};
    case 10:
        return std::array<float, 3>{0, 768, 34};
    default:
        return std::nullopt;
    }
}

} // namespace

void escopo(hud::Hud& hud, std::string_view key, std::array<float, 2> tam, float W, float H,
            float D, int32_t tipo) {
    if (!(tam[0] > 0 && tam[1] > 0)) return;
    // At 1920 x 1080, A is 1440 and b 240. At 1280 x 1024, A is 1365 and b is -43, so no bars are
    // drawn and the halves run past the screen's sides.
    const float A = std::round(4 * H / 3), b = std::round((W - A) / 2);
    if (b > 0) {
        // The picture's first column, stretched over both bars.
        hud.sub(key, {0, 0, 1, 768}, cor_branca, 0, 0, b, H);
        hud.sub(key, {0, 0, 1, 768}, cor_branca, W - b, 0, b, H);
    }
    // The picture holds the scope's left half; the right one is the same half mirrored.
    hud.sub(key, {0, 0, 512, 768}, cor_branca, b, 0, A / 2, H);
    hud.sub(key, {512, 0, -512, 768}, cor_branca, b + A / 2, 0, A / 2, H);
    if (const auto r = reticulo(tipo)) {
        const float s = (*r)[2] * D;
        hud.sub(key, {(*r)[0], (*r)[1], (*r)[2], (*r)[2]}, cor_branca, W / 2 - s / 2, H / 2 - s / 2,
                s, s);
    }
}

std::optional<std::array<float, 2>> projeta(const glm::mat4& vp, glm::vec3 p, float W, float H) {
    const glm::vec4 c = vp * glm::vec4(p, 1.0f);
    // Tested before the division; the negated form also rejects NaN.
    if (!(c.w > 0)) return std::nullopt;
    const float nx = c.x / c.w, ny = c.y / c.w;
    if (!(std::abs(nx) <= 1.1f && std::abs(ny) <= 1.1f)) return std::nullopt;
    // Clip y points up and screen y down, hence 1 - ny. The 1.1 margin lets points fall off the
    // screen: nx 1.1 at W 1920 gives x 2016.
    return std::array<float, 2>{W * (nx + 1) / 2, H * (1 - ny) / 2};
}

glm::vec3 olhar(float psi, float theta) {
    return {-std::sin(psi) * std::cos(theta), std::sin(theta), -std::cos(psi) * std::cos(theta)};
}

std::optional<float> mira_no_corpo(glm::vec3 e, float psi, float theta, glm::vec3 pe,
                                   bool agachado) {
    // The look has length 1, so t below is metres along the look itself, not its horizontal part.
    const glm::vec3 v = olhar(psi, theta);
    const float hx = v.x, hz = v.z;
    const float a = hx * hx + hz * hz;
    if (a < 1e-9f) return std::nullopt;
    // |(e + t h) - pe|^2 = r^2 in the horizontal plane.
    const float dx = e.x - pe.x, dz = e.z - pe.z;
    const float b = 2 * (dx * hx + dz * hz);
    // 0.1444 is the radius 0.38 squared. Looking level at a body 10 m ahead, a is 1, b -20 and c
    // 99.8556, so disc is 0.5776 and the nearer root 9.62.
    const float c = dx * dx + dz * dz - 0.1444f;
    const float disc = b * b - 4 * a * c;
    if (!(disc >= 0)) return std::nullopt;
    const float r = std::sqrt(disc);
    const float alto = agachado ? 1.25f : 1.8f;
    // As a is positive, the nearer root comes first. The farther one serves an eye already inside
    // the cylinder, or a look that enters through the top or bottom.
    for (const float t : {(-b - r) / (2 * a), (-b + r) / (2 * a)}) {
        if (!(t >= 0 && t <= 200)) continue;
        const float y = e.y + t * std::sin(theta);
        if (y >= pe.y && y <= pe.y + alto) return t;
    }
    return std::nullopt;
}

float rumo_na_tela(float a, float psi) {
    // Equals atan2(sin(a - psi), -cos(a - psi)), so the result is already wrapped to one turn.
    // With psi 0, a thing toward -z (a = pi) gives 0 and one toward +x (a = pi / 2) gives pi / 2,
    // to the right.
    return std::atan2(std::cos(psi) * std::sin(a) - std::sin(psi) * std::cos(a),
                      -std::sin(a) * std::sin(psi) - std::cos(psi) * std::cos(a));
}

SomContagem conta(Contagem& c, std::optional<double> restante, double agora) {
    if (restante) {
        // Rounding up shows 3 from just above 2 seconds through 3, and leaves 0 only once the time
        // has run out.
        const double n = std::ceil(*restante);
        if (n >= 1 && n <= 3) {
            const auto k = static_cast<uint32_t>(n);
            if (k == c.mostrado) return SomContagem::Nenhum;
            c.mostrado = k;
            c.desde = agora;
            return SomContagem::Numero;
        }
    }
    // Reached with no countdown or a number outside 1 to 3. Clearing the memory makes the start
    // sound play once, and only after a number was shown.
    if (c.mostrado == 0) return SomContagem::Nenhum;
    c.mostrado = 0;
    return SomContagem::Largada;
}

std::string_view som_numero(uint32_t n) {
    switch (n) {
    case 2:
        return "/static/game/hud/snd/ui_mission_countdown_2.wav";
    case 3:
        return "/static/game/hud/snd/ui_mission_countdown_3.wav";
    default:
        return "/static/game/hud/snd/ui_mission_countdown.wav";
    }
}

std::string_view som_largada(uint32_t r) {
    switch (r) {
    case 2:
        return "/static/game/hud/snd/mv_ann_start_mission_2.wav";
    case 3:
        return "/static/game/hud/snd/mv_ann_start_mission_3.wav";
    default:
        return "/static/game/hud/snd/mv_ann_start_mission_1.wav";
    }
}

void sombreado(ui::Ui& u, std::string_view t, ui::Cor cor, ui::Cor sombra, float x, float y,
               float size) {
    qz::text::layout(*u.font, t, sombra, u.texts, x + 1, y + 1, size);
    qz::text::layout(*u.font, t, cor, u.texts, x, y, size);
}

namespace {

Unica<std::string> CENARIO;
Unica<bool> ACERTO;

} // namespace

std::string_view cenario_teste() {
    if (const std::string* s = CENARIO.get()) return *s;
    // An unset switch is stored as empty text, so later calls find a value and skip the
    // environment. The view returned points into the stored string, not a temporary.
    CENARIO.define(env("QZ_TESTE").value_or(std::string()));
    return *CENARIO.get();
}

bool acerto_teste() {
    if (const bool* v = ACERTO.get()) return *v;
    ACERTO.define(std::getenv("QZ_ACERTO") != nullptr);
    return *ACERTO.get();
}

EstiloNick teste_nst(std::string_view c, size_t i) {
    static constexpr EstiloNick estilos[4] = {{7, 0}, {0, 0x08020E02}, {3, 5}, {0, 0}};
    if (c.find("nicks") == std::string_view::npos) return {};
    // Player 5 takes entry 1; entry 3 equals the plain style.
    return estilos[i % 4];
}

EstiloNick teste_nst(size_t i) {
    return teste_nst(cenario_teste(), i);
}

} // namespace qz::app
