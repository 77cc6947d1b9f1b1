// Particle layers on their own: when a layer starts, how its pool is sized and filled, when it
// emits and re-emits, how particles move, turn, colour and step through their frames.
#include <gtest/gtest.h>

#include <cmath>

#include "media/fx_layer.h"

using namespace qz;

namespace {

// One layer run at instance ages dt, 2dt ... seen from +Z.
struct Banco {
    fx::LayerDef d;
    fx::Layer l;
    fx::Xorshift rng;
    std::vector<fx::Q> out;
    std::optional<glm::vec3> tint;
    float idade = 0;
    bool vivo = true;

    Banco() {
        d.obj_life = 100;
        d.smx = d.smy = 1;
        d.si[0] = 1;
        d.emit_type = 5; // no spread: particles keep the layer's direction
    }
    // One particle from the start and no emission after.
    void so_um() {
        d.init_count = 1;
        d.max_count = 1;
        d.emit_interval = 10;
    }
    void comeca() { l = fx::Layer::de(d, 0); }
    void passo(float dt) {
        idade += dt; // the instance ages before its layers, as the runtime's step does
        out.clear();
        vivo = l.update(d, fx::Saida{.camera = {0, 0, 10},
                                     .tint = &tint,
                                     .rng = &rng,
                                     .out = &out,
                                     .dt = dt,
                                     .idade_inst = idade});
    }
    size_t vivos() const {
        size_t n = 0;
        for (const fx::Obj& o : l.objs)
            n += o.vivo;
        return n;
    }
};

TEST(FxCamadas, NothingBeforeTheStartYetAlive) {
    Banco b;
    b.d.start = 0.5f;
    b.d.init_count = 3;
    b.comeca();
    for (int i = 0; i < 3; ++i) {
        b.passo(0.125f);
        EXPECT_TRUE(b.vivo);
        EXPECT_TRUE(b.out.empty()) << b.idade;
        EXPECT_TRUE(b.l.objs.empty()) << b.idade;
    }
    b.passo(0.125f); // the instance is 0.5 s old now
    EXPECT_EQ(b.l.objs.size(), 3u);
    EXPECT_EQ(b.out.size(), 3u);
}

TEST(FxCamadas, PoolSizeAndWhatTheStartEmits) {
    struct Caso {
        uint64_t max, init, emit;
        size_t slots, vivos;
    };
    for (const Caso c : {Caso{3, 5, 0, 3, 3}, Caso{0, 2, 7, 7, 2}, Caso{100, 0, 0, 64, 0},
                         Caso{0, 0, 0, 1, 0}, Caso{uint64_t(-1), 1, 0, 64, 1}}) {
        Banco b;
        b.d.max_count = c.max;
        b.d.init_count = c.init;
        b.d.emit_count = c.emit;
        b.d.emit_interval = 10; // no emission in the first update: only the start's
        b.comeca();
        b.passo(0.01f);
        EXPECT_EQ(b.l.objs.size(), c.slots) << c.max << " " << c.init << " " << c.emit;
        EXPECT_EQ(b.vivos(), c.vivos) << c.max << " " << c.init << " " << c.emit;
    }
}

TEST(FxCamadas, EmissionOpensOnItsCountdownAndTakesTheFirstDeadSlots) {
    // Interval 0: every update; two at a time into the first dead slots in pool order.
    Banco b;
    b.d.max_count = 10;
    b.d.emit_count = 2;
    b.comeca();
    b.passo(0.01f);
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(b.l.objs[i].vivo, i < 2) << i;
    b.passo(0.01f);
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(b.l.objs[i].vivo, i < 4) << i;
    for (int i = 0; i < 10; ++i)
        b.passo(0.01f);
    EXPECT_EQ(b.vivos(), 10u);

    // Interval 0.1 s at 0.04 s a step: opens when the countdown is no longer above 0.
    Banco c;
    c.d.max_count = 10;
    c.d.emit_count = 1;
    c.d.emit_interval = 0.1f;
    c.comeca();
    std::vector<size_t> n;
    for (int i = 0; i < 6; ++i) {
        c.passo(0.04f);
        n.push_back(c.vivos());
    }
    EXPECT_EQ(n, (std::vector<size_t>{0, 0, 1, 1, 1, 2}));
}

TEST(FxCamadas, VolatileSlotsLiveOnceOthersAreRecycled) {
    for (const bool volatil : {true, false}) {
        Banco b;
        b.d.max_count = 8;
        b.d.emit_count = 8;
        b.d.obj_life = 0.075f;
        b.d.volatil = volatil;
        b.comeca();
        size_t quads = 0;
        for (int i = 0; i < 40; ++i) {
            b.passo(0.05f);
            quads += b.out.size();
        }
        // A particle lives one update of 0.05 s; recycled ones come back in the update they die.
        EXPECT_EQ(quads, volatil ? 8u : 8u * 40u) << volatil;
        EXPECT_TRUE(b.vivo); // life and dur 0: the layer never stops
    }
}

TEST(FxCamadas, ReEmittedWhenItsAgeReachesItsLifeWhileEmissionIsOpen) {
    for (const bool aberta : {true, false}) {
        Banco b;
        b.d.max_count = 1;
        b.d.init_count = 1;
        b.d.emit_count = 1;
        b.d.obj_life = 1;
        b.d.emit_interval = aberta ? 0 : 10;
        b.comeca();
        for (int i = 0; i < 3; ++i)
            b.passo(0.25f);
        EXPECT_FLOAT_EQ(b.l.objs[0].idade, 0.75f);
        b.passo(0.25f);
        EXPECT_EQ(b.l.objs[0].vivo, aberta);
        if (aberta) {
            EXPECT_EQ(b.l.objs[0].idade, 0.0f);
        }
        EXPECT_EQ(b.out.size(), aberta ? 1u : 0u);
    }
}

TEST(FxCamadas, GravityFallsByNinetyEightDtSquaredMore) {
    Banco b;
    b.so_um();
    b.d.pos_style = 16;
    b.d.mass_min = b.d.mass_max = 1;
    b.comeca();
    const float dt = 0.1f;
    float y = 0;
    for (int n = 1; n <= 4; ++n) {
        b.passo(dt);
        y += -98 * dt * dt * static_cast<float>(n);
        EXPECT_NEAR(b.l.objs[0].queda.y, -98 * dt * dt * static_cast<float>(n), 1e-4) << n;
        EXPECT_NEAR(b.l.objs[0].pos.y, y, 1e-4) << n;
    }
}

TEST(FxCamadas, SpeedFunctionAndItsClamp) {
    for (const auto& [estilo, esperado] : {std::pair{0, 2.0f}, std::pair{4, 1.0f}}) {
        Banco b;
        b.so_um();
        b.d.pf[0] = 1;
        b.d.pi[0] = 2;
        b.d.pos_style = estilo;
        b.d.pos_min = 0;
        b.d.pos_max = 1;
        b.d.ed = {0, 0, 1};
        b.comeca();
        b.passo(0.5f);
        b.passo(0.5f);
        EXPECT_NEAR(b.l.objs[0].pos.z, esperado, 1e-5) << "posStyle " << estilo;
        EXPECT_NEAR(b.l.objs[0].pos.x, 0, 1e-6);
    }
}

TEST(FxCamadas, OnlyANegativeTypeSpinsAndRollsItsQuads) {
    for (const int tipo : {0, -1}) {
        Banco b;
        b.d.type = tipo;
        b.so_um();
        b.d.rot_func = 1;
        b.d.rot_init = 1;
        b.comeca();
        for (int i = 0; i < 5; ++i)
            b.passo(0.1f);
        const fx::Obj& o = b.l.objs[0];
        const glm::vec3 R = b.out[0].c[1] - b.out[0].c[0];
        if (tipo == 0) {
            EXPECT_EQ(o.angulo, 1.0f);
            EXPECT_NEAR(R.y, 0, 1e-6);
        } else {
            EXPECT_NEAR(o.angulo, 1.0f + 0.5f * o.giro, 1e-5);
            EXPECT_NEAR(std::atan2(R.y, R.x), o.angulo, 1e-4); // rolled about the view
        }
    }
}

TEST(FxCamadas, SequenceFramesStopAtTheLastOrLoop) {
    for (const auto& [estilo, esperado] : {std::pair{0u, std::vector<float>{0, 1, 2, 3, 3}},
                                           std::pair{1u, std::vector<float>{0, 1, 2, 3, 0}}}) {
        Banco b;
        b.d.seq = true;
        b.d.frames = 4;
        b.d.cols = 4;
        b.d.frame_u = 0.25f;
        b.d.interval = 0.1f;
        b.d.seq_style = estilo;
        b.so_um();
        b.comeca();
        std::vector<float> visto;
        for (int i = 0; i < 10; ++i) {
            b.passo(0.05f);
            if (i % 2 == 0) visto.push_back(b.out[0].u0 / 0.25f); // ages 0.05, 0.15 ... 0.45
        }
        EXPECT_EQ(visto, esperado) << "style " << estilo;
    }
}

TEST(FxCamadas, ColourOnceFromTheKeyOrAlongTheAge) {
    for (const int estilo : {3, 2}) {
        Banco b;
        b.d.rgb_func = 5;
        b.d.color_style = estilo;
        b.d.r_t = fx::Tab{{0, 255}, std::nullopt};
        b.d.obj_life = 1;
        b.so_um();
        b.comeca();
        std::vector<float> r;
        for (int i = 0; i < 4; ++i) {
            b.passo(0.2f);
            r.push_back(b.out[0].r);
        }
        if (estilo == 3) {
            EXPECT_EQ(r, std::vector<float>(4, r[0]));
            EXPECT_NEAR(r[0], b.l.objs[0].chave, 1e-5);
        } else {
            for (size_t i = 0; i < 4; ++i)
                EXPECT_NEAR(r[i], 0.2f * float(i + 1), 1e-5) << i;
        }
    }
}

TEST(FxCamadas, TintTakesTheHueWithTheBrightest) {
    Banco b;
    b.d.rgb_func = 1;
    b.d.rgb_init = 0x0080FF; // red 255, green 128, blue 0
    b.so_um();
    b.tint = glm::vec3(0, 0, 1);
    b.comeca();
    b.passo(0.1f);
    EXPECT_EQ(b.out[0].r, 0);
    EXPECT_EQ(b.out[0].g, 0);
    EXPECT_EQ(b.out[0].b, 1);
    b.tint.reset();
    b.passo(0.1f);
    EXPECT_EQ(b.out[0].r, 1);
    EXPECT_FLOAT_EQ(b.out[0].g, 128.0f / 255);
}

TEST(FxCamadas, StopsAfterLifeAndDiesOnceNothingIsDrawn) {
    Banco b;
    b.d.life = 0.2f;
    b.d.max_count = 2;
    b.d.emit_count = 1;
    b.d.obj_life = 0.25f;
    b.comeca();
    std::vector<std::pair<bool, size_t>> v;
    for (int i = 0; i < 6; ++i) {
        b.passo(0.1f);
        v.push_back({b.vivo, b.out.size()});
    }
    // Emits at 0.1 and 0.2; stops after 0.2, alive while its particles draw; they die at 0.25
    // of their own age.
    using P = std::pair<bool, size_t>;
    EXPECT_EQ(v, (std::vector<P>{P{true, 1}, P{true, 2}, P{true, 1}, P{false, 0}, P{false, 0},
                                 P{false, 0}}));
}

} // namespace
