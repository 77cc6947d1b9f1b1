// The escape mode's state (kinds, attacks, touches, banner and sounds), its escape points and
// the first-person rig on a hand-made skeleton.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <glm/gtc/matrix_transform.hpp>

#include "base/json.h"
#include "sim/dino/dino.h"

using namespace qz;

TEST(Dino, Tipos) {
    EXPECT_EQ(dino::tipo(0).vida, 350);
    EXPECT_EQ(dino::tipo(1).nomes[1], "Gás");
    EXPECT_EQ(dino::tipo(2).ataques[1].recarga, 0.8);
    EXPECT_EQ(dino::tipo(3).corpo, 0) << "the heavy kind never jumps";
    EXPECT_EQ(dino::tipo(3).camera, 3.8f);
    // An index past the table gives the last kind, and the address comparison shows it is the same
    // entry and not a copy: 200 lands on kind 3.
    EXPECT_EQ(&dino::tipo(200), &dino::tipo(3));
    const auto s = dino::sons();
    EXPECT_EQ(s[0], "/static/game/snd/mv_ann_mission_success.wav");
    EXPECT_EQ(s[4], "/static/game/snd/mv_ann_start_mission_3.wav");
}

// aplicar picks the kind from the team, the player's id and the round's kind, then writes the
// starting life into the variable it is given. The chosen player gets kind 3 whatever the round
// says. Other dinosaurs get `proximo` held to at most 2, so 9 becomes 2 and nobody gets the heavy
// kind by a large number.
TEST(Dino, Aplicar) {
    struct Caso {
        const char* nome;
        int32_t team;
        // Compared with "eu", the id every case passes to aplicar; empty means nobody was chosen.
        std::optional<std::string> escolhido;
        uint8_t rodada;
        std::optional<uint8_t> tipo;
        int32_t vida;
    } casos[] = {
        {"humano", 1, "eu", 1, std::nullopt, 100},
        {"o escolhido leva o pesado", 2, "eu", 1, 3, 100},
        {"os outros o tipo da rodada", 2, "outro", 1, 1, 250},
        {"sem escolhido", 2, std::nullopt, 0, 0, 350},
        {"tipo da rodada de fora alem de 2", 2, std::nullopt, 9, 2, 200},
    };
    for (const Caso& c : casos) {
        dino::Dino d;
        d.time_dino = 2;
        d.escolhido = c.escolhido;
        d.proximo = c.rodada;
        // Both start as kind 0, so the human case passes only if aplicar clears them.
        d.proprio = d.rig = 0;
        // The 350, 250 and 200 cases need aplicar to write this variable; the human and heavy
        // cases must end at the 100 it starts with.
        int32_t vida = 100;
        d.aplicar(c.team, "eu", vida);
        EXPECT_EQ(d.proprio, c.tipo) << c.nome;
        EXPECT_EQ(d.rig, c.tipo) << c.nome;
        EXPECT_EQ(vida, c.vida) << c.nome;
    }
}

// golpe answers whether an attack may start at a given clock time and, when it may, leaves the hit
// and its effect pending for later times.
TEST(Dino, Golpes) {
    struct Passo {
        uint8_t ataque;
        double agora;
        bool vale;
    };
    struct Caso {
        const char* nome;
        // Empty stands for a human, who has no attacks at all.
        std::optional<uint8_t> tipo;
        double trava;
        std::vector<Passo> passos;
    } casos[] = {
        {"humano nao ataca", std::nullopt, 0, {{0, 1, false}}},
        {"0.5 s depois recusado, 0.8 s depois pronto",
         0,
         0,
         {{0, 1, true}, {1, 1.5, false}, {1, 1.8, true}}},
        {"recarga de 0.8 do segundo ataque", 2, 0, {{1, 1, true}, {0, 2.1, false}, {0, 2.2, true}}},
        {"antes da trava", 0, 5, {{0, 4.9, false}, {0, 5, true}}},
        {"ataque que nao existe", 0, 0, {{2, 1, false}}},
    };
    for (const Caso& c : casos) {
        // One state serves all steps of a case, so an accepted attack holds back the next one even
        // when that is the other attack: attack 0 at 1 s refuses attack 1 at 1.5 s and lets it
        // through at 1.8 s. For kind 2 the wait is longer than the 0.8 recharge alone: 1.1 s after
        // its second attack is still refused, 1.2 s is accepted.
        dino::Dino d;
        d.proprio = c.tipo;
        // The lock is inclusive at its end: with 5, an attack at 4.9 is refused and one at 5 goes
        // through.
        d.trava = c.trava;
        for (const Passo& p : c.passos)
            EXPECT_EQ(d.golpe(p.ataque, p.agora), p.vale) << c.nome << " em " << p.agora;
    }
    dino::Dino d;
    d.proprio = 1;
    ASSERT_TRUE(d.golpe(0, 10));
    EXPECT_DOUBLE_EQ(d.golpe_pendente->quando, 10.6);
    EXPECT_DOUBLE_EQ(d.efeito_pendente->quando, 10.05) << "a spine shot shows at once";
    // Ten seconds on, the wait from the first attack is long over. There is one pending slot, so
    // the new attack replaces the hit due at 10.6, which nothing here has consumed.
    ASSERT_TRUE(d.golpe(1, 20));
    EXPECT_EQ(d.golpe_pendente->ataque, 1);
    EXPECT_DOUBLE_EQ(d.efeito_pendente->quando, 20.2);
}

// A touch needs a mission object within 3.0 horizontally and 2.5 vertically, both limits included
// and measured apart. The diagonal case shows it: 2.1 by 2.1 is 2.97 across, so it counts,
// although the straight-line distance with the 2.5 of height is about 3.88.
TEST(Dino, Toques) {
    struct Passo {
        std::string quem;
        glm::vec3 q;
        double agora;
        bool toca;
    };
    struct Caso {
        const char* nome;
        double trava;
        std::vector<Passo> passos;
    } casos[] = {
        {"3.0 longe e 2.5 acima", 0, {{"a", {3, 2.5f, 0}, 1, true}}},
        {"3.01 longe", 0, {{"a", {3.01f, 0, 0}, 1, false}}},
        {"2.51 acima", 0, {{"a", {0, 2.51f, 0}, 1, false}}},
        {"na diagonal", 0, {{"a", {2.1f, -2.5f, 2.1f}, 1, true}}},
        {"segundo toque em 10 s ignorado, mesmo noutro objeto",
         0,
         {{"a", {0, 0, 0}, 1, true},
          {"a", {50, 0, 0}, 10.9, false},
          {"b", {50, 0, 0}, 10.9, true},
          {"a", {50, 0, 0}, 11, true}}},
        {"antes da trava", 4, {{"a", {0, 0, 0}, 3.9, false}, {"a", {0, 0, 0}, 4, true}}},
    };
    for (const Caso& c : casos) {
        dino::Dino d;
        d.trava = c.trava;
        // The two objects are 50 apart, far beyond the reach of one touch. That lets the repeat
        // case show that the 10 s wait belongs to the player: "a" is refused at the second object
        // 9.9 s later, "b" is accepted there at the same moment, and "a" is accepted again at
        // exactly 10 s.
        d.missoes = {{0, 0, 0}, {50, 0, 0}};
        for (const Passo& p : c.passos) {
            const auto m = d.toque(p.quem, p.q, p.agora);
            EXPECT_EQ(m.has_value(), p.toca) << c.nome << " em " << p.agora;
        }
    }
    dino::Dino d;
    d.missoes = {{0, 0, 0}};
    const auto m = d.toque("jog", {1, 0, 0}, 0);
    ASSERT_TRUE(m);
    // The message carries the position the player gave, (1, 0, 0), and not that of the object at
    // the origin.
    EXPECT_EQ(m->dump(), R"({"t":"touch","id":"jog","p":[1.0,0.0,0.0]})");
    d.missoes = {{0, 0, 0}};
    // Every comparison with NaN is false, so a check that merely rejects distances over the limit
    // would let this through. The ids here are new so that the wait started by "jog" cannot be the
    // reason for the refusal.
    EXPECT_FALSE(d.toque("x", {NAN, 0, 0}, 0)) << "a position that is not finite touches nothing";
    d.missoes.clear();
    EXPECT_FALSE(d.toque("y", {0, 0, 0}, 0)) << "without mission objects nothing can be touched";
}

// The banner starts at the current clock and lasts 3 s. A negative elapsed time pushes it forward,
// as 101 with -2 gives 103, but a positive one does not pull it back: 100 with 5 stays at 100.
TEST(Dino, ComecoDaRodada) {
    struct Caso {
        const char* nome;
        int32_t team;
        double agora, decorrido;
        const char* faixa;
        double t0;
        // Number in the sound's file name. The values fit the whole clock modulo 3, plus 1: 100
        // gives 2, 101 gives 3, and a negative clock counts as 0 and gives 1. The clock used is
        // the current one, not the delayed banner start: 103 would give 2.
        int n;
    } casos[] = {
        {"dinossauro", 2, 100.0, 5, "Stop the human from escaping!", 100.0, 2},
        {"humano, decorrido -2: 2 s depois", 1, 101.0, -2, "Escape from the dinosaurs!", 103.0, 3},
        {"relogio negativo satura em 0", 1, -5, 0, "Escape from the dinosaurs!", -5, 1},
    };
    for (const Caso& c : casos) {
        dino::Dino d;
        d.time_dino = 2;
        d.comeco(c.team, c.agora, c.decorrido);
        EXPECT_TRUE(d.comecou);
        EXPECT_DOUBLE_EQ(d.inicio, c.agora);
        EXPECT_EQ(d.faixa.texto, c.faixa) << c.nome;
        EXPECT_DOUBLE_EQ(d.faixa.inicio, c.t0) << c.nome;
        EXPECT_DOUBLE_EQ(d.faixa.fim, c.t0 + 3) << c.nome;
        ASSERT_EQ(d.sons.size(), 1u);
        EXPECT_EQ(d.sons[0].path, fmt::format("/static/game/snd/mv_ann_start_mission_{}.wav", c.n))
            << c.nome;
        EXPECT_DOUBLE_EQ(d.sons[0].quando, c.t0) << c.nome;
    }
    dino::Dino d;
    // The plain call to escape lasts 2 s, from 7 to 9, one second less than the round's opening
    // banner.
    d.say(7);
    EXPECT_EQ(d.faixa.texto, "Escape!");
    EXPECT_DOUBLE_EQ(d.faixa.fim, 9);
}

TEST(Dino, IntroAndChoiceWindowFromTheRoundStart) {
    struct Caso {
        const char* nome;
        double agora, decorrido;
        double intro_at; // the countdown's clock value; the choice closes 5 s after it
    } casos[] = {
        {"just started", 100, 0, 100},
        {"3 s gone", 100, 3, 97},
        {"starts 2 s later", 100, -2, 102},
        {"a start beyond any clock", 100, -std::numeric_limits<double>::infinity(), 100},
        {"not a number", 100, NAN, 100},
    };
    for (const Caso& c : casos) {
        dino::Dino d;
        // The countdown is anchored at the clock minus the elapsed time: 100 - 3 = 97, and 100 + 2
        // = 102. An infinite or NaN elapsed time would make that anchor useless, so the clock
        // itself is taken.
        d.comeco(1, c.agora, c.decorrido);
        EXPECT_TRUE(d.intro) << c.nome;
        EXPECT_DOUBLE_EQ(d.intro_at, c.intro_at) << c.nome;
        EXPECT_DOUBLE_EQ(d.janela, c.intro_at + 5) << c.nome;
        // Shown up to 5 s after, closed just past it, and not opened again.
        d.fim_intro(c.intro_at + 5);
        EXPECT_TRUE(d.intro) << c.nome;
        d.fim_intro(c.intro_at + 5.01);
        EXPECT_FALSE(d.intro) << c.nome;
        // A clock back inside the window must not bring the intro up again once it has closed.
        d.fim_intro(c.intro_at);
        EXPECT_FALSE(d.intro) << c.nome;
    }
}

TEST(Dino, Pontos) {
    // Bad entries are skipped one at a time, so the last one still comes out after them. 1e39 is a
    // valid double but exceeds the largest float, about 3.4e38, and would become infinite in a
    // vec3.
    const Json lista = Json::parse(R"([
        {"type": "escape", "pos": [1, 2]},
        {"type": "Escape", "pos": [1, 2, 3]},
        {"type": "escape", "pos": [1, 2, 3, 4]},
        {"type": "escape", "pos": [1, "2", 3]},
        {"type": "escape", "pos": [1e39, 2, 3]},
        "escape",
        {"pos": [5, 5, 5]},
        {"type": "escape", "pos": [-0.5, 0, 8]}
    ])");
    EXPECT_EQ(dino::pontos(lista), (std::vector<glm::vec3>{{1, 2, 3}, {-0.5f, 0, 8}}));
    // Anything but an array gives an empty list.
    EXPECT_TRUE(dino::pontos(Json::object()).empty());
}

namespace {

// Root, a spine 1 up (z-up, as models are authored) and, when asked, a camera pivot 0.5 above.
anim::Skeleton esqueleto(bool pivo) {
    // Each bone takes its parent's index, its matrix relative to that parent and the inverse of
    // its bind matrix in model space. The pivot is 0.5 above a spine at 1, hence -1.5 in its
    // inverse. The tests below rely on the order: 0 root, 1 spine, 2 pivot.
    anim::Skeleton s;
    auto T = [](float x, float y, float z) {
        return glm::translate(glm::mat4(1), glm::vec3(x, y, z));
    };
    (void)s.add("Root", -1, glm::mat4(1), glm::mat4(1));
    (void)s.add("Spine", 0, T(0, 0, 1), T(0, 0, -1));
    if (pivo) (void)s.add("Pivot_Camera", 1, T(0, 0, 0.5f), T(0, 0, -1.5f));
    return s;
}

// A clip that raises the spine from its bind height 1 to 2 over `dur`, so the height at any moment
// tells the time being played.
anim::ClipRef clipe(std::string nome, float dur = 1) {
    anim::Clip c;
    c.name = std::move(nome);
    c.duration = dur;
    anim::Track t;
    t.bone = "Spine";
    t.times = {0, dur};
    t.t = {{0, 0, 1}, {0, 0, 2}};
    c.tracks.push_back(std::move(t));
    return std::make_shared<const anim::Clip>(std::move(c));
}

} // namespace

TEST(Rig, EscolhaDoClipe) {
    dino::Asset dados;
    dados.olho = 1.4f;
    dados.clipes1 = {clipe("1pv/a/AttackIdle.q8a"), clipe("1pv/a/Move_AttackIdle.q8a"),
                     clipe("1pv/a/attack_a.q8a"), clipe("1pv/a/Attack1.q8a")};
    const anim::Skeleton s = esqueleto(true);
    struct Caso {
        const char* nome;
        uint8_t tipo;
        bool movendo, atacando;
        uint8_t ataque;
        // The ending searched for among the clip names, without regard to case. Its leading slash
        // keeps "/AttackIdle.q8a" from matching "Move_AttackIdle.q8a".
        const char* pedido;
        const char* tocado;
    } casos[] = {
        {"parado", 0, false, false, 0, "/AttackIdle.q8a", "1pv/a/AttackIdle.q8a"},
        {"andando", 0, true, false, 0, "/Move_AttackIdle.q8a", "1pv/a/Move_AttackIdle.q8a"},
        {"ataque 1 (caixa ignorada)", 0, true, true, 0, "/Attack_A.q8a", "1pv/a/attack_a.q8a"},
        {"ataque sem clipe: o parado", 0, false, true, 1, "/Attack_B.q8a", "1pv/a/AttackIdle.q8a"},
        {"o pesado", 3, false, true, 0, "/Attack1.q8a", "1pv/a/Attack1.q8a"},
    };
    for (const Caso& c : casos) {
        dino::Rig r;
        r.update(c.tipo, dados, s, c.movendo, c.atacando, c.ataque, 0.25f);
        // The rig remembers the name it asked for, not that of the clip it found. With Attack_B
        // missing, the next update asks for the same name and carries on, 0.25 + 0.5 = 0.75.
        EXPECT_EQ(r.nome, c.pedido) << c.nome;
        ASSERT_TRUE(r.bound.clip) << c.nome;
        EXPECT_EQ(r.bound.clip->name, c.tocado) << c.nome;
        EXPECT_FLOAT_EQ(r.tempo, 0.25f) << c.nome;
        // Asked again, the stand-in plays on instead of starting over.
        r.update(c.tipo, dados, s, c.movendo, c.atacando, c.ataque, 0.5f);
        EXPECT_FLOAT_EQ(r.tempo, 0.75f) << c.nome;
    }
}

TEST(Rig, PeleEmVoltaDoPivo) {
    dino::Asset dados;
    dados.olho = 1.4f;
    dados.clipes1 = {clipe("1pv/a/AttackIdle.q8a", 2)};
    for (const bool pivo : {true, false}) {
        const anim::Skeleton s = esqueleto(pivo);
        for (const uint8_t k : {uint8_t(0), uint8_t(3)}) {
            dino::Rig r;
            r.update(k, dados, s, false, false, 0, 1.f);
            ASSERT_EQ(r.skin.size(), s.size());
            // At 1 s of 2 the spine has risen to 1.5 (z-up; y-up in the world after the quarter
            // turn), and the pivot with it.
            const float pivo_y = pivo ? 2.0f : 1.4f;
            // Column 3 of a bone's matrix is its translation. This one still holds the height in
            // the model; the shift to the camera shows up in `skin`.
            EXPECT_NEAR(r.mundo[1][3].y, 1.5f, 1e-5);
            const glm::vec3 desl = dino::tipo(k).deslocamento;
            // The pivot's bind position lands at minus the camera offset: the camera sits there.
            const glm::vec4 p = r.skin[pivo ? 2 : 1] * glm::vec4(0, 0, pivo ? 1.5f : 1.f, 1);
            // With a pivot, its own height of 2.0 is taken away, which leaves minus the offset.
            // Without one the fixed eye height 1.4 is used, so the spine ends 1.5 - 1.4 = 0.1 up,
            // less the offset.
            const glm::vec3 esperado = pivo ? -desl : glm::vec3(0, 1.5f - pivo_y, 0) - desl;
            EXPECT_NEAR(p.x, esperado.x, 1e-5) << int(k) << pivo;
            EXPECT_NEAR(p.y, esperado.y, 1e-5) << int(k) << pivo;
            EXPECT_NEAR(p.z, esperado.z, 1e-5) << int(k) << pivo;
        }
    }
    // Without any clip the rig shows the bind pose at time 0.
    dino::Rig r;
    const anim::Skeleton s = esqueleto(true);
    r.update(0, dino::Asset{}, s, true, false, 0, 0.3f);
    EXPECT_FALSE(r.bound.clip);
    // The spine stays at its bind height 1, although the call says the player is moving.
    EXPECT_NEAR(r.mundo[1][3].y, 1.0f, 1e-5);
}
