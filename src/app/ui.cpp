// The 2D interface of a frame and the actions of its buttons. Main thread; the renderer gets
// the glyph atlas and the frame's quads and texts, no GL here.
#include "app/app.h"
#include "app/controles.h"
#include "gfx/gpu.h"

namespace qz::app {
namespace {

constexpr ui::Cor claro = {0.9f, 0.93f, 0.97f, 1.0f};
constexpr ui::Cor ouro = {1.0f, 0.82f, 0.48f, 1.0f};
constexpr ui::Cor laranja = {1.0f, 0.6f, 0.4f, 1.0f};

// The native home in plain quads and texts. A game that is ending says why and offers the way
// back; a pending load shows its caption; neither leaves the player before a black screen.
void telas_simples(const App& a, ui::Ui& u) {
    u.quads.push_back({0, 0, u.w, u.h, {0.05f, 0.06f, 0.08f, 1.0f}, false});
    u.text_c("QZ MOBILE", ouro, u.w / 2, 14, 26);
    if (a.match.contract && !a.match.contract->finish_msg.empty()) {
        u.text_c(a.match.contract->finish_msg, laranja, u.w / 2, 0.38f * u.h, 14);
        u.button("menu", "VOLTAR", true, u.w / 2 - 70, 0.55f * u.h, 140, 34);
        return;
    }
    if (a.match.carregando()) {
        u.text_c(a.load_text, claro, u.w / 2, 0.45f * u.h, 16);
        return;
    }
    // The home's own pages (account, options, rooms) join here with the native home.
}

} // namespace

void App::draw_ui(gfx::Gpu& gpu, gfx::Quadro& q, uint32_t w, uint32_t h, bool em_jogo) {
    // Without a font nothing is drawn and the last regions stay valid for the taps.
    if (!font) return;
    ui::Ui u = ui::Ui::novo(*font, static_cast<float>(w), static_cast<float>(h));
    u.quads = std::move(ui_quads);
    u.quads.clear();
    u.texts = std::move(ui_textos);
    u.texts.clear();
    q.sprites = std::move(ui_sprites);
    if (!em_jogo) telas_simples(*this, u);
    // The match side (HUD, overlays, chat) and the closing layers (loadout menu, results,
    // loading screen) join with the interface; the touch controls are the match side's last
    // layer, left out while the escape menu is open.
    if (em_jogo && !menu_esc) controles(hud, u, input, slots, slot, hud::DPR.load());

    // Glyphs first laid out in this frame reach the atlas before the picture that shows them.
    if (font->dirty) {
        gpu.sobe(gfx::Subida{.fonte = &*font});
        font->dirty = false;
    }
    // The pictures that arrived go up, and the queued quads become the frame's sprite batches.
    hud.flush(
        [&gpu](std::span<const hud::ImageMsg> imgs, std::span<const uint32_t> soltas) {
            std::vector<gfx::ImagemSpr> v;
            v.reserve(imgs.size());
            for (const hud::ImageMsg& m : imgs)
                v.push_back({m.w, m.h, m.px});
            return gpu.sobe(gfx::Subida{.soltar = soltas, .sprites = v});
        },
        static_cast<int>(w), static_cast<int>(h), q.sprites);
    view.hit_regions = std::move(u.hits);
    q.hud = std::move(u.quads);
    q.textos = std::move(u.texts);
}

void App::on_tap(std::string_view id) {
    // The other ids act with the home, the rooms, the menus and the match's buttons.
    if (id == "menu") terminar();
}

} // namespace qz::app
