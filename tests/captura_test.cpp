// The WAVE capture of what the mixer sends: the file's header and samples, its writer job, and
// the QZ_WAV switch with the figures line it turns on.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/jobs.h"
#include "media/audio.h"
#include "support/saida_manual.h"
#include "support/tmpdir.h"

using namespace qz;

namespace {

// Puts four bytes together with the lowest first, the order a WAVE file uses. Each passes through
// uint8_t because a plain char can be signed, and a byte of 0x80 or more would then fill the
// higher bits with ones. There is no bounds check, so callers check the file's size first.
uint32_t u32(const std::string& f, size_t at) {
    return uint32_t(uint8_t(f[at])) | uint32_t(uint8_t(f[at + 1])) << 8 |
           uint32_t(uint8_t(f[at + 2])) << 16 | uint32_t(uint8_t(f[at + 3])) << 24;
}
uint16_t u16(const std::string& f, size_t at) {
    return uint16_t(uint8_t(f[at]) | uint8_t(f[at + 1]) << 8);
}
// i counts single values after the 44-byte header, not frames: in stereo, frame k has its left
// value at 2k and its right one at 2k + 1.
int16_t amostra(const std::string& f, size_t i) {
    return static_cast<int16_t>(u16(f, 44 + 2 * i));
}

// The writer ends once its channel closed and what was queued is written.
void espera_gravador() {
    // Waits at most 10 s, in steps of 10 ms. A test that reads the file earlier could see it half
    // written.
    for (int i = 0; i < 1000 && jobs::vivos("wav") > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(jobs::vivos("wav"), 0u);
}

// The fixed fields of the header, and the two sizes it gives.
void confere_cabecalho(const std::string& f, uint32_t dados) {
    // Guards the fixed offsets read below. A failed ASSERT leaves only this helper; the calling
    // test goes on.
    ASSERT_GE(f.size(), 44u);
    EXPECT_EQ(f.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the samples.
    EXPECT_EQ(u32(f, 4), dados + 36);
    EXPECT_EQ(f.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(f, 16), 16u);
    EXPECT_EQ(u16(f, 20), 1u) << "integer PCM";
    EXPECT_EQ(u16(f, 22), 2u) << "channels";
    EXPECT_EQ(u32(f, 24), 48000u);
    // Bytes per second: 48000 frames of 2 channels at 2 bytes each. The 4 below is the size of one
    // such frame.
    EXPECT_EQ(u32(f, 28), 192000u);
    EXPECT_EQ(u16(f, 32), 4u);
    EXPECT_EQ(u16(f, 34), 16u) << "bits";
    EXPECT_EQ(f.substr(36, 4), "data");
    EXPECT_EQ(u32(f, 40), dados);
}

// A mixer driven by hand instead of by a sound device. Destroying it also destroys the capture's
// sender, which is what lets the writer job finish.
struct Mesa {
    audio::Mixer m;
    Sender<audio::Voice> tx;

    Mesa() {
        auto [s, r] = chan<audio::Voice>();
        tx = std::move(s);
        m.incoming = std::move(r);
    }
    // Runs n callbacks, each of which adds one buffer of 1024 stereo frames, or 4096 bytes, to a
    // capture.
    void toca(int n) {
        std::vector<float> b(size_t{audio::QUADROS} * 2);
        for (int i = 0; i < n; ++i)
            m.callback(b);
    }
};

} // namespace

TEST(WaveCapture, TenCallbacksOfOneVoiceOnTheLeft) {
    test::TmpDir d;
    const std::string p = d / "som.wav";
    // At 1000 Hz a period lasts 48 frames, so crests fall on frames 12, 60, 108 and so on, and
    // troughs on 36, 84 and so on.
    std::vector<float> seno(48000);
    for (size_t k = 0; k < seno.size(); ++k)
        seno[k] = 0.5f * std::sin(2 * std::numbers::pi_v<float> * 1000 * float(k) / 48000);
    {
        // Lives in its own block so that the capture's channel is closed before the wait for the
        // writer; otherwise that wait would run out.
        Mesa a;
        a.m.capture = audio::wav_writer(p);
        a.tx.send(audio::Voice{
            .samples = std::make_shared<const std::vector<float>>(seno), .gain_l = 1, .gain_r = 0});
        a.toca(5);
        // While it runs, the header already covers every buffer written.
        std::string f;
        // The writer works on another thread, so the size is polled for up to 5 s.
        for (int i = 0; i < 500 && f.size() != 44 + 5 * 4096u; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            f = test::read_file(p);
        }
        ASSERT_EQ(f.size(), 44 + 5 * 4096u);
        confere_cabecalho(f, 5 * 4096);
        a.toca(5);
    }
    espera_gravador();
    const std::string f = test::read_file(p);
    ASSERT_EQ(f.size(), 41004u);
    confere_cabecalho(f, 40960);
    int16_t pico = 0;
    for (size_t k = 0; k < 10240; ++k) {
        ASSERT_EQ(amostra(f, 2 * k + 1), 0) << "right channel, frame " << k;
        pico = std::max<int16_t>(pico, amostra(f, 2 * k));
    }
    EXPECT_EQ(amostra(f, 0), 0) << "the fade-in starts at 0";
    // The fade-in takes 48 frames, so frame 12 has a gain of 0.25: 0.25 * 0.5 * 32767 = 4095.9,
    // cut to 4095. From frame 48 on the crests reach 0.5 * 32767, cut to 16383.
    EXPECT_EQ(amostra(f, 2 * 12), 4095) << "a crest at a quarter of the fade-in";
    EXPECT_EQ(amostra(f, 2 * 60), 16383);
    EXPECT_EQ(amostra(f, 2 * 84), -16383);
    // 10236 = 213 * 48 + 12, again a crest: the sine keeps its phase across the buffers and across
    // the pause between the two runs.
    EXPECT_EQ(amostra(f, 2 * 10236), 16383) << "the tenth buffer";
    EXPECT_EQ(pico, 16383);
}

TEST(WaveCapture, SamplesAsSixteenBits) {
    test::TmpDir d;
    const std::string p = d / "x.wav";
    // Values are limited to -1..1, multiplied by 32767 and cut towards zero: 0.99999 gives 32766.7
    // and so 32766, and -3e-5 gives -0.98 and so 0. The lowest sample is therefore -32767, and NaN
    // becomes silence.
    const std::vector<std::pair<float, int16_t>> casos = {
        {1.0f, 32767},   {-1.0f, -32767},    {0.5f, 16383}, {-0.5f, -16383},   {2.0f, 32767},
        {-2.0f, -32767}, {std::nanf(""), 0}, {1e-5f, 0},    {0.99999f, 32766}, {-3e-5f, 0},
    };
    {
        auto tx = audio::wav_writer(p);
        std::vector<float> b;
        for (auto [v, _] : casos)
            b.push_back(v);
        tx.send(b);
    }
    espera_gravador();
    const std::string f = test::read_file(p);
    ASSERT_EQ(f.size(), 44 + 2 * casos.size());
    confere_cabecalho(f, uint32_t(2 * casos.size()));
    for (size_t i = 0; i < casos.size(); ++i)
        EXPECT_EQ(amostra(f, i), casos[i].second) << casos[i].first;
}

TEST(WaveCapture, OneCallbackReplacesAnExistingFileFromTheStart) {
    test::TmpDir d;
    const std::string p = d / "som.wav";
    // Longer than the new file of 4140 bytes, so leftovers of the old content would show in the
    // size.
    test::write_file(p, std::string(100000, 'x'));
    {
        Mesa a;
        a.m.capture = audio::wav_writer(p);
        a.toca(1);
    }
    espera_gravador();
    const std::string f = test::read_file(p);
    ASSERT_EQ(f.size(), 44 + 4096u);
    EXPECT_EQ(u32(f, 4), 4132u);
    EXPECT_EQ(u32(f, 40), 4096u);
    EXPECT_EQ(f.substr(44), std::string(4096, '\0'));
}

TEST(WaveCapture, AnUnwritablePathLeavesNoFileAndTheSoundAsItIs) {
    test::TmpDir d;
    const std::string p = d / "nao/existe/som.wav";
    Mesa a;
    a.m.capture = audio::wav_writer(p);
    // The mixer still holds the sender here, so the writer has to end by itself when the file
    // can't be opened.
    espera_gravador();
    // Starting at sample 48 skips the fade-in, so the last frame's left value, b[2046], has the
    // full 0.5.
    a.tx.send(
        audio::Voice{.samples = std::make_shared<const std::vector<float>>(5000, 0.5f), .pos = 48});
    std::vector<float> b(2048);
    a.m.callback(b);
    EXPECT_FLOAT_EQ(b[2046], 0.5f);
    EXPECT_FALSE(test::exists(p));
}

TEST(WaveCapture, TheSwitchTurnsOnTheFileAndTheFiguresLine) {
    struct Caso {
        const char* nome;
        const char* valor; // nullptr: unset
        bool captura;
    } casos[] = {
        {"unset", nullptr, false},
        {"not UTF-8", "\xff\xfe.wav", false},
        {"a path", "", true}, // the test's own file
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        test::SaidaManual s;
        const std::string p = s.dir / "som.wav";
        if (c.captura)
            setenv("QZ_WAV", p.c_str(), 1);
        else if (c.valor)
            setenv("QZ_WAV", c.valor, 1);
        else
            unsetenv("QZ_WAV");
        double t = 50;
        // The clock reads t by reference and has to be reset before t goes out of scope. It stands
        // at 50, so a voice created at 49.99 has waited 10.0 ms.
        clock::set_mono([&] { return t; });
        test::TmpDir cache;
        {
            audio::Audio a = audio::Audio::novo(cache.path());
            unsetenv("QZ_WAV"); // read once, when made
            EXPECT_EQ(a.mixer->capture.has_value(), c.captura);
            // About a million samples, more than the 192512 frames of 188 callbacks, so the voice
            // still plays when each line is due.
            a.voices.send(
                audio::Voice{.created_at = 49.99,
                             .samples = std::make_shared<const std::vector<float>>(1 << 20, 0.0f)});
            // Counts over the whole log, so the result adds up from one step to the next.
            auto linhas = [&] {
                const std::string l = s.log();
                size_t n = 0;
                for (size_t i = l.find("som: vozes"); i != std::string::npos;
                     i = l.find("som: vozes", i + 1))
                    ++n;
                return n;
            };
            // One line per 2 s of audio: 93.75 callbacks.
            ASSERT_TRUE(s.bombeia(93));
            // 93 callbacks are 95232 frames, just short of the 96000 in 2 s; the 94th passes them.
            // The second line is due at the 188th in the same way.
            EXPECT_EQ(linhas(), 0u);
            ASSERT_TRUE(s.bombeia(1));
            EXPECT_EQ(linhas(), c.captura ? 1u : 0u);
            ASSERT_TRUE(s.bombeia(93));
            EXPECT_EQ(linhas(), c.captura ? 1u : 0u);
            ASSERT_TRUE(s.bombeia(1));
            EXPECT_EQ(linhas(), c.captura ? 2u : 0u);
            if (c.captura) {
                EXPECT_NE(
                    s.log().find("som: vozes 1 jogo->mixer media 10.0 ms max 10.0 ms (1 sons), "
                                 "callback max 0 us, amostras limitadas 0\n"),
                    std::string::npos)
                    << s.log();
            }
        }
        clock::set_mono({});
        espera_gravador();
        if (c.captura) {
            const std::string f = test::read_file(p);
            ASSERT_EQ(f.size(), 44 + 188 * 4096u);
            confere_cabecalho(f, 188 * 4096);
        } else {
            EXPECT_FALSE(test::exists(p));
        }
    }
}
