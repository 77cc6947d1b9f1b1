// The mixer pumped by hand, without an output thread: admission against the voice budget,
// fades, the limiter and the figures; and the output's callback as the opener hands it over.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/log.h"
#include "media/audio.h"
#include "support/memoria.h"
#include "support/saida_manual.h"
#include "support/tmpdir.h"

using namespace qz;
using audio::Voice;

namespace {

using Amostras = std::shared_ptr<const std::vector<float>>;

// Every call makes a new buffer. That matters because the mixer tells sounds apart by buffer, not
// by content, and the tests compare the pointers too.
Amostras constante(float v, size_t n) {
    return std::make_shared<const std::vector<float>>(n, v);
}

// A mixer with its voice channel, at a clock the test sets.
struct Mesa {
    audio::Mixer m;
    Sender<Voice> tx;
    // In seconds; the latency figures are in milliseconds, so moving it by 0.5 shows there as 500.
    double t = 100;

    Mesa() {
        auto [s, r] = chan<Voice>();
        tx = std::move(s);
        m.incoming = std::move(r);
        // The clock function holds `this`, so a Mesa has to stay where it was built. A second one
        // takes the clock over from the first.
        clock::set_mono([this] { return t; });
    }
    // Gives the clock back; the function left in place would read `t` from a destroyed object.
    ~Mesa() { clock::set_mono({}); }

    // One callback of `quadros` frames; the interleaved output.
    std::vector<float> toca(size_t quadros = audio::QUADROS) {
        // With 0 frames nothing is mixed and no position moves, but waiting voices are still
        // admitted. Tests use `toca(0)` to look at the list right after admission.
        std::vector<float> b(quadros * 2, 7.0f); // the callback must overwrite everything
        m.callback(b);
        return b;
    }
    void manda(Amostras s, bool prioridade = false, float gl = 1, float gr = 1) {
        // Stamped when sent, so moving `t` between this and the next callback is what produces
        // latency.
        tx.send(Voice{.created_at = t,
                      .samples = std::move(s),
                      .gain_l = gl,
                      .gain_r = gr,
                      .priority = prioridade});
    }
    // A stop request travels through the same channel as a voice: fade -1 marks it, and its buffer
    // says which voices to stop. It never sounds itself.
    void para(const Amostras& s) {
        tx.send(Voice{.created_at = t, .samples = s, .gain_l = 0, .gain_r = 0, .fade = -1});
    }
};

// The output is interleaved, left first, so the left side is at the even indices.
std::vector<float> esquerda(const std::vector<float>& b) {
    std::vector<float> l;
    for (size_t i = 0; i < b.size(); i += 2)
        l.push_back(b[i]);
    return l;
}

} // namespace

TEST(Mixer, SilenceWithoutVoicesWhileTheGainRecovers) {
    Mesa a;
    EXPECT_TRUE(a.m.voices.capacity() >= audio::MAX_VOZES) << "room reserved when made";
    // This is 2330 * 2^-24. The exact 1 - e^(-1/7200) is about 1.3887924e-4, but floats just below
    // 1 are 2^-24 apart, so the subtraction can only land on a multiple of that.
    EXPECT_EQ(a.m.release, 1.3887882e-4f);
    a.m.gain = 0.5f;
    const auto b = a.toca();
    for (float v : b)
        ASSERT_EQ(v, 0.0f);
    // 1024 frames of recovery at 1 - e^(-1/7200) each.
    EXPECT_NEAR(a.m.gain, 1.0 - 0.5 * std::exp(-1024.0 / 7200.0), 1e-4);
    EXPECT_EQ(a.m.clipped, 0u);
}

TEST(Mixer, FadeInFromZeroOverFortyEightSamples) {
    // Frame k of a voice of constant level 1 on both sides, with gains (0.5, 0.25).
    struct Caso {
        const char* nome;
        size_t n;                    // the voice's length
        std::vector<size_t> quadros; // frames looked at
        std::vector<float> esperado; // left value at those frames
    } casos[] = {
        {"long voice",
         100,
         {0, 1, 24, 47, 48, 99, 100},
         {0, 0.5f / 48, 0.25f, 0.5f * 47 / 48, 0.5f, 0.5f, 0}},
        {"shorter than the fade-in", 40, {0, 39, 40}, {0, 0.5f * 39 / 48, 0}},
        {"one sample", 1, {0, 1}, {0, 0}},
    };
    // During the fade-in frame k is scaled by k / 48, so frame 0 is silent and frame 48 is the
    // first at full level: with gain 0.5, frame 24 gives 0.25. A voice of one sample has only
    // frame 0 and is never heard.
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Mesa a;
        a.manda(constante(1.0f, c.n), false, 0.5f, 0.25f);
        const auto b = a.toca();
        for (size_t i = 0; i < c.quadros.size(); ++i) {
            EXPECT_FLOAT_EQ(b[2 * c.quadros[i]], c.esperado[i]) << "frame " << c.quadros[i];
            // The right gain is half the left one, so one expected column serves both sides.
            EXPECT_FLOAT_EQ(b[2 * c.quadros[i] + 1], c.esperado[i] / 2) << "frame " << c.quadros[i];
        }
        const auto l = esquerda(b);
        // The voice of 40 samples ends while still rising, at 0.5 * 39 / 48, or about 0.41.
        if (c.n < audio::FADE_IN) {
            EXPECT_LT(*std::ranges::max_element(l), 0.5f) << "never at full level";
        }
        EXPECT_TRUE(a.m.voices.empty()) << "over within its first callback";
    }
}

TEST(Mixer, AVoiceGoesOnWhereItStoppedAndEnds) {
    Mesa a;
    // 1500 samples need two callbacks: 1024 in the first and 476 in the second. The last sample is
    // therefore frame 475, and frame 476 is already silent.
    a.manda(constante(0.25f, 1500));
    a.toca();
    ASSERT_EQ(a.m.voices.size(), 1u);
    // The position is the next sample to play, not the last one played.
    EXPECT_EQ(a.m.voices[0].pos, 1024u);
    const auto b = a.toca();
    EXPECT_FLOAT_EQ(b[0], 0.25f) << "no second fade-in";
    EXPECT_FLOAT_EQ(b[2 * 475], 0.25f);
    EXPECT_EQ(b[2 * 476], 0.0f);
    EXPECT_TRUE(a.m.voices.empty());
}

TEST(Mixer, EmptyOrMissingSamplesAreRemovedSilently) {
    Mesa a;
    a.manda(std::make_shared<const std::vector<float>>());
    a.manda(nullptr);
    const auto b = a.toca();
    for (float v : b)
        ASSERT_EQ(v, 0.0f);
    EXPECT_TRUE(a.m.voices.empty());
    // Admission counts a voice before anyone looks at its samples, so even a null buffer enters
    // the figures.
    EXPECT_EQ(a.m.lat_count, 2u) << "both were admitted first";
}

TEST(Mixer, StopRequestsFadeEveryVoiceOfThatBuffer) {
    Mesa a;
    // Two buffers with equal content, so that only the pointer can tell their voices apart.
    const auto s = constante(0.1f, 10000), outra = constante(0.1f, 10000);
    a.manda(s);
    a.manda(s);
    a.manda(outra);
    a.toca(64);                     // past the fade-in
    a.para(constante(0.1f, 10000)); // same content, another buffer: changes nothing
    auto b = a.toca(64);
    // Three voices at 0.1 each, all at full level: the request for an unknown buffer touched none
    // of them.
    for (size_t k = 0; k < 64; ++k)
        ASSERT_FLOAT_EQ(b[2 * k], 0.3f) << k;
    ASSERT_EQ(a.m.voices.size(), 3u);
    for (const Voice& v : a.m.voices)
        EXPECT_EQ(v.fade, 0);

    // One request reaches both voices of `s`. Their fade is set to 256 and drops by one before
    // each sample, so the first is scaled by 255/256 and the 255th by 1/256; the next would be 0
    // and the voice is removed.
    a.para(s);
    b = a.toca(300);
    // The two voices of `s` sound 255 more samples at 255/256 ... 1/256, then end.
    for (size_t k = 0; k < 255; ++k)
        ASSERT_NEAR(b[2 * k], 0.1f + 2 * 0.1f * float(255 - k) / 256, 1e-6) << k;
    for (size_t k = 255; k < 300; ++k)
        ASSERT_FLOAT_EQ(b[2 * k], 0.1f) << k;
    ASSERT_EQ(a.m.voices.size(), 1u);
    // The survivor is the voice of the other buffer, which kept its level all through.
    EXPECT_EQ(a.m.voices[0].samples, outra);
    EXPECT_EQ(a.m.lat_count, 3u) << "stop requests are not voices";

    // A voice already fading is left alone by a second request.
    a.manda(s);
    a.toca(100);
    // This request sets the fade to 256 and the 10 frames after it bring it to 246. The second
    // request is taken in by `toca(0)`; had it restarted the fade, the value would be 256 again.
    a.para(s);
    a.toca(10);
    a.para(s);
    a.toca(0);
    EXPECT_EQ(a.m.voices.back().fade, 246);
}

TEST(Mixer, TheTwentyFifthOrdinaryVoiceFadesTheLongestPlaying) {
    // Voices put straight into the list (pos, fading, priority); then one more arrives.
    struct V {
        // How many samples have already played, so the largest is the voice that has been going
        // longest.
        uint64_t pos;
        int32_t fade = 0;
        bool prio = false;
    };
    struct Caso {
        const char* nome;
        std::vector<V> lista;
        bool nova_prio;
        int apaga; // index that starts fading, -1 none
    };
    std::vector<V> vinte_e_quatro;
    // Positions run from 100 to 330, so unless a case changes it the longest playing voice is
    // index 23.
    for (uint64_t i = 0; i < 24; ++i)
        vinte_e_quatro.push_back({100 + i * 10});
    auto com = [&](size_t i, V v) {
        auto l = vinte_e_quatro;
        l[i] = v;
        return l;
    };
    auto mais = [&](V v) {
        auto l = vinte_e_quatro;
        l.push_back(v);
        return l;
    };
    // One short of the budget: with the arrival there are exactly 24 ordinary voices, so nothing
    // has to fade as long as fading and priority ones are not counted.
    std::vector<V> vinte_e_tres(vinte_e_quatro.begin(), vinte_e_quatro.end() - 1);
    // In the last case the priority voice at 7000 and the fading one at 8000 have both played far
    // longer than index 23 at 330, yet 23 is the one chosen.
    const Caso casos[] = {
        {"largest pos", com(5, {900}), false, 5},
        {"tie: the later one", com(3, {330}) /* 330 = index 23's pos */, false, 23},
        {"the last one is the oldest", vinte_e_quatro, false, 23},
        {"a priority arrival fades nothing", vinte_e_quatro, true, -1},
        {"23 ordinary beside a fading and a priority one",
         [&] {
             auto l = vinte_e_tres;
             l.push_back({5000, 100});
             l.push_back({6000, 0, true});
             return l;
         }(),
         false, -1},
        {"priority and fading voices are never chosen",
         [&] {
             auto l = mais({7000, 0, true});
             l.push_back({8000, 30});
             return l;
         }(),
         false, 23},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Mesa a;
        std::vector<Amostras> bufs;
        for (const V& v : c.lista) {
            bufs.push_back(constante(0.0f, 100000));
            // Put in directly, past the channel, because a voice that comes through it is subject
            // to the very admission rules under test.
            a.m.voices.push_back(
                Voice{.samples = bufs.back(), .pos = v.pos, .fade = v.fade, .priority = v.prio});
        }
        const auto nova = constante(0.0f, 100000);
        a.manda(nova, c.nova_prio);
        // Zero frames, so the chosen voice still has its full 256 and the others the fades they
        // were given.
        a.toca(0);
        // The budget is kept by fading a voice, not by refusing one, so for a moment the list is
        // one longer.
        ASSERT_EQ(a.m.voices.size(), c.lista.size() + 1) << "the new one is admitted";
        EXPECT_EQ(a.m.voices.back().samples, nova);
        for (size_t i = 0; i < c.lista.size(); ++i)
            EXPECT_EQ(a.m.voices[i].fade, int(i) == c.apaga ? 256 : c.lista[i].fade) << i;
    }
}

TEST(Mixer, TheFadedVoiceSoundsTwoHundredFiftyFiveMoreSamples) {
    Mesa a;
    const auto velha = constante(0.5f, 100000);
    // The only audible voice, and left only. At position 5000 against 60 for the rest it is the
    // one the arrival pushes out.
    a.m.voices.push_back(Voice{.samples = velha, .pos = 5000, .gain_r = 0});
    // 23 silent voices make 24 ordinary ones with the old voice; the next arrival is the
    // twenty-fifth.
    for (int i = 0; i < 23; ++i)
        a.m.voices.push_back(Voice{.samples = constante(0.0f, 100000), .pos = 60});
    a.manda(constante(0.0f, 100000));
    const auto b = a.toca(400);
    for (size_t k = 0; k < 255; ++k)
        ASSERT_FLOAT_EQ(b[2 * k], 0.5f * float(255 - k) / 256) << k;
    for (size_t k = 255; k < 400; ++k)
        ASSERT_EQ(b[2 * k], 0.0f) << k;
    // 24 and the new one make 25, less the faded one, which has left the list by the end of the
    // 400 frames.
    EXPECT_EQ(a.m.voices.size(), 24u);
    EXPECT_TRUE(
        std::ranges::none_of(a.m.voices, [&](const Voice& v) { return v.samples == velha; }));
}

TEST(Mixer, AFullListDropsOrMakesRoomForPriority) {
    // 48 voices: 'o' ordinary playing, 'f' ordinary fading, 'p' priority.
    struct Caso {
        const char* nome;
        std::string lista; // 48 letters
        bool nova_prio;
        int sai; // index whose voice leaves (the last one moves in), -1 none
        bool entra;
    };
    auto lista = [](std::string inicio, char resto) {
        inicio.resize(48, resto);
        return inicio;
    };
    // In "popfpf" the voice to leave is index 3: a fading one goes first although index 1 is
    // ordinary and comes earlier. "ppoppo" has none fading, so the first ordinary, index 2, goes.
    // An ordinary arrival gets no place whatever the list holds.
    const Caso casos[] = {
        {"ordinary arrival dropped", lista("", 'p'), false, -1, false},
        {"ordinary arrival dropped beside ordinary ones", lista("ooof", 'p'), false, -1, false},
        {"priority replaces the first fading ordinary", lista("popfpf", 'p'), true, 3, true},
        {"else the first ordinary", lista("ppoppo", 'p'), true, 2, true},
        {"the last one fading moves nothing", lista("", 'p').substr(0, 47) + "f", true, 47, true},
        {"all priority: dropped", lista("", 'p'), true, -1, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        ASSERT_EQ(c.lista.size(), 48u);
        Mesa a;
        // The arrival is stamped at 10 and admitted at 10.5, which gives the 500 ms checked at the
        // end.
        a.t = 10;
        std::vector<Amostras> bufs;
        for (char x : c.lista) {
            bufs.push_back(constante(0.0f, 100000));
            a.m.voices.push_back(Voice{.samples = bufs.back(),
                                       .pos = 100,
                                       .fade = x == 'f' ? 100 : 0,
                                       .priority = x == 'p'});
        }
        const auto nova = constante(0.0f, 100000);
        a.manda(nova, c.nova_prio);
        a.t = 10.5;
        a.toca(0);
        std::vector<Amostras> esperado = bufs;
        if (c.sai >= 0) {
            // The gap is filled with the last voice instead of shifting the rest, so the order of
            // the list changes. For index 47 the last voice is the one that leaves and nothing
            // moves.
            esperado[size_t(c.sai)] = esperado.back();
            esperado.pop_back();
        }
        if (c.entra) esperado.push_back(nova);
        std::vector<Amostras> agora;
        for (const Voice& v : a.m.voices)
            agora.push_back(v.samples);
        EXPECT_EQ(agora, esperado);
        EXPECT_EQ(a.m.lat_count, c.entra ? 1u : 0u) << "a dropped voice leaves the figures";
        EXPECT_FLOAT_EQ(a.m.lat_max_ms, c.entra ? 500.0f : 0.0f);
    }
}

TEST(Mixer, LimiterHoldsPeaksAndRecovers) {
    Mesa a;
    // One frame of peak 2.0 (past the fade-in), then silence.
    std::vector<float> s(49, 0.0f);
    // Index 48 is the first sample past the fade-in, and the voice starts there, so its single
    // frame has the full 2.0 on the left and -0.5 on the right.
    s[48] = 2.0f;
    a.m.voices.push_back(Voice{.samples = std::make_shared<const std::vector<float>>(s),
                               .pos = 48,
                               .gain_l = 1.0f,
                               .gain_r = -0.25f});
    auto b = a.toca(1);
    EXPECT_FLOAT_EQ(b[0], 0.89f);
    EXPECT_FLOAT_EQ(b[1], -0.89f / 4);
    // 0.89 / 2.0 = 0.445. The louder side sets one gain for both, so the right becomes -0.5 *
    // 0.445 = -0.89 / 4 and the balance is kept.
    EXPECT_FLOAT_EQ(a.m.gain, 0.445f);
    EXPECT_EQ(a.m.clipped, 1u);
    b = a.toca(7200);
    EXPECT_EQ(*std::ranges::max_element(b), 0.0f);
    // From 0.445 the gap to 1 is 0.555; after 7200 frames it is 0.555 / e, about 0.204, hence
    // 0.796.
    EXPECT_NEAR(a.m.gain, 0.796, 0.001) << "0.15 s to come back by 1 - 1/e";
    EXPECT_EQ(a.m.clipped, 1u);

    // A level that the recovering gain lets through stays as it is; a louder one is cut on
    // every frame where it would pass 0.89.
    Mesa c;
    // 0.8 is below 0.89, so the limiter has nothing to do. Index 18 is the left sample of frame 9,
    // the last of the ten.
    c.m.voices.push_back(Voice{.samples = constante(0.8f, 1000), .pos = 48});
    b = c.toca(10);
    EXPECT_FLOAT_EQ(b[18], 0.8f);
    EXPECT_EQ(c.m.clipped, 0u);
    // Together the two voices reach 1.3, so the gain drops to about 0.685. It recovers a little at
    // each frame, the level would pass 0.89 again, and so each of the ten frames is counted.
    c.m.voices.push_back(Voice{.samples = constante(0.5f, 1000), .pos = 48});
    b = c.toca(10);
    for (size_t k = 0; k < 10; ++k)
        ASSERT_FLOAT_EQ(b[2 * k], 0.89f) << k;
    EXPECT_EQ(c.m.clipped, 10u);
}

TEST(Mixer, LatencyFromMakingToAdmission) {
    Mesa a;
    a.t = 200;
    const auto s = constante(0.0f, 10);
    // The waits are 10 ms, 30 ms and, for the voice stamped in the future, 0 instead of a negative
    // time: a sum of 40 and a maximum of 30, over three voices.
    for (double feito : {199.99, 199.97, 200.5 /* made after: counts 0 */})
        a.tx.send(Voice{.created_at = feito, .samples = s});
    a.toca(0);
    EXPECT_EQ(a.m.lat_count, 3u);
    EXPECT_NEAR(a.m.lat_sum_ms, 40.0f, 1e-3);
    EXPECT_NEAR(a.m.lat_max_ms, 30.0f, 1e-3);
    EXPECT_EQ(a.m.cb_max_us, 0.0f) << "the clock stood still";
}

TEST(Mixer, ACallbackWithoutCaptureAllocatesNothing) {
    Mesa a;
    // 48 voices admitted, then 16 more offered and refused, each time mixed and limited.
    std::vector<Amostras> bufs;
    for (int i = 0; i < 64; ++i)
        bufs.push_back(constante(0.05f, 5000));
    // Sized before anything is counted, as are the sound buffers, so that only the callback's own
    // allocations can show.
    std::vector<float> b(size_t{audio::QUADROS} * 2);
    auto oferece = [&](int de, int ate, bool prioridade) {
        for (int i = de; i < ate; ++i)
            a.manda(bufs[size_t(i)], prioridade);
        // Read after the sends, whose allocations belong to the sender and not to the callback.
        const size_t antes = test::alocacoes_nesta_thread();
        {
            test::PilhaDasAlocacoes pilha;
            a.m.callback(b);
        }
        EXPECT_EQ(test::alocacoes_nesta_thread(), antes);
    };
    // Priority voices are not held to the budget of 24, so all 48 get in. At 0.05 each they add up
    // to 2.4, which puts the limiter to work as well.
    oferece(0, 48, true);
    // The list is full and these are ordinary, so all 16 are dropped. The 5000 samples outlast
    // both callbacks, so no voice ends and frees a place.
    oferece(48, 64, false);
    EXPECT_EQ(a.m.voices.size(), 48u);
    EXPECT_EQ(a.m.lat_count, 48u);
}

TEST(Mixer, OpeningLogsTheOutputOrWhyThereIsNone) {
    // Has to exist before `audio::open`, which then gets this hand-pumped output. It also gathers
    // the log lines compared below.
    test::SaidaManual s;
    auto mu = std::make_shared<std::mutex>();
    auto m = std::make_shared<audio::Mixer>();
    // The counter is shared by the whole process and earlier tests have moved it, so the expected
    // log line uses its value from just before the opening.
    const uint32_t antes = audio::CALLBACKS.load();
    auto out = audio::open(mu, m);
    ASSERT_TRUE(out);
    std::vector<float> b(2048);
    ASSERT_TRUE(s.bombeia(b));
    s.erro = "placa ocupada";
    EXPECT_FALSE(audio::open(mu, m));
    EXPECT_EQ(s.log(), fmt::format("audio: saida aberta 48000 Hz (callbacks ate' agora {})\n"
                                   "audio: placa ocupada\n"
                                   "audio: sem saida de som\n",
                                   antes));
    out.reset();
    EXPECT_FALSE(s.bombeia(b)) << "dropping the output drops its callback";
    // Both the closed output and the failed opening must have let go of the mixer, leaving this
    // test its only owner.
    EXPECT_EQ(m.use_count(), 1);
}

TEST(Mixer, ABusyMixerGivesSilenceAndStillCounts) {
    test::SaidaManual s;
    test::TmpDir cache;
    audio::Audio a = audio::Audio::novo(cache.path());
    ASSERT_TRUE(a.out);
    // Sent before the first pump, so the voice is already waiting when the callback finds the
    // mixer taken.
    a.voices.send(Voice{.samples = constante(0.5f, 100000), .pos = 0});
    std::vector<float> b(2048, 7.0f);
    {
        std::lock_guard lk(*a.mixer_mu); // as if another callback held it
        const uint32_t antes = audio::CALLBACKS.load();
        ASSERT_TRUE(s.bombeia(b));
        // Counted even though nothing was mixed, so a busy mixer does not look like an output that
        // stopped calling.
        EXPECT_EQ(audio::CALLBACKS.load(), antes + 1);
        for (float v : b)
            ASSERT_EQ(v, 0.0f);
        EXPECT_TRUE(a.mixer->voices.empty()) << "the voice waits in its channel";
    }
    ASSERT_TRUE(s.bombeia(b));
    EXPECT_EQ(a.mixer->voices.size(), 1u);
    // Frame 100 is past the 48-sample fade-in and at full level: the voice started in this
    // callback and lost nothing to the busy one.
    EXPECT_FLOAT_EQ(b[2 * 100], 0.5f);
}

// The capture records what the output plays, the busy callback's silence included, so that its
// timeline stays the output's.
TEST(Mixer, TheCaptureKeepsTheBusyCallbacksSilence) {
    test::SaidaManual s;
    test::TmpDir cache;
    audio::Audio a = audio::Audio::novo(cache.path());
    ASSERT_TRUE(a.out);
    auto [ctx, crx] = chan<std::vector<float>>();
    // From here on each callback also sends a copy of its buffer to `crx`.
    a.mixer->capture = std::move(ctx);
    a.voices.send(Voice{.samples = constante(0.5f, 100000), .pos = 0});
    std::vector<float> b(2048, 7.0f);
    {
        std::lock_guard lk(*a.mixer_mu);
        ASSERT_TRUE(s.bombeia(b));
    }
    ASSERT_TRUE(s.bombeia(b));
    // Buffers come out in the order they were played, so the busy callback's is the first.
    const auto busy = crx.try_recv();
    ASSERT_TRUE(busy) << "the busy callback's buffer is in the recording";
    EXPECT_EQ(*busy, std::vector<float>(2048, 0.0f));
    const auto mixed = crx.try_recv();
    ASSERT_TRUE(mixed);
    ASSERT_EQ(mixed->size(), 2048u);
    EXPECT_FLOAT_EQ((*mixed)[2 * 100], 0.5f);
    // Two pumps, two buffers: the busy callback was recorded once and not again when the mixer was
    // free.
    EXPECT_FALSE(crx.try_recv());

    // While recording, the sound log gives the recording's time: where a sound played now
    // begins in it (the two buffers' 2048 frames), not the clock's.
    a.log_sons = true;
    // Puts the clock's origin 100 s back, so a time taken from the clock would read about 100. The
    // recording holds 2048 frames, and 2048 / 48000 = 0.043 s.
    a.t0 = clock::mono() - 100;
    (*a.cache)["sound/x.wav"] = constante(0.5f, 100);
    a.play("sound/x.wav", 1.0f);
    EXPECT_THAT(s.log(), testing::HasSubstr("som-play 0.043 \"sound/x.wav\""));
}

TEST(Mixer, VoicesWaitForAStalledOutputAndPlayAfterAReopen) {
    test::SaidaManual s;
    // A stream that calls back three times on its own thread and then never again.
    audio::set_abridor([](som::Chamada c) -> Res<std::unique_ptr<som::Fluxo>> {
        // The jthread joins when the stream is destroyed, so its callback cannot run after the
        // output has been dropped.
        struct Parada final : som::Fluxo {
            std::jthread t;
        };
        auto p = std::make_unique<Parada>();
        p->t = std::jthread([c = std::move(c)] {
            std::vector<float> b(2048);
            for (int i = 0; i < 3; ++i)
                c(b);
        });
        return p;
    });
    test::TmpDir cache;
    const uint32_t antes = audio::CALLBACKS.load();
    audio::Audio a = audio::Audio::novo(cache.path());
    ASSERT_TRUE(a.out);
    // Waits up to 5 s for the third callback, since the thread runs at its own pace; the pause
    // after the loop gives a fourth one time to show itself.
    for (int i = 0; i < 500 && audio::CALLBACKS.load() != antes + 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(audio::CALLBACKS.load(), antes + 3) << "it stopped calling back";
    a.mixer->gain = 0.75f; // survives the reopen, as the voices do
    a.voices.send(Voice{.created_at = clock::mono(), .samples = constante(0.5f, 100000)});
    // With no callback running nobody takes voices in, so this one stays in the channel.
    EXPECT_TRUE(a.mixer->voices.empty());

    // The stalled output goes first, then the hand-pumped opener returns, and only then is a new
    // output opened; opened earlier, it would get the stalling stream again. The same mutex and
    // mixer are passed on, which is what carries the state across.
    a.out.reset();
    s.instala();
    a.out = audio::open(a.mixer_mu, a.mixer);
    std::vector<float> b(2048);
    ASSERT_TRUE(s.bombeia(b));
    // The new output's first callback admits the voice that was sent during the stall, and counts
    // it once.
    EXPECT_EQ(a.mixer->voices.size(), 1u);
    EXPECT_EQ(a.mixer->lat_count, 1u);
    // The recovery goes on from 0.75: over these 1024 frames the gap of 0.25 shrinks to about
    // 0.217, so the gain ends near 0.783.
    EXPECT_GT(a.mixer->gain, 0.75f);
}
