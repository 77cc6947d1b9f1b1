// The effects runtime without a loader thread or GL: the database handed over a channel, effect
// instances and their caps, hosts, sounds, the laser, batching, impacts, smoke trails, casings,
// and a golden run of a four-layer effect.
#include <gtest/gtest.h>

#include <cmath>

#include <fmt/format.h>

#include "media/fx.h"
#include "support/fx_quatro.h"
#include "support/memoria.h"

using namespace qz;

namespace {

// Runs the effects runtime step by step with the test in the loader's place. A database goes in
// through one channel, texture requests come out of another, and images are put straight into the
// runtime's list. Tests then spawn effects or set public fields such as hosts, view pose and
// laser, call step, and look at the returned batches and at what is still alive. The database has
// to be sent before anything can spawn, and a texture's image has to be present before its quads
// are drawn. A quad is six vertices of nine floats: position, texture coordinates, then colour
// with alpha.
ByteView em_bytes(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// A layer that draws one quad as long as its instance lives.
constexpr std::string_view UMA = R"({"maxCount": 1, "initCount": 1, "objLife": 100, "smx": 1})";

// Textures "a" (3) and "b" (4; "mais" draws it additive); hit and hole tables whose cells name
// effects "h<row><column>" and "f<row><column>" over two weapon classes and six kinds.
std::string documento() {
    // Doubled braces are literal ones for fmt, and {0} puts the same one-particle layer into every
    // effect. That keeps the counts simple: one layer is one quad, or 6 vertices.
    std::string ef = fmt::format(
        R"("um": {{"layers": [{{"tex": "a", "info": {0}}}]}},
           "mais": {{"layers": [{{"tex": "b", "blend": [1, 0, 2], "info": {0}}}]}},
           "dois": {{"layers": [{{"tex": "a", "info": {0}}}, {{"tex": "b", "blend": [1, 0, 2], "info": {0}}}]}},
           "vazio": {{"layers": []}},
           "som": {{"layers": [{{"tex": "a", "info": {0}}}],
                    "sounds": [{{"start": 0, "wav": "Sound/Fx/a.wav"}}, {{"start": 0.5, "wav": "b.wav"}}]}},
           "Env_TargetLaser_01": {{"layers": [{{"tex": "b", "info": {0}}}]}})",
        UMA);
    // Both lists stay open here; the final format string adds their closing brackets.
    std::string hit = "[", hole = "[";
    for (int r = 0; r < 2; ++r) {
        hit += r ? ",[" : "[";
        hole += r ? ",[" : "[";
        for (int c = 0; c < 6; ++c) {
            // Every cell gets an effect of its own, so an instance's effect tells which row and
            // column were picked.
            ef += fmt::format(R"(, "h{0}{1}": {{"layers": [{{"tex": "a", "info": {2}}}]}},
                                  "f{0}{1}": {{"layers": [{{"tex": "a", "info": {2}}}]}})",
                              r, c, UMA);
            hit += fmt::format(R"({}"h{}{}")", c ? "," : "", r, c);
            hole += fmt::format(R"({}"f{}{}")", c ? "," : "", r, c);
        }
        hit += "]";
        hole += "]";
    }
    return fmt::format(R"({{"tex": {{"a": {{"file": "a.png", "w": 4, "h": 4}},
                                     "b": {{"file": "b.png", "w": 4, "h": 4, "noAlpha": true}}}},
                          "effects": {{{}}}, "hit": {}], "hole": {}]}})",
                       ef, hit, hole);
}

// It has no textures of its own and uses "a" from the main document. As a skin effect it is also
// stored in a lighter version under "aura#l".
constexpr std::string_view WEFFECTS = R"({"effects": {"aura": {"layers": [
    {"tex": "a", "info": {"maxCount": 10, "initCount": 10, "objLife": 100, "smx": 1}}]}}})";

// The test's ends of both channels; the runtime holds the opposite ends.
struct Canais {
    Sender<Res<fx::Db>> db;
    Receiver<fx::Pedido> pedidos;
};

// A runtime whose loader is the test: the database goes in through `c.db`, requests come out
// on `c.pedidos`.
fx::Fx sem_carregador(Canais& c) {
    fx::Fx f;
    auto [dtx, drx] = chan<Res<fx::Db>>();
    auto [ptx, prx] = chan<fx::Pedido>();
    f.db_rx = std::move(drx);
    f.pedidos = std::move(ptx);
    c.db = std::move(dtx);
    c.pedidos = std::move(prx);
    // The built-in images take indices 0 to 2 in this order, ahead of the textures a database
    // brings.
    f.imagens = {fx::faixa(), fx::gradiente(), fx::branco()};
    // Marks those same three as already asked for.
    f.pedidas.assign(3, 1);
    return f;
}

// Returned by value because the caller hands the whole database over to the channel.
fx::Db banco(std::string_view ef, std::optional<std::string_view> wef = std::nullopt) {
    auto db =
        fx::monta(em_bytes(ef), wef ? std::optional(em_bytes(*wef)) : std::nullopt, std::nullopt);
    EXPECT_TRUE(db) << (db ? "" : db.error());
    return db ? std::move(*db) : fx::Db{};
}

// A runtime with the database in and every texture arrived (one white pixel each).
struct Pronto {
    // Must stay above f: members are initialised in the order they are declared, and building f
    // writes the channel ends into c.
    Canais c;
    fx::Fx f = sem_carregador(c);
    explicit Pronto(std::string_view ef = documento(),
                    std::optional<std::string_view> wef = std::nullopt) {
        c.db.send(banco(ef, wef));
        // Takes the database off the channel. The loop below depends on it, because the list needs
        // its places for the document's textures before they can be filled.
        f.poll();
        for (auto& im : f.imagens)
            if (!im) im = fx::branco();
    }
    // Gives the address for comparing with an instance's effect. An unknown name throws from at(),
    // so a misspelt one ends the test.
    const fx::Eff* eff(const std::string& nome) const { return f.db->effects.at(nome).get(); }
};

size_t vertices(std::span<const fx::Batch> ls) {
    size_t n = 0;
    // Nine floats make one vertex, so a quad's 54 floats count as 6.
    for (const fx::Batch& l : ls)
        n += l.v.size() / 9;
    return n;
}

TEST(FxRun, SpawnWaitsForTheDatabaseAndAsksForItsTexturesOnce) {
    Canais c;
    fx::Fx f = sem_carregador(c);
    // A spawn without a database is dropped and not kept for later: the count after the database
    // arrives covers only the later calls.
    f.spawn("um", {}, std::nullopt, false, false, false, 1, 1);
    EXPECT_TRUE(f.insts.empty());
    EXPECT_FALSE(c.pedidos.try_recv());

    c.db.send(banco(documento()));
    // No poll comes before this, so spawn itself picks up the waiting database.
    f.spawn("um", {}, std::nullopt, false, false, false, 1, 1);
    f.spawn("um", {}, std::nullopt, false, false, false, 1, 1);
    f.spawn("Um", {}, std::nullopt, false, false, false, 1, 1); // names are case-sensitive
    EXPECT_EQ(f.insts.size(), 2u);
    // Two instances share texture "a", yet a single request comes out, with its index and file.
    const auto p = c.pedidos.try_recv();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->i, 3u);
    EXPECT_EQ(p->arquivo, "a.png");
    EXPECT_FALSE(c.pedidos.try_recv());

    // Until the texture arrives its quads are not drawn; then they are.
    EXPECT_TRUE(f.step(0.01f, {}).mundo.empty());
    f.imagens[3] = fx::branco();
    // Both instances waited without being removed: 2 quads of 6 vertices.
    EXPECT_EQ(vertices(f.step(0.01f, {}).mundo), 12u);
}

TEST(FxRun, DirectionTurnsPlusYOntoIt) {
    Pronto p;
    // Spawned with priority, as are most of the direct spawns that must not meet the lower cap,
    // and read back from the end of the list.
    const auto rot = [&](std::optional<glm::vec3> d) {
        p.f.spawn("um", {}, d, true, false, false, 1, 1);
        return p.f.insts.back().rot;
    };
    EXPECT_EQ(rot(std::nullopt), glm::mat3(1.0f));
    EXPECT_EQ(rot(glm::vec3(0)), glm::mat3(1.0f));
    // Straight down is the special case, since +Y and its opposite have no cross product to turn
    // about. The result is a half turn about Z.
    EXPECT_EQ(rot(glm::vec3(0, -1, 0)),
              glm::mat3(glm::vec3(-1, 0, 0), glm::vec3(0, -1, 0), glm::vec3(0, 0, 1)));
    const glm::mat3 m = rot(glm::vec3(0, 0, 5));
    const glm::vec3 y = m * glm::vec3(0, 1, 0);
    EXPECT_NEAR(y.z, 1, 1e-6);
    // The direction has length 5, but the rotation must not scale the effect.
    EXPECT_NEAR(glm::determinant(m), 1, 1e-6);
}

TEST(FxRun, InstanceCaps) {
    struct Caso {
        bool prioridade, leve;
        size_t teto;
    };
    // Priority raises the cap from 20 to 48, and low detail halves either one. Each case tries
    // three spawns more than its cap.
    for (const Caso c : {Caso{false, false, 20}, Caso{true, false, 48}, Caso{false, true, 10},
                         Caso{true, true, 24}}) {
        Pronto p;
        p.f.leve = c.leve;
        for (size_t i = 0; i < c.teto + 3; ++i)
            p.f.spawn("um", {}, std::nullopt, c.prioridade, false, false, 1, 1);
        EXPECT_EQ(p.f.insts.size(), c.teto) << c.prioridade << c.leve;
    }
    // The cap counts every instance: ordinary ones are refused once 20 of any kind live.
    Pronto p;
    // Thirty is above the ordinary cap but below the priority one, so only the ordinary spawn that
    // follows is refused.
    for (int i = 0; i < 30; ++i)
        p.f.spawn("um", {}, std::nullopt, true, false, false, 1, 1);
    p.f.spawn("um", {}, std::nullopt, false, false, false, 1, 1);
    EXPECT_EQ(p.f.insts.size(), 30u);
}

TEST(FxRun, InstancesEndByLifetimeLayersOrMissingHost) {
    Pronto p;
    p.f.spawn("um", {}, std::nullopt, false, false, false, 1, 0.25f);
    p.f.spawn("vazio", {}, std::nullopt, false, false, false, 1, 10);
    // The host has no pose yet, which does not stop the spawn; it is needed by the next step. An
    // unknown effect name returns false.
    EXPECT_TRUE(p.f.spawn_wfx("um", 7u, {}, false, false, 10, 2, 1, std::nullopt, 0));
    EXPECT_FALSE(p.f.spawn_wfx("nenhum", 7u, {}, false, false, 10, 2, 1, std::nullopt, 0));
    // The axes have lengths 1, 3 and 0, which tests the scaling and an axis that cannot be
    // normalised.
    p.f.hosts[7] = fx::Pose{.x = {2, 0, 0}, .y = {0, 3, 0}, .z = {0, 0, 0}, .t = {5, 6, 7}};

    p.f.step(0.1f, {});
    ASSERT_EQ(p.f.insts.size(), 2u); // the one without layers ended at its first step
    // The instance without layers stood between the two and is gone, so the attached one is now
    // second.
    const fx::Inst& h = p.f.insts[1];
    EXPECT_EQ(h.pos, glm::vec3(5, 6, 7));
    // The y axis is brought to length 1 and the zero axis stays zero instead of turning into NaN.
    EXPECT_EQ(h.rot, glm::mat3(glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0)));
    EXPECT_FLOAT_EQ(h.escala, 6); // spawn scale 2 times the y axis's length
    EXPECT_EQ(p.f.wfx_vivas, 1u);

    // The attached effect has a lifetime of 10 s, so only the missing host can end it in the next
    // step.
    p.f.hosts.clear();
    p.f.step(0.1f, {});
    EXPECT_EQ(p.f.insts.size(), 1u); // host gone
    // The third step brings the first instance to 0.3 s; at 0.2 s it was still alive.
    p.f.step(0.1f, {});
    EXPECT_TRUE(p.f.insts.empty()); // past 0.25 s
    EXPECT_EQ(p.f.wfx_vivas, 0u);
}

TEST(FxRun, FollowsTheViewPoseWhenOneIsGiven) {
    Pronto p;
    p.f.spawn("um", {1, 1, 1}, std::nullopt, true, true, true, 1, 1);
    // With no view pose the instance stays where it was spawned, even though it is set to follow.
    p.f.step(0.1f, {});
    EXPECT_EQ(p.f.insts[0].pos, glm::vec3(1, 1, 1));
    p.f.vista = fx::Pose{.t = {0, 0, -2}};
    const auto l = p.f.step(0.1f, {0, 0, 50});
    EXPECT_EQ(p.f.insts[0].pos, glm::vec3(0, 0, -2));
    EXPECT_TRUE(l.mundo.empty());
    EXPECT_EQ(vertices(l.fp), 6u); // first person: its own list
}

TEST(FxRun, SoundsAtTheirTimeFlatInFirstPerson) {
    // Both instances play the same effect; the second is in first person, and its sounds carry no
    // position.
    Pronto p;
    p.f.spawn("som", {1, 2, 3}, std::nullopt, false, false, false, 1, 5);
    p.f.spawn("som", {4, 5, 6}, std::nullopt, false, true, false, 1, 5);
    EXPECT_TRUE(p.f.sons.empty());
    p.f.step(0.125f, {});
    ASSERT_EQ(p.f.sons.size(), 2u);
    EXPECT_EQ(p.f.sons[0].nome, "Sound/Fx/a.wav");
    EXPECT_EQ(p.f.sons[0].pos, glm::vec3(1, 2, 3));
    EXPECT_EQ(p.f.sons[1].pos, std::nullopt);
    // The runtime only adds to this list and the reader empties it, so anything found later was
    // added by a later step.
    p.f.sons.clear();
    p.f.step(0.125f, {});
    p.f.step(0.125f, {});
    EXPECT_TRUE(p.f.sons.empty()); // 0.375 s
    // Steps of 0.125 s add up exactly in binary, so the fourth lands on 0.5 s without rounding and
    // "b.wav" is due.
    p.f.step(0.125f, {});
    ASSERT_EQ(p.f.sons.size(), 2u);
    EXPECT_EQ(p.f.sons[0].nome, "b.wav");
}

TEST(FxRun, TheLaserIsMadeOnceAndDrawnOnlyWithItsFlag) {
    Pronto p;
    // The first step creates the laser's effect even though its flag is off.
    EXPECT_TRUE(p.f.step(0.1f, {}).mundo.empty());
    ASSERT_TRUE(p.f.laser_fx);
    EXPECT_TRUE(p.f.insts.empty()); // not an instance: no cap, never removed
    p.f.laser = 1;
    p.f.laser_ponto = {3, 0, 0};
    const auto l = p.f.step(0.1f, {0, 0, 10});
    ASSERT_EQ(vertices(l.mundo), 6u);
    // Vertices 0 and 2 are opposite corners, so their x values add up to twice the centre: 2 x 3 =
    // 6.
    EXPECT_NEAR(l.mundo[0].v[0] + l.mundo[0].v[9 * 2], 6, 1e-5); // centred on the point
    p.f.laser = 0;
    // The effect keeps ageing while hidden: two steps of 0.1 s and a hundred of 1 s make 100.2 s.
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(p.f.step(1.0f, {}).mundo.empty());
    EXPECT_NEAR(p.f.laser_fx->idade, 100.2f, 1e-3);
}

// The caller asks for "aura" in both runs; the runtime itself switches to the "#l" version at low
// detail.
TEST(FxRun, LowDetailTakesTheLighterSkinEffect) {
    for (const bool leve : {false, true}) {
        Pronto p(documento(), WEFFECTS);
        p.f.leve = leve;
        ASSERT_TRUE(p.f.spawn_wfx("aura", std::nullopt, {}, false, true, 1, 1, 0.5f,
                                  glm::vec3(1, 0, 0), 1));
        const fx::Inst& i = p.f.insts.back();
        // Compares addresses, so an effect with equal contents under another name would not pass.
        EXPECT_EQ(i.eff.get(), p.eff(leve ? "aura#l" : "aura"));
        EXPECT_TRUE(i.wfx);
        EXPECT_EQ(i.tint, glm::vec3(1, 0, 0));
        EXPECT_EQ(i.sem_prof, 1);
        const auto l = p.f.step(0.01f, {});
        ASSERT_FALSE(l.mundo.empty());
        EXPECT_TRUE(l.mundo[0].sem_prof);
        // The tint is pure red, so its 1 times the intensity of 0.5 is what reaches the vertex.
        EXPECT_EQ(l.mundo[0].v[5], 0.5f); // red through the tint, times the intensity
    }
}

TEST(FxRun, AdditiveBatchesComeLastInFirstAppearanceOrder) {
    Pronto p;
    // An additive effect is spawned first on purpose: its batch must still come after the ordinary
    // ones.
    for (const char* n : {"mais", "um", "dois", "mais"})
        p.f.spawn(n, {}, std::nullopt, false, false, false, 1, 1);
    p.f.spawn_wfx("um", std::nullopt, {}, false, false, 1, 1, 1, std::nullopt, 1);
    p.f.ejeta({}); // a casing: first-person list, texture 2
    const auto l = p.f.step(0.01f, {0, 0, 5});
    // Quads share a batch when texture, additive flag and depth flag all agree. Five instances
    // with six layers end up in three batches.
    ASSERT_EQ(l.mundo.size(), 3u);
    EXPECT_EQ(std::make_tuple(l.mundo[0].tex, l.mundo[0].aditivo, l.mundo[0].sem_prof),
              std::make_tuple(3u, false, false));
    // The quad without depth uses the same texture but is not merged in here, which leaves 2 x 6 x
    // 9 = 108 floats.
    EXPECT_EQ(l.mundo[0].v.size(), 2u * 6 * 9); // "um" and the first layer of "dois"
    EXPECT_EQ(std::make_tuple(l.mundo[1].tex, l.mundo[1].aditivo, l.mundo[1].sem_prof),
              std::make_tuple(3u, false, true));
    EXPECT_EQ(std::make_tuple(l.mundo[2].tex, l.mundo[2].aditivo), std::make_tuple(4u, true));
    // The two "mais" and the second layer of "dois": 3 x 6 x 9 = 162 floats, joined although other
    // quads came between them.
    EXPECT_EQ(l.mundo[2].v.size(), 3u * 6 * 9);
    ASSERT_EQ(l.fp.size(), 1u);
    EXPECT_EQ(l.fp[0].tex, 2u);
}

TEST(FxRun, WeaponInfoByItemThenByName) {
    constexpr std::string_view ARMAS = R"({"weapons": [
        {"item": 5, "id": "M4", "classId": 2, "fireEffect": "Fir_m4"},
        {"item": 6, "key": "Faca", "classId": 3}]})";
    Canais c;
    fx::Fx f = sem_carregador(c);
    EXPECT_FALSE(f.winfo(5, "m4"));
    auto db = fx::monta(em_bytes(documento()), std::nullopt, em_bytes(ARMAS));
    ASSERT_TRUE(db);
    c.db.send(std::move(*db));
    f.poll();
    // The item number decides and the name is not looked at, although "faca" exists with class 3.
    EXPECT_EQ(f.winfo(5, "faca")->cls, 2);
    // Item 99 is unknown, so the name is used, in any case.
    EXPECT_EQ(f.winfo(99, "FACA")->cls, 3);
    EXPECT_FALSE(f.winfo(99, "nada"));
}

// ---- shots ----

TEST(FxRun, ImpactCellBySurfaceKindAndWeaponClass) {
    // The digits after "h" are the row, which is the weapon class, and the column. Surface 7 goes
    // to column 1, but to 0 on a character and to 2 with surface class 0. Surface 4 takes column 3
    // even on a character, and 30 takes column 5. The negative class -3 falls back to row 0.
    struct Caso {
        uint32_t sup;
        bool personagem;
        uint8_t classe_sup;
        int64_t classe;
        const char* hit;
    };
    for (const Caso c :
         {Caso{7, false, 2, 1, "h11"}, Caso{7, true, 2, 1, "h10"}, Caso{7, false, 0, 1, "h12"},
          Caso{4, true, 2, 0, "h03"}, Caso{30, false, 0, 1, "h15"}, Caso{7, false, 2, -3, "h01"}}) {
        Pronto p;
        p.f.impact({1, 2, 3}, {0, 0, 1}, c.sup, c.personagem, c.classe_sup, c.classe);
        // The hit effect comes first and the hole second; the lines below rely on that order.
        ASSERT_EQ(p.f.insts.size(), 2u) << c.hit;
        EXPECT_EQ(p.f.insts[0].eff.get(), p.eff(c.hit)) << c.hit;
        std::string furo = c.hit;
        // The same cell is used in both tables, so swapping the letter gives the hole's expected
        // effect.
        furo[0] = 'f';
        EXPECT_EQ(p.f.insts[1].eff.get(), p.eff(furo)) << c.hit;
    }
    // A class beyond the tables, or impacts off: nothing.
    Pronto p;
    // The tables have rows 0 and 1, so class 2 has no row and does not fall back the way a
    // negative class does.
    p.f.impact({}, {0, 1, 0}, 1, false, 0, 2);
    p.f.sem_impactos = true;
    p.f.impact({}, {0, 1, 0}, 1, false, 0, 0);
    EXPECT_TRUE(p.f.insts.empty());
}

TEST(FxRun, TheHoleSitsOffTheSurfaceForItsTime) {
    for (const bool leve : {false, true}) {
        Pronto p;
        p.f.leve = leve;
        p.f.impact({1, 2, 3}, {1, 0, 0}, 1, false, 0, 0);
        const fx::Inst& hit = p.f.insts[0];
        const fx::Inst& furo = p.f.insts[1];
        EXPECT_EQ(hit.pos, glm::vec3(1, 2, 3));
        EXPECT_EQ(hit.vida, 3.0f);
        // The hole is moved 0.005 along the normal, from 1 to 1.005, while the hit effect stays on
        // the point itself.
        EXPECT_NEAR(furo.pos.x, 1.005f, 1e-6);
        // Low detail halves the hole's time only; the hit effect keeps its 3 s in both runs.
        EXPECT_EQ(furo.vida, leve ? 6.0f : 12.0f);
        const glm::vec3 y = furo.rot * glm::vec3(0, 1, 0);
        EXPECT_NEAR(y.x, 1, 1e-6); // facing out along the normal
    }
}

TEST(FxRun, TracerColourFromItsText) {
    struct Caso {
        const char* cor;
        float r, g, b, a;
    };
    // Alpha is 0.75 times the text's own, so a trailing 80 gives 128/255 x 0.75. In "00+f40" the
    // pair "+f" still reads as 15. Text that is too short or not hexadecimal gives white, not a
    // missing strip.
    for (const Caso c :
         {Caso{"FF0000", 1, 0, 0, 0.75f}, Caso{"FF000080", 1, 0, 0, 128.0f / 255 * 0.75f},
          Caso{"zz", 1, 1, 1, 0.75f}, Caso{"00+f40", 0, 15.0f / 255, 64.0f / 255, 0.75f},
          Caso{"ff8", 1, 1, 1, 0.75f}}) {
        Pronto p;
        p.f.tracer(Json{{"BulletSmokeColor", c.cor}}, {0, 0, 0}, {0, 0, 10});
        ASSERT_EQ(p.f.strips.size(), 1u) << c.cor;
        const fx::Strip& s = p.f.strips[0];
        EXPECT_FLOAT_EQ(s.r, c.r) << c.cor;
        EXPECT_FLOAT_EQ(s.g, c.g) << c.cor;
        EXPECT_FLOAT_EQ(s.b, c.b) << c.cor;
        EXPECT_FLOAT_EQ(s.a, c.a) << c.cor;
    }
}

TEST(FxRun, NoTracerWhenShortOffOrColourless) {
    const Json cor{{"BulletSmokeColor", "FFFFFF"}};
    Pronto p;
    // Just under the shortest length that still gets a strip; the last call uses exactly 0.5 and
    // gets one.
    p.f.tracer(cor, {0, 0, 0}, {0, 0, 0.49f});
    p.f.tracer(Json{{"BulletSmokeColor", 5}}, {0, 0, 0}, {0, 0, 10});
    p.f.tracer(std::nullopt, {0, 0, 0}, {0, 0, 10});
    // Same colour and length as a strip that would be made, so only the switch can be what stops
    // it.
    p.f.sem_tracos = true;
    p.f.tracer(cor, {0, 0, 0}, {0, 0, 10});
    EXPECT_TRUE(p.f.strips.empty());
    p.f.sem_tracos = false;
    p.f.tracer(cor, {0, 0, 0}, {0, 0, 0.5f});
    EXPECT_EQ(p.f.strips.size(), 1u);
}

TEST(FxRun, TheStripFadesAndStopsAtTheEndPoint) {
    Pronto p;
    p.f.tracer(Json{{"BulletSmokeColor", "FFFFFF"},
                    {"BulletSmokeLifeTime", 1.0},
                    {"BulletSmokeEndSpeed", 40.0}},
               {0, 0, 0}, {0, 0, 10});
    // The strip lives 0.6 s here, not the 1.0 written as its life time, and the fading below is
    // measured against this value.
    const float vida = 0.6f;
    for (int i = 1; i <= 3; ++i) {
        const auto l = p.f.step(0.15f, {5, 0, 5});
        ASSERT_EQ(l.mundo.size(), 1u) << i;
        const std::vector<float>& v = l.mundo[0].v;
        // Alpha falls in a straight line from 0.75: after the first step 0.45 of 0.6 s remain,
        // which gives 0.5625.
        EXPECT_NEAR(v[8], (vida - 0.15f * float(i)) / vida * 0.75f, 1e-5) << i;
        for (size_t k = 0; k < v.size(); k += 9)
            EXPECT_LE(v[k + 2], 10.0f + 1e-5f) << i; // far end at min(40 t, 10)
        EXPECT_EQ(l.mundo[0].tex, 0u);
        EXPECT_FALSE(l.mundo[0].aditivo);
    }
    EXPECT_TRUE(p.f.step(0.15f, {}).mundo.empty()); // 0.6 s
    EXPECT_TRUE(p.f.strips.empty());
}

TEST(FxRun, StripRepeatsAlongItsDrawnLength) {
    struct Caso {
        const char* nome;
        float comp, perto, longe, repete, idade;
        float u1;      // repeats across the quad
        float largura; // distance between its near and far ends
    };
    // In the first case the far end is at 20 x 0.25 = 5 and the near one at 1 x 0.25 = 0.25, so
    // 4.75 is drawn. In the third the far end stops at 50, and 50 / 0.01 = 5000 repeats are cut to
    // 1000. A repeat length of 0 gives the same 1000, or 0 when there is nothing to draw.
    const Caso casos[] = {
        {"growing: the far end on its way", 10, 1, 20, 1, 0.25f, 4.75f, 4.75f},
        {"both ends arrived: no length", 10, 50, 100, 1, 0.5f, 0, 0},
        {"fine repeat capped", 50, 0, 1000, 0.01f, 0.1f, 1000, 50},
        {"no repeat length, no division", 50, 0, 1000, 0, 0.1f, 1000, 50},
        {"no repeat length, no length", 10, 50, 100, 0, 0.5f, 0, 0},
    };
    for (const Caso& c : casos) {
        Pronto p;
        fx::Strip s;
        s.dir = {0, 0, 1};
        s.comp = c.comp;
        s.perto = c.perto;
        s.longe = c.longe;
        s.repete = c.repete;
        // The step ages the strip before drawing it, so it starts 0.01 s early to be drawn at the
        // age in the table.
        s.idade = c.idade - 0.01f;
        s.resta = s.vida = 10;
        // Put straight into the list, because these speeds and repeat lengths are set by hand and
        // do not come from a tracer's text.
        p.f.strips.push_back(s);
        const auto l = p.f.step(0.01f, {5, 0, 0});
        ASSERT_EQ(l.mundo.size(), 1u) << c.nome;
        const std::vector<float>& v = l.mundo[0].v;
        // Corners 0 and 1 of the first triangle: (umin, vmin) at the near end, (umax, vmin)
        // at the far one.
        EXPECT_NEAR(v[9 + 3], c.u1, 1e-3f) << c.nome;
        // The z difference between the second vertex and the first, nine floats apart.
        EXPECT_NEAR(v[9 + 2] - v[2], c.largura, 1e-3f) << c.nome;
        for (float f : v)
            EXPECT_TRUE(std::isfinite(f)) << c.nome;
    }
}

TEST(FxRun, APlaceThatIsNoNumberPutsNoEffect) {
    Pronto p;
    const glm::vec3 nan(NAN, 0, 0);
    // A NaN position, a NaN direction and an infinite scale are each refused at the spawn, before
    // they can reach a vertex.
    p.f.spawn("um", nan, std::nullopt, false, false, false, 1, 10);
    p.f.spawn("um", {}, nan, false, false, false, 1, 10);
    p.f.spawn("um", {}, std::nullopt, false, false, false, INFINITY, 10);
    EXPECT_TRUE(p.f.insts.empty());
    // An attachment whose pose is no number ends its effect as a missing one does.
    ASSERT_TRUE(p.f.spawn_wfx("um", 7u, {}, false, false, 10, 2, 1, std::nullopt, 0));
    // The pose goes bad after the spawn was accepted, so the step has to check it again.
    p.f.hosts[7] = fx::Pose{.t = nan};
    const auto l = p.f.step(0.1f, {});
    EXPECT_TRUE(p.f.insts.empty());
    for (const fx::Batch& b : l.mundo)
        for (float f : b.v)
            EXPECT_TRUE(std::isfinite(f));
}

TEST(FxRun, CasingsFallAndDie) {
    Pronto p;
    p.f.ejeta({0, 0, -1});
    const glm::vec3 v0 = p.f.cascas[0].vel;
    // The sideways speed is drawn from the random generator, so only its range is fixed.
    EXPECT_GE(v0.x, 0.9f);
    EXPECT_LT(v0.x, 1.3f);
    EXPECT_EQ(v0.z, 0.15f);
    float y = 0, vy = v0.y;
    for (int i = 1; i <= 3; ++i) {
        const auto l = p.f.step(0.15f, {});
        // The speed changes first and the new speed moves the casing, so the very first step
        // already falls by 0.9 x 0.15 more than without gravity. The opposite order would give
        // other heights.
        vy -= 6 * 0.15f;
        y += vy * 0.15f;
        ASSERT_EQ(p.f.cascas.size(), 1u);
        EXPECT_NEAR(p.f.cascas[0].pos.y, y, 1e-5);
        ASSERT_EQ(l.fp.size(), 1u);
        EXPECT_EQ(l.fp[0].v[5], 0.78f);
        EXPECT_EQ(l.fp[0].v[6], 0.63f);
        EXPECT_EQ(l.fp[0].v[7], 0.31f);
    }
    // The fourth step reaches 0.6 s and removes the casing in that same step.
    p.f.step(0.15f, {}); // 0.6 s
    EXPECT_TRUE(p.f.cascas.empty());
}

// ---- golden and steady state ----

TEST(FxRun, GoldenFourLayerEffect) {
    // Everything here takes numbers from one random generator, so the order of the spawn and the
    // casing is part of the recorded result.
    Pronto p(test::FX_QUATRO);
    p.f.spawn(test::FX_QUATRO_NOME, {1, 2, 3}, glm::vec3(0, 0, 1), true, false, false, 1.5f, 5);
    p.f.ejeta({0.1f, -0.1f, -0.3f});
    fx::Lotes l;
    // Thirty steps of 1/60 s cover half a second; only the last step's lists are summed.
    for (int i = 0; i < 30; ++i)
        l = p.f.step(1.0f / 60, {0, 1.6f, -4});
    double soma = 0;
    size_t i = 0;
    for (const auto lotes : {l.mundo, l.fp})
        for (const fx::Batch& b : lotes)
            for (const float x : b.v) {
                ASSERT_TRUE(std::isfinite(x));
                // The weights run from 1 to 13 across all batches. Since 13 and the nine floats of
                // a vertex share no divisor, a given field meets every weight in turn, and swapped
                // vertices or fields change the sum.
                soma += double(x) * double(i++ % 13 + 1);
            }
    // Recorded: four layers of 64 particles and the casing; the generator's state pins how many
    // numbers were drawn, the weighted sum where every one went.
    EXPECT_EQ(vertices(l.mundo), 1536u);
    EXPECT_EQ(vertices(l.fp), 6u);
    // Allows one part in a million for float rounding.
    EXPECT_NEAR(soma, 112166.312478, 1e-6 * 112166.312478);
    // Compared exactly: a single random number drawn more or less, anywhere in the run, changes
    // it.
    EXPECT_EQ(p.f.rng.x, 2099736631u);
}

TEST(FxRun, AWarmStepAllocatesNothing) {
    Pronto p(test::FX_QUATRO);
    // A life of 100 s is far beyond the 150 steps run here, 2.5 s in all, so the instances do not
    // end while allocations are counted.
    for (int i = 0; i < 4; ++i)
        p.f.spawn(test::FX_QUATRO_NOME, {float(i), 0, 0}, std::nullopt, true, false, false, 1, 100);
    p.f.tracer(Json{{"BulletSmokeColor", "FFFFFF"}, {"BulletSmokeLifeTime", 10.0}}, {0, 0, 0},
               {0, 0, 10});
    p.f.laser = 1;
    // Two seconds of warm-up let the pools and vertex lists reach their full size, since growing
    // them does allocate.
    for (int i = 0; i < 120; ++i)
        p.f.step(1.0f / 60, {0, 1, -5});
    // Read after the warm-up, so only the thirty steps below can raise the count.
    const size_t antes = test::alocacoes_nesta_thread();
    {
        // Lives in a block of its own so that it is gone before the counts are compared.
        test::PilhaDasAlocacoes pilha;
        for (int i = 0; i < 30; ++i)
            p.f.step(1.0f / 60, {0, 1, -5});
    }
    EXPECT_EQ(test::alocacoes_nesta_thread(), antes);
}

} // namespace
