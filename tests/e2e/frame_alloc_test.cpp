// A steady frame of a local match allocates nothing on the main thread: once the world is in
// and the first frames have sized every buffer, a hundred frames through the entry point make
// no call to operator new (tests/support/memoria.cpp counts them per thread; the loaders'
// threads are not counted). The same holds for the frames where the player starts and stops
// walking, turns, changes weapon and fires: each of those is the first of its kind in the match
// (the shot is the second: the first one's effects are drawn before counting, see below).
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/chan.h"
#include "base/clock.h"
#include "base/num.h"
#include "base/settings.h"
#include "support/jogo.h"
#include "support/memoria.h"

using namespace qz;

namespace {

class FrameAlloc : public test::Jogo {
  protected:
    test::Fbo fbo{gl, kLargura, kAltura};

    bool quadro() { return qz_ios_frame(fbo.nome(), 1.0f / 60); }
    // The frames that take the world, upload it and size the buffers, and then those until the
    // HUD's pictures are in (`hud_pronto`), at most two minutes of them.
    void aquece() {
        for (int i = 0; i < 30; ++i)
            ASSERT_TRUE(quadro());
        const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!hud_pronto() && std::chrono::steady_clock::now() < fim)
            ASSERT_TRUE(quadro());
        ASSERT_TRUE(hud_pronto()) << "the HUD's pictures never all arrived";
    }
    // The allocations of the main thread in 100 frames (none when a frame failed: the test
    // has failed then).
    size_t alocacoes_em_100() {
        const size_t antes = test::alocacoes_nesta_thread();
        bool ok = true;
        {
            const test::PilhaDasAlocacoes pilha;
            for (int i = 0; i < 100 && ok; ++i)
                ok = quadro();
        }
        EXPECT_TRUE(ok);
        return ok ? test::alocacoes_nesta_thread() - antes : 0;
    }
};

TEST_F(FrameAlloc, SteadyFramesOfALocalMatchAllocateNothing) {
    carrega("map=teste", [&] { return quadro(); });
    if (HasFatalFailure()) return;
    aquece();
    if (HasFatalFailure()) return;
    ASSERT_GT(app().view.map_draws, 0u) << "the world is drawn";

    const size_t antes = test::alocacoes_nesta_thread();
    bool ok = true;
    {
        const test::PilhaDasAlocacoes pilha;
        for (int i = 0; i < 100 && ok; ++i)
            ok = quadro();
    }
    ASSERT_TRUE(ok);
    EXPECT_EQ(test::alocacoes_nesta_thread() - antes, 0u) << "allocations in 100 steady frames";
}

// The player's input, frame by frame, in the order a player gives it: every frame of every
// step allocates nothing, the first walk, turn, weapon change and shot of the match included.
// The touches go through the entry point as a phone's would (between frames, not counted); the
// weapon change and the shot are the requests the on-screen buttons make.
TEST_F(FrameAlloc, FramesWithInputAllocateNothing) {
    carrega("map=teste", [&] { return quadro(); });
    if (HasFatalFailure()) return;
    aquece();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(app().player && app().fp);
    // The view is drawn and ready, so that the first shot below is a shot.
    for (int i = 0; i < 600 && app().fp->now < app().fp->ready_at + 0.1f; ++i)
        ASSERT_TRUE(quadro());
    // One shot before counting, for the driver: the software renderer builds a variant of its
    // shaders for each new texture state at the first draw that uses it (the casing's picture
    // in the first-person pass), thousands of allocations inside the driver, not the game's.
    // The shot counted below is the game's first after that.
    for (auto& b : app().wander_bots)
        b.hp = 1e6f;
    app().input.fire_released_at = clock::mono();
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(quadro());

    // Stick: a free finger on the left of the screen, pushed up; look: a drag on the right.
    const float sx = kLargura * 0.15f, sy = kAltura * 0.7f;
    const float lx = kLargura * 0.6f, ly = kAltura * 0.3f;
    const int32_t slot0 = app().slot;
    const glm::vec3 p0 = app().player->mover.pos;
    float yaw = app().player->yaw;
    uint32_t balas = 0;
    const auto virou = [&] {
        EXPECT_NE(app().player->yaw, yaw) << "the view turned";
        yaw = app().player->yaw;
    };
    struct Passo {
        const char* nome;
        int quadros;
        std::function<void(int)> antes; // before frame i of the step
        std::function<void()> confere;  // the step did what it stands for
    };
    const std::vector<Passo> passos = {
        {"comeca a andar", 40,
         [&](int i) {
             if (i == 0) qz_ios_touch(0, 1, sx, sy);
             if (i == 1) qz_ios_touch(1, 1, sx, sy - 40);
         },
         [&] {
             EXPECT_GT(glm::distance(app().player->mover.pos, p0), 0.5f) << "the player walked";
         }},
        {"para de andar", 40,
         [&](int i) {
             if (i == 0) qz_ios_touch(2, 1, sx, sy - 40);
         },
         [&] { EXPECT_EQ(app().cmd.forward, 0.0f) << "the player stopped"; }},
        {"vira", 30,
         [&](int i) {
             if (i == 0) qz_ios_touch(0, 2, lx, ly);
             if (i >= 1 && i <= 10) qz_ios_touch(1, 2, lx + 8.f * float(i), ly);
             if (i == 11) qz_ios_touch(2, 2, lx + 80, ly);
         },
         virou},
        {"troca de arma", 120,
         [&](int i) {
             if (i == 0) app().input.req_swap = true;
         },
         [&] { EXPECT_NE(app().slot, slot0) << "the weapon changed"; }},
        {"volta a arma", 120,
         [&](int i) {
             if (i == 0) app().input.req_swap = true;
         },
         [&] { EXPECT_EQ(app().slot, slot0) << "the first weapon is back"; }},
        {"atira", 60,
         [&](int i) {
             if (i == 0) {
                 // A kill is an event of its own (a feed line, its weapon's picture fetched),
                 // and so is a breakable's new stage (its effect made): this shot hits or
                 // misses without killing or breaking anything.
                 for (auto& b : app().wander_bots)
                     b.hp = 1e6f;
                 for (auto& b : app().match.loaded->scene.brks)
                     b.dmg = b.hp;
                 balas = app().fp->ammo;
                 app().input.fire_released_at = clock::mono();
             }
         },
         [&] { EXPECT_LT(app().fp->ammo, balas) << "a shot was fired"; }},
        {"anda e vira", 40,
         [&](int i) {
             if (i == 0) qz_ios_touch(0, 1, sx, sy);
             if (i == 1) qz_ios_touch(1, 1, sx, sy - 40);
             if (i == 2) qz_ios_touch(0, 2, lx, ly);
             if (i >= 3 && i <= 12) qz_ios_touch(1, 2, lx - 8.f * float(i - 2), ly);
             if (i == 13) qz_ios_touch(2, 2, lx - 80, ly);
             if (i == 30) qz_ios_touch(2, 1, sx, sy - 40);
         },
         virou},
    };

    for (const Passo& p : passos) {
        std::string com; // frames that allocated: "frame:count"
        for (int i = 0; i < p.quadros; ++i) {
            p.antes(i);
            const size_t antes = test::alocacoes_nesta_thread();
            bool ok = false;
            {
                const test::PilhaDasAlocacoes pilha;
                ok = quadro();
            }
            const size_t n = test::alocacoes_nesta_thread() - antes;
            ASSERT_TRUE(ok) << p.nome;
            if (n != 0) com += fmt::format(" {}:{}", i, n);
        }
        EXPECT_EQ(com, "") << "allocations in the frames of step \"" << p.nome << "\"";
        p.confere();
    }
}

} // namespace

// Weapons on the ground cost a steady frame nothing either: a session (its connection on the
// test's channels) with the session's most weapons lying ahead, in rows, some blinking in their
// last seconds and some expiring during the frames counted.
TEST_F(FrameAlloc, FramesWithWeaponsOnTheGroundAllocateNothing) {
    carrega("map=teste", [&] { return quadro(); });
    if (HasFatalFailure()) return;
    aquece();
    if (HasFatalFailure()) return;
    app::App& a = app();
    ASSERT_FALSE(a.model_list.empty());
    const int64_t item = *decimal<int64_t>(a.model_list[0].item);
    auto [otx, orx] = chan<net::Out>();
    auto [itx, irx] = chan<net::In>();
    a.online = online::Online::novo(dados.path(), conta::Account{},
                                    net::Net{std::move(otx), std::move(irx)});
    const float agora = a.online->now();
    for (size_t k = 0; k < settings::wdrop_max; ++k) {
        wdrop::Item i;
        i.id = static_cast<int64_t>(k) + 1;
        i.weapon = item;
        i.class_ = (item % 10'000'000) / 100'000;
        i.pos = {static_cast<float>(k % 16) * 0.5f - 4, 1, -4 - static_cast<float>(k / 16) * 0.5f};
        // A quarter blink from the start, a quarter goes within the counted frames.
        i.expiry = agora + (k % 4 == 0 ? 4.0f : k % 4 == 1 ? 1.0f : 60.0f);
        a.online->wdrop.itens.push_back(i);
    }
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(quadro());
    ASSERT_GT(a.chao_mats.size(), 0u) << "the weapons are drawn";

    EXPECT_EQ(alocacoes_em_100(), 0u) << "allocations in 100 frames";
    EXPECT_LT(a.online->wdrop.itens.size(), settings::wdrop_max) << "some expired meanwhile";
    a.online.reset();
}
