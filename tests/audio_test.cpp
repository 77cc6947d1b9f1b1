// Sound requests, flat and positioned plays over the sample cache and the loader's request
// channel; the ranges, the repeat guard, the sound log, stop requests, what the loader publishes
// and the output's watchdog.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <sstream>

#include <fmt/format.h>

#include "base/clock.h"
#include "media/audio.h"
#include "support/saida_manual.h"
#include "support/tmpdir.h"

using namespace qz;

namespace {

// The sound system with its loader's requests and its voices taken by the test.
struct Som {
    test::TmpDir dir;
    // The clock reads this member through the fixture's address, so a test moves time by changing
    // it, and the fixture must not be copied or moved.
    double t = 50;
    // The clock is the test's before the sound system is made.
    bool relogio = (clock::set_mono([this] { return t; }), true);
    audio::Audio a = audio::Audio::novo(dir.path());
    // Nobody answers these requests, so a name that is not in the cache stays a miss for the whole
    // test.
    Receiver<audio::Pedido> pedidos;
    Receiver<audio::Voice> vozes;

    Som() {
        auto [ptx, prx] = chan<audio::Pedido>();
        a.requests = std::move(ptx); // the built-in loader sees its channel close and ends
        pedidos = std::move(prx);
        auto [vtx, vrx] = chan<audio::Voice>();
        a.voices = std::move(vtx);
        vozes = std::move(vrx);
    }
    // The clock function points into this object and has to be removed before the members are
    // gone.
    ~Som() { clock::set_mono({}); }

    // Empties the channel, so a second call returns just the requests made since the first.
    std::vector<std::string> pedidos_feitos() {
        std::vector<std::string> r;
        while (auto p = pedidos.try_recv())
            r.push_back(p->nome);
        return r;
    }
    // Copies the names under the lock. Reading does not expire anything, so old entries show until
    // a later play clears them out.
    std::vector<std::string> pendentes() {
        std::lock_guard lk(*a.pending_mu);
        std::vector<std::string> r;
        for (const auto& p : *a.pending)
            r.push_back(p.name);
        return r;
    }
};

} // namespace

// Warming and playing share one lower-case key, so six calls lead to three requests and the empty
// name to none. Lower-casing has to cover accented letters too: "Ação/Ém.wav" is asked for as
// "ação/ém.wav".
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
    // The gain is the play's volume times this master volume, equal on both sides: 0.55 for the
    // first case and 0.5 * 0.55 = 0.275 for the second.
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
        // The voice must point at the cached buffer itself, start at sample 0 with no fade and
        // carry the clock's time. Names under the voice folder get priority, the footstep does
        // not.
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
    s.t += 1; // past the repeat guard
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
        // The inner block releases the mutex before pendentes locks it again further down.
        std::lock_guard lk(*s.a.pending_mu);
        EXPECT_FLOAT_EQ(s.a.pending->front().volume, 0.5f * 0.55f) << "master volume applied";
        EXPECT_EQ(s.a.pending->front().queued_at, s.t);
    }
    s.t += 1.4;
    s.a.play("/static/b.wav", 1.0f);
    EXPECT_EQ(s.pendentes().size(), 4u);
    s.t += 0.1; // the first three are now 1.5 s old
    // Expiry is seen after another important miss, so this play both adds c.wav and clears out the
    // three old entries.
    s.a.play("/static/c.wav", 1.0f);
    EXPECT_EQ(s.pendentes(), (std::vector<std::string>{"/static/b.wav", "/static/c.wav"}));
}

namespace {

audio::Amostras amostras(size_t n = 480, float v = 0.5f) {
    return std::make_shared<const std::vector<float>>(n, v);
}

} // namespace

// Distance gain is min / distance beyond min, so 10 units away gives 2 / 10 = 0.2. Between 0.75 of
// max and max a linear fade to zero is multiplied in: at 43.75, halfway from 37.5 to 50, the
// factor is 0.5. Panning keeps equal power, with 0.7071 on both sides when the source is ahead or
// at the listener, and everything on one side when it is fully lateral.
TEST(Audio, PositionalGainsFollowDistanceAndSide) {
    Som s;
    const float base = 0.8f * 0.55f;
    // Away from the origin, so a gain worked out from the absolute position instead of the offset
    // would show up as wrong.
    const glm::vec3 ouvinte(3, 1, -2);
    s.a.listener = ouvinte;
    s.a.right = {1, 0, 0};
    (*s.a.cache)["sound/x.wav"] = amostras(); // min 2, max 50
    struct Caso {
        const char* nome;
        std::optional<glm::vec3> onde; // from the listener
        std::optional<std::pair<float, float>> ganhos;
    } casos[] = {
        {"flat: base on both, no pan factor", std::nullopt, std::pair(base, base)},
        {"10 to the right", glm::vec3(10, 0, 0), std::pair(0.0f, 0.2f * base)},
        {"10 to the left", glm::vec3(-10, 0, 0), std::pair(0.2f * base, 0.0f)},
        {"at the listener", glm::vec3(0), std::pair(0.7071f * base, 0.7071f * base)},
        {"within min ahead", glm::vec3(0, 0, 1.5f), std::pair(0.7071f * base, 0.7071f * base)},
        {"at 0.75 max ahead: near only", glm::vec3(0, 0, 37.5f),
         std::pair(0.7071f * base * 2 / 37.5f, 0.7071f * base * 2 / 37.5f)},
        {"halfway from 0.75 max to max", glm::vec3(0, 0, 43.75f),
         std::pair(0.7071f * base * 2 / 43.75f * 0.5f, 0.7071f * base * 2 / 43.75f * 0.5f)},
        {"at max: not played", glm::vec3(0, 0, 50), std::nullopt},
        {"beyond max", glm::vec3(0, 60, 0), std::nullopt},
        {"not a number", glm::vec3(std::nanf(""), 0, 0), std::nullopt},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        s.t += 1; // past the repeat guard
        // An empty position selects the flat play, which skips distance and panning altogether.
        s.a.play("sound/x.wav", c.onde ? std::optional(ouvinte + *c.onde) : std::nullopt, 0.8f);
        auto v = s.vozes.try_recv();
        ASSERT_EQ(v.has_value(), c.ganhos.has_value());
        // Cases at or past max, or with a NaN position, send no voice, so there are no gains to
        // compare.
        if (!v) continue;
        EXPECT_NEAR(v->gain_l, c.ganhos->first, 1e-5f);
        EXPECT_NEAR(v->gain_r, c.ganhos->second, 1e-5f);
        EXPECT_FALSE(v->priority);
    }
    EXPECT_TRUE(s.pedidos_feitos().empty());
}

// Each pair is min and max distance. The rows are tried in order and the first match wins, which
// matters for names that fit several: step_grenade gets the range of steps, and the bomb's count
// gets 4 to 40 although it is a bomb sound. Moving a row can change the range of names that match
// more than one.
TEST(Audio, RangeRowsInOrder) {
    struct Caso {
        const char* nome;
        std::pair<float, float> r;
    } casos[] = {
        {"sound/weapon/c4/wm_c4_button.wav", {1, 8}},
        {"sound/weapon/c4/wm_c4_take.wav", {3, 30}},
        {"sound/weapon/c4/wm_c4_count_1.wav", {4, 40}}, // a bomb sound, yet row 3
        {"sound/weapon/c4/wm_c4_installed.wav", {1, 10}},
        {"sound/weapon/c4/wm_c4_disarmed.wav", {1, 10}},
        {"sound/weapon/c4/wm_c4_installed.wav.bak", {4, 120}}, // a suffix test, not a substring
        {"sound/character/step_grenade.wav", {1, 25}},         // steps before grenades
        {"sound/weapon/throw/k-400/wm_k400_explosion.wav", {4, 120}},
        {"sound/weapon/handgun/k5/wm_k5_fire.wav", {2.5f, 90}},
        {"sound/weapon/common/hit/wm_hit_human_1.wav", {1, 30}},
        {"sound/weapon/common/zoom/wm_zoom_in.wav", {2, 50}},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(audio::range(c.nome), c.r) << c.nome;
}

TEST(Audio, RepeatGuardPerNameAndMode) {
    Som s;
    (*s.a.cache)["sound/a.wav"] = amostras();
    const glm::vec3 perto(0, 0, 3);
    // Empties the channel while counting, so every check starts from zero.
    auto tocou = [&] {
        int n = 0;
        while (s.vozes.try_recv())
            ++n;
        return n;
    };
    s.a.play("Sound/A.wav", 1.0f);
    // The guard works on the lower-case name and keeps flat and positional plays apart. The second
    // flat play is swallowed, while the positional one at the same instant goes through.
    s.a.play("sound/a.WAV", 1.0f); // the same name, the same instant
    s.a.play("sound/a.wav", perto, 1.0f);
    EXPECT_EQ(tocou(), 2) << "one flat and one positional";
    s.t += 0.034;
    s.a.play("sound/a.wav", 1.0f);
    s.a.play("sound/a.wav", perto, 1.0f);
    EXPECT_EQ(tocou(), 0);
    // The guard lies between 0.034 and 0.036 s and counts from the last play that sounded. Had the
    // swallowed plays at 0.034 s restarted it, these would come just 0.002 s later and be
    // swallowed as well.
    s.t += 0.002; // 0.036 s after the first plays
    s.a.play("sound/a.wav", 1.0f);
    s.a.play("sound/a.wav", perto, 1.0f);
    EXPECT_EQ(tocou(), 2);
    // A play out of range neither sounds nor counts as the last play.
    s.t += 0.1;
    // The far play comes first at the same instant: if it were noted as the last play, the guard
    // would swallow the near one and the count would be 0.
    s.a.play("sound/a.wav", glm::vec3(0, 0, 500), 1.0f);
    s.a.play("sound/a.wav", perto, 1.0f);
    EXPECT_EQ(tocou(), 1);
}

// The same kind of name would be kept waiting if played flat. With a position it is requested but
// not queued, so it does not sound when the samples arrive.
TEST(Audio, PositionalMissIsOnlyRequested) {
    Som s;
    s.a.play("/static/game/snd/b.wav", glm::vec3(1, 0, 0), 1.0f);
    EXPECT_TRUE(s.pendentes().empty());
    EXPECT_EQ(s.pedidos_feitos(), std::vector<std::string>{"/static/game/snd/b.wav"});
}

TEST(Audio, StopRequestForTheCachedSamples) {
    Som s;
    const auto a = amostras();
    (*s.a.cache)["natal:sino"] = a;
    (*s.a.cache)["sound/pedido.wav"] = nullptr;
    // The name is lower-cased as for a play, and the voice must carry the very buffer in the
    // cache, since a stop is matched to playing voices by their samples.
    s.a.para("NATAL:Sino");
    auto v = s.vozes.try_recv();
    ASSERT_TRUE(v);
    EXPECT_EQ(v->samples, a);
    EXPECT_EQ(v->fade, -1);
    EXPECT_EQ(v->gain_l, 0.0f);
    EXPECT_EQ(v->gain_r, 0.0f);
    EXPECT_FALSE(v->priority);
    // A null entry means asked for but without samples. Neither this nor an unknown name sends a
    // stop, and a stop never makes a request of its own.
    s.a.para("sound/pedido.wav");
    s.a.para("sound/nunca.wav");
    EXPECT_FALSE(s.vozes.try_recv()) << "nothing to stop without samples";
    EXPECT_TRUE(s.pedidos_feitos().empty());
}

TEST(Audio, SoundLogNamesTheCaller) {
    // Made before the sound system so that it outlives it.
    test::SaidaManual saida;
    Som s;
    s.a.log_sons = true;
    // Log times count from t0, so this offset makes both lines read 1.250.
    s.a.t0 = s.t - 1.25;
    (*s.a.cache)["sound/x.wav"] = amostras();
    // The log names the line of the calling statement, so the two plays must directly follow this
    // line, one per line. Anything inserted between them, even a comment, makes the expected
    // numbers wrong.
    const int linha = __LINE__ + 1;
    s.a.play("Sound/\"X\".wav", glm::vec3(1, 0, 0), 1.0f);
    s.a.play("sound/x.wav", 1.0f);
    // The logged name is the lower-case one, with its quotes escaped so that the line can still be
    // split into fields.
    EXPECT_THAT(saida.log(), testing::HasSubstr(fmt::format(
                                 "som-play 1.250 \"sound/\\\"x\\\".wav\" audio_test.cpp:{} 3d\n"
                                 "som-play 1.250 \"sound/x.wav\" audio_test.cpp:{} 2d\n",
                                 linha, linha + 1)));
}

// Two dots are refused when they form a whole path segment, so "..x" and "y..wav" pass while
// "sound/.." does not. Backslashes, percent signs and control characters are refused anywhere in
// the name, which also covers dots written as %2e.
TEST(Audio, NamesThatNeverReachTheServer) {
    struct Caso {
        const char* nome;
        bool seguro;
    } casos[] = {
        {"sound/weapon/a b&c=d.wav", true},
        {"natal:sino", true},
        {"sound/..x/y..wav", true},
        {"sound/../conta.json", false},
        {"..", false},
        {"sound/..", false},
        {"sound\\a.wav", false},
        {"sound/%2e%2e/a", false},
        {"sound/a\n.wav", false},
        {"sound/\x7f.wav", false},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(audio::nome_seguro(c.nome), c.seguro) << c.nome;
}

// What the loader leaves in the cache, whatever came first: its answer or a direct insert.
TEST(Audio, PublishNeverLosesDirectSamples) {
    // Ten samples, so this buffer cannot be mistaken for the decoded one with its 43.
    const auto diretas = amostras(10, 0.25f);
    // A minimal WAV without a format chunk: the RIFF and WAVE marks, then a data chunk whose
    // little-endian size is 40. The resize below appends those 40 zero bytes, which make 20
    // samples of 16 bits.
    Bytes wav = {'R', 'I', 'F', 'F', 0,   0,   0,  0, 'W', 'A',
                 'V', 'E', 'd', 'a', 't', 'a', 40, 0, 0,   0};
    wav.resize(wav.size() + 40, 0);
    const Res<Bytes> baixou = wav, falhou = std::unexpected(std::string("sound x: 404"));
    // A download that succeeded but cannot be decoded, which has to end differently from one that
    // failed.
    const Res<Bytes> lixo = Bytes(64, 'x');
    // The states of the cache entry before the answer: no entry, a null entry for a name already
    // requested, or samples put in directly.
    enum Antes { Ausente, Pedido, Direto };
    // The states afterwards: entry removed, null entry kept, decoded samples, or the direct
    // samples untouched.
    enum Depois { Some, SemAmostras, Decodificadas, AsDiretas };
    struct Caso {
        const char* nome;
        Antes antes;
        const Res<Bytes>* chegou;
        Depois depois;
    } casos[] = {
        {"fetch failed: asked for again later", Pedido, &falhou, Some},
        {"fetch failed after a direct insert", Direto, &falhou, AsDiretas},
        {"decoded", Pedido, &baixou, Decodificadas},
        {"decoded after a direct insert", Direto, &baixou, AsDiretas},
        {"unreadable: never asked for again", Pedido, &lixo, SemAmostras},
        {"decoded after the name left the cache", Ausente, &baixou, Decodificadas},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        std::mutex mu;
        audio::Cache cache;
        if (c.antes == Pedido) cache["natal:sino"] = nullptr;
        if (c.antes == Direto) cache["natal:sino"] = diretas;
        // The result is what waiting plays will use, so it must agree with the cache entry: null
        // when there are no samples, otherwise the same buffer.
        const audio::Amostras r = audio::publica(mu, cache, "natal:sino", *c.chegou);
        const auto it = cache.find("natal:sino");
        switch (c.depois) {
        case Some:
            // With the entry gone, the next play is a miss again and makes a new request.
            EXPECT_EQ(it, cache.end());
            EXPECT_FALSE(r);
            break;
        case SemAmostras:
            // The null entry has to remain, because it is what marks the name as already asked for
            // and stops further requests.
            ASSERT_NE(it, cache.end());
            EXPECT_FALSE(it->second);
            EXPECT_FALSE(r);
            break;
        case Decodificadas:
            ASSERT_NE(it, cache.end());
            ASSERT_TRUE(it->second);
            EXPECT_EQ(it->second->size(), 43u); // 20 samples at 22 050 Hz
            EXPECT_EQ(r, it->second);
            break;
        case AsDiretas:
            ASSERT_NE(it, cache.end());
            // Direct samples win over both a failed and a decoded answer, and the same pointer
            // must come back, not a copy.
            EXPECT_EQ(it->second, diretas);
            EXPECT_EQ(r, diretas) << "waiting plays take what is there";
            break;
        }
    }
}

namespace {

// A sound system over a hand-pumped output at a clock the test sets, its log read back.
struct Vigiado {
    test::SaidaManual saida;
    test::TmpDir dir;
    double t = 100;
    // Optional so that the constructor can set the clock, the reset flag and the opening error
    // first; creating the sound system already opens the output.
    std::optional<audio::Audio> a;

    explicit Vigiado(std::string erro = {}) {
        clock::set_mono([this] { return t; });
        // The flag is global, and one left over from another test would cause a reopen at the
        // first play.
        audio::RESET = false;
        // A text that is not empty makes openings fail until the test clears it.
        saida.erro = std::move(erro);
        a.emplace(audio::Audio::novo(dir.path()));
    }
    ~Vigiado() {
        // The sound system goes first, while the clock it reads still exists.
        a.reset();
        clock::set_mono({});
    }
    // The watchdog runs as part of a play, so this is how a test gives it a moment to act. The
    // name is not cached, which shows that the check does not depend on a voice being sent.
    void toca(double quando) {
        t = quando;
        a->play("sound/x.wav", 1.0f);
    }
    // The log lines from the watchdog on (after the opening's).
    std::vector<std::string> linhas() const {
        std::vector<std::string> r;
        std::istringstream in(saida.log());
        for (std::string l; std::getline(in, l);)
            if (l.starts_with("audio: reabre") || l.starts_with("audio: saida tocando") ||
                l.starts_with("audio: sem saida"))
                r.push_back(l);
        return r;
    }
};

} // namespace

TEST(Audio, HostResetReopensAtTheNextPlay) {
    Vigiado v;
    ASSERT_TRUE(v.a->out);
    ASSERT_TRUE(v.saida.bombeia(1));
    // The callback counter is global and keeps growing across tests, so the expected lines are
    // built from its value here instead of fixed numbers.
    const uint32_t c = audio::CALLBACKS.load();
    audio::RESET = true; // what qz_ios_audio_reset does
    EXPECT_EQ(v.saida.aberturas, 1) << "the request waits for a play";
    // Just 0.1 s after the opening: a request from the host is not held back by the delays that
    // apply to a stalled output. The play also clears the flag, so one request gives one reopen.
    v.toca(100.1);
    EXPECT_FALSE(audio::RESET.load());
    EXPECT_EQ(v.saida.aberturas, 2);
    EXPECT_TRUE(v.a->out);
    // The first play reports that the output is running, since a callback was pumped, and then
    // reopens it. Both lines carry the same count.
    EXPECT_EQ(v.linhas(), (std::vector<std::string>{
                              fmt::format("audio: saida tocando (callbacks {})", c),
                              fmt::format("audio: reabre #1 (pedido do host) callbacks {}", c)}));
    ASSERT_TRUE(v.saida.bombeia(1));
    v.toca(100.2);
    EXPECT_EQ(v.linhas().back(), fmt::format("audio: saida tocando (callbacks {})", c + 1))
        << "announced again for the new stream";
}

// A reopen needs both 1.5 s without a new callback and 2 s since the last opening. The output
// opens at 100 and progress is noted at 100.5, so 102.01 meets both. After that reopen, 103.6 is
// past the first limit but not the second, and 104.05 is 2.04 s on and passes both.
TEST(Audio, StalledOutputReopensAfterItsDelays) {
    Vigiado v;
    ASSERT_TRUE(v.saida.bombeia(1));
    const uint32_t c = audio::CALLBACKS.load();
    v.toca(100.5); // progress seen now
    v.toca(101.9); // 1.4 s without progress
    EXPECT_EQ(v.saida.aberturas, 1);
    v.toca(102.01); // 1.51 s without progress, 2.01 s since the opening
    EXPECT_EQ(v.saida.aberturas, 2);
    v.toca(103.6); // 1.59 s without progress but only 1.59 s since the reopen
    EXPECT_EQ(v.saida.aberturas, 2);
    v.toca(104.05);
    EXPECT_EQ(v.saida.aberturas, 3);
    v.t = 99; // a clock that went back: not yet
    v.toca(99);
    EXPECT_EQ(v.saida.aberturas, 3);
    // The running line appears once, because the reopened streams are never pumped and the count
    // stays at c.
    EXPECT_EQ(v.linhas(), (std::vector<std::string>{
                              fmt::format("audio: saida tocando (callbacks {})", c),
                              fmt::format("audio: reabre #1 (saida parada) callbacks {}", c),
                              fmt::format("audio: reabre #2 (saida parada) callbacks {}", c)}));
}

// A failed opening counts as an attempt and restarts the wait. From the failure at 100, 101.9 is
// too early and 102.1 tries again; from there 104.0 is 1.9 s on and 104.2 is 2.1 s on.
TEST(Audio, AbsentOutputIsRetriedEveryTwoSeconds) {
    Vigiado v("placa ocupada");
    EXPECT_FALSE(v.a->out);
    const uint32_t c = audio::CALLBACKS.load();
    v.toca(101.9);
    EXPECT_EQ(v.saida.aberturas, 1);
    v.toca(102.1);
    EXPECT_EQ(v.saida.aberturas, 2);
    v.toca(104.0);
    EXPECT_EQ(v.saida.aberturas, 2);
    // Clearing the error does not open anything by itself; the output comes back at the next
    // attempt that is due.
    v.saida.erro.clear();
    v.toca(104.2);
    EXPECT_EQ(v.saida.aberturas, 3);
    EXPECT_TRUE(v.a->out);
    v.toca(106.3); // open again: no progress yet, but the output is watched as a stalled one
    EXPECT_EQ(v.saida.aberturas, 4);
    const auto l = v.linhas();
    // The first line comes from the failed opening in the constructor. The lower bound leaves room
    // for the lines of the last reopen, which this test does not compare.
    ASSERT_GE(l.size(), 4u);
    EXPECT_EQ(l[1], fmt::format("audio: reabre #1 (sem saida) callbacks {}", c));
    EXPECT_EQ(l[2], "audio: sem saida de som");
    EXPECT_EQ(l[3], fmt::format("audio: reabre #2 (sem saida) callbacks {}", c));
}

TEST(Audio, ReopensPastTwelveAreSilent) {
    Vigiado v;
    for (int i = 0; i < 13; ++i) {
        // Set again in every round because the play consumes it. The rounds are 0.01 s apart,
        // which works because host requests skip the delays.
        audio::RESET = true;
        v.toca(100 + i * 0.01);
    }
    // The opening in the constructor plus thirteen reopens. The limit of twelve applies to the log
    // lines and not to the reopening.
    EXPECT_EQ(v.saida.aberturas, 14) << "the thirteenth still happens";
    const std::string log = v.saida.log();
    EXPECT_THAT(log, testing::HasSubstr("audio: reabre #12 (pedido do host)"));
    EXPECT_THAT(log, testing::Not(testing::HasSubstr("#13")));
}
