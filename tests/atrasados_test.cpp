// The mode states' delayed sounds (voice queues due on the session clock, the bomb list with its
// stop requests) and the kill-cam recording that follows them, with the sound output's voices
// read back by the test.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/atrasados.h"
#include "gfx/gpu.h"
#include "support/sessao_falsa.h"
#include "support/treino.h"

using namespace qz;

namespace {

// These spellings double as the cache keys inserted by the fixture, so they stay in lower case. A
// request in other capitals, as in the stop case below, still has to find them.
constexpr const char* kTake = "sound/weapon/c4/wm_c4_take.wav";
constexpr const char* kBeep = "sound/weapon/c4/wm_c4_beep.wav";
constexpr const char* kVoz = "/static/game/snd/mv_ann_start_mission_1.wav";
constexpr const char* kVoz2 = "/static/game/snd/mv_ann_win.wav";

// A sound output whose voices the test reads: the named sounds are in its cache.
struct Som {
    test::Dados d;
    std::unique_ptr<app::App> a = app::App::novo(d.cache, "m");
    Receiver<audio::Voice> vozes;
    // A voice carries its samples but no name, so the address of the sample buffer identifies the
    // sound. This needs one separate buffer per name, kept alive by the cache for as long as the
    // test runs.
    std::map<const std::vector<float>*, std::string> nomes;
    Som() {
        auto [tx, rx] = chan<audio::Voice>();
        a->audio.voices = std::move(tx);
        vozes = std::move(rx);
        a->audio.cache = std::make_shared<audio::Cache>();
        for (const char* n : {kTake, kBeep, kVoz, kVoz2}) {
            auto s = std::make_shared<const std::vector<float>>(8, 0.0f);
            // The address has to be noted before the next line moves the pointer away and leaves
            // it empty.
            nomes[s.get()] = n;
            a->audio.cache->emplace(n, std::move(s));
        }
    }
    // The voices sent since the last call: name, and whether it is a stop request.
    std::vector<std::pair<std::string, bool>> ouvidas() {
        std::vector<std::pair<std::string, bool>> r;
        // A stop request is a voice with fade -1 and no gain. A buffer the fixture did not make is
        // reported under an empty name, so a stray voice fails the comparison instead of passing
        // unseen.
        while (auto v = vozes.try_recv())
            r.emplace_back(nomes[v->samples.get()], v->fade == -1 && v->gain_l == 0);
        return r;
    }
    // Takes the output away under its own mutex but leaves the voice channel open. An empty result
    // from ouvidas therefore means that nothing was sent, not that it was lost.
    void sem_saida() {
        std::lock_guard lk(a->audio.vigia->out_mu);
        a->audio.out.reset();
    }
};

using Voz = std::pair<std::string, bool>;

} // namespace

TEST(FilasDeSom, VoiceQueuesPlayWhatIsDueAndKeepTheRestInOrder) {
    struct Caso {
        const char* nome;
        std::vector<std::pair<std::string, float>> fila;
        bool saida;
        std::vector<Voz> tocadas;
        std::vector<std::string> ficam;
    };
    // A comparison with NaN is false both ways and infinity is later than any clock, so neither
    // entry would ever come due. Both must be dropped, or they would sit in the queue for good.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // All cases run at 11.0, and an entry due at exactly that time plays. With entries at 13, 10
    // and 12, the one at 10 plays and the others stay as 13, 12: the queue keeps its insertion
    // order and is not sorted by time.
    const std::vector<Caso> casos = {
        {"one due, one later", {{kVoz, 10.0f}, {kVoz2, 12.0f}}, true, {{kVoz, false}}, {kVoz2}},
        {"due exactly now", {{kVoz, 11.0f}}, true, {{kVoz, false}}, {}},
        {"later ones keep their order",
         {{kVoz2, 13}, {kVoz, 10}, {kTake, 12}},
         true,
         {{kVoz, false}},
         {kVoz2, kTake}},
        {"no sound output: all dropped", {{kVoz, 10.0f}, {kVoz2, 12.0f}}, false, {}, {}},
        {"due time not a number: dropped",
         {{kVoz, nan}, {kVoz2, inf}, {kTake, 12}},
         true,
         {},
         {kTake}},
        {"outside the sound folders: not asked for",
         {{"../conta.json", 1}, {"x/a.wav", 1}},
         true,
         {},
         {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Som t;
        if (!c.saida) t.sem_saida();
        auto fila = c.fila;
        // Noted before the call so the check below can tell filtering in place from building a new
        // vector.
        const auto* antes = fila.data();
        app::toca_vencidas(t.a->audio, fila, 11.0);
        EXPECT_EQ(t.ouvidas(), c.tocadas);
        std::vector<std::string> ficam;
        for (const auto& [p, q] : fila)
            ficam.push_back(p);
        EXPECT_EQ(ficam, c.ficam);
        // An emptied queue has no buffer worth comparing, so the address check covers just the
        // cases where something stays.
        if (!fila.empty()) {
            EXPECT_EQ(fila.data(), antes); // filtered in place
        }
    }
}

// Same clock and times as the first case above, but the entries are structs with a double due time
// instead of name and float pairs.
TEST(FilasDeSom, TheEscapeQueueRunsOnTheSameRule) {
    Som t;
    std::vector<dino::Som> fila = {{kVoz, 10.0}, {kVoz2, 12.0}};
    app::toca_vencidas(t.a->audio, fila, 11.0);
    EXPECT_EQ(t.ouvidas(), (std::vector<Voz>{{kVoz, false}}));
    ASSERT_EQ(fila.size(), 1u);
    EXPECT_EQ(fila[0].path, kVoz2);
}

TEST(FilasDeSom, TheBombListPlaysAndStopsInOrder) {
    struct Caso {
        const char* nome;
        std::vector<bomba::Som> lista;
        bool saida;
        std::vector<Voz> ouvidas;
    };
    // Entries have no due time: the whole list is worked through in one call. The prefix "stop:"
    // turns an entry into a stop request for the name after it, which sends a voice only if that
    // name has samples in the cache. An empty name or one never loaded sends nothing.
    const std::vector<Caso> casos = {
        {"a take voice, then its stop",
         {{kTake, std::nullopt, 1.0f}, {std::string("stop:") + kTake, std::nullopt, 1.0f}},
         true,
         {{kTake, false}, {kTake, true}}},
        {"stop in any case",
         {{"stop:SOUND/weapon/c4/WM_C4_TAKE.wav", std::nullopt, 1}},
         true,
         {{kTake, true}}},
        {"stop of a sound never loaded",
         {{"stop:sound/weapon/c4/nunca.wav", std::nullopt, 1}},
         true,
         {}},
        {"a bare stop", {{"stop:", std::nullopt, 1}}, true, {}},
        {"no sound output", {{kBeep, std::nullopt, 1}}, false, {}},
        {"outside the sound folders", {{"../../conta.json", std::nullopt, 1}}, true, {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Som t;
        if (!c.saida) t.sem_saida();
        auto lista = c.lista;
        app::toca_lista(t.a->audio, lista);
        // The list must end empty even without an output or with a refused name, otherwise old
        // entries would be played on a later frame.
        EXPECT_TRUE(lista.empty());
        EXPECT_EQ(t.ouvidas(), c.ouvidas);
    }
}

TEST(FilasDeSom, TheFramePlaysTheSessionsQueuesAfterTheModeSteps) {
    test::SessaoFalsa f;
    auto [tx, rx] = chan<audio::Voice>();
    f.app->audio.voices = std::move(tx);
    f.app->audio.cache = std::make_shared<audio::Cache>();
    f.app->audio.cache->emplace(kVoz, std::make_shared<const std::vector<float>>(8, 0.0f));
    f.app->audio.cache->emplace(kBeep, std::make_shared<const std::vector<float>>(8, 0.0f));
    f.relogio.anda(5);
    online::Online& s = f.s();
    // With the clock moved on by 5, the entry at 4.0 is overdue and the one at 9.0 is not. The
    // bomb sound has no due time and goes out on this frame.
    s.dino.sons.push_back({kVoz, 4.0});
    s.zumbi.sounds.emplace_back(kVoz, 9.0f);
    s.bomba.snd(kBeep, std::nullopt);
    f.app->delayed_tick(1.0f / 60);
    size_t n = 0;
    while (rx.try_recv())
        ++n;
    // One voice from the escape queue and one from the bomb list; the zombie entry is still
    // waiting.
    EXPECT_EQ(n, 2u);
    EXPECT_TRUE(s.dino.sons.empty());
    EXPECT_EQ(s.zumbi.sounds.size(), 1u);
    EXPECT_TRUE(s.bomba.sounds.empty());
}

// ---- kill-cam recording ----

namespace {

// The least that the recording needs: a loaded world, a player standing at (1, 0, 2) and an own id
// under which the player's samples are filed.
struct Gravando {
    test::SessaoFalsa f;
    Gravando() {
        f.app->match.loaded = std::make_unique<world::Loaded>();
        f.app->player.emplace(glm::vec3(1, 0, 2));
        f.s().my_id = "eu";
    }
    online::Remote& remoto(const std::string& id) {
        online::Remote& r = f.s().remotes[id];
        r.id = id;
        r.pose_ready = true;
        r.pos = {3, 0, 4};
        return r;
    }
    // Null means that nothing was ever recorded under the id, which the tests use to prove that a
    // body was skipped.
    const espectador::Amostras* amostras(std::string_view id) const {
        const auto& m = f.app->replay.kc.samples;
        const auto it = m.find(id);
        return it == m.end() ? nullptr : &it->second;
    }
};

} // namespace

TEST(Killcam, FramesThirtyMillisecondsApartRecordEverySecondFrameOnTheKillcamClock) {
    Gravando g;
    g.remoto("r1");
    // Ten steps of 0.03 s give samples at 0.03, 0.09, 0.15, 0.21 and 0.27. The frames between them
    // come too soon after the last sample.
    for (int i = 0; i < 10; ++i) {
        g.f.relogio.anda(0.03);
        g.f.app->killcam_grava();
    }
    for (const char* id : {"eu", "r1"}) {
        SCOPED_TRACE(id);
        const espectador::Amostras* a = g.amostras(id);
        ASSERT_NE(a, nullptr);
        // The first frame samples, then every second one, stamped with the session clock.
        ASSERT_EQ(a->size(), 5u);
        for (size_t k = 0; k < a->size(); ++k)
            EXPECT_NEAR((*a)[k][0], 0.03f + 0.06f * static_cast<float>(k), 1e-4f);
    }
    // The own sample carries the player's place.
    EXPECT_EQ((*g.amostras("eu"))[0][1], 1.0f);
    // Field 0 of a sample is its time, and fields 1 and 3 hold x and z of the position.
    EXPECT_EQ((*g.amostras("eu"))[0][3], 2.0f);
}

TEST(Killcam, NothingIsSampledWhileAReplayPlaysOrWithoutAWorld) {
    Gravando g;
    g.remoto("r1");
    g.f.app->replay.killcam_playing = true;
    g.f.relogio.anda(1);
    g.f.app->killcam_grava();
    EXPECT_EQ(g.amostras("r1"), nullptr);
    // The flag is lowered before the world is removed, so the second call can be held back by the
    // missing world alone.
    g.f.app->replay.killcam_playing = false;
    g.f.app->match.loaded.reset();
    g.f.app->killcam_grava();
    EXPECT_EQ(g.amostras("r1"), nullptr);
}

TEST(Killcam, UpdateTextsAreTakenAndRecordedOnlyForLivePoses) {
    Gravando g;
    online::Remote& vivo = g.remoto("vivo");
    vivo.attack_clip = "/Fire.q8a";
    online::Remote& replay = g.remoto("replay");
    replay.attack_clip = "/Reload.q8a";
    // A forced pose marks a body driven by a replay. Its text is still taken, but it yields
    // neither an update nor a sample.
    replay.forced = online::Forced{};
    online::Remote& novo = g.remoto("novo");
    novo.pose_ready = false; // not placed yet: sampled as dead
    g.f.relogio.anda(1);
    g.f.app->killcam_grava();

    EXPECT_FALSE(vivo.attack_clip);
    EXPECT_FALSE(replay.attack_clip);
    const auto& ups = g.f.app->replay.kc.updates;
    // Two bodies had a text and one update is recorded, because the forced one is left out.
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(ups[0].id, "vivo");
    EXPECT_EQ(ups[0].texto, "/Fire.q8a");
    // Both texts stay for the rest of the frame.
    EXPECT_EQ(g.f.app->replay.textos.size(), 2u);
    // A replayed body is not sampled; one not yet placed is, as dead.
    EXPECT_EQ(g.amostras("replay"), nullptr);
    ASSERT_NE(g.amostras("novo"), nullptr);
    // Field 6 holds flags stored as a float, hence the cast before testing the bit. The bit of
    // value 2 is set for the body not yet placed and clear for the live one.
    EXPECT_EQ(static_cast<int>((*g.amostras("novo"))[0][6]) & 2, 2);
    EXPECT_EQ(static_cast<int>((*g.amostras("vivo"))[0][6]) & 2, 0);
}
