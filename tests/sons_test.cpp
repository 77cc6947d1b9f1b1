// The sounds of bodies: the listener placed at the eye, the local player's step cycle, jumps and
// landings, the other players' step events at their feet, death cries and head hits. Each sound
// is cached with samples of its own, so the voices the game hands the mixer tell which sound
// played, when (the frame) and how loud on each ear.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "gfx/gpu.h"
#include "support/sessao_falsa.h"
#include "support/treino.h"

using namespace qz;

namespace {

const std::string kDir1 = "sound/character/footstep/move/ch_concrete_right_1.wav";
const std::string kDir2 = "sound/character/footstep/move/ch_concrete_right_2.wav";
const std::string kEsq1 = "sound/character/footstep/move/ch_concrete_left_1.wav";
const std::string kEsq2 = "sound/character/footstep/move/ch_concrete_left_2.wav";
const std::string kSalto = "sound/character/footstep/jump/ch_concrete_jump.wav";
const std::string kQueda = "sound/character/footstep/jump/ch_concrete_jumpend.wav";
const std::string kCabeca = "sound/character/action/ch_head_hit_1.wav";
const std::string kHomem = "sound/voice/man/death/mv_hit_death.wav";
const std::string kMulher = "sound/voice/woman/death/wv_hit_death.wav";

// One voice taken from the mixer's channel: the file it came from, its gain on each ear, and the
// frame in which it was collected.
struct Tocado {
    std::string nome;
    float l = 0, r = 0;
    int quadro = 0;
};

// An online match whose sound output's voices the test takes; the local player stands on the
// ground at the origin.
struct Ouvido : test::SessaoFalsa {
    Receiver<audio::Voice> vozes;
    // Sample buffer address to file name. The cache keeps each buffer alive beside the others, so
    // no two names share an address; a voice with unknown samples would come out with an empty
    // name.
    std::map<const void*, std::string> nomes;
    int quadro = 0;
    static constexpr float kDt = 1.0f / 60.0f;

    Ouvido() {
        // The output's sending end is swapped for one whose receiver the test holds, so each voice
        // sent lands in vozes instead of being mixed.
        auto [vtx, vrx] = chan<audio::Voice>();
        app->audio.voices = std::move(vtx);
        vozes = std::move(vrx);
        for (const std::string& n :
             {kDir1, kDir2, kEsq1, kEsq2, kSalto, kQueda, kCabeca, kHomem, kMulher}) {
            auto a = std::make_shared<const std::vector<float>>(64, 0.1f);
            nomes[a.get()] = n;
            std::lock_guard lk(*app->audio.cache_mu);
            (*app->audio.cache)[n] = a;
        }
        // These lines put the player in the state the tests start from: a world loaded and
        // standing on the ground, so that a test changes only what it is about.
        app->match.loaded = test::mundo_kit();
        app->player.emplace(glm::vec3(0.0f));
        app->player->mover.on_ground = true;
        s().my_id = "eu";
    }
    physics::Mover& corpo() { return app->player->mover; }
    // One frame of the sound step (the moving flag first, as the frame sets it).
    void passo() {
        relogio.anda(kDt);
        // Counted before the tick, so frames are numbered from 1 and frame n covers the time from
        // (n - 1) * kDt to n * kDt.
        ++quadro;
        app->steps_flag();
        app->sounds_tick(kDt);
    }
    // Drains the channel without waiting. Voices get the current frame number, so this must run
    // after each passo, as anda does; several frames drained at once would all carry the last
    // one's number.
    std::vector<Tocado> ouvidos() {
        std::vector<Tocado> r;
        while (auto v = vozes.try_recv())
            r.push_back({nomes[v->samples.get()], v->gain_l, v->gain_r, quadro});
        return r;
    }
    // Frames, collecting what played in each.
    std::vector<Tocado> anda(int n) {
        std::vector<Tocado> r;
        for (int i = 0; i < n; ++i) {
            passo();
            for (Tocado& t : ouvidos())
                r.push_back(t);
        }
        return r;
    }
    std::vector<std::string> so_nomes(const std::vector<Tocado>& v) {
        std::vector<std::string> r;
        for (const Tocado& t : v)
            r.push_back(t.nome);
        return r;
    }
};

// Either recording of a foot is accepted, since the tests fix which foot steps but not which of
// its two variants is picked.
bool pe_direito(const std::string& n) {
    return n == kDir1 || n == kDir2;
}
bool pe_esquerdo(const std::string& n) {
    return n == kEsq1 || n == kEsq2;
}

} // namespace

TEST(SonsDoCorpo, SteadyWalkStepsRightThenLeftOnTheCycle) {
    Ouvido o;
    ASSERT_TRUE(o.app->audio.com_saida()) << "the null output stands in for the sound card";
    o.app->cmd.forward = 1;
    const auto v = o.anda(60 * 3);
    // Every step falls in the frame whose span holds its instant of the 0.666 s cycle.
    std::vector<double> esperados;
    // Three seconds hold nine steps: 0.214, 0.547, 0.880, 1.213 and so on up to 2.878. The left
    // step of the fifth cycle would fall at 3.211 and is left out by the limit.
    for (int c = 0; c < 5; ++c)
        for (double f : {0.214452, 0.547452})
            if (c * 0.666 + f < 3.0) esperados.push_back(c * 0.666 + f);
    ASSERT_EQ(v.size(), esperados.size()) << ::testing::PrintToString(o.so_nomes(v));
    for (size_t i = 0; i < v.size(); ++i) {
        // The first step, at 0.214452 s, belongs to frame 13, whose span runs from 0.2 to 0.2167
        // s. The 1e-4 margin absorbs the rounding of adding up float frame times.
        const double ini = (v[i].quadro - 1) * double{Ouvido::kDt}, fim = ini + Ouvido::kDt;
        EXPECT_LE(ini, esperados[i] + 1e-4) << i;
        EXPECT_GT(fim, esperados[i] - 1e-4) << i;
        EXPECT_TRUE(i % 2 == 0 ? pe_direito(v[i].nome) : pe_esquerdo(v[i].nome)) << v[i].nome;
        EXPECT_FLOAT_EQ(v[i].l, 0.55f * o.app->audio.volume) << "flat at 0.55";
        EXPECT_FLOAT_EQ(v[i].l, v[i].r);
    }
}

TEST(SonsDoCorpo, CrouchOrWalkControlStopsTheStepsAndResetsTheCycle) {
    enum Parada { Agachado, Devagar, Parado };
    // Each way of stopping gets a match of its own, so no cycle time or queued voice carries over
    // from the one before.
    for (const Parada p : {Agachado, Devagar, Parado}) {
        Ouvido o;
        o.app->cmd.forward = 1;
        // 0.4 s: past the right step, before the left one.
        EXPECT_EQ(o.anda(24).size(), 1u) << p;
        if (p == Agachado) o.corpo().crouch = true;
        if (p == Devagar) o.app->cmd.walk = true;
        if (p == Parado) o.app->cmd.forward = 0;
        // A full second is longer than the 0.666 s cycle, so a cycle that kept running would have
        // been heard here at least once.
        EXPECT_TRUE(o.anda(60).empty()) << p;
        o.corpo().crouch = false;
        o.app->cmd.walk = false;
        o.app->cmd.forward = 1;
        // The cycle starts over: the next step is a right one 0.2145 s on.
        const auto v = o.anda(14);
        ASSERT_EQ(v.size(), 1u) << p;
        EXPECT_TRUE(pe_direito(v[0].nome)) << p;
        // The right step comes in the 13th frame after the restart, 24 + 60 + 13 = 97. A cycle
        // resumed from 0.4 s would instead give the left step after about nine frames.
        EXPECT_EQ(v[0].quadro, 24 + 60 + 13) << p;
    }
}

TEST(SonsDoCorpo, LeavingTheGroundAndLanding) {
    // What separates a jump from a fall: a jump_t of 0 or an upward vy sounds the jump, while
    // jump_t -1 with vy at 0 or below leaves the ground silently.
    struct Caso {
        const char* nome;
        float jump_t, vy;
        bool salto;
    } casos[] = {
        {"off a ledge", -1, 0, false},
        {"falling off a ledge", -1, -3, false},
        {"a jump under way", 0, 0, true},
        {"rising", -1, 2, true},
    };
    for (const Caso& c : casos) {
        Ouvido o;
        // Two frames on the ground come first, so that going airborne is a change from a settled
        // state and not the first thing the sound step sees.
        o.anda(2);
        o.corpo().on_ground = false;
        o.corpo().jump_t = c.jump_t;
        o.corpo().vy = c.vy;
        // Twenty frames in the air with a single sound expected: the jump is heard on the change,
        // not again in each airborne frame.
        const auto no_ar = o.anda(20);
        if (c.salto) {
            ASSERT_EQ(no_ar.size(), 1u) << c.nome;
            EXPECT_EQ(no_ar[0].nome, kSalto) << c.nome;
            EXPECT_FLOAT_EQ(no_ar[0].l, 0.48f * o.app->audio.volume);
        } else {
            EXPECT_TRUE(no_ar.empty()) << c.nome;
        }
        // The landing must sound in the very frame that finds the ground again, and it does so for
        // falls and jumps alike.
        o.corpo().on_ground = true;
        const auto chao = o.anda(1);
        ASSERT_EQ(chao.size(), 1u) << c.nome;
        EXPECT_EQ(chao[0].nome, kQueda) << c.nome;
        EXPECT_FLOAT_EQ(chao[0].l, 0.54f * o.app->audio.volume);
        EXPECT_FLOAT_EQ(chao[0].r, chao[0].l) << "flat";
    }
}

TEST(SonsDoCorpo, AGroundChangeWhileDeadOrUnknownIsSilent) {
    Ouvido o;
    o.s().dead = true;
    o.anda(1);
    o.corpo().on_ground = false;
    // A jump_t of 0 would sound the jump for a living player, so the silence below comes from the
    // dead flag alone.
    o.corpo().jump_t = 0;
    EXPECT_TRUE(o.anda(3).empty()) << "dead: taken over silently";
    o.s().dead = false;
    o.anda(1); // the dead flag of the previous frame still counts here
    // By now a living frame has gone by with the player airborne, so this landing is an ordinary
    // change again and is heard.
    o.corpo().on_ground = true;
    EXPECT_EQ(o.so_nomes(o.anda(1)), std::vector<std::string>{kQueda});
}

TEST(SonsDoCorpo, RemoteEventsPlayAtTheFeet) {
    Ouvido o;
    const glm::vec3 pe(10, 2, -4);
    online::Remote& r = o.s().remotes["r1"];
    r.id = "r1";
    r.pos = pe;
    // The codes choose the sound and must play in list order: 7 is the second left step, 4 the
    // jump, 5 the landing and 0 the first right step.
    r.events = {7, 4, 5, 0};
    // The listener 5 m to the left of the point 0.1 m over the feet, facing -z: a sound from
    // exactly there is heard on the right ear alone.
    o.app->camera_pos = pe + glm::vec3(-5.0f, 0.1f, 0.0f);
    o.app->look_dir = glm::vec3(0, 0, -1);
    const auto v = o.anda(1);
    ASSERT_EQ(o.so_nomes(v), (std::vector<std::string>{kEsq2, kSalto, kQueda, kDir1}));
    EXPECT_TRUE(r.events.empty()) << "taken";
    const float ganho[] = {0.9f, 0.8f, 0.9f, 0.9f};
    for (size_t i = 0; i < v.size(); ++i) {
        EXPECT_NEAR(v[i].l, 0.0f, 1e-6f) << v[i].nome << ": the sound's height is off";
        const auto [mn, mx] = audio::range(v[i].nome);
        // The expected gain below only falls off as mn / 5, so the distance has to stay under
        // three quarters of the far range. A near range of 2 would give 2 / 5 = 0.4 of the gain; 5
        // or more gives all of it.
        ASSERT_LT(5.0f, 0.75f * mx) << v[i].nome;
        const float esperado = ganho[i] * o.app->audio.volume * std::min(1.0f, mn / 5.0f);
        EXPECT_NEAR(v[i].r, esperado, 1e-5f) << v[i].nome;
    }
}

TEST(SonsDoCorpo, ListenerAtTheEyeWithItsRightEarAcross) {
    // The right ear is the look direction crossed with up, flattened and normalised: (0, -0.8,
    // 0.6) gives (-0.6, 0, 0), hence (-1, 0, 0). Looking straight up or down leaves no horizontal
    // part, and the result must be zero rather than a division by zero.
    struct Caso {
        glm::vec3 olhar, direita;
    } casos[] = {
        {{0, 0, -1}, {1, 0, 0}},        {{1, 0, 0}, {0, 0, 1}},
        {{0, -0.8f, 0.6f}, {-1, 0, 0}}, {{0, -1, 0}, {0, 0, 0}}, // straight down
        {{0, 1, 0}, {0, 0, 0}},                                  // straight up
    };
    for (const Caso& c : casos) {
        Ouvido o;
        o.app->camera_pos = glm::vec3(3, 4, 5);
        o.app->look_dir = c.olhar;
        o.anda(1);
        EXPECT_EQ(o.app->audio.listener, glm::vec3(3, 4, 5));
        EXPECT_NEAR(o.app->audio.right.x, c.direita.x, 1e-6f);
        EXPECT_NEAR(o.app->audio.right.y, c.direita.y, 1e-6f);
        EXPECT_NEAR(o.app->audio.right.z, c.direita.z, 1e-6f);
    }
}

TEST(SonsDoCorpo, DeathCriesAndHeadHits) {
    struct Caso {
        const char* nome;
        online::DeathMark marca;
        bool mundo;
        std::vector<std::string> ouvidos;
    };
    const glm::vec3 p(1, 1.4f, -2);
    // Marks hold the place, the head hit, the model and whether it was a creature. Creatures never
    // cry but their head hits sound; a head hit comes before the cry; a model outside the
    // two-entry list, or no world at all, falls back to the man's voice.
    const Caso casos[] = {
        {"creature hit in the head", {p, true, 0, true}, true, {kCabeca}},
        {"creature", {p, false, 0, true}, true, {}},
        {"woman", {p, false, 1, false}, true, {kMulher}},
        {"man hit in the head", {p, true, 0, false}, true, {kCabeca, kHomem}},
        {"model past the list", {p, false, 9, false}, true, {kHomem}},
        {"own death, female voice", {std::nullopt, false, std::nullopt, false}, true, {kMulher}},
        {"no world", {std::nullopt, true, std::nullopt, false}, false, {kCabeca, kHomem}},
    };
    for (const Caso& c : casos) {
        Ouvido o;
        o.app->match.loaded->charas.resize(2);
        o.app->match.loaded->chara_female = {true, true};
        // Model 0 is male except in the own-death case, where the mark names no model. This has to
        // come before the world is dropped below, since it writes into it.
        if (std::string_view(c.nome) != "own death, female voice")
            o.app->match.loaded->chara_female[0] = false;
        if (!c.mundo) o.app->match.loaded.reset();
        // The listener stands where the death happened, so distance cannot be what silences a
        // sound.
        o.app->camera_pos = p;
        o.s().death_marks.push_back(c.marca);
        EXPECT_EQ(o.so_nomes(o.anda(1)), c.ouvidos) << c.nome;
        EXPECT_TRUE(o.s().death_marks.empty()) << c.nome;
    }
}

TEST(SonsDoCorpo, WithoutAnOutputTheSessionListsAreStillEmptied) {
    Ouvido o;
    {
        // The output is dropped under its own mutex, the one that guards it.
        std::lock_guard lk(o.app->audio.vigia->out_mu);
        o.app->audio.out.reset();
    }
    ASSERT_FALSE(o.app->audio.com_saida());
    online::Remote& r = o.s().remotes["r1"];
    // Codes 0 to 5 come round five times each. The lists are checked after every frame, because
    // entries left behind without an output would pile up for as long as the match lasts.
    for (int i = 0; i < 30; ++i) {
        r.events.push_back(static_cast<uint8_t>(i % 6));
        o.s().death_marks.push_back({std::nullopt, true, std::nullopt, false});
        o.passo();
        EXPECT_TRUE(r.events.empty());
        EXPECT_TRUE(o.s().death_marks.empty());
    }
    EXPECT_TRUE(o.ouvidos().empty());
}
