// The own state frame and the input report as the connection receives them, on the session clock
// the test drives: the cadence over seconds of play, the rule for a late frame, the local entry's
// fields, the bots' entries alone while the player is dead.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/json.h"
#include "sim/player.h"
#include "support/sessao_falsa.h"

using namespace qz;

namespace {

// What the game queued: state frames (their entries, read back through the server-side reader
// with a sender id put in) and texts.
struct Saida {
    std::vector<std::vector<net::StEnt>> quadros;
    std::vector<double> tempos;
    std::vector<std::string> textos;
};

Saida drena(test::SessaoFalsa& f) {
    Saida r;
    while (auto o = f.out.try_recv()) {
        if (auto* b = std::get_if<net::Out::Bin>(&o->v)) {
            Bytes s{1, 1, 'x'};
            s.insert(s.end(), b->b.begin() + 1, b->b.end());
            std::vector<net::St> st = net::dec_frame(s);
            EXPECT_EQ(st.size(), 1u);
            if (st.size() != 1) continue;
            r.quadros.push_back(st[0].ents);
            r.tempos.push_back(st[0].t);
        } else if (auto* t = std::get_if<net::Out::Text>(&o->v)) {
            r.textos.push_back(t->s);
        }
    }
    return r;
}

net::StEnt bot(const std::string& id, float x) {
    net::StEnt e;
    e.id = id;
    e.weapon = "m4a1";
    e.x = x;
    e.running = true;
    return e;
}

struct Estado : testing::Test {
    test::SessaoFalsa f;
    app::App& a = *f.app;
    online::Online& s = f.s();

    void SetUp() override {
        s.my_id = "eu";
        s.phase.kind = online::SessionPhase::Playing;
        s.held_weapon = "m4a1";
        a.player.emplace(glm::vec3(1.236f, 0.004f, -3.333f));
    }
    // One frame `dt` seconds after the previous one.
    void quadro(double dt) {
        f.relogio.anda(dt);
        a.state_send();
    }
};

} // namespace

// Five seconds at 60 frames a second: twenty frames a second, each led by the local player's
// entry with its position in hundredths, the stick as a = strafe and b = -forward, the stance
// flags and the wall clock in milliseconds.
TEST_F(Estado, FiveSecondsAtSixtyFramesSendAHundredFrames) {
    a.cmd.strafe = 0.5f;
    a.cmd.forward = 1.0f;
    a.cmd.walk = true;
    a.player->yaw = 0.25f;
    a.player->pitch = -0.125f;
    a.player->mover.crouch = true;
    a.player->mover.on_ground = true;
    for (int i = 0; i < 300; ++i)
        quadro(1.0 / 60);
    const Saida o = drena(f);
    EXPECT_NEAR(static_cast<double>(o.quadros.size()), 100.0, 2.0);
    ASSERT_FALSE(o.quadros.empty());
    const net::StEnt& e = o.quadros.back().at(0);
    EXPECT_EQ(e.id, "eu");
    EXPECT_EQ(e.weapon, "m4a1");
    EXPECT_FLOAT_EQ(e.x, 1.24f);
    EXPECT_FLOAT_EQ(e.y, 0.0f);
    EXPECT_FLOAT_EQ(e.z, -3.33f);
    EXPECT_FLOAT_EQ(e.move_x, 0.5f);
    EXPECT_FLOAT_EQ(e.move_z, -1.0f);
    EXPECT_FLOAT_EQ(e.yaw, 0.25f);
    EXPECT_FLOAT_EQ(e.pitch, -0.125f);
    EXPECT_TRUE(e.crouched);
    EXPECT_TRUE(e.on_ground);
    EXPECT_FALSE(e.running); // walking
    // Wall-clock milliseconds of each sending frame: a frame or two of 60 Hz apart.
    EXPECT_LE(o.tempos.back(), f.relogio.wall * 1000.0 + 1e-3);
    EXPECT_GT(o.tempos.back(), f.relogio.wall * 1000.0 - 50.0);
    for (size_t i = 1; i < o.tempos.size(); ++i) {
        EXPECT_GT(o.tempos[i] - o.tempos[i - 1], 33.0) << i;
        EXPECT_LT(o.tempos[i] - o.tempos[i - 1], 67.0) << i;
    }
    EXPECT_EQ(s.my_pos, a.player->mover.pos);
    EXPECT_TRUE(o.textos.empty());
}

// The frames the cadence sends around one late frame: on time every third frame; a frame 120 ms
// late sends, so does the next; the one after is due 50 ms after the late one.
TEST_F(Estado, ALateFrameSendsAndSoDoesTheNext) {
    struct Passo {
        double dt;
        bool envia;
    };
    const Passo passos[] = {
        {0.0, true},       {0.02, false}, {0.02, false}, {0.02, true}, // 0.06 ≥ 0.05
        {0.12, true},                    // 0.18: late by more than a step, due now
        {1.0 / 60, true},                // 0.1967: due since 0.18
        {1.0 / 60, false}, {0.02, true}, // 0.2133, then 0.2333 ≥ 0.23
    };
    for (size_t i = 0; i < std::size(passos); ++i) {
        SCOPED_TRACE(i);
        quadro(passos[i].dt);
        EXPECT_EQ(drena(f).quadros.size(), passos[i].envia ? 1u : 0u);
    }
}

// Who the frame carries: the local player first, then the owned bots in their order; a dead
// player sends only the bots, and nothing at all without bots. Outside the match nothing goes,
// but the bots' list is taken all the same.
TEST_F(Estado, EntriesOfTheLocalPlayerAndTheOwnedBots) {
    struct Caso {
        const char* nome;
        bool morto;
        bool em_jogo;
        size_t bots;
        std::vector<std::string> ids; // empty: nothing sent
    };
    const Caso casos[] = {
        {"alive, no bots", false, true, 0, {"eu"}},
        {"alive, two bots", false, true, 2, {"eu", "b1", "b2"}},
        {"dead, two bots", true, true, 2, {"b1", "b2"}},
        {"dead, no bots", true, true, 0, {}},
        {"not in the match", false, false, 2, {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        test::SessaoFalsa g;
        app::App& b = *g.app;
        online::Online& t = g.s();
        t.my_id = "eu";
        t.dead = c.morto;
        if (c.em_jogo) t.phase.kind = online::SessionPhase::Playing;
        b.player.emplace(glm::vec3(0.0f));
        for (size_t i = 0; i < c.bots; ++i)
            t.bot_states.push_back(bot("b" + std::to_string(i + 1), static_cast<float>(i)));
        b.state_send();
        EXPECT_TRUE(t.bot_states.empty());
        const Saida o = drena(g);
        if (c.ids.empty()) {
            EXPECT_TRUE(o.quadros.empty());
            continue;
        }
        ASSERT_EQ(o.quadros.size(), 1u);
        std::vector<std::string> ids;
        for (const net::StEnt& e : o.quadros[0])
            ids.push_back(e.id);
        EXPECT_EQ(ids, c.ids);
        if (c.bots == 2) {
            EXPECT_EQ(o.quadros[0].back(), bot("b2", 1));
        }
    }
}

// A minute of play with the trigger held in some frames: one report at 60 s with the count of
// the frames that held it, its keys in order, and the count starts again.
TEST_F(Estado, TheInputReportCountsTheFramesWithFireHeld) {
    uint32_t n = 0;
    std::optional<uint32_t> ate_o_relatorio;
    std::vector<std::string> textos;
    for (int i = 0; i < 61 * 60; ++i) {
        a.cmd.fire = i % 7 < 3;
        quadro(1.0 / 60);
        if (a.cmd.fire) ++n;
        const Saida o = drena(f);
        if (!o.textos.empty() && !ate_o_relatorio) {
            ate_o_relatorio = n;
            EXPECT_GE(s.now(), 60.0f);
            EXPECT_LT(s.now(), 60.02f);
        }
        textos.insert(textos.end(), o.textos.begin(), o.textos.end());
    }
    ASSERT_EQ(textos.size(), 1u);
    ASSERT_TRUE(ate_o_relatorio);
    EXPECT_EQ(textos[0], fmt::format(R"({{"t":"inp","tc":{},"kb":0,"ms":0}})", *ate_o_relatorio));
    EXPECT_EQ(s.fire_frames, n - *ate_o_relatorio);
}
