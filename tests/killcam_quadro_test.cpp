// The kill-cam recording inside whole frames of an online match, on the headless context: an
// upper-body clip that another player's body sets up during play ends up in the recording that
// a replay reads, with the poses sampled beside it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "gfx/gpu.h"
#include "support/gl.h"
#include "support/sessao_falsa.h"
#include "support/treino.h"

using namespace qz;

namespace {

constexpr uint32_t kW = 320, kH = 180;
constexpr float kDt = 0.03f;

} // namespace

TEST(KillcamQuadro, AClipSetUpDuringPlayIsInTheReplaysRecording) {
    test::SessaoFalsa f;
    const gl::Gl& gl = test::gl_headless();
    gfx::Gpu g{std::move(*gfx::Gpu::novo(gl))};
    app::App& a = *f.app;
    online::Online& s = f.s();
    a.match.loaded = test::mundo_kit();
    a.player.emplace(glm::vec3(0.0f));
    s.my_id = "eu";
    s.phase.kind = online::SessionPhase::Playing;
    online::Remote& r = s.remotes["r1"];
    r.id = "r1";
    r.team = 1;
    r.push(s.now(), net::StEnt{.id = "r1", .weapon = "103004", .x = 2, .z = -3}, 0.0f);
    // The server's upper-body event, due in the second frame.
    const std::string clip = "assultrifle/Common/Up_Reload.q8a";
    s.remote_fx.push_back(
        {online::RemoteFx::Anim{.at = s.now() + 1.5f * kDt, .id = "r1", .clip = clip}});

    for (int i = 0; i < 6; ++i) {
        f.relogio.anda(kDt);
        a.simula(g, kW, kH, kDt);
    }
    ASSERT_TRUE(s.remote_fx.empty()) << "the event fell due";
    const auto& ups = a.replay.kc.updates;
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(ups[0].id, "r1");
    EXPECT_EQ(ups[0].texto, clip);
    // What a replay over that stretch hands the body: the clip, once.
    a.replay.kc.prev = ups[0].t - 0.01f;
    a.replay.kc.now = ups[0].t;
    EXPECT_EQ(a.replay.kc.ups_agora("r1"), std::vector<std::string>{clip});
    // Six frames 30 ms apart: a pose sample every second frame, both players in each.
    for (const char* id : {"eu", "r1"}) {
        ASSERT_TRUE(a.replay.kc.samples.contains(id)) << id;
        EXPECT_EQ(a.replay.kc.samples.at(id).size(), 3u) << id;
    }
}
