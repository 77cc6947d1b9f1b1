// Bots on the fixture map "teste" (tests/fixtures/content/mapa.py: a 20 x 20 m room with walls
// at x, z = +-10, a thin wall, a ledge, a glass pane, a crate and a barrel), loaded through the
// asset store from the fixture server, with the fixture body's skeleton and clip packs
// (tests/fixtures/content/anims.py) as the bodies' animation.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/json.h"
#include "content/anim.h"
#include "content/chara.h"
#include "content/qzm.h"
#include "net/dominios.h"
#include "scene/load.h"
#include "sim/bots/bot.h"
#include "store/asset.h"
#include "support/tmpdir.h"
#include "support/web.h"

namespace qz {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kDt = 1.f / 60.f;
constexpr float kWall = 10.f; // the room's inner walls

struct Mundo {
    scene::SceneData sd;
    anim::Skeleton skel;
    bots::Clips clips;
};

// The fixture body's skeleton as its skinned model carries it (bones parent first, local and
// inverse bind matrices column after column, anchors as bone references).
anim::Skeleton esqueleto(asset::Assets& a) {
    auto bytes = a.get("skinned", {{"path", "modelos/corpo.qzm"}, {"lod", ""}});
    if (!bytes) throw std::runtime_error(bytes.error());
    auto m = qzm::parse(*bytes);
    if (!m) throw std::runtime_error(m.error());
    auto e = chara::esqueleto(std::span(&*m, 1));
    if (!e) throw std::runtime_error(e.error());
    return std::move(e->skel);
}

std::vector<anim::ClipRef> pacote(asset::Assets& a, const std::string& file,
                                  const std::string& match) {
    auto bytes = a.get("anims", {{"file", file}, {"match", match}});
    if (!bytes) throw std::runtime_error(file + ": " + bytes.error());
    const Json doc = Json::parse(bytes->begin(), bytes->end());
    std::vector<anim::ClipRef> out;
    for (anim::Clip& c : anim::parse_clips(doc))
        out.push_back(std::make_shared<const anim::Clip>(std::move(c)));
    return out;
}

// The body kind "SWAT_Male": lower body and deaths from the common pack, upper body from the
// four weapon-class packs.
bots::Clips clips(asset::Assets& a) {
    const std::string base = "SWAT_Male/Chara_SWAT_Male";
    bots::Clips c;
    c.low = pacote(a, base + "_Common.q8AnimPack", "3pv/common/low_");
    c.death = pacote(a, base + "_Common.q8AnimPack", "3pv/common/death/stand_");
    const char* up[][2] = {
        {"_Assault.q8AnimPack",
         "3pv/assultrifle/common/,3pv/assultrifle/m4a1/,3pv/assultrifle/k2/,3pv/assultrifle/ak47/"},
        {"_HandGun.q8AnimPack", "3pv/handgun/common/,3pv/handgun/k5/"},
        {"_Knife.q8AnimPack", "3pv/knife/common/"},
        {"_Throw.q8AnimPack", "3pv/throw/common/"},
    };
    for (const auto& [fim, match] : up)
        for (anim::ClipRef& r : pacote(a, base + fim, match))
            c.up.push_back(std::move(r));
    return c;
}

// Loaded once; every test reads it (bots own their state, the grid's queries run one at a time).
const Mundo& mundo() {
    static const Mundo m = [] {
        test::Web web;
        test::TmpDir tmp;
        dominios::com(web.host());
        asset::Assets a(tmp / "cache");
        auto sd = scene::load(a, "teste", 1024);
        if (!sd) throw std::runtime_error(sd.error());
        return Mundo{std::move(*sd), esqueleto(a), clips(a)};
    }();
    return m;
}

void passo(bots::Bot& b, const Mundo& m) {
    b.update(m.sd.hero, {}, m.clips, m.skel, true, kDt, 5.f);
}

} // namespace

TEST(BotsMapa, FixtureBodyAndClips) {
    const Mundo& m = mundo();
    EXPECT_EQ(m.sd.hero.tri_count(), 70u);
    ASSERT_EQ(m.skel.size(), 26u);
    EXPECT_EQ(m.clips.low.size(), 36u);
    EXPECT_EQ(m.clips.up.size(), 16u);
    EXPECT_EQ(m.clips.death.size(), 4u);
    EXPECT_TRUE(m.skel.anchors.contains("WeaponPointDummyRight"));
    EXPECT_TRUE(m.skel.anchors.contains("WeaponPointDummyLeft"));
}

// A seeded bot from behind the thin wall, 600 frames at 60 per second, against positions
// recorded from this implementation. The walk crosses the room and meets its walls, so a change
// in the mover, the wander rules or the grid shows here.
//
// To re-record after a deliberate change, from the build folder:
//   QZ_OPENSSL=/usr/bin/openssl python3 <source>/tests/fixtures/web/web.py start $PWD
//   QZ_TEST_BUILD=$PWD QZ_BOTS_REGRAVA=1 tests/bots_map_test --gtest_filter='*SeededWalk*'
//   python3 <source>/tests/fixtures/web/web.py stop $PWD
// and paste the printed rows over kGravado (say in the commit why the walk changed).
TEST(BotsMapa, SeededWalkMatchesRecording) {
    const Mundo& m = mundo();
    struct Ponto {
        int frame;
        float x, y, z;
    };
    // clang-format off
    static const Ponto kGravado[] = {
        {50, 0.58454f, 0.00000f, -5.52600f},   // stopped by the thin wall, jumped, turned
        {100, 5.60812f, 0.00000f, -6.01161f},
        {150, 9.52400f, 0.00000f, -6.99288f},  // sliding along the east wall
        {200, 9.52400f, 0.87707f, -7.36807f},  // blocked, jumping
        {250, 9.52400f, 0.00000f, -9.02165f},
        {300, 9.52400f, 0.00000f, -9.52400f},  // in the south-east corner
        {350, 9.37010f, 0.29163f, -9.52400f},
        {400, 9.52400f, 0.79354f, -9.52400f},
        {450, 7.59315f, 0.00000f, -9.52400f},  // out, along the south wall
        {500, 2.01516f, 0.00000f, -9.52400f},
        {550, -3.56400f, 0.00000f, -9.52417f},
        {600, -6.64398f, 0.29427f, -9.51116f},
    };
    // clang-format on
    // Where the map's first spawn point stood when the walk was recorded, facing the wall.
    const scene::Spawn s{.x = 0, .y = 0, .z = -8, .yaw = -kPi};
    clock::seed(20240611);
    bots::Bot b({s.x, s.y, s.z});
    b.heading = s.yaw;
    std::vector<Ponto> visto;
    for (int f = 1; f <= 600; ++f) {
        passo(b, m);
        if (f % 50 == 0) visto.push_back({f, b.mover.pos.x, b.mover.pos.y, b.mover.pos.z});
    }
    if (std::getenv("QZ_BOTS_REGRAVA")) {
        for (const Ponto& p : visto)
            std::printf("        {%d, %.5ff, %.5ff, %.5ff},\n", p.frame, p.x, p.y, p.z);
        GTEST_SKIP() << "recorded";
    }
    ASSERT_EQ(visto.size(), std::size(kGravado));
    for (size_t i = 0; i < visto.size(); ++i) {
        const Ponto& g = kGravado[i];
        const Ponto& v = visto[i];
        EXPECT_EQ(v.frame, g.frame);
        EXPECT_NEAR(glm::distance(glm::vec3(v.x, v.y, v.z), glm::vec3(g.x, g.y, g.z)), 0.f, 0.01f)
            << "frame " << v.frame << ": " << v.x << ", " << v.y << ", " << v.z;
    }
}

// Long walks from several seeds and starting points, jumps included, at the display's rate and
// at the longest frames the core lets through (0.1 s): feet never below the floor, the body
// never through a wall, and the posed skeleton stands on the feet (the z-up model turned y-up),
// not under the floor or lying along it.
TEST(BotsMapa, NeverBelowTheFloorNorThroughAWall) {
    const Mundo& m = mundo();
    const glm::vec3 starts[] = {{0, 0, -8}, {0, 0, 8}, {-7, 2, 6.5f}, {8, 0, 0}, {0, 0, 0}};
    const std::optional<int32_t> head = m.skel.find("Head");
    ASSERT_TRUE(head);
    for (const float dt : {kDt, 1.f / 30.f, 0.1f}) {
        uint64_t seed = 7;
        int saltos = 0;
        for (const glm::vec3& at : starts) {
            SCOPED_TRACE(fmt::format("dt {}, start {}, {}, {}", dt, at.x, at.y, at.z));
            clock::seed(seed++);
            bots::Bot b(at);
            const int frames = static_cast<int>(30.f / dt);
            for (int f = 0; f < frames; ++f) {
                const bool subia = b.mover.jump_t >= 0.f;
                b.update(m.sd.hero, {}, m.clips, m.skel, true, dt, 5.f);
                saltos += !subia && b.mover.jump_t >= 0.f;
                const glm::vec3 p = b.mover.pos;
                ASSERT_GE(p.y, -1e-3f) << "frame " << f;
                ASSERT_LT(std::abs(p.x), kWall) << "frame " << f;
                ASSERT_LT(std::abs(p.z), kWall) << "frame " << f;
                ASSERT_FALSE(b.bones.empty());
                float low = 1e9f;
                for (const glm::mat4& w : b.bones)
                    low = std::min(low, w[3].y);
                ASSERT_GT(low, p.y - 0.15f) << "frame " << f;
                ASSERT_GT(b.bones[static_cast<size_t>(*head)][3].y, p.y + 1.2f) << "frame " << f;
            }
            // The start above the ledge lands on it and may walk off; nothing climbs higher.
            EXPECT_LT(b.mover.pos.y, 1.6f);
        }
        EXPECT_GT(saltos, 0) << "no walk jumped at dt " << dt;
    }
}

// Walking straight into a corner of the room: the bot is blocked, drops its heading at once and
// is out of the corner within seconds, whatever its seed. The corner between the ledge and the
// west wall ends a 1 m corridor, the hardest way out.
TEST(BotsMapa, UnstuckFromACorner) {
    const Mundo& m = mundo();
    struct Canto {
        float x, z;
    };
    const Canto cantos[] = {{-9.4f, -9.4f}, {9.4f, -9.4f}, {9.4f, 9.4f}, {-9.5f, 9.5f}};
    for (const Canto& c : cantos)
        for (uint64_t seed = 100; seed < 108; ++seed) {
            SCOPED_TRACE(fmt::format("canto {}, {}, semente {}", c.x, c.z, seed));
            clock::seed(seed);
            bots::Bot b({c.x, 0.f, c.z});
            // Facing the corner: the walking direction (-sin h, -cos h) points at (sign x, sign z).
            b.heading = std::atan2(-std::copysign(1.f, c.x), -std::copysign(1.f, c.z));
            b.walk_time = 3.f;
            bool parou = false;
            for (int f = 0; f < 30 && !parou; ++f) {
                passo(b, m);
                parou = b.walk_time == 0.f;
            }
            EXPECT_TRUE(parou) << "kept walking into the corner";
            const glm::vec2 canto(std::copysign(kWall, c.x), std::copysign(kWall, c.z));
            int f = 0;
            while (glm::distance(glm::vec2(b.mover.pos.x, b.mover.pos.z), canto) < 3.f &&
                   f < 60 * 30) {
                passo(b, m);
                ++f;
            }
            EXPECT_LT(f, 60 * 30) << "still in the corner after 30 s";
        }
}

// A frozen bot keeps its place on the map whatever its seed, its goal or the ground under it;
// dropped from above, it only falls.
TEST(BotsMapa, FrozenBotNeverWalks) {
    const Mundo& m = mundo();
    struct Caso {
        glm::vec3 at;
        float floor;
    };
    const Caso casos[] = {
        {{0, 0, -8}, 0.f},     // behind the thin wall
        {{-7, 3, 6.5f}, 1.5f}, // dropped on the ledge
        {{9.5f, 0, 0}, 0.f},   // against the east wall
        {{2, 2, 2}, 0.f},      // dropped on the floor
    };
    uint64_t seed = 500;
    for (const Caso& c : casos) {
        SCOPED_TRACE(fmt::format("{}, {}, {}", c.at.x, c.at.y, c.at.z));
        clock::seed(seed++);
        bots::Bot b(c.at);
        b.frozen = true;
        b.goal_on = true;
        b.goal = {-c.at.x, 0, -c.at.z};
        b.retarget = 0.f;
        for (int f = 0; f < 600; ++f) {
            passo(b, m);
            ASSERT_EQ(b.mover.pos.x, c.at.x) << "frame " << f;
            ASSERT_EQ(b.mover.pos.z, c.at.z) << "frame " << f;
        }
        EXPECT_NEAR(b.mover.pos.y, c.floor, 1e-3f);
        EXPECT_TRUE(b.mover.on_ground);
        // Its legs idle: the lower body never took a walking clip.
        ASSERT_TRUE(b.body.lower.current);
        EXPECT_EQ(b.body.lower.current->name, "Low_Stand_Idle.q8a");
    }
}

} // namespace qz
