// The objective modes' state as the interface shows it: zones read from the match start and the
// "dom" updates of a session without a server, the zone boxes, capture bars, capture/defend
// line and floating labels; the marker meshes and the per-frame marker list; the gun-game line,
// status line and banner; the bomb marker's blink, its bar and hints; the escape panel and the
// dinosaur choice.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <glm/gtc/matrix_transform.hpp>

#include "online/online.h"
#include "support/fonte.h"
#include "support/memoria.h"
#include "support/sessao.h"
#include "support/tmpdir.h"
#include "ui/modos.h"
#include "ui/sobre_modos.h"
#include "ui/ui.h"

using namespace qz;
using text::TQuad;

namespace {

constexpr float pi = std::numbers::pi_v<float>;
constexpr float kW = 800, kH = 400; // scale 1

// The font is built on the first call and kept for the whole run. The screens and the reference
// layouts of onde() must share this one object, because glyphs are matched by their exact texture
// coordinates.
text::Font& fonte() {
    static text::Font f = test::font_principal();
    return f;
}

ui::Ui tela() {
    return ui::Ui::novo(fonte(), kW, kH);
}

// An absolute tolerance, fit for pixels and colour channels alike. A NaN on either side compares
// false, so a broken coordinate shows up as a missing quad rather than as a match.
bool perto(float a, float b) {
    return std::abs(a - b) < 1e-3f;
}

bool mesma_cor(const glm::vec4& a, const std::array<float, 4>& b) {
    return perto(a.r, b[0]) && perto(a.g, b[1]) && perto(a.b, b[2]) && perto(a.a, b[3]);
}

// The pen positions at which `t` was laid out at pixel size `px` in colour `c` (shadows and
// outlines are other colours).
std::vector<std::array<float, 2>> onde(const ui::Ui& u, std::string_view t, float px,
                                       std::array<float, 4> c) {
    // The reference is laid out with its pen at (0, 0), so the offset from a reference glyph to
    // the drawn one is the pen position that the drawing code used.
    std::vector<TQuad> ref;
    text::layout(fonte(), t, c, ref, 0, 0, px);
    std::vector<std::array<float, 2>> r;
    // Without this return an empty text would read ref[0] out of range below.
    if (ref.empty()) return r;
    // Texture coordinates are compared with == since they tell which glyph it is, while positions,
    // sizes and colours get the tolerance. The offset dx, dy has to fit the whole run, so the
    // spacing between glyphs is checked too.
    const auto igual = [](const TQuad& a, const TQuad& b, float dx, float dy) {
        return perto(a.x + dx, b.x) && perto(a.y + dy, b.y) && perto(a.w, b.w) && perto(a.h, b.h) &&
               a.u0 == b.u0 && a.v0 == b.v0 && perto(a.r, b.r) && perto(a.g, b.g) &&
               perto(a.b, b.b) && perto(a.a, b.a);
    };
    // Tries each index as the first glyph of a contiguous run. A text that starts or sits inside a
    // longer one of the same size and colour is therefore found as well: "Z" also matches within
    // "ZA".
    for (size_t i = 0; i + ref.size() <= u.texts.size(); ++i) {
        const float dx = u.texts[i].x - ref[0].x, dy = u.texts[i].y - ref[0].y;
        bool ok = true;
        for (size_t j = 0; ok && j < ref.size(); ++j)
            ok = igual(ref[j], u.texts[i + j], dx, dy);
        if (ok) r.push_back({dx, dy});
    }
    return r;
}

// The quads of colour `c`.
std::vector<ui::Quad> da_cor(const ui::Ui& u, std::array<float, 4> c) {
    // Keeps the drawing order, and takes alpha as part of the colour, so a translucent quad of the
    // same hue is left out.
    std::vector<ui::Quad> r;
    for (const ui::Quad& q : u.quads)
        if (mesma_cor(q.cor, c)) r.push_back(q);
    return r;
}

// A camera at the origin looking along -z.
glm::mat4 vp_frente() {
    // The eye is 1.6 m above the origin, so a player at {0, 0, 0} has its feet there. With 70
    // degrees of vertical view and an aspect of 2, a point 20 m ahead is in view up to about 28 m
    // to either side.
    return glm::perspective(glm::radians(70.0f), kW / kH, 0.1f, 500.0f) *
           glm::lookAt(glm::vec3(0, 1.6f, 0), glm::vec3(0, 1.6f, -1), glm::vec3(0, 1, 0));
}

// Drives the session by handing it parsed server messages directly, with no connection. Tests call
// comeco() first and then send "dom" updates, whose entries carry no names and go by the order of
// the zones in the match start.
class Zonas : public ::testing::Test {
  protected:
    // Hands the clock an empty source after each test, so that one set during a test does not
    // reach the next.
    void TearDown() override { clock::set_mono({}); }

    void msg(const char* j) { s.on_msg(Json::parse(j)); }

    // The match start with three zones and this player ("me") on team 1.
    void comeco() {
        // No zone gives an owner or a progress, so all three start neutral at 0. A and C also fall
        // back to a radius of 4, while B sets its own. The team comes from the entity whose id
        // equals "you".
        msg(R"({"t":"game","you":"me","map":"mapa03","game":{
              "ents":[{"id":"me","team":1}],
              "dom":[{"n":"A","p":[0,0,-20]},{"n":"B","p":[10,0,-30],"r":6},
                     {"n":"C","p":[0,0,30]}]}})");
    }

    // Declared before the session that is built on it, so the directory is created first and
    // removed after the session is gone.
    test::TmpDir dir;
    online::Online s = test::sessao_sem_servidor(dir);
};

} // namespace

TEST_F(Zonas, MatchStartAndUpdatesMakeTheBoxesAndTheLine) {
    comeco();
    const modos::Modos& o = s.modos;
    ASSERT_TRUE(o.active);
    ASSERT_EQ(o.zones.size(), 3u);
    EXPECT_EQ(s.team, 1);
    // Owner and progress by position: A stays neutral, B goes to team 1, which is this player's,
    // and C to team 0. That gives one zone for each of the three frame colours.
    msg(R"({"t":"dom","z":[[-1,0,0],[1,1,0],[0,-1,0]]})");

    // Neutral zones count as zones to capture, which is why A stands beside C. The names keep the
    // order of the zones and are joined by one space.
    fmt::memory_buffer cap, def;
    modos::capture_defenda(o.zones, s.team, cap, def);
    EXPECT_EQ(fmt::to_string(cap), "A C");
    EXPECT_EQ(fmt::to_string(def), "B");

    ui::Ui u = tela();
    o.draw(u, {.vp = vp_frente(), .pos = {0, 0, 0}, .team = s.team, .t = 0});
    // Three frames, in the neutral, own and other colours, side by side centred at y0.
    const float y0 = kH * 92 / 768, x0 = kW / 2 - (3 * 38 + 2 * 8) / 2.0f;
    const std::array<std::array<float, 4>, 3> cores = {modos::cor_neutra, modos::cor_propria,
                                                       modos::cor_outra};
    for (size_t i = 0; i < 3; ++i) {
        const auto q = da_cor(u, cores[i]);
        const float x = x0 + static_cast<float>(i) * 46;
        // One colour may give several quads, as the capture bars use the own and other colours
        // too. The frame is picked out by its place and size.
        const bool achou = std::ranges::any_of(q, [&](const ui::Quad& f) {
            return perto(f.x, x) && perto(f.y, y0) && perto(f.w, 38) && perto(f.h, 26);
        });
        EXPECT_TRUE(achou) << "frame " << i;
    }
    // The line: the two sides and the separator in their colours, on one baseline.
    const auto c = onde(u, "CAPTURE: A C", 11, modos::cor_outra);
    const auto d = onde(u, "DEFENDA: B", 11, modos::cor_propria);
    const auto sep = onde(u, " · ", 11, {0.9f, 0.93f, 0.97f, 1});
    ASSERT_EQ(c.size(), 1u);
    ASSERT_EQ(d.size(), 1u);
    ASSERT_EQ(sep.size(), 1u);
    // 32 pixels below the frames' top is 6 below their bottom edge, since they are 26 high.
    EXPECT_FLOAT_EQ(c[0][1], y0 + 32);
    EXPECT_FLOAT_EQ(d[0][1], y0 + 32);
    EXPECT_LT(c[0][0], sep[0][0]);
    EXPECT_LT(sep[0][0], d[0][0]);
}

TEST_F(Zonas, CaptureBars) {
    // Own team 1. Width over the 34-pixel track and colour (blue on the local side).
    struct Caso {
        const char* nome;
        int32_t owner;
        float progress;
        float largura;
        bool azul;
    };
    // A neutral bar grows with the distance from 0, and its sign names the team: -0.25 gives 34 *
    // 0.25 = 8.5 for team 0. An owned zone is measured from its owner's end, +1 for team 1 and -1
    // for team 0, over the full span of 2: team 0's zone at 0 gives 34 * |0 + 1| / 2 = 17.
    const Caso casos[] = {
        {"neutral, team 1 taking it", -1, 0.5f, 17, true},
        {"neutral, team 0 taking it", -1, -0.25f, 8.5f, false},
        {"own zone held fully", 1, 1, 0, true},
        {"own zone being lost", 1, 0, 17, false},
        {"other zone being taken", 0, 0, 17, true},
        {"other zone fully theirs: an empty bar", 0, -1, 0, true},
    };
    for (const Caso& k : casos) {
        modos::Modos o;
        o.active = true;
        o.zones = {{.name = "A", .owner = k.owner, .progress = k.progress}};
        ui::Ui u = tela();
        o.draw_zonas(u, {.team = 1});
        const float y = kH * 92 / 768 + 21;
        // Searched by row and height, not by colour, because the colour is under test. A bar of
        // width 0 must still be in the list, or the lookup fails.
        const auto barra = std::ranges::find_if(
            u.quads, [&](const ui::Quad& q) { return perto(q.y, y) && perto(q.h, 3); });
        ASSERT_NE(barra, u.quads.end()) << k.nome;
        EXPECT_NEAR(barra->w, k.largura, 1e-3) << k.nome;
        EXPECT_TRUE(mesma_cor(barra->cor, k.azul ? modos::cor_propria : modos::cor_outra))
            << k.nome;
    }
}

TEST(ZonasDesenho, ContestedFrameBlinksButNotItsName) {
    modos::Modos o;
    o.active = true;
    o.zones = {{.name = "B", .owner = 1, .contested = true}};
    const float y0 = kH * 92 / 768;
    // The samples fall in successive quarter seconds: 0.1 in the first, 0.3 in the second and 0.55
    // in the third. The highlight shows in the second and fourth of them.
    for (const auto& [t, realce] :
         {std::pair{0.1f, false}, {0.3f, true}, {0.55f, false}, {0.8f, true}, {1.05f, false}}) {
        ui::Ui u = tela();
        o.draw_zonas(u, {.team = 1, .t = t});
        // The frame has to be the first quad drawn for the zone; the test reads it by index.
        const ui::Quad& moldura = u.quads.at(0);
        EXPECT_FLOAT_EQ(moldura.y, y0);
        EXPECT_TRUE(mesma_cor(moldura.cor, realce ? modos::cor_disputa : modos::cor_propria)) << t;
        EXPECT_EQ(onde(u, "B", 13, modos::cor_propria).size(), 1u) << t;
        EXPECT_TRUE(onde(u, "B", 13, modos::cor_disputa).empty()) << t;
    }
}

TEST(ZonasDesenho, FloatingLabelsOnlyForZonesInView) {
    struct Caso {
        const char* nome;
        glm::vec3 p;
        bool rotulo;
    };
    // The point behind the camera has x = 0, so dividing by its negative w would put it in the
    // middle of the screen. It must be rejected by depth, not by its screen position. The one to
    // the side lands at about 7 in normalised x, far beyond 1.
    const Caso casos[] = {
        {"ahead", {0, 0, -20}, true},
        {"behind the camera", {0, 0, 20}, false},
        {"off to the side", {200, 0, -20}, false},
    };
    for (const Caso& k : casos) {
        modos::Modos o;
        o.active = true;
        o.zones = {{.name = "Z", .pos = k.p}};
        ui::Ui u = tela();
        o.draw_zonas(u, {.vp = vp_frente(), .pos = {0, 0, 0}, .team = 1});
        // The box is there in every case.
        EXPECT_EQ(onde(u, "Z", 13, modos::cor_neutra).size(), 1u) << k.nome;
        // The label's name is the zone's second glyph in its colour.
        const auto n = std::ranges::count_if(u.texts, [](const TQuad& q) {
            return perto(q.r, modos::cor_neutra[0]) && perto(q.g, modos::cor_neutra[1]) &&
                   perto(q.a, 1);
        });
        EXPECT_EQ(n, k.rotulo ? 2 : 1) << k.nome;
        if (!k.rotulo) continue;
        // Below the name, the distance in metres, rounded.
        const std::string m = fmt::format("{} m", static_cast<int>(std::round(glm::length(k.p))));
        // Screen row of a point dy metres above the zone. The sign is flipped since rows grow
        // downwards while clip space grows upwards.
        const auto sy = [&](float dy) {
            const glm::vec4 c = vp_frente() * glm::vec4(k.p + glm::vec3(0, dy, 0), 1);
            return kH * (0.5f - 0.5f * c.y / c.w);
        };
        // The label scales with the projected height of one metre, held between 14 and 70 pixels.
        // At 20 m a metre is about 14.3 pixels, so P is about 22.9. The distance text would then
        // be 7.1 pixels and is raised to the minimum of 9.
        const float P = std::clamp(1.6f * std::abs(sy(4.2f) - sy(3.2f)), 14.0f, 70.0f);
        const auto d = onde(u, m, std::max(0.31f * P, 9.0f), {0.9f, 0.93f, 0.97f, 1});
        ASSERT_EQ(d.size(), 1u) << k.nome;
        EXPECT_NEAR(d[0][1], sy(4.2f) + 0.6f * P, 1e-3) << k.nome;
    }
}

TEST(ZonasLeitura, EntriesAndProgress) {
    struct Caso {
        const char* json;
        std::string nome;
        int32_t owner;
        float raio, altura, progresso;
    };
    // A wrong type or an unusable number falls back to the field's default instead of throwing. An
    // owner must be an integer that fits 32 bits: 4294967296 cut to 32 bits would read as 0 and
    // hand the zone to team 0. A progress that fits a float is clamped to -1..1, so 1e30 becomes
    // 1, but 1e300 does not fit and becomes 0.
    const Caso casos[] = {
        {R"({})", "?", -1, 4, 1.8f, 0},
        {R"({"n":"A","o":1,"r":6,"h":3,"pr":0.5})", "A", 1, 6, 3, 0.5f},
        {R"({"n":7,"o":1.0})", "?", -1, 4, 1.8f, 0},
        {R"({"o":"1"})", "?", -1, 4, 1.8f, 0},
        {R"({"o":9223372036854775808})", "?", -1, 4, 1.8f, 0},
        {R"({"o":4294967296})", "?", -1, 4, 1.8f, 0},
        {R"({"pr":1e30})", "?", -1, 4, 1.8f, 1},
        {R"({"pr":-7})", "?", -1, 4, 1.8f, -1},
        {R"({"pr":1e300})", "?", -1, 4, 1.8f, 0},
    };
    for (const Caso& k : casos) {
        modos::Modos o;
        o.zonas(Json::array({Json::parse(k.json)}));
        ASSERT_EQ(o.zones.size(), 1u) << k.json;
        const modos::Zona& z = o.zones[0];
        EXPECT_EQ(z.name, k.nome) << k.json;
        EXPECT_EQ(z.owner, k.owner) << k.json;
        EXPECT_FLOAT_EQ(z.radius, k.raio) << k.json;
        EXPECT_FLOAT_EQ(z.height, k.altura) << k.json;
        EXPECT_FLOAT_EQ(z.progress, k.progresso) << k.json;
    }
}

TEST_F(Zonas, ProgressOfAnUpdateStaysInRange) {
    comeco();
    // An update obeys the same limits as the match start: finite floats are clamped to the ends,
    // and a number beyond float range gives 0.
    msg(R"({"t":"dom","z":[[0,1e30,0],[1,-1e30,1],[0,1e300,0]]})");
    const auto& z = s.modos.zones;
    EXPECT_FLOAT_EQ(z[0].progress, 1);
    EXPECT_FLOAT_EQ(z[1].progress, -1);
    EXPECT_FLOAT_EQ(z[2].progress, 0);
}

TEST(ZonasDesenho, SteadyFrameAllocatesNothing) {
    modos::Modos o;
    o.active = true;
    o.levels = {"m4a1", "ak47"};
    // Names, status and banner are long on purpose: a copy into a temporary string would not fit
    // the short-string buffer and would show up as an allocation.
    o.weapon_names = {{"m4a1", "Um nome de arma bem comprido para sair do texto curto"}};
    for (int i = 0; i < 5; ++i)
        o.zones.push_back({.name = fmt::format("Zona numero {}", i),
                           .owner = i % 3 - 1,
                           .pos = {static_cast<float>(i) * 5, 0, -20},
                           .progress = 0.3f,
                           .contested = i == 2});
    o.tags["t"] = {.pos = {0, 0, -5}, .team = 1};
    o.status = modos::Status{"Um status comprido que passa do texto curto", true, 0.5f};
    o.banner = {"Uma faixa\nem duas linhas", 100};
    ui::Ui u = tela();
    modos::Malha m;
    // clear() keeps the capacity of the vectors, so a later frame can refill them without
    // allocating.
    const auto quadro = [&](float t) {
        u.quads.clear();
        u.texts.clear();
        m.clear();
        o.draw(u, {.vp = vp_frente(), .pos = {0, 0, 0}, .team = 1, .t = t});
        modos::marcadores(m, o, 1, t);
    };
    // Two warm-up frames let the buffers grow and the glyphs be laid out. They cover both phases
    // of the contested zone's blink, at 0 and 0.3, so the measured frame at 0.6 meets nothing new.
    quadro(0);
    quadro(0.3f);
    const size_t antes = test::alocacoes_nesta_thread();
    {
        test::PilhaDasAlocacoes pilha;
        quadro(0.6f);
    }
    EXPECT_EQ(test::alocacoes_nesta_thread(), antes);
}

// ---- meshes ----

TEST(Malhas, RingSegmentsAndWall) {
    struct Caso {
        const char* nome;
        float arco;
        size_t passos;
    };
    // A full turn has 48 steps and a quarter has 12. The count is held between 1 and 48, which
    // also covers NaN and infinity; converting those to an integer unclamped would be undefined.
    const Caso casos[] = {
        {"no arc", 0, 1},           {"negative", -3, 1},  {"not a number", NAN, 1},
        {"a quarter", pi / 2, 12},  {"full", 2 * pi, 48}, {"many turns", 1e9f, 48},
        {"infinite", INFINITY, 48},
    };
    for (const Caso& k : casos) {
        modos::Malha m;
        modos::anel(m, {1, 2, 3}, {1, 0, 0, 1}, 1, 2, 0, k.arco);
        // Each step is two triangles, so 6 vertices of 9 floats: a quarter turn gives 12 * 54 =
        // 648 floats.
        EXPECT_EQ(m.size(), k.passos * 6 * 9) << k.nome;
    }
    // A zero arc: two triangles with no area, all at the centre's height.
    modos::Malha m;
    // Red 1 at alpha 0.5 is expected as 0.5 in float 3 of each vertex, and float 8 is 0.5 as well.
    // Floats 0 to 2 are the position.
    modos::anel(m, {1, 2, 3}, {1, 0, 0, 0.5f}, 1, 2, 0, 0);
    for (size_t v = 0; v < 6; ++v) {
        EXPECT_FLOAT_EQ(m[v * 9 + 1], 2);
        EXPECT_FLOAT_EQ(m[v * 9 + 3], 0.5f);
        EXPECT_FLOAT_EQ(m[v * 9 + 8], 0.5f);
    }
    // With the centre at x = 1, the outer radius 2 gives 3 and the inner radius 1 gives 2. The
    // first two vertices coincide because a zero arc starts and ends at the same angle.
    EXPECT_FLOAT_EQ(m[0], 3); // b at angle 0
    EXPECT_FLOAT_EQ(m[9], 3);
    EXPECT_FLOAT_EQ(m[18], 2); // a at angle 0

    // A ring's point at a quarter turn lies towards -z.
    m.clear();
    modos::anel(m, {0, 0, 0}, {1, 1, 1, 1}, 1, 2, pi / 2, 0);
    EXPECT_NEAR(m[2], -2, 1e-5);

    m.clear();
    // Radius 3 and height 2.6 from a base at y = 1, so the top is at 3.6. The wall goes all the
    // way round in 48 steps of two triangles.
    modos::parede(m, {0, 1, 0}, {1, 1, 1, 1}, 3, 2.6f);
    EXPECT_EQ(m.size(), 96u * 3 * 9);
    float baixo = 1e9f, alto = -1e9f;
    for (size_t v = 0; v < m.size() / 9; ++v) {
        baixo = std::min(baixo, m[v * 9 + 1]);
        alto = std::max(alto, m[v * 9 + 1]);
        EXPECT_NEAR(std::hypot(m[v * 9], m[v * 9 + 2]), 3, 1e-4);
    }
    EXPECT_FLOAT_EQ(baixo, 1);
    EXPECT_FLOAT_EQ(alto, 3.6f);
}

TEST(Malhas, MarkersOfTagsAndZones) {
    // Triangles: a tag is a card (2) and a ring (96); a zone a disc (48), a wall (96), a rim
    // (96) and, while it is being taken, an arc of up to 96.
    struct Caso {
        const char* nome;
        int32_t owner;
        float progress;
        size_t triangulos;
    };
    // The arc is the same fraction as the capture bar's. Neutral at 0.5 is half a turn, 24 steps
    // or 48 triangles; team 0's zone at +1 is |1 + 1| / 2 = 1, a full turn of 96. Very small
    // fractions add no arc.
    const Caso casos[] = {
        {"own zone at its owner's value: no arc", 1, 1, 240},
        {"neutral at half: half a turn", -1, 0.5f, 240 + 48},
        {"neutral at 0.005: below the threshold", -1, 0.005f, 240},
        {"other zone fully lost to us: full turn", 0, 1, 240 + 96},
    };
    for (const Caso& k : casos) {
        modos::Modos o;
        o.zones = {{.name = "A", .owner = k.owner, .radius = 5, .progress = k.progress}};
        modos::Malha m;
        modos::marcadores(m, o, 1, 0);
        // 27 floats a triangle: three vertices of nine.
        EXPECT_EQ(m.size(), k.triangulos * 27) << k.nome;
    }
    modos::Modos o;
    // Team 7 has no colour of its own; the lookup must stay inside the table instead of reading
    // past it.
    o.tags["x"] = {.pos = {0, 0, 0}, .team = 7};
    modos::Malha m;
    modos::marcadores(m, o, 1, 0);
    EXPECT_EQ(m.size(), 98u * 27);
    // A team out of the table reads as the last colour.
    EXPECT_NEAR(m[5], 0x3A / 255.0f, 1e-6);
    m.clear();
    modos::marcadores(m, modos::Modos{}, 1, 0);
    EXPECT_TRUE(m.empty());
}

// ---- mode-state overlays ----

TEST(ModosDesenho, GunGameLine) {
    modos::Modos o;
    o.active = true;
    o.levels = {"m4a1", "ak47", "faca"};
    o.weapon_names = {{"m4a1", "M4A1"}, {"faca", "Faca"}};
    struct Caso {
        uint64_t nivel;
        const char* conta;
        const char* nome;
        const char* fim;
    };
    // Levels count from 0 and are shown from 1. A weapon without an entry in weapon_names leaves
    // its name blank, as "ak47" does. From the last level on the line promises the win, and a
    // level past the ladder is shown as it is, 8/3, without reading a name.
    const Caso casos[] = {
        {0, "1/3", " · M4A1", "   próxima: "}, // no name for the next one
        {1, "2/3", " · ", "   próxima: Faca"},
        {2, "3/3", " · Faca", "   kill de faca = vitória"},
        {7, "8/3", " · ", "   kill de faca = vitória"},
    };
    const std::array<float, 4> ouro = {1, 210 / 255.0f, 122 / 255.0f, 1};
    const std::array<float, 4> aco = {170 / 255.0f, 180 / 255.0f, 196 / 255.0f, 1};
    for (const Caso& k : casos) {
        o.gg_level = k.nivel;
        ui::Ui u = tela();
        o.draw(u, {});
        EXPECT_EQ(onde(u, k.conta, 13, ouro).size(), 1u) << k.nivel;
        EXPECT_EQ(onde(u, k.fim, 11, aco).size(), 1u) << k.nivel;
        // The same text with one more letter must not be found, so the line does not run on with
        // it.
        EXPECT_EQ(onde(u, std::string(k.fim) + "x", 11, aco).size(), 0u) << k.nivel;
        EXPECT_EQ(onde(u, k.nome, 13, {0.9f, 0.93f, 0.97f, 1}).size(), 1u) << k.nivel;
    }
}

TEST(ModosDesenho, StatusBarAndBanner) {
    struct Caso {
        float progress;
        std::optional<float> largura; // the fill; none: no bar
    };
    // The fill is 200 pixels at progress 1 and is clamped there. Progress 0 still draws the bar
    // with an empty fill, while a negative or NaN progress means a status without a bar.
    const Caso casos[] = {
        {0, 0.0f}, {0.5f, 100.0f}, {3, 200.0f}, {-0.01f, std::nullopt}, {NAN, std::nullopt}};
    for (const Caso& k : casos) {
        modos::Modos o;
        o.active = true;
        o.status = modos::Status{"SEGURE", true, k.progress};
        ui::Ui u = tela();
        o.draw(u, {});
        EXPECT_EQ(onde(u, "SEGURE", 16, {1, 211 / 255.0f, 74 / 255.0f, 1}).size(), 1u);
        const auto fill = da_cor(u, {0.2275f, 0.6902f, 1, 1});
        ASSERT_EQ(fill.size(), k.largura ? 1u : 0u) << k.progress;
        // The bar is three quads, the fill among them. With no zones on the screen, nothing else
        // adds one.
        EXPECT_EQ(u.quads.size(), k.largura ? 3u : 0u) << k.progress;
        if (k.largura) {
            EXPECT_FLOAT_EQ(fill[0].w, *k.largura);
        }
    }
    modos::Modos o;
    o.active = true;
    o.banner = {"UM\nDOIS", 5};
    // The end time itself is already outside: the banner shows while t is below 5. The line break
    // in the text becomes a step of 20 pixels.
    for (const auto& [t, n] : {std::pair{4.9f, 1u}, {5.0f, 0u}}) {
        ui::Ui u = tela();
        o.draw(u, {.t = t});
        const auto um = onde(u, "UM", 16, {0.9f, 0.93f, 0.97f, 1});
        const auto dois = onde(u, "DOIS", 16, {0.9f, 0.93f, 0.97f, 1});
        ASSERT_EQ(um.size(), n);
        ASSERT_EQ(dois.size(), n);
        if (n) {
            EXPECT_FLOAT_EQ(dois[0][1] - um[0][1], 20);
        }
    }
    // Inactive: nothing at all.
    o.active = false;
    ui::Ui u = tela();
    o.draw(u, {.t = 0});
    EXPECT_TRUE(u.texts.empty());
}

// ---- bomb ----

TEST(Bomba, MarkerBlink) {
    const float fim = 100;
    struct Caso {
        float t;
        bool acesa;
    };
    // 0.5 s on and off more than 27.625 s before, 0.1 s in the last 1.0625 s.
    const Caso casos[] = {{60.25f, true}, {60.75f, false}, {61.25f, true},
                          {99.05f, true}, {99.15f, false}, {99.25f, true},
                          {95.0f, true},  {95.1f, true},   {95.2f, false}};
    for (const Caso& k : casos)
        EXPECT_EQ(modos::bomba_acesa(k.t, fim), k.acesa) << k.t;
    // An unknown time leaves the marker dark.
    EXPECT_FALSE(modos::bomba_acesa(NAN, fim));
}

TEST(Bomba, MarkerBarAndHints) {
    const std::array<float, 4> vermelho = {1, 0.13f, 0, 1};
    const std::array<float, 4> barra = {0.95f, 0.6f, 0.1f, 0.95f};
    const std::array<float, 4> dica = {1, 0.82f, 0.48f, 1};
    const glm::vec3 bomba{0, 0, -10};
    // The player stands 2 m from the bomb, within reach to defuse, while the camera stays at the
    // origin. The two are separate inputs: pos decides the hints, vp the marker's place. At 60.25
    // the blink is lit.
    modos::BombaVista base{.t = 60.25f,
                           .planted = true,
                           .bomb = bomba,
                           .explode_at = 100,
                           .team = 1,
                           .pos = {0, 0, -8},
                           .vp = vp_frente()};
    {
        ui::Ui u = tela();
        modos::bomba(u, base);
        const auto q = da_cor(u, vermelho);
        ASSERT_EQ(q.size(), 1u);
        // The marker is centred on a point 6 cm above the bomb's position. From this camera that
        // is x = 400 and y about 244, below the middle as the eye is higher.
        const glm::vec4 c = base.vp * glm::vec4(bomba + glm::vec3(0, 0.06f, 0), 1);
        EXPECT_NEAR(q[0].x + q[0].w / 2, kW * (0.5f + 0.5f * c.x / c.w), 1e-3);
        EXPECT_NEAR(q[0].y + q[0].h / 2, kH * (0.5f - 0.5f * c.y / c.w), 1e-3);
        EXPECT_FLOAT_EQ(q[0].w, 2);
        // The defuse hint: own team 1, within 3 m.
        EXPECT_EQ(onde(u, "para desarmar a bomba ", 12, dica).size(), 1u);
    }
    // Takes its own copy of the view and returns the screen, so a caller can go on to check the
    // hints of the same frame.
    const auto sem_marcador = [&](modos::BombaVista v, const char* nome) {
        ui::Ui u = tela();
        modos::bomba(u, v);
        EXPECT_TRUE(da_cor(u, vermelho).empty()) << nome;
        return u;
    };
    auto v = base;
    // A wall hides the marker but not the defuse hint, which depends on the player's distance.
    v.escondida = true;
    const ui::Ui atras = sem_marcador(v, "behind a wall");
    EXPECT_EQ(onde(atras, "para desarmar a bomba ", 12, dica).size(), 1u);
    v = base;
    v.t = 60.75f;
    sem_marcador(v, "blinked off");
    v = base;
    v.bomb = {0, 0, 10};
    sem_marcador(v, "behind the camera");

    struct Caso {
        uint8_t acao;
        float progress;
        float largura;
        const char* texto;
    };
    // The bar is 220 pixels wide. Planting takes 5.5 s, so 2.75 s fill half of it, 110; defusing
    // takes 7 s, so 3.5 s give the same. Elapsed time outside that range is clamped to an empty or
    // a full bar.
    const Caso casos[] = {{0, 2.75f, 110, "Plantando a bomba..."},
                          {0, 11, 220, "Plantando a bomba..."},
                          {1, 3.5f, 110, "Desarmando a bomba..."},
                          {1, -1, 0, "Desarmando a bomba..."}};
    for (const Caso& k : casos) {
        v = base;
        v.acao = k.acao;
        v.progress = k.progress;
        ui::Ui u = tela();
        modos::bomba(u, v);
        const auto q = da_cor(u, barra);
        ASSERT_EQ(q.size(), 1u) << k.texto;
        EXPECT_FLOAT_EQ(q[0].w, k.largura) << k.texto;
        EXPECT_EQ(onde(u, k.texto, 12, {0.9f, 0.93f, 0.97f, 1}).size(), 1u);
        // Defusing hides the defuse hint.
        EXPECT_EQ(onde(u, "para desarmar a bomba ", 12, dica).size(), k.acao == 0 ? 1u : 0u);
    }

    // The plant hint: team 0 carrying, a site within reach; dead, none.
    const std::array<glm::vec3, 2> locais = {glm::vec3(50, 0, 0), glm::vec3(1, 0.5f, 1)};
    modos::BombaVista p{.carrying = true, .team = 0, .pos = {0, 0, 0}, .sites = locais};
    for (const auto& [morto, n] : {std::pair{false, 1u}, {true, 0u}}) {
        p.dead = morto;
        ui::Ui u = tela();
        modos::bomba(u, p);
        EXPECT_EQ(onde(u, "plantar o explosivo.", 12, dica).size(), n);
    }
}

// ---- escape ----

TEST(Fuga, PanelCountdownAndChoice) {
    const std::array<modos::Especie, 4> especies = {{{"Dino A", "Mordida", "Garra"},
                                                     {"Dino B", "Espinho", "Cauda"},
                                                     {"Dino C", "Gas", "Investida"},
                                                     {"Dino D", "Pisada", "Rugido"}}};
    const std::array<float, 4> ardosia = {0.6f, 0.65f, 0.72f, 1};
    const std::array<float, 4> claro = {0.9f, 0.93f, 0.97f, 1};
    struct Caso {
        const char* nome;
        float t;
        std::optional<uint8_t> tipo;
        bool dino;
        const char* contagem;
        const char* linha;
    };
    // The countdown ends at c + 5 = 15 and is rounded up: at 12.5 the 2.5 s left read as 3. After
    // the end it stays at 0. A kind missing from the four species must not index the table, and a
    // dinosaur without a kind gets the humans' line.
    const Caso casos[] = {
        {"human at the start", 10, std::nullopt, false, "A rodada começa em 5 s.",
         "Escape from the dinosaurs!"},
        {"dino B, 2.5 s left", 12.5f, 1, true, "A rodada começa em 3 s.",
         "Dino B  —  A: Espinho   B: Cauda"},
        {"past c + 5", 40, 0, true, "A rodada começa em 0 s.", "Dino A  —  A: Mordida   B: Garra"},
        // Named as unknown: neither the humans' line nor another kind's attacks.
        {"kind out of the table", 10, 9, true, "A rodada começa em 5 s.",
         "Dinossauro desconhecido"},
        {"dino, kind not known yet", 10, std::nullopt, true, "A rodada começa em 5 s.",
         "Escape from the dinosaurs!"},
    };
    for (const Caso& k : casos) {
        // Marked as the chosen player so that the choice stays off the screen and the texts come
        // from the panel.
        const modos::FugaVista f{.especies = especies,
                                 .t = k.t,
                                 .intro = true,
                                 .c = 10,
                                 .time_dino = k.dino,
                                 .escolhido = true,
                                 .tipo = k.tipo};
        ui::Ui u = tela();
        modos::fuga(u, f);
        EXPECT_EQ(onde(u, k.contagem, 11, ardosia).size(), 1u) << k.nome;
        EXPECT_EQ(onde(u, k.linha, 12, claro).size(), 1u) << k.nome;
        EXPECT_EQ(onde(u, k.dino ? "DINO TEAM" : "HUMAN TEAM", 16,
                       k.dino ? std::array<float, 4>{1, 0.45f, 0.4f, 1}
                              : std::array<float, 4>{0.45f, 0.7f, 1, 1})
                      .size(),
                  1u)
            << k.nome;
    }

    // The choice: dinosaur team, not the chosen player, and dead or within the window.
    struct Escolha {
        const char* nome;
        bool dino, escolhido, morto;
        float t;
        bool mostra;
    };
    // The window closes at 20 for the living. Death reopens the choice, but neither death nor the
    // window offers it to a human or to the chosen player.
    const Escolha escolhas[] = {
        {"alive within the window", true, false, false, 5, true},
        {"alive after the window", true, false, false, 25, false},
        {"dead after the window", true, false, true, 25, true},
        {"the chosen player", true, true, true, 5, false},
        {"a human", false, false, true, 5, false},
    };
    for (const Escolha& k : escolhas) {
        const modos::FugaVista f{.especies = especies,
                                 .t = k.t,
                                 .time_dino = k.dino,
                                 .escolhido = k.escolhido,
                                 .proximo = 1,
                                 .janela = 20,
                                 .dead = k.morto};
        ui::Ui u = tela();
        modos::fuga(u, f);
        // Three buttons from a table of four species: the last one is not offered.
        ASSERT_EQ(u.hits.size(), k.mostra ? 3u : 0u) << k.nome;
        if (!k.mostra) continue;
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(u.hits[i].id, fmt::format("dn{}", i));
            EXPECT_FLOAT_EQ(u.hits[i].w, 120);
            // Three buttons of 120 with gaps of 8 take 376 pixels, so they start at 400 - 188 =
            // 212, then 340 and 468, centred on the screen.
            EXPECT_FLOAT_EQ(u.hits[i].x, kW / 2 - 188 + 128 * static_cast<float>(i));
            EXPECT_FLOAT_EQ(u.hits[i].y, 0.64f * kH);
        }
    }
}

TEST(Fuga, AFrameWithThePanelAndTheChoiceAllocatesNothing) {
    const std::array<modos::Especie, 4> especies = {{{"Dino A", "Arranhar", "Morder"},
                                                     {"Dino B", "Espinho", "Gás"},
                                                     {"Dino C", "Morder", "Explodir"},
                                                     {"Dino D", "Morder", "Morder"}}};
    // The window and both banners end at 1e9, so the panel, the choice and the banners are all
    // present in every frame drawn here, warm-up and measured alike.
    modos::FugaVista f{.especies = especies,
                       .intro = true,
                       .c = 10,
                       .time_dino = true,
                       .tipo = 1,
                       .proximo = 2,
                       .janela = 1e9f,
                       .faixa1 = modos::Faixa1{"Stop the human from escaping!", 0, 1e9f},
                       .faixa2 = modos::Faixa2{"VITÓRIA", true, 1e9f}};
    ui::Ui u = tela();
    const auto quadro = [&](float t) {
        u.quads.clear();
        u.texts.clear();
        u.hits.clear();
        f.t = t;
        modos::fuga(u, f);
    };
    for (float t : {10.0f, 11.0f, 12.0f, 13.0f, 14.0f, 15.0f})
        quadro(t); // every digit of the countdown laid out once
    // Makes sure the choice was really drawn; a frame that skipped it would pass the allocation
    // count without testing anything.
    ASSERT_EQ(u.hits.size(), 3u);
    const size_t antes = test::alocacoes_nesta_thread();
    {
        test::PilhaDasAlocacoes pilha;
        quadro(12.5f);
    }
    EXPECT_EQ(test::alocacoes_nesta_thread(), antes);
}
