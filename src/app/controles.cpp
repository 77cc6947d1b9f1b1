/*
 * Turns the input state into HUD quads for one frame, reading that state without changing it. The
 * entry point first lays the editor's veil, then takes the button views from the input and draws
 * each in its own layers, and the stick goes last. Sizes that must stay constant on screen are
 * multiplied by the interface scale, while the rest follow the control's own size. The swap label
 * is the one piece of text, chosen from the weapons and the index in hand.
 */
#include "app/controles.h"

#include <cmath>

#include "base/utf8.h"

namespace qz::app {

namespace {

using hud::Cor;

constexpr Cor segurado(float a) {
    return {1.0f, 0.8235f, 0.4784f, a};
}
constexpr Cor ligado(float a) {
    return {0.3725f, 0.8784f, 0.4784f, a};
}
constexpr Cor selecao = {0.3725f, 0.8784f, 0.4784f, 1.0f};

void botao(hud::Hud& hud, ui::Ui& u, const input::ButtonView& b, const input::Input& in,
           std::span<const weapon::WStats> armas, int32_t em_mao, float d) {
    const float S = b.size, r = S / 2, x = b.x, y = b.y;
    // The editor ignores the player's opacity setting, so a layout set nearly transparent can
    // still be edited; a hidden control there ends at 0.3.
    float a = in.editing ? 1.0f : in.lay.alpha;
    if (b.hidden) a *= 0.3f;

    if (b.pressed)
        hud.sp_abs("gen:glow", segurado(a), x - r, y - r, S, S);
    else
        hud.sp_abs("gen:bg", {0, 0, 0, a}, x - r, y - r, S, S);

    // Held wins over switched on. The ring's width is passed as a share of its radius: with S =
    // 100 and d = 1 it is 2 / 50 = 0.04.
    const Cor anel = b.pressed ? segurado(a) : b.on ? ligado(a) : Cor{1, 1, 1, 0.5647f * a};
    hud.sp_abs(hud.ring_key(2 * d / r), anel, x - r, y - r, S, S);

    const bool fogo = b.name.starts_with("fire");
    if (b.name == "fire" || b.name == "fireL") {
        // The inner ring has radius 0.36 S, so its share is taken from that radius and the line
        // stays as thick as the outer one.
        const float di = 0.72f * S;
        hud.sp_abs(hud.ring_key(2 * d / (0.36f * S)), {1, 1, 1, 0.3765f * a}, x - di / 2,
                   y - di / 2, di, di);
    }
    if (in.editing && b.selected)
        hud.sp_abs(hud.ring_key(4 * d / r), selecao, x - r - 3 * d, y - r - 3 * d, S + 6 * d,
                   S + 6 * d);

    const std::string ico = "ico:" + (b.name == "fireL" ? std::string("fire") : b.name);
    const float i = (fogo ? 0.46f : 0.56f) * S;
    hud.sp_abs(ico, {0, 0, 0, 0.8f * a}, x - i / 2, y - i / 2 + d, i, i);
    hud.sp_abs(ico, b.on ? ligado(a) : Cor{1, 1, 1, a}, x - i / 2, y - i / 2, i, i);

    if (b.name == "swap" && u.font) {
        const std::string nome = rotulo_troca(armas, em_mao);
        if (!nome.empty()) {
            // The context's sizes are in units of its scale: the label is 10 d pixels.
            const float px = 10 * d;
            const float w = u.font->width(nome, px);
            u.text_o(nome, segurado(a), x - w / 2, y + r + 2 * d, px / u.k);
        }
    }
}

void stick(hud::Hud& hud, const input::Input& in, float d) {
    const input::Touch* t = nullptr;
    for (const auto& [id, toque] : in.touches)
        if (toque.kind == input::Kind::Stick) {
            t = &toque;
            break;
        }
    if (!t) {
        // The floating stick's ring is made before the first touch, so that the frame that
        // starts a walk allocates nothing.
        if (in.screen.y > 0) (void)hud.ring_key(2 * d / (0.13f * in.screen.y));
        return;
    }
    const float R = t->radius > 0 ? t->radius : 0.13f * in.screen.y;
    const float m = std::hypot(in.stick.x, in.stick.y);
    const glm::vec2 o = t->origin;
    hud.sp_abs("gen:disc", {0, 0, 0, 0.2f}, o.x - R, o.y - R, 2 * R, 2 * R);
    hud.sp_abs(hud.ring_key(2 * d / R), {1, 1, 1, 0.4392f}, o.x - R, o.y - R, 2 * R, 2 * R);
    // The same limits as the input step: 0.22 matches its dead zone, so the knob turns amber just
    // when the command walks. Change both together.
    const bool andando = m >= 0.22f && m < in.lay.walkZone;
    const Cor knob = andando ? Cor{1, 0.8235f, 0.2902f, 0.8157f} : Cor{1, 1, 1, 0.6275f};
    // At full deflection the knob's centre sits on the base's rim, so 0.4 R of it reaches outside.
    const glm::vec2 c = o + in.stick * R;
    const float k = 0.4f * R;
    hud.sp_abs("gen:disc", knob, c.x - k, c.y - k, 2 * k, 2 * k);
}

} // namespace

std::string rotulo_troca(std::span<const weapon::WStats> armas, int32_t em_mao) {
    auto primeira = [&](uint8_t slot) -> const weapon::WStats* {
        for (const weapon::WStats& w : armas)
            if (w.slot == slot) return &w;
        return nullptr;
    };
    const bool valido = em_mao >= 0 && static_cast<size_t>(em_mao) < armas.size();
    const weapon::WStats* alvo = nullptr;
    // With a slot 1 weapon in hand the label names the first of slot 2, or falls back to slot 1;
    // anything else, an invalid index included, names the first of slot 1.
    if (valido && armas[static_cast<size_t>(em_mao)].slot == 1)
        alvo = primeira(2) ? primeira(2) : primeira(1);
    else
        alvo = primeira(1);
    if (!alvo || alvo->name.empty()) return {};
    std::string_view n = alvo->name;
    size_t chars = 0;
    for (size_t i = 0; i < n.size(); utf8_passo(n, i))
        ++chars;
    if (chars <= 9) return std::string(n);
    // At least 10 characters are left here, so eight steps stay inside the name, and the cut falls
    // between characters, never within a multibyte one.
    size_t fim = 0;
    for (int k = 0; k < 8; ++k)
        utf8_passo(n, fim);
    return std::string(n.substr(0, fim)) + "\u2026";
}

void controles(hud::Hud& hud, ui::Ui& u, const input::Input& in,
               std::span<const weapon::WStats> armas, int32_t em_mao, float d) {
    if (in.editing) hud.sp_abs("gen:white", {0, 0, 0, 0.4f}, 0, 0, u.w, u.h);
    // The list's storage serves every frame: a steady frame allocates nothing.
    thread_local std::vector<input::ButtonView> bs;
    in.buttons(bs);
    for (const input::ButtonView& b : bs)
        botao(hud, u, b, in, armas, em_mao, d);
    stick(hud, in, d);
}

} // namespace qz::app
