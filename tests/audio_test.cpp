// Sound requests and flat plays over the sample cache and the loader's request channel.
#include <gtest/gtest.h>

#include <cmath>

#include "base/clock.h"
#include "media/audio.h"
#include "support/tmpdir.h"

using namespace qz;

namespace {

// The sound system with its loader's requests and its voices taken by the test.
struct Som {
    test::TmpDir dir;
    audio::Audio a = audio::Audio::novo(dir.path());
    Receiver<audio::Pedido> pedidos;
    Receiver<audio::Voice> vozes;
    double t = 50;

    Som() {
        clock::set_mono([this] { return t; });
        auto [ptx, prx] = chan<audio::Pedido>();
        a.requests = std::move(ptx); // the built-in loader sees its channel close and ends
        pedidos = std::move(prx);
        auto [vtx, vrx] = chan<audio::Voice>();
        a.voices = std::move(vtx);
        vozes = std::move(vrx);
    }
    ~Som() { clock::set_mono({}); }

    std::vector<std::string> pedidos_feitos() {
        std::vector<std::string> r;
        while (auto p = pedidos.try_recv())
            r.push_back(p->nome);
        return r;
    }
    std::vector<std::string> pendentes() {
        std::lock_guard lk(*a.pending_mu);
        std::vector<std::string> r;
        for (const auto& p : *a.pending)
            r.push_back(p.name);
        return r;
    }
};

} // namespace

TEST(Audio, WarmAndMissesRequestLowerCaseNamesOnce) {
    Som s;
    s.a.warm("Sound/Weapon/K5_Fire.WAV");
    s.a.play("SOUND/Hit.wav", 1.0f);
    s.a.warm("sound/weapon/k5_fire.wav"); // the same name, already asked for
    s.a.play("sound/hit.WAV", 1.0f);
    s.a.warm("");
    s.a.play("Ação/Ém.wav", 1.0f);
    EXPECT_EQ(s.pedidos_feitos(), (std::vector<std::string>{"sound/weapon/k5_fire.wav",
                                                            "sound/hit.wav", "ação/ém.wav"}));
    EXPECT_FALSE(s.vozes.try_recv()) << "nothing cached, nothing played";
}

TEST(Audio, CachedSoundPlaysOneFlatVoice) {
    Som s;
    auto amostras = std::make_shared<const std::vector<float>>(480, 0.5f);
    (*s.a.cache)["sound/voice/radio/man/mv_radio_e1.wav"] = amostras;
    (*s.a.cache)["sound/step.wav"] = amostras;
    s.a.volume = 0.55f;
    struct Caso {
        std::string nome;
        float volume;
        bool prioridade;
    } casos[] = {
        {"Sound/Voice/Radio/Man/MV_RADIO_E1.wav", 1.0f, true},
        {"sound/step.wav", 0.5f, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        s.a.play(c.nome, c.volume);
        auto v = s.vozes.try_recv();
        ASSERT_TRUE(v);
        EXPECT_FALSE(s.vozes.try_recv()) << "one voice";
        EXPECT_EQ(v->samples, amostras);
        EXPECT_FLOAT_EQ(v->gain_l, c.volume * 0.55f);
        EXPECT_FLOAT_EQ(v->gain_r, c.volume * 0.55f);
        EXPECT_EQ(v->pos, 0u);
        EXPECT_EQ(v->fade, 0);
        EXPECT_EQ(v->priority, c.prioridade);
        EXPECT_EQ(v->created_at, s.t);
    }
    EXPECT_TRUE(s.pedidos_feitos().empty());
    // A bad factor plays silent rather than poisoning the mix.
    s.a.play("sound/step.wav", std::nanf(""));
    auto v = s.vozes.try_recv();
    ASSERT_TRUE(v);
    EXPECT_EQ(v->gain_l, 0.0f);
}

TEST(Audio, ImportantFlatMissesWaitAMoment) {
    Som s;
    s.a.play("/static/game/snd/A.wav", 0.5f);
    s.a.play("sound/voice/x.wav", 1.0f);
    s.a.play("sound/ch_head_hit.wav", 1.0f);
    s.a.play("sound/fire.wav", 1.0f); // not important: only requested
    EXPECT_EQ(s.pendentes(),
              (std::vector<std::string>{"/static/game/snd/a.wav", "sound/voice/x.wav",
                                        "sound/ch_head_hit.wav"}));
    {
        std::lock_guard lk(*s.a.pending_mu);
        EXPECT_FLOAT_EQ(s.a.pending->front().volume, 0.5f * 0.55f) << "master volume applied";
        EXPECT_EQ(s.a.pending->front().queued_at, s.t);
    }
    s.t += 1.4;
    s.a.play("/static/b.wav", 1.0f);
    EXPECT_EQ(s.pendentes().size(), 4u);
    s.t += 0.1; // the first three are now 1.5 s old
    s.a.play("/static/c.wav", 1.0f);
    EXPECT_EQ(s.pendentes(), (std::vector<std::string>{"/static/b.wav", "/static/c.wav"}));
}
