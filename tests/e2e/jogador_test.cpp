// The local player's step on the fixture map, started through the entry points against the
// fixture web server: walking along the view until something stops the body, a jump, the eye
// on the feet, fall damage in training and reported online after the spawn protection, and
// the first-person view's input word and sounds, only while alive.
#include <cmath>
#include <map>

#include "support/jogo.h"

using namespace qz;

namespace {

constexpr float dt = 1.0f / 60;

class Jogador : public test::Jogo {
  protected:
    test::RelogioMono relogio;

    void SetUp() override {
        test::Jogo::SetUp();
        carrega("map=teste&bots=0", [] { return qz_ios_frame(0, dt); });
        if (HasFatalFailure()) return;
        ASSERT_TRUE(app().player);
    }

    player::Player& eu() { return *app().player; }

    // The weapon keys and the player's step of one frame under command `c`.
    void passo(const app::Comando& c) {
        app().cmd = c;
        app().weapon_keys(dt);
        app().player_step(dt);
        ASSERT_EQ(app().camera_pos, eu().mover.pos + glm::vec3(0, eu().eye, 0));
    }
    // Frames without input until the body stands on the floor.
    void assenta() {
        for (int i = 0; i < 240 && !(eu().mover.on_ground && eu().mover.ground_t > 0.2f); ++i)
            passo({});
        ASSERT_TRUE(eu().mover.on_ground);
    }
    // A drop onto the floor from `altura` over it, at the first spawn point.
    void cai(float altura) {
        eu().mover.reset(glm::vec3(0, altura, -3));
        for (int i = 0; i < 240 && !eu().mover.on_ground; ++i)
            passo({});
        ASSERT_TRUE(eu().mover.on_ground);
    }
};

// Holding forward: the body runs along the view at the weapon's run speed, is stopped by the
// glass pane in front of the spawn point and never passes it; the eye rides the feet.
TEST_F(Jogador, HoldingForwardRunsAlongTheViewUntilStopped) {
    assenta();
    const glm::vec3 p0 = eu().mover.pos;
    const glm::vec3 dir = app().look_dir;
    // The first spawn point looks over the room toward +z.
    EXPECT_NEAR(dir.x, 0, 1e-4f);
    EXPECT_NEAR(dir.y, 0, 1e-4f);
    EXPECT_NEAR(dir.z, 1, 1e-4f);
    const app::Comando frente{.forward = 1};
    for (int i = 0; i < 30; ++i)
        passo(frente); // past the speed ramp
    const glm::vec3 a = eu().mover.pos;
    for (int i = 0; i < 30; ++i)
        passo(frente);
    const glm::vec3 b = eu().mover.pos;
    // Run speed forward with the weapon's standing percentage.
    const float v = 6.695f * app().slots[0].mv[0] / 100.0f;
    EXPECT_NEAR(glm::dot(b - a, dir), v * 0.5f, 0.05f);
    EXPECT_NEAR(b.x, p0.x, 1e-3f);
    float mais = b.z;
    for (int i = 0; i < 600; ++i) {
        passo(frente);
        ASSERT_LT(eu().mover.pos.z, 4.98f) << "through the glass pane at frame " << i;
        mais = std::max(mais, eu().mover.pos.z);
    }
    // Stopped in front of the pane, within a body's radius of it.
    EXPECT_GT(mais, 4.0f);
    const glm::vec3 parado = eu().mover.pos;
    for (int i = 0; i < 30; ++i)
        passo(frente);
    EXPECT_NEAR(eu().mover.pos.z, parado.z, 1e-3f);
}

// A jump leaves the floor, rises and lands back on it; the view model is told it is in the air
// (the bomb's kit is the fixture's one with an arms clip for it).
TEST_F(Jogador, JumpLeavesTheGroundAndLands) {
    app::App& a = app();
    const std::optional<weapon::WStats> c4 = weapon::kit("c4");
    ASSERT_TRUE(c4);
    a.slots.push_back(*c4);
    a.slot_models.push_back(std::nullopt);
    a.ammo.push_back({1, 0});
    assenta();
    passo({.kind_b = 6});
    ASSERT_EQ(a.fp->ws.class_, "c4");
    for (int i = 0; i < 600 && (a.fp->now < a.fp->ready_at + 0.1f || a.fp->act != "idle"); ++i)
        passo({});
    ASSERT_EQ(a.fp->act, "idle");
    const float chao = eu().mover.pos.y;
    passo({.jump = true});
    float pico = chao;
    bool no_ar = false, voltou = false;
    for (int i = 0; i < 120 && !voltou; ++i) {
        passo({});
        no_ar = no_ar || !eu().mover.on_ground;
        if (!eu().mover.on_ground && app().fp->act != "jump") ADD_FAILURE() << "frame " << i;
        pico = std::max(pico, eu().mover.pos.y);
        voltou = no_ar && eu().mover.on_ground;
    }
    EXPECT_TRUE(no_ar);
    EXPECT_TRUE(voltou);
    EXPECT_GT(pico - chao, 0.8f);
    EXPECT_NEAR(eu().mover.pos.y, chao, 1e-3f);
}

// In training a drop beyond the safe height costs health and flashes; the item effect
// "FallDown" raises the safe height.
TEST_F(Jogador, FallDamageInTraining) {
    struct Caso {
        const char* nome;
        float altura, fall_down;
        float perda; // trunc(5 × drop) + 2 beyond the safe height
    } casos[] = {
        {"a 5 m drop is safe", 5, 0, 0},
        {"12 m", 12, 0, 62},
        {"12 m with FallDown 10", 12, 10, 0},
        {"20 m with FallDown 10", 20, 10, 102},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        itens::grava_tfx({{"FallDown", c.fall_down}});
        app().hp = 150;
        app().hurt_flash = 0;
        cai(c.altura);
        EXPECT_EQ(app().hp, 150 - c.perda);
        EXPECT_EQ(app().hurt_flash, c.perda > 0 ? 0.3f : 0.0f);
        passo({});
        EXPECT_EQ(app().hp, 150 - c.perda); // taken once
        if (c.perda > 0) {
            EXPECT_FLOAT_EQ(app().hurt_flash, 0.3f - dt);
        }
    }
    // Health does not go below 0.
    itens::grava_tfx({});
    app().hp = 10;
    cai(12);
    EXPECT_EQ(app().hp, 0.f);
}

// Online the server decides: fall damage inside the spawn protection is dropped, and after it
// one "hit" the player dealt to itself goes through the session's connection.
TEST_F(Jogador, FallDamageOnlineAfterTheSpawnProtection) {
    auto [otx, orx] = chan<net::Out>();
    auto [itx, irx] = chan<net::In>();
    app().online.emplace(online::Online::novo(dados.path(), {}, net::Net{otx, std::move(irx)}));
    online::Online& s = *app().online;
    s.my_id = "eu-7";
    s.protect_until = 3;
    auto enviados = [&] {
        std::vector<std::string> r;
        while (auto o = orx.try_recv())
            if (auto* t = std::get_if<net::Out::Text>(&o->v)) r.push_back(t->s);
        return r;
    };
    const float hp = app().hp;
    relogio.t = relogio.t + 2.5;
    cai(12);
    EXPECT_TRUE(enviados().empty());
    relogio.t = relogio.t + 0.5; // the session clock at the protection's end
    cai(12);
    const std::vector<std::string> esperado = {fmt::format(
        R"({{"t":"hit","target":"eu-7","from":"eu-7","dmg":62,"head":false,"helm":0,"w":{}}})",
        app().slots[0].item)};
    EXPECT_EQ(enviados(), esperado);
    EXPECT_EQ(app().hp, hp);
    EXPECT_EQ(app().hurt_flash, 0.f);
}

// The view model's input word: moving, on the ground, fire and aim held only while alive; the
// sounds it asks for are fetched once, and those due play flat at full gain only while alive.
TEST_F(Jogador, ViewModelInputAndSoundsOnlyAlive) {
    app::App& a = app();
    auto [vtx, vrx] = chan<audio::Voice>();
    a.audio.voices = std::move(vtx);
    auto [rtx, rrx] = chan<audio::Pedido>();
    a.audio.requests = std::move(rtx);
    a.audio.cache = std::make_shared<audio::Cache>();
    auto som = std::make_shared<const std::vector<float>>(8, 0.0f);
    a.audio.cache->emplace("teste/som.wav", som);
    auto tocados = [&] {
        std::vector<float> r;
        while (auto v = vrx.try_recv())
            if (v->samples == som) r.push_back(v->gain_l / a.audio.volume);
        return r;
    };
    assenta();
    // The drawn view is ready for its first action.
    for (int i = 0; i < 600 && a.fp->now < a.fp->ready_at + 0.1f; ++i)
        passo({});
    EXPECT_EQ(a.fp->act, "idle");
    passo({.forward = 1});
    EXPECT_EQ(a.fp->act, "move");
    passo({});
    EXPECT_EQ(a.fp->act, "idle");

    // Fire held while dead: no shot; alive: shots.
    const uint32_t balas = a.fp->ammo;
    a.hp = 0;
    for (int i = 0; i < 20; ++i)
        passo({.fire = true});
    EXPECT_EQ(a.fp->ammo, balas);
    a.hp = 100;
    for (int i = 0; i < 20; ++i)
        passo({.fire = true});
    EXPECT_LT(a.fp->ammo, balas);

    // Sounds: warmed once, played only alive.
    while (rrx.try_recv()) {
    }
    a.fp->snd_names = {"Teste/Aquece.wav"};
    a.fp->snd_due = {"teste/som.wav"};
    passo({});
    EXPECT_EQ(tocados(), (std::vector<float>{1.0f}));
    std::vector<std::string> pedidos;
    while (auto p = rrx.try_recv())
        pedidos.push_back(p->nome);
    EXPECT_EQ(pedidos, (std::vector<std::string>{"teste/aquece.wav"}));
    EXPECT_TRUE(a.fp->snd_due.empty());
    a.hp = 0;
    a.fp->snd_due = {"teste/som.wav"};
    passo({});
    EXPECT_TRUE(tocados().empty());
    EXPECT_TRUE(a.fp->snd_due.empty());
}

// The aim control held with a knife strikes (the view's heavy attack), only while alive.
TEST_F(Jogador, AimHeldStrikesWithTheKnifeOnlyAlive) {
    app::App& a = app();
    const std::optional<weapon::WStats> faca = weapon::kit("m7");
    ASSERT_TRUE(faca);
    a.slots.push_back(*faca);
    a.slot_models.push_back(std::nullopt);
    a.ammo.push_back(app::App::cheia(*faca));
    assenta();
    passo({.kind_b = 3});
    ASSERT_EQ(a.fp->ws.class_, "knife");
    for (int i = 0; i < 600 && a.fp->now < a.fp->ready_at + 0.1f; ++i)
        passo({});
    a.hp = 0;
    bool golpe = false;
    for (int i = 0; i < 10; ++i) {
        passo({.aim = true});
        golpe = golpe || a.fp->heavy_melee;
    }
    EXPECT_FALSE(golpe);
    a.hp = 100;
    for (int i = 0; i < 10; ++i) {
        passo({.aim = true});
        golpe = golpe || a.fp->heavy_melee;
    }
    EXPECT_TRUE(golpe);
}

} // namespace
