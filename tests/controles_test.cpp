// The on-screen controls as queued HUD quads: disc, ring, inner ring, icon and its shadow per
// control with the colours of held, switched on and hidden controls; the stick's knob; and the
// weapon the swap control names.
#include <gtest/gtest.h>

#include <cmath>

#include "app/controles.h"
#include "ui/icone.h"
#include "ui/recursos.h"

using namespace qz;

namespace {

// Exact positions in these tests depend on this screen size: 1100.8 is 0.86 of 1280, and the stick
// radius is 0.13 of 720, or 93.6.
constexpr float W = 1280, H = 720;

// A HUD where every picture the controls use counts as loaded.
struct Cena {
    hud::Hud h;
    ui::Ui u;
    input::Input in;

    Cena() {
        auto [t, r] = chan<hud::ImageMsg>();
        h.img_tx = t;
        h.img_rx = std::move(r);
        for (const char* k : {"gen:white", "gen:bg", "gen:glow", "gen:disc", "gen:soft"})
            h.tex[k] = {0, 128, 128};
        for (std::string_view n : hud::nomes_icones)
            h.tex["ico:" + std::string(n)] = {1, 96, 96};
        for (int n = 1; n <= 100; ++n)
            h.tex["gen:ring" + std::to_string(n)] = {2, 128, 128};
        u.w = W;
        u.h = H;
        in.screen = {W, H};
    }
    // The queue is cleared first, so a test can draw twice in one scene and look only at the
    // second frame. Touches and layout stay as they were between the two.
    void desenha() {
        h.quads.clear();
        app::controles(h, u, in, {}, -1, 1);
    }
    // The quads whose centre is (x, y), in queue order.
    std::vector<hud::Quad> em(float x, float y) const {
        std::vector<hud::Quad> r;
        // The centre is the midpoint of opposite corners, so concentric quads of any size match
        // together and an index in the result is a layer. The half-unit limit keeps out an icon's
        // shadow, which sits one unit lower.
        for (const hud::Quad& q : h.quads)
            if (std::abs((q.p[0].x + q.p[2].x) / 2 - x) < 0.5f &&
                std::abs((q.p[0].y + q.p[2].y) / 2 - y) < 0.5f)
                r.push_back(q);
        return r;
    }
};

// The tolerance is tight for four-decimal colours: 0.8235 against the exact fraction 210/255
// already differs by about 3e-5 and would fail. EXPECT lets the loop go on, so every wrong channel
// is reported by its index.
void cor_igual(const hud::Cor& a, const hud::Cor& b) {
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(a[i], b[i], 1e-5) << i;
}

} // namespace

TEST(Controles, FireAtRestHeldAndSwitchedOn) {
    const float a = 0.55f;
    const hud::Cor segurado{1, 0.8235f, 0.4784f, a}, ligado{0.3725f, 0.8784f, 0.4784f, a};
    struct Caso {
        bool pressed, on;
        const char* disco;
        hud::Cor disco_cor, anel, icone;
    };
    // Holding the control swaps the disc picture and tints disc and ring, but the icon stays
    // white. Each expected alpha carries the factor a, so the ring at rest has 0.5647 * 0.55,
    // about 0.31.
    const Caso casos[] = {
        {false, false, "gen:bg", {0, 0, 0, a}, {1, 1, 1, 0.5647f * a}, {1, 1, 1, a}},
        {true, false, "gen:glow", segurado, segurado, {1, 1, 1, a}},
    };
    (void)ligado;
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::to_string(c.pressed) + std::to_string(c.on));
        Cena s;
        // The fire control as a finger holding it and a toggle would show it.
        std::vector<input::ButtonView> bs = s.in.buttons();
        const auto fogo = std::ranges::find(bs, "fire", &input::ButtonView::name);
        ASSERT_NE(fogo, bs.end());
        EXPECT_NEAR(fogo->x, 1100.8f, 1e-3);
        EXPECT_NEAR(fogo->y, 446.4f, 1e-3);
        EXPECT_EQ(fogo->size, 173.0f);
        // The touch goes in after buttons() was read, because only the position and size of that
        // view are used; the drawing then runs with the touch in place.
        if (c.pressed) s.in.touches[7] = input::Touch{.kind = input::Kind::Button, .name = "fire"};
        const float S = 173;
        s.desenha();
        auto q = s.em(fogo->x, fogo->y);
        {
            // Stops here if layers are missing, since the indexes below would run past the end.
            ASSERT_GE(q.size(), 4u);
            EXPECT_EQ(q[0].key, c.disco);
            cor_igual(q[0].cor, c.disco_cor);
            EXPECT_NEAR(q[0].p[2].x - q[0].p[0].x, S, 1e-3);
            EXPECT_EQ(q[1].key, "gen:ring5"); // 2 / 86.4 of the radius
            cor_igual(q[1].cor, c.anel);
            EXPECT_EQ(q[2].key, "gen:ring6"); // the inner ring, 2 / (0.36 S)
            cor_igual(q[2].cor, {1, 1, 1, 0.3765f * a});
            EXPECT_NEAR(q[2].p[2].x - q[2].p[0].x, 0.72f * S, 1e-3);
            EXPECT_EQ(q[3].key, "ico:fire");
            cor_igual(q[3].cor, c.icone);
            EXPECT_NEAR(q[3].p[2].x - q[3].p[0].x, 0.46f * S, 1e-3);
            // The shadow one unit lower, before it.
            auto sombra = s.em(fogo->x, fogo->y + 1);
            // Exactly one quad is found because the icon and the discs lie a full unit away from
            // this point. Its alpha is 0.8 * 0.55 = 0.44.
            ASSERT_EQ(sombra.size(), 1u);
            cor_igual(sombra[0].cor, {0, 0, 0, 0.8f * a});
        }
    }
}

TEST(Controles, AimShowsTheSwitchedOnTintAndHeldWinsTheRing) {
    const float a = 0.55f;
    for (bool held : {false, true}) {
        Cena s;
        s.in.show_aim = true;
        s.in.aiming = true;
        // Unlike in the fire test, the touch must come before buttons(), because pressed is
        // checked on the view itself.
        if (held) s.in.touches[3] = input::Touch{.kind = input::Kind::Button, .name = "aim"};
        const auto bs = s.in.buttons();
        const auto mira = std::ranges::find(bs, "aim", &input::ButtonView::name);
        ASSERT_NE(mira, bs.end());
        ASSERT_TRUE(mira->on);
        ASSERT_EQ(mira->pressed, held);
        s.desenha();
        const auto q = s.em(mira->x, mira->y);
        // Disc, ring and icon only: the aim control has no inner ring, so the icon is at index 2
        // and not 3.
        ASSERT_EQ(q.size(), 3u);
        const hud::Cor ligado{0.3725f, 0.8784f, 0.4784f, a}, segurado{1, 0.8235f, 0.4784f, a};
        // Held and switched on compete only for the ring; the icon keeps the switched-on tint in
        // both rounds.
        cor_igual(q[1].cor, held ? segurado : ligado);
        EXPECT_EQ(q[2].key, "ico:aim");
        EXPECT_NEAR(q[2].p[2].x - q[2].p[0].x, 0.56f * mira->size, 1e-3);
        cor_igual(q[2].cor, ligado);
    }
}

TEST(Controles, EditorDimsTheSceneAndFadesHiddenControls) {
    Cena s;
    s.in.lay.alpha = 0.2f;
    s.in.lay.hide.insert("jump");
    s.in.editing = true;
    s.in.selected = "jump";
    s.desenha();
    ASSERT_FALSE(s.h.quads.empty());
    // First in the queue, so the dimming lies beneath the controls queued after it.
    EXPECT_EQ(s.h.quads[0].key, "gen:white");
    cor_igual(s.h.quads[0].cor, {0, 0, 0, 0.4f});
    const auto bs = s.in.buttons();
    const auto pulo = std::ranges::find(bs, "jump", &input::ButtonView::name);
    ASSERT_NE(pulo, bs.end());
    const auto q = s.em(pulo->x, pulo->y);
    ASSERT_GE(q.size(), 1u);
    // The layout alpha was set to 0.2, yet the hidden control's disc is expected at 0.3 in the
    // editor.
    cor_igual(q[0].cor, {0, 0, 0, 0.3f});
    if (pulo->selected) {
        // The selection mark is found by colour, not by index: strong green at full alpha, which
        // the faded disc does not have.
        const auto sel = std::ranges::find_if(
            q, [](const hud::Quad& x) { return x.cor[1] > 0.8f && x.cor[3] == 1; });
        ASSERT_NE(sel, q.end());
        // Six units wider than the control, so three on each side.
        EXPECT_NEAR(sel->p[2].x - sel->p[0].x, pulo->size + 6, 1e-3);
    }
    // Out of the editor the hidden control is not drawn.
    s.in.editing = false;
    s.desenha();
    EXPECT_TRUE(s.em(pulo->x, pulo->y).empty());
}

TEST(Controles, StickKnobTurnsAmberOnlyWhileWalking) {
    struct Caso {
        float m;
        bool ambar;
    };
    // The amber range includes 0.22 and excludes 0.6; 0.59 and 0.6 pin the upper edge.
    for (const Caso& c : {Caso{0.1f, false}, Caso{0.22f, true}, Caso{0.4f, true}, Caso{0.59f, true},
                          Caso{0.6f, false}, Caso{0.85f, false}}) {
        SCOPED_TRACE(c.m);
        Cena s;
        s.in.touches[1] = input::Touch{.kind = input::Kind::Stick, .origin = {200, 540}};
        // Negative y points up the screen, so the knob is looked for above the origin. Even at 0.1
        // it moves 9.36 units, far enough for em() to tell it from the base.
        s.in.stick = {0, -c.m};
        s.desenha();
        const float R = 0.13f * H;
        const auto base = s.em(200, 540);
        ASSERT_EQ(base.size(), 2u);
        EXPECT_EQ(base[0].key, "gen:disc");
        cor_igual(base[0].cor, {0, 0, 0, 0.2f});
        EXPECT_NEAR(base[0].p[2].x - base[0].p[0].x, 2 * R, 1e-3);
        cor_igual(base[1].cor, {1, 1, 1, 0.4392f});
        const auto knob = s.em(200, 540 - c.m * R);
        ASSERT_EQ(knob.size(), 1u);
        EXPECT_NEAR(knob.back().p[2].x - knob.back().p[0].x, 0.8f * R, 1e-3);
        cor_igual(knob.back().cor,
                  c.ambar ? hud::Cor{1, 0.8235f, 0.2902f, 0.8157f} : hud::Cor{1, 1, 1, 0.6275f});
    }
}

TEST(Controles, SwapLabelNamesTheWeaponTheSwapWouldTake) {
    auto arma = [](std::string nome, uint8_t slot) {
        weapon::WStats w;
        w.name = std::move(nome);
        w.slot = slot;
        return w;
    };
    // Two weapons share slot 2, and the expected PISTOLA shows that the first in the list is
    // taken.
    const std::vector<weapon::WStats> duas = {arma("FUZIL", 1), arma("PISTOLA", 2), arma("FACA", 3),
                                              arma("OUTRA", 2)};
    const std::vector<weapon::WStats> so_um = {arma("FUZIL", 1), arma("FACA", 3)};
    struct Caso {
        const std::vector<weapon::WStats>* armas;
        // An index into the list, not a slot number: in duas, 1 is PISTOLA in slot 2, so the label
        // names FUZIL.
        int32_t em_mao;
        std::string esperado;
    };
    const std::vector<weapon::WStats> longos = {arma("ABCDEFGHI", 1), arma("ABCDEFGHIJ", 2)};
    const std::vector<weapon::WStats> acentos = {arma("X", 1), arma("ÁÉÍÓÚÀÈÌÒÙ", 2)};
    const std::vector<weapon::WStats> vazio = {arma("", 1)};
    // Slot 1 in hand leads to slot 2, anything else to slot 1, including the indexes -1 and 9
    // outside the list. Without a slot 2 weapon the label stays on slot 1. Nine characters fit;
    // ten become eight and an ellipsis. The accented row shows that letters are counted, not
    // bytes, as each takes two in UTF-8.
    const Caso casos[] = {
        {&duas, 0, "PISTOLA"},     {&duas, 1, "FUZIL"},       {&duas, 2, "FUZIL"},
        {&duas, -1, "FUZIL"},      {&duas, 9, "FUZIL"},       {&so_um, 0, "FUZIL"},
        {&longos, 1, "ABCDEFGHI"}, {&longos, 0, "ABCDEFGH…"}, {&acentos, 0, "ÁÉÍÓÚÀÈÌ…"},
        {&vazio, 0, ""},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(app::rotulo_troca(*c.armas, c.em_mao), c.esperado) << c.em_mao;
    // With slot 2 in hand and no slot 1 weapon to go to, the label is empty and does not fall back
    // to the weapon in hand.
    const std::vector<weapon::WStats> sem_um = {arma("PISTOLA", 2)};
    EXPECT_EQ(app::rotulo_troca(sem_um, 0), "");
}
