// The screen centre of the match side without the renderer: crosshair styles and when it
// hides, the scope picture's bars, halves and reticles, the frame counter, the projection of
// world points, the aim test of name tags, the countdown and respawn panel over a session held
// by the test, the connection band, damage arcs, hit and heartbeat sounds, attacker markers,
// grenade warnings and the test nick styles.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "app/app.h"
#include "app/centro.h"
#include "base/log.h"
#include "gfx/gpu.h"
#include "support/fonte.h"
#include "support/sessao_falsa.h"
#include "support/treino.h"

using namespace qz;

namespace {

constexpr float kW = 1280, kH = 720;

// The texts a layer holds as the glyph quads of `t` laid out from (x, y) at `size`, shadow
// first, as the centre's texts are drawn.
std::vector<text::TQuad> sombreado(text::Font& f, std::string_view t, ui::Cor cor, ui::Cor sombra,
                                   float x, float y, float size) {
    std::vector<text::TQuad> r;
    // The shadow lies one pixel right and down and comes first. The order matters, because contem
    // looks for the quads in sequence.
    text::layout(f, t, sombra, r, x + 1, y + 1, size);
    text::layout(f, t, cor, r, x, y, size);
    return r;
}

bool contem(const std::vector<text::TQuad>& todos, const std::vector<text::TQuad>& parte) {
    if (parte.empty() || parte.size() > todos.size()) return false;
    for (size_t i = 0; i + parte.size() <= todos.size(); ++i) {
        bool igual = true;
        for (size_t k = 0; k < parte.size() && igual; ++k) {
            const text::TQuad &a = todos[i + k], &b = parte[k];
            igual = a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h && a.u0 == b.u0 &&
                    a.v0 == b.v0 && a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
        }
        if (igual) return true;
    }
    return false;
}

// The quads of `h` with key `key`.
std::vector<hud::Quad> de(const hud::Hud& h, std::string_view key) {
    // Keeps the drawing order, which the tests rely on when they index the result.
    std::vector<hud::Quad> r;
    for (const hud::Quad& q : h.quads)
        if (q.key == key) r.push_back(q);
    return r;
}

TEST(Cruz, StylesSizesAndColour) {
    // 1280 x 720 at scale 2: the centre is (640.5, 360.5); a spread of 1 degree opens a gap of
    // 720 tan(1 deg) / 2 = 6.2836.
    struct Caso {
        // Arm lengths are in screen pixels: a size of 8 at scale 2 gives 16. A thrown weapon
        // ignores its size and spread and has arms of 12 and a gap of 8, while melee without a
        // size takes arms of 12 but still opens with the spread.
        const char* nome;
        float tamanho;
        bool melee, arremesso;
        int64_t estilo;
        size_t quads;
        float l, g; // arm length and gap of the cross and circle styles
    };
    const float g1 = 720 * std::tan(std::numbers::pi_v<float> / 180) / 2;
    const Caso casos[] = {
        {"cross", 8, false, false, 0, 4, 16, g1},
        {"cross with its dot", 8, false, false, 1, 5, 16, g1},
        {"an unknown style is the cross", 8, false, false, 7, 4, 16, g1},
        {"circle", 8, false, false, 3, 40, 16, g1},
        {"diamond", 8, false, false, 2, 7, 0, 0},
        {"a thrown weapon's fixed cross", 8, false, true, 0, 4, 12, 8},
        {"melee without a size", 0, true, false, 0, 4, 12, g1},
        {"a gun without a size draws nothing", 0, false, false, 0, 0, 0, 0},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        // An enemy changes only the colour; the count and geometry must be the same in both
        // rounds.
        for (const bool inimigo : {false, true}) {
            std::vector<ui::Quad> q;
            app::cruz({.W = kW,
                       .H = kH,
                       .D = 2,
                       .tamanho = k.tamanho,
                       .melee = k.melee,
                       .arremesso = k.arremesso,
                       .spread = 1,
                       .estilo = k.estilo,
                       .inimigo = inimigo},
                      q);
            ASSERT_EQ(q.size(), k.quads);
            const glm::vec4 cor = inimigo ? glm::vec4(1, 0, 0, 0.95f) : glm::vec4(0, 1, 0, 0.95f);
            for (const ui::Quad& u : q)
                EXPECT_EQ(u.cor, cor);
            if (k.quads == 0) continue;
            if (k.estilo == 3) {
                for (const ui::Quad& u : q) {
                    // The circle is 40 dots of 2 pixels. Adding 1 gives a dot's centre, which lies
                    // at arm plus gap from the middle: 16 + 6.28 = 22.28.
                    EXPECT_FLOAT_EQ(u.w, 2);
                    EXPECT_NEAR(std::hypot(u.x + 1 - 640.5f, u.y + 1 - 360.5f), k.l + k.g, 1e-3);
                }
            } else if (k.estilo == 2) {
                // The diamond is built from rows 2 pixels high, the middle one first and then
                // pairs above and below, each 4 pixels narrower. The outermost pair has no width
                // left but still counts, which makes 7 quads.
                const float larguras[] = {12, 8, 8, 4, 4, 0, 0};
                const float linhas[] = {0, -1, 1, -2, 2, -3, 3};
                for (size_t i = 0; i < 7; ++i) {
                    EXPECT_FLOAT_EQ(q[i].w, larguras[i]) << i;
                    EXPECT_FLOAT_EQ(q[i].h, 2) << i;
                    EXPECT_FLOAT_EQ(q[i].x + q[i].w / 2, 640.5f) << i;
                    EXPECT_FLOAT_EQ(q[i].y, 360.5f + 2 * linhas[i] - 1) << i;
                }
            } else {
                // Top, bottom, left, right.
                EXPECT_NEAR(q[0].y, 360.5f - k.g - k.l, 1e-3);
                // The top arm ends where the gap begins: it starts at 360.5 - 6.28 - 16 = 338.22
                // and is 16 long. Arms are 2 pixels thick, so the upright ones begin at 639.5, one
                // pixel left of the centre.
                EXPECT_FLOAT_EQ(q[0].h, k.l);
                EXPECT_FLOAT_EQ(q[0].x, 639.5f);
                EXPECT_NEAR(q[1].y, 360.5f + k.g, 1e-3);
                EXPECT_NEAR(q[2].x, 640.5f - k.g - k.l, 1e-3);
                EXPECT_FLOAT_EQ(q[2].w, k.l);
                EXPECT_NEAR(q[3].x, 640.5f + k.g, 1e-3);
                if (k.estilo == 1) {
                    // The dot comes after the four arms: 2 pixels wide, centred on the same point.
                    EXPECT_FLOAT_EQ(q[4].x, 639.5f);
                    EXPECT_FLOAT_EQ(q[4].y, 359.5f);
                    EXPECT_FLOAT_EQ(q[4].w, 2);
                }
            }
        }
    }
}

TEST(Escopo, BarsHalvesAndReticles) {
    struct Caso {
        const char* nome;
        float W;
        int32_t tipo;
        float barra;                // width of each side bar, 0 none
        float reticulo;             // side in pixels at scale 2, 0 none
        // In texels of a 1024 x 1024 picture. The reticles start at row 768 or lower, under the
        // 768 rows that hold the scope itself.
        std::array<float, 2> canto; // the reticle's texel corner
    };
    const Caso casos[] = {
        {"16:9 with bars, kind 2", 1280, 2, 160, 64, {0, 768}},
        {"kind 4", 1280, 4, 160, 92, {4, 773}},
        {"kind 6", 1280, 6, 160, 64, {0, 768}},
        {"kind 10", 1280, 10, 160, 68, {0, 768}},
        {"another kind has no reticle", 1280, 3, 160, 0, {}},
        {"narrower than 4:3: no bars", 800, 2, 0, 64, {0, 768}},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        hud::Hud h;
        h.tex["mira.png"] = {1, 1024, 1024};
        app::escopo(h, "mira.png", {1024, 1024}, k.W, kH, 2, k.tipo);
        const std::vector<hud::Quad> q = de(h, "mira.png");
        size_t i = 0;
        // The scope fills a 4:3 area as high as the screen, 960 x 720 here. At 1280 wide that
        // leaves (1280 - 960) / 2 = 160 on each side; at 800 it gives -80, so the halves run past
        // both screen edges and no bars are needed.
        const float b = std::round((k.W - 960) / 2);
        if (k.barra > 0) {
            ASSERT_GE(q.size(), 2u);
            for (const float x0 : {0.0f, k.W - k.barra}) {
                // p[0] is the top left corner and p[2] the opposite one. The left bar comes first,
                // then the right one.
                EXPECT_FLOAT_EQ(q[i].p[0].x, x0);
                EXPECT_FLOAT_EQ(q[i].p[2].x, x0 + k.barra);
                EXPECT_FLOAT_EQ(q[i].p[2].y, kH);
                // The picture's first column.
                EXPECT_EQ(q[i].uv, (std::array<float, 4>{0, 0, 1.0f / 1024, 0.75f}));
                ++i;
            }
        }
        ASSERT_GE(q.size(), i + 2);
        EXPECT_FLOAT_EQ(q[i].p[0].x, b);
        EXPECT_FLOAT_EQ(q[i].p[2].x, b + 480);
        EXPECT_EQ(q[i].uv, (std::array<float, 4>{0, 0, 0.5f, 0.75f}));
        ++i;
        EXPECT_FLOAT_EQ(q[i].p[0].x, b + 480);
        EXPECT_FLOAT_EQ(q[i].p[2].x, b + 960);
        // The right half shows the left half's texels again, with u running from 0.5 back to 0.
        EXPECT_EQ(q[i].uv, (std::array<float, 4>{0.5f, 0, 0, 0.75f})) << "mirrored";
        ++i;
        if (k.reticulo == 0) {
            // Shows that a kind without a reticle adds nothing after the two halves.
            EXPECT_EQ(q.size(), i);
            continue;
        }
        ASSERT_EQ(q.size(), i + 1);
        EXPECT_FLOAT_EQ(q[i].p[2].x - q[i].p[0].x, k.reticulo);
        EXPECT_FLOAT_EQ((q[i].p[0].x + q[i].p[2].x) / 2, k.W / 2);
        EXPECT_FLOAT_EQ((q[i].p[0].y + q[i].p[2].y) / 2, kH / 2);
        EXPECT_FLOAT_EQ(q[i].uv[0], k.canto[0] / 1024);
        EXPECT_FLOAT_EQ(q[i].uv[1], k.canto[1] / 1024);
        // One texel covers 2 pixels at scale 2: the 64-pixel reticle takes 32 texels and the
        // 92-pixel one 46.
        EXPECT_FLOAT_EQ(q[i].uv[2] - q[i].uv[0], k.reticulo / 2 / 1024);
    }
}

TEST(Projecao, InFrontAndWithinTheMargin) {
    const glm::mat4 vp = glm::perspective(1.2f, kW / kH, 0.1f, 500.0f) *
                         glm::lookAt(glm::vec3(0), glm::vec3(0, 0, -1), glm::vec3(0, 1, 0));
    const auto c = app::projeta(vp, {0, 0, -10}, kW, kH);
    ASSERT_TRUE(c);
    EXPECT_NEAR((*c)[0], 640, 1e-3);
    EXPECT_NEAR((*c)[1], 360, 1e-3);
    EXPECT_FALSE(app::projeta(vp, {0, 0, 10}, kW, kH)) << "behind";
    // At the eye the clip-space w is 0, so there is no position to divide out, and the result is
    // empty.
    EXPECT_FALSE(app::projeta(vp, {0, 0, 0}, kW, kH)) << "at the eye";
    // Normalised x of a point at depth 10: x / (10 tan(0.6) aspect).
    const float borda = 10 * std::tan(0.6f) * kW / kH;
    // The margin ends between 1.09 and 1.11 times the half width. At 1.09 the pixel is 1280 * 2.09
    // / 2 = 1337.6, which lies off the screen but is still returned.
    const auto dentro = app::projeta(vp, {1.09f * borda, 0, -10}, kW, kH);
    ASSERT_TRUE(dentro) << "a little past the edge still shows";
    EXPECT_NEAR((*dentro)[0], kW * 2.09f / 2, 0.05);
    EXPECT_FALSE(app::projeta(vp, {1.11f * borda, 0, -10}, kW, kH));
    // The same margin holds vertically, where the aspect plays no part.
    EXPECT_FALSE(app::projeta(vp, {0, -1.11f * 10 * std::tan(0.6f), -10}, kW, kH));
}

TEST(MiraNoCorpo, CylinderAndHeight) {
    // The eye is 1.6 above the feet, and yaw 0 looks along -z. The body is an upright cylinder of
    // radius 0.38 around pe, so one 10 m ahead is met at 9.62, and one 0.5 to the side is missed.
    const glm::vec3 e(0, 1.6f, 0);
    struct Caso {
        const char* nome;
        glm::vec3 pe;
        float yaw, pitch;
        bool agachado;
        std::optional<float> t;
    };
    // The crouched cases set bounds on the height. A level ray at 1.6 passes over the body, while
    // one pitched down by 0.05 has dropped to about 1.6 - 9.62 * 0.05 = 1.12 when it arrives, and
    // hits. Looking straight up leaves the ray almost no horizontal part, and the result is empty.
    const Caso casos[] = {
        {"straight ahead, the near side", {0, 0, -10}, 0, 0, false, 10 - 0.38f},
        {"beside the look", {0.5f, 0, -10}, 0, 0, false, std::nullopt},
        {"a crouched body under the look", {0, 0, -10}, 0, 0, true, std::nullopt},
        {"aimed down at a crouched body", {0, 0, -10}, 0, -0.05f, true, 9.62f},
        {"behind", {0, 0, 10}, 0, 0, false, std::nullopt},
        {"turned toward it", {0, 0, 10}, std::numbers::pi_v<float>, 0, false, 9.62f},
        {"past 200 m", {0, 0, -201}, 0, 0, false, std::nullopt},
        {"straight up", {0, 0, 0}, 0, std::numbers::pi_v<float> / 2, false, std::nullopt},
        {"standing inside it: the far side", {0, 0, 0}, 0, 0, false, 0.38f},
    };
    for (const Caso& k : casos) {
        const auto t = app::mira_no_corpo(e, k.yaw, k.pitch, k.pe, k.agachado);
        ASSERT_EQ(t.has_value(), k.t.has_value()) << k.nome;
        if (t) {
            // The tolerance also covers the pitched ray, whose path is slightly longer than the
            // level distance: 9.62 / cos(0.05) = 9.63.
            EXPECT_NEAR(*t, *k.t, 0.02f) << k.nome;
        }
    }
}

TEST(TesteNst, StylesOnlyWithNicks) {
    const app::EstiloNick plano{};
    // The styles repeat every four places, so the loop up to 8 goes round twice and starts a third
    // time.
    const app::EstiloNick quatro[] = {{7, 0}, {0, 0x08020E02}, {3, 5}, {0, 0}};
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(app::teste_nst("nicks", i), quatro[i % 4]) << i;
        // The switch is a comma-separated list, and the entry has to match in full: "nick" turns
        // nothing on.
        EXPECT_EQ(app::teste_nst("hud:tab,nicks", i), quatro[i % 4]) << i;
        EXPECT_EQ(app::teste_nst("", i), plano) << i;
        EXPECT_EQ(app::teste_nst("nick", i), plano) << i;
    }
}

// A training match without a map whose player stands at the origin looking toward -z, with a
// font for the texts.
struct Treino {
    // Declared before the app, which is built from its cache directory. Members are destroyed in
    // reverse order, so the app goes first.
    test::Dados d;
    std::unique_ptr<app::App> a = app::App::novo(d.cache, "m");
    text::Font fonte = test::font_principal();
    Treino() {
        a->front = app::Frente::Treino;
        a->match.loaded = test::mundo_kit();
        a->player.emplace(glm::vec3(0.0f));
        a->hud_opts_ = app::App::OpcoesHud{};
        // This scale is shared by the whole process, so the destructor puts 1 back for the tests
        // that follow.
        hud::DPR = 2;
    }
    ~Treino() { hud::DPR = 1; }
    app::Camadas camadas(const weapon::WStats* w = nullptr) {
        app::Camadas c{.u = ui::Ui::novo(fonte, kW, kH)};
        // Null stands for a picture drawn without a weapon.
        c.arma = w;
        c.dt = 0.5f;
        return c;
    }
    // A bot standing at `pe` with a body the aim can hit.
    bots::Bot& bot(glm::vec3 pe, uint32_t time = 1) {
        bots::Bot& b = a->wander_bots.emplace_back(pe);
        b.team = time;
        b.bones.assign(1, glm::mat4(1.0f));
        b.capsules = {
            {.a = pe + glm::vec3(0, 0.3f, 0), .b = pe + glm::vec3(0, 1.7f, 0), .radius = 0.4f}};
        return b;
    }
};

TEST(Mira, WhenTheCrosshairHides) {
    struct Caso {
        const char* nome;
        // Applied to a fresh app and a fresh rifle for each case, so no change carries over to the
        // next.
        std::function<void(app::App&, weapon::WStats&)> muda;
        bool cruz;
    };
    const Caso casos[] = {
        {"alive with a rifle", [](app::App&, weapon::WStats&) {}, true},
        {"dead", [](app::App& a, weapon::WStats&) { a.hp = 0; }, false},
        {"zoomed with a scope picture, not yet arrived",
         [](app::App& a, weapon::WStats& w) {
             // The zoom alone hides the crosshair. No texture was registered, so for these frames
             // neither the crosshair nor the scope is drawn.
             w.has_scope = true;
             w.scope_image = "mira";
             a.mira.scope_level = 1;
         },
         false},
        {"a scope picture at zoom level 0 keeps it",
         [](app::App&, weapon::WStats& w) {
             w.has_scope = true;
             w.scope_image = "mira";
         },
         true},
        {"sub-mode hc", [](app::App& a, weapon::WStats&) { a.match.rules.sp = "hc"; }, false},
        {"sub-mode hhho", [](app::App& a, weapon::WStats&) { a.match.rules.sp = "hhho"; }, false},
        {"sub-mode chaos", [](app::App& a, weapon::WStats&) { a.match.rules.sp = "chaos"; }, false},
        {"shown only zoomed, at level 0",
         [](app::App&, weapon::WStats& w) { w.cross_zoom_only = true; }, false},
        {"shown only zoomed, zoomed without a scope",
         [](app::App& a, weapon::WStats& w) {
             // Here the zoom brings the crosshair back: without a scope picture nothing takes its
             // place.
             w.cross_zoom_only = true;
             a.mira.scope_level = 1;
         },
         true},
        {"the laser sight shows", [](app::App&, weapon::WStats& w) { w.laser = true; }, false},
        {"the laser sight switched off",
         [](app::App& a, weapon::WStats& w) {
             w.laser = true;
             a.laser_off = true;
         },
         true},
    };
    for (const Caso& k : casos) {
        Treino t;
        weapon::WStats w = test::arma("m4a1", 1, 30, 90);
        k.muda(*t.a, w);
        app::Camadas c = t.camadas(&w);
        t.a->ui_mira(c);
        // Four quads are the plain cross, the style in force when the options name no other.
        EXPECT_EQ(c.u.quads.size(), k.cruz ? 4u : 0u) << k.nome;
        EXPECT_TRUE(t.a->hud.quads.empty()) << k.nome << ": no scope picture drawn";
    }
}

TEST(Mira, EnemyOnTheRayTurnsItRedInThatFrame) {
    Treino t;
    weapon::WStats w = test::arma("m4a1", 1, 30, 90);
    // Set beforehand to show that each picture works the flag out anew: with no bot about, ui_mira
    // has to clear it.
    t.a->input.enemy_in_ray = true;
    app::Camadas c = t.camadas(&w);
    t.a->ui_mira(c);
    EXPECT_FALSE(t.a->input.enemy_in_ray);
    ASSERT_FALSE(c.u.quads.empty());
    EXPECT_EQ(c.u.quads[0].cor, glm::vec4(0, 1, 0, 0.95f));

    // The flag must be worked out before the crosshair is drawn; otherwise the red would come one
    // picture late.
    t.bot({0, 0, -10});
    app::Camadas d = t.camadas(&w);
    t.a->ui_mira(d);
    EXPECT_TRUE(t.a->input.enemy_in_ray);
    ASSERT_FALSE(d.u.quads.empty());
    EXPECT_EQ(d.u.quads[0].cor, glm::vec4(1, 0, 0, 0.95f));

    // Without a player nobody is under a crosshair.
    t.a->player.reset();
    app::Camadas e = t.camadas(&w);
    t.a->ui_mira(e);
    EXPECT_FALSE(t.a->input.enemy_in_ray);
}

// The crosshair is drawn in the style of the options in force, read once per change of the
// options: a change shows in the next picture.
TEST(Mira, TheCrosshairStyleFollowsTheOptions) {
    Treino t;
    weapon::WStats w = test::arma("m4a1", 1, 30, 90);
    // The value must be a JSON whole number. 1.0 is stored as a float and falls back to the cross
    // with 4 quads, where 1 gives 5.
    const std::pair<Json, size_t> casos[] = {
        {3, 40u},  // the circle
        {2, 7u},   // the diamond
        {-1, 4u},  // not a style: the cross
        {1.0, 4u}, // not a whole number: the cross
        {1, 5u},   // the cross with its dot
    };
    for (const auto& [valor, quads] : casos) {
        SCOPED_TRACE(valor.dump());
        // Changing the stored options isn't enough, because ui_mira works from the copy already
        // read. Emptying that copy makes the next picture read them again.
        t.a->opcoes.web["crosshair"] = valor;
        t.a->web_opt_.reset(); // as the options window's apply does
        app::Camadas c = t.camadas(&w);
        t.a->ui_mira(c);
        EXPECT_EQ(c.u.quads.size(), quads);
    }
}

TEST(Mira, FrameCounterWhenAsked) {
    Treino t;
    t.a->stats.fps = 59.7f;
    app::Camadas c = t.camadas();
    t.a->ui_mira(c);
    // 59.7 is rounded to 60, not cut to 59. The text is rebuilt with the same font, place and
    // colours so that its quads match exactly.
    const auto texto = sombreado(t.fonte, "60 fps", {1, 1, 1, 0.75f}, {0, 0, 0, 0.6f}, 16, 16, 22);
    EXPECT_FALSE(contem(c.u.texts, texto)) << "off by default";
    t.a->hud_opts_->fps = true;
    app::Camadas d = t.camadas();
    t.a->ui_mira(d);
    EXPECT_TRUE(contem(d.u.texts, texto));
}

TEST(Mira, ScopePictureIsAskedForAndDrawnWhenItArrives) {
    Treino t;
    weapon::WStats w = test::arma("awp", 1, 10, 30);
    w.has_scope = true;
    w.scope_image = "mira_awp";
    w.scope_kind = 2;
    t.a->mira.scope_level = 1;
    app::Camadas c = t.camadas(&w);
    t.a->ui_mira(c);
    // The weapon names the picture without its extension. While it isn't there, ui_mira only puts
    // the file name among the wanted ones.
    EXPECT_TRUE(t.a->hud.wanted.contains("mira_awp.png"));
    EXPECT_TRUE(t.a->hud.quads.empty());
    // Stands for the arrival: from here on the size is known and the scope can be laid out.
    t.a->hud.tex["mira_awp.png"] = {3, 1024, 1024};
    app::Camadas d = t.camadas(&w);
    t.a->ui_mira(d);
    EXPECT_EQ(de(t.a->hud, "mira_awp.png").size(), 5u) << "two bars, two halves, the reticle";
    EXPECT_TRUE(d.u.quads.empty()) << "no crosshair";
}

// A session held by the test, with the sound log on and a font; its local player stands at
// the origin.
struct Sessao : test::SessaoFalsa {
    test::TmpDir logs;
    text::Font fonte = test::font_principal();
    Sessao() {
        // Sounds are observed through the log. Giving each session its own directory starts the
        // counts at zero.
        log_arquivo(logs.path());
        app->audio.log_sons = true;
        app->match.loaded = test::mundo_kit();
        app->player.emplace(glm::vec3(0.0f));
        app->hud_opts_ = app::App::OpcoesHud{};
        s().my_id = "eu";
        s().match_mode = "dm";
        hud::DPR = 1;
    }
    app::Camadas camadas(float dt = 0) {
        // A dt of 0 leaves fading values where they are, so tests that look at one picture need
        // not allow for ageing.
        app::Camadas c{.u = ui::Ui::novo(fonte, kW, kH)};
        c.dt = dt;
        return c;
    }
    // How many sounds the log shows played whose name contains `nome`.
    size_t sons(std::string_view nome) const {
        // Reads the whole log again on each call, so a count covers everything since the session
        // was made.
        std::istringstream in(test::read_file(logs / "jogo.log"));
        size_t n = 0;
        // Adds 1 for each matching line. The name may be any part: "ui_mission_countdown" also
        // finds the numbered sounds, while "ui_mission_countdown.wav" finds only the plain one.
        for (std::string l; std::getline(in, l);)
            n += l.starts_with("som-play") && l.find(nome) != std::string::npos;
        return n;
    }
    online::Remote& remoto(const std::string& id, int32_t team, glm::vec3 pos) {
        // Creates the player when the id is new; otherwise it changes the one already there.
        online::Remote& r = s().remotes[id];
        r.id = id;
        r.nick = id;
        r.team = team;
        r.pos = pos;
        r.pose_ready = true;
        return r;
    }
};

TEST(Contagem, OneSoundANumberAndOneStartSound) {
    Sessao m;
    m.s().match_mode = "elim";
    m.app->hud.tex["km/count_110.png"] = {4, 330, 110};
    // The number shown is the time left, rounded up: the four pictures at 2.5, 2.4, 2.3 and 2.2 s
    // all show 3, so only the first may sound.
    m.s().round_go = m.s().now() + 2.5f;
    for (int i = 0; i < 4; ++i) {
        app::Camadas c = m.camadas();
        m.app->ui_renasce(c);
        m.relogio.anda(0.1);
    }
    EXPECT_EQ(m.sons("ui_mission_countdown_3.wav"), 1u) << "several frames at 3";
    EXPECT_EQ(m.sons("ui_mission_countdown"), 1u);
    EXPECT_EQ(m.app->contagem.mostrado, 3u);
    // From 3 straight to 0: the start sound once, no other number.
    m.s().round_go = m.s().now();
    for (int i = 0; i < 3; ++i) {
        app::Camadas c = m.camadas();
        m.app->ui_renasce(c);
        m.relogio.anda(0.1);
    }
    // The count is for the whole log, so it still being 1 shows that the skipped 2 and 1 made no
    // sound.
    EXPECT_EQ(m.sons("ui_mission_countdown"), 1u);
    EXPECT_EQ(m.sons("mv_ann_start_mission_"), 1u);
    EXPECT_EQ(m.app->contagem.mostrado, 0u);
    // Down to 1: the plain countdown sound.
    m.s().round_go = m.s().now() + 0.5f;
    app::Camadas c = m.camadas();
    m.app->ui_renasce(c);
    EXPECT_EQ(m.sons("ui_mission_countdown.wav"), 1u);
}

TEST(Contagem, DigitShrinksFromElevenTimesWhileFadingIn) {
    Sessao m;
    m.s().match_mode = "elim";
    m.app->hud.tex["km/count_110.png"] = {4, 330, 110};
    m.s().round_go = m.s().now() + 1.5f; // 2
    const struct {
        double anda;
        // Size and opacity run over the first 0.1 s after the digit appears: the side falls from
        // 11 times 110 pixels to 110 while the opacity rises from 0 to 1. Halfway, at 0.05 s, that
        // is 6 * 110 = 660 at 0.5. Afterwards both stay put.
        float lado, alfa;
    } passos[] = {{0, 11 * 110, 0}, {0.05, 6 * 110, 0.5f}, {0.05, 110, 1}, {0.2, 110, 1}};
    for (const auto& p : passos) {
        m.relogio.anda(p.anda);
        // Quads pile up in the hud from one picture to the next; without this the count below
        // would grow with each step.
        m.app->hud.quads.clear();
        app::Camadas c = m.camadas();
        m.app->ui_renasce(c);
        const auto q = de(m.app->hud, "km/count_110.png");
        ASSERT_EQ(q.size(), 1u);
        EXPECT_NEAR(q[0].p[2].x - q[0].p[0].x, p.lado, 0.05);
        EXPECT_NEAR((q[0].p[0].x + q[0].p[2].x) / 2, kW / 2, 1e-3);
        EXPECT_NEAR((q[0].p[0].y + q[0].p[2].y) / 2, 0.3f * kH, 1e-3);
        EXPECT_NEAR(q[0].cor[3], p.alfa, 1e-3f + 1e-4f);
        // The digit 2's cell of the strip.
        EXPECT_NEAR(q[0].uv[0], 110.0f / 330, 1e-6);
        // The dark cover under it.
        ASSERT_FALSE(c.u.quads.empty());
        EXPECT_EQ(c.u.quads[0].cor, glm::vec4(0, 0, 0, 0.6f));
    }
}

TEST(Renasce, BarFillsOverThreeSeconds) {
    constexpr std::string_view barra = "/rml/gen/gen_assets/4T_Progress01/ss_1.png";
    // The bar's place is given in a 1024 x 768 layout, scaled by the height and centred across: k
    // = 0.9375, so the left edge is (1280 - 960) / 2 + 309 * k = 449.7.
    const float k = kH / 768;
    struct Caso {
        const char* nome;
        bool online;
        std::string modo;
        float morto_ha; // seconds
        // Time since death over 3 s, at most 1: 1.5 s fills half of the 379.7 pixels, and 9 s
        // fills them all. Empty means that no bar is expected.
        std::optional<float> fracao;
        bool kill_cam = false; // a replay pending
    };
    const Caso casos[] = {
        {"dm, 1.5 s after death", true, "dm", 1.5f, 0.5f},
        {"dm, long after", true, "dm", 9, 1},
        {"elim has no respawn", true, "elim", 1.5f, std::nullopt},
        {"training, 1.5 s after death", false, "", 1.5f, 0.5f},
        {"dm, a kill-cam replay pending", true, "dm", 1.5f, std::nullopt, true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Sessao m;
        m.app->hud.tex[std::string(barra)] = {5, 64, 16};
        if (c.online) {
            m.s().match_mode = c.modo;
            m.s().dead = true;
            m.s().death_time = m.s().now() - c.morto_ha;
            m.app->replay.kc_armed = c.kill_cam;
        } else {
            // Training has no session, so the death is told by the app's own health and the time
            // since it.
            m.app->online.reset();
            m.app->front = app::Frente::Treino;
            m.app->hp = 0;
            m.app->death_t = c.morto_ha;
        }
        app::Camadas l = m.camadas();
        m.app->ui_renasce(l);
        const auto q = de(m.app->hud, barra);
        // The dark backing has the full width whatever the fraction, so it is recognised by its
        // width and colour. It has to come and go together with the bar.
        const bool fundo = std::ranges::any_of(l.u.quads, [&](const ui::Quad& u) {
            return std::abs(u.w - 405 * k) < 1e-3 && u.cor == glm::vec4(0, 0, 0, 0.55f);
        });
        if (!c.fracao) {
            EXPECT_TRUE(q.empty());
            EXPECT_FALSE(fundo);
            continue;
        }
        ASSERT_EQ(q.size(), 1u);
        EXPECT_TRUE(fundo);
        EXPECT_NEAR(q[0].p[2].x - q[0].p[0].x, *c.fracao * 405 * k, 1e-2);
        EXPECT_NEAR(q[0].p[0].x, (kW - 1024 * k) / 2 + 309 * k, 1e-3);
        EXPECT_NEAR(q[0].p[0].y, 726 * k, 1e-3);
    }
}

TEST(Renasce, BandWhileReconnecting) {
    Sessao m;
    app::Camadas c = m.camadas();
    m.app->ui_renasce(c);
    EXPECT_TRUE(c.u.texts.empty());
    m.s().reconnect_pending = true;
    app::Camadas d = m.camadas();
    m.app->ui_renasce(d);
    const float s = d.u.k;
    // The band is the only rectangle: alive and with no countdown running, ui_renasce has nothing
    // else to draw.
    ASSERT_EQ(d.u.quads.size(), 1u);
    EXPECT_FLOAT_EQ(d.u.quads[0].y, 0.4f * kH);
    EXPECT_FLOAT_EQ(d.u.quads[0].h, 40 * s);
    EXPECT_EQ(d.u.quads[0].cor, glm::vec4(0, 0, 0, 0.7f));
    // A second layer lays out the expected text by the same route, so that the glyph quads can be
    // compared exactly.
    ui::Ui e = ui::Ui::novo(m.fonte, kW, kH);
    e.text_c("Conexão perdida. Reconectando...", {1.0f, 0.8f, 0.4f, 1.0f}, kW / 2,
             0.4f * kH + 10 * s, 16);
    EXPECT_TRUE(contem(d.u.texts, e.texts));
}

TEST(Dano, AFifthHitPushesTheOldestArcOut) {
    Sessao m;
    for (int i = 0; i < 5; ++i) {
        // Hit i comes from the angle 0.5 * i, measured from +z towards +x. The largest is 2.0,
        // below pi, so the angles can be compared without wrapping.
        m.s().damage_sources.push_back({std::sin(0.5f * float(i)), 0, std::cos(0.5f * float(i))});
        app::Camadas c = m.camadas(0.5f);
        m.app->ui_dano(c);
        EXPECT_TRUE(m.s().damage_sources.empty()) << "taken";
    }
    ASSERT_EQ(m.app->hurt_dirs.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(m.app->hurt_dirs[i].first, 0.5f * float(i + 1), 1e-5);
        // Arcs start at 255 and lose 100 a second, 50 in each of these pictures, including the one
        // they arrive in: the newest is at 205 and the oldest kept at 55. The first hit would
        // still be at 5, so it is the limit of four that removes it, not the fading.
        EXPECT_NEAR(m.app->hurt_dirs[i].second, 255 - 50.0f * float(4 - i), 1e-3);
    }
}

TEST(Dano, HitAndHeartbeatSounds) {
    struct Caso {
        const char* nome;
        int64_t antes, depois;
        size_t acertos, batidas;
    };
    // The heartbeat needs health under 20: a drop to exactly 20 has none, a drop to 19 has one. A
    // fatal hit makes neither sound but still sets the red flash.
    const Caso casos[] = {
        {"25 to 20", 25, 20, 1, 0},
        {"20 to 19", 20, 19, 1, 1},
        {"a fatal hit", 30, 0, 0, 0},
    };
    for (const Caso& k : casos) {
        Sessao m;
        m.s().damage_events.push_back({k.antes, k.depois, "x"});
        app::Camadas c = m.camadas();
        m.app->ui_dano(c);
        EXPECT_EQ(m.sons("wm_hit_human_"), k.acertos) << k.nome;
        EXPECT_EQ(m.sons("mv_heart_beat"), k.batidas) << k.nome;
        EXPECT_FLOAT_EQ(m.app->hurt_flash, 0.3f) << k.nome;
        EXPECT_TRUE(m.s().damage_events.empty()) << k.nome;
    }
}

TEST(Dano, OneMarkerAnAttacker) {
    Sessao m;
    m.remoto("k", 1, {0, 0, -10});
    // The second round hits again after the marker has had half a second to fade. It must set the
    // same entry back to 255 instead of adding another.
    for (const float dt : {0.5f, 0.0f}) {
        m.s().damage_events.push_back({100, 80, "k"});
        m.s().damage_events.push_back({80, 70, "ninguem"}); // not a known player
        m.s().damage_events.push_back({70, 60, "eu"});      // the own id
        app::Camadas c = m.camadas(dt);
        m.app->ui_dano(c);
    }
    ASSERT_EQ(m.app->atacantes.size(), 1u);
    EXPECT_EQ(m.app->atacantes[0].first, "k");
    EXPECT_FLOAT_EQ(m.app->atacantes[0].second, 255);

    // Dead, neither list is kept.
    m.app->hurt_dirs.emplace_back(1.0f, 255.0f);
    m.s().dead = true;
    app::Camadas c = m.camadas(0.1f);
    m.app->ui_dano(c);
    EXPECT_TRUE(m.app->atacantes.empty());
    EXPECT_TRUE(m.app->hurt_dirs.empty());
}

TEST(Dano, MarkerOverTheAttackersHead) {
    Sessao m;
    m.remoto("k", 1, {0, 0, -10});
    m.app->view_proj =
        glm::perspective(1.2f, kW / kH, 0.1f, 500.0f) *
        glm::lookAt(glm::vec3(0, 1.6f, 0), glm::vec3(0, 1.6f, -1), glm::vec3(0, 1, 0));
    // Placed directly, with no damage event, so that the picture holds this marker and no hit
    // effects.
    m.app->atacantes.emplace_back("k", 255.0f);
    app::Camadas c = m.camadas();
    m.app->ui_dano(c);
    // The marker hangs from a point 2.05 above the attacker's feet, and its rows are centred on
    // that point's x.
    const auto head = app::projeta(m.app->view_proj, {0, 2.05f, -10}, kW, kH);
    ASSERT_TRUE(head);
    // Rows of one pixel, black ones first and the red ones inside them, widest at the top.
    size_t pretas = 0, vermelhas = 0;
    // Starts above any screen position, so the first red row replaces it.
    float topo_vermelho = 1e9f, maior = 0;
    for (const ui::Quad& q : c.u.quads) {
        EXPECT_FLOAT_EQ(q.h, 1);
        EXPECT_NEAR(q.x + q.w / 2, (*head)[0], 1e-3);
        if (q.cor == glm::vec4(0, 0, 0, 1)) ++pretas;
        if (q.cor == glm::vec4(1, 42.0f / 255, 26.0f / 255, 1)) {
            ++vermelhas;
            topo_vermelho = std::min(topo_vermelho, q.y);
            maior = std::max(maior, q.w);
        }
    }
    // At 720 pixels high the marker's scale is 720 / 768 = 0.9375: the outline's rows run
    // from y - 13.25 while below y + 5.075, the fill's from y - 11.25 while below y + 1.875.
    EXPECT_EQ(pretas, 19u);
    // Rows go down one pixel at a time while they are above the limit. The outline covers 5.075 +
    // 13.25 = 18.325 pixels and so needs 19 rows; the fill covers 13.125 and needs 14.
    EXPECT_EQ(vermelhas, 14u);
    EXPECT_NEAR(topo_vermelho, (*head)[1] - 11.25f, 1e-3);
    // The widest red row is 18 * 0.9375 pixels.
    EXPECT_NEAR(maior, 16.875f, 1e-3);
}

TEST(Granadas, OnlyLiveFragmentsInReachWarn) {
    struct Caso {
        const char* nome;
        float raio;
        std::string tipo;
        glm::vec3 pos;
        bool armada;
        bool avisa;
    };
    const Caso casos[] = {
        {"a frag 3 m away", 7, "frag", {0, 0, -3}, true, true},
        {"radius 0", 0, "frag", {0, 0, -3}, true, false},
        {"out of its reach", 2, "frag", {0, 0, -3}, true, false},
        {"a smoke grenade", 7, "smoke", {0, 0, -3}, true, false},
        {"still flying", 7, "frag", {0, 0, -3}, false, false},
    };
    for (const Caso& k : casos) {
        Sessao m;
        // The icon and its arrow come from this atlas, registered here so that both can be drawn.
        m.app->hud.tex[std::string(hud::atlas_hud)] = {6, 512, 512};
        app::Nade n;
        n.g.kind = k.tipo;
        // The grenade lies 3 m from the player: a range of 7 reaches that far and a range of 2
        // doesn't.
        n.g.range = k.raio;
        n.pos = k.pos;
        n.armed = k.armada;
        n.hostile = 1;
        m.app->nades.push_back(n);
        app::Camadas c = m.camadas();
        m.app->ui_dano(c);
        const auto q = de(m.app->hud, hud::atlas_hud);
        // A warning is two quads, the icon and then its arrow.
        ASSERT_EQ(q.size(), k.avisa ? 2u : 0u) << k.nome;
        if (!k.avisa) continue;
        // Straight ahead: the icon 100 px above the centre, its arrow 35 px further.
        EXPECT_NEAR((q[0].p[0].x + q[0].p[2].x) / 2, kW / 2, 1e-3);
        EXPECT_NEAR((q[0].p[0].y + q[0].p[2].y) / 2, kH / 2 - 100, 1e-3);
        EXPECT_NEAR((q[1].p[0].y + q[1].p[2].y) / 2, kH / 2 - 135, 1e-3);
        // The distance is written with one decimal and centred under the icon, so its left edge
        // depends on the width in this font.
        const float w = m.fonte.width("3.0M", 12);
        EXPECT_TRUE(
            contem(c.u.texts, sombreado(m.fonte, "3.0M", {0.9f, 0.93f, 0.97f, 1}, {0, 0, 0, 0.8f},
                                        kW / 2 - w / 2, kH / 2 - 100 + 32, 12)))
            << k.nome;
    }
}

TEST(Etiquetas, AlliesThroughWallsEnemiesOnlyUnderTheAim) {
    Sessao m;
    m.app->view_proj =
        glm::perspective(1.2f, kW / kH, 0.1f, 500.0f) *
        glm::lookAt(glm::vec3(0, 1.6f, 0), glm::vec3(0, 1.6f, -1), glm::vec3(0, 1, 0));
    // The aim starts at this height, the same as the camera's above, so a level look meets the
    // body standing straight ahead.
    m.app->player->eye = 1.6f;
    m.remoto("amigo", 0, {3, 0, -10});
    m.remoto("alvo", 1, {0, 0, -10});
    // An enemy on the screen but 4 m off the line of aim, so it must stay without a name. The dead
    // ally after it must too.
    m.remoto("longe", 1, {4, 0, -10});
    m.remoto("morto", 0, {-3, 0, -10}).dead = true;
    auto nicks = [&] {
        app::Camadas c = m.camadas();
        m.app->ui_dano(c);
        std::vector<std::pair<std::string, bool>> r; // nick, red
        // Keeps only opaque texts with full red, which are the names themselves and not their
        // shadows. Of these, one without green is an enemy's red and the others are white.
        for (const hud::Run& x : m.app->etiquetas.texts)
            if (x.cor[3] == 1 && x.cor[0] == 1) r.emplace_back(x.text, x.cor[1] == 0);
        // The order in which players are drawn isn't part of the rule, so the names are sorted
        // before comparing.
        std::ranges::sort(r);
        return r;
    };
    using V = std::vector<std::pair<std::string, bool>>;
    EXPECT_EQ(nicks(), (V{{"alvo", true}, {"amigo", false}}));
    // Hides allies only; an enemy under the aim keeps the name.
    m.app->hud_opts_->aliados = false;
    EXPECT_EQ(nicks(), (V{{"alvo", true}}));
    m.s().match_mode = "ffa"; // everyone is an enemy
    // A negative yaw turns right, towards the player at (3, -10). The view matrix stays as it was,
    // since the aim follows the player's yaw and the matrix only places the labels. The one called
    // "amigo" is now an enemy under the aim and shows in red although ally names are off, while
    // "alvo" has left the aim and loses the name.
    m.app->player->yaw = std::atan2(-3.0f, 10.0f);
    EXPECT_EQ(nicks(), (V{{"amigo", true}}));
}

} // namespace
