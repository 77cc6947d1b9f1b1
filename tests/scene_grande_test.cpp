// The big generated map "grande" (<build>/content_grande, written by the content generator's
// --grande option) through the whole map load, read straight from the generated files: the size
// a real match stresses (about 100,000 triangles, fifty props) on the loader's workers, with
// its storeys found by the movement grid one above the other.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

#include "base/json.h"
#include "base/settings.h"
#include "scene/load.h"
#include "support/pasta.h"

using namespace qz;

namespace {

TEST(SceneGrande, LoadsTheBigMapWithItsStoreys) {
    const test::Pasta pasta("content_grande");
    ASSERT_FALSE(pasta.vazia()) << "no generated big map (run under CTest after a build)";
    auto r = scene::load(pasta.fontes(), "grande", 1024);
    ASSERT_TRUE(r) << r.error();
    const scene::SceneData& sd = *r;

    // The world's 80,000 terrain triangles and the buildings' walls, floors, ramps and crates,
    // in the movement model and in what shots hit, with the props' own on top.
    EXPECT_GT(sd.hero.tri_count(), 100'000u);
    EXPECT_GT(sd.shot.tri_count(), 100'000u);
    ASSERT_TRUE(sd.hit);
    EXPECT_GT(sd.hit->tri_count(), 100'000u);
    // Half the props are crates or glass panes of the breakables catalog (13 of each).
    EXPECT_EQ(sd.brks.size(), 26u);
    EXPECT_EQ(sd.spawns.size(), 2u);
    EXPECT_FALSE(sd.batches.empty());
    // Six of its own, and the fixture map's sky, glass, metal and the broken crate's wood that
    // the sky and props share.
    EXPECT_EQ(sd.textures.size(), 10u);

    // Somewhere a ray down finds the roof and then, cast again just under each surface it
    // found, the floors of three storeys below it, 3 m apart: heights matter in this map.
    int predios = 0;
    for (float x = -140; x < 140 && predios < 3; x += 2.f)
        for (float z = -140; z < 140 && predios < 3; z += 2.f) {
            auto h = sd.hero.raycast({x, 50, z}, {0, -1, 0}, 100);
            if (!h || std::fabs(h->point.y - 10.5f) > 1e-3f) continue;
            int andares = 0;
            float y = h->point.y;
            for (float esperado : {7.5f, 4.5f, 1.5f}) {
                auto b = sd.hero.raycast({x, y - 0.01f, z}, {0, -1, 0}, 100);
                if (!b || std::fabs(b->point.y - esperado) > 1e-3f) break;
                y = b->point.y;
                ++andares;
            }
            predios += andares == 3;
        }
    EXPECT_EQ(predios, 3) << "buildings with a roof and three floors below it, found by rays";

    // Its grids, every one drawing on the map's grid memory, take well under it.
    ASSERT_TRUE(sd.hero.memoria());
    EXPECT_EQ(sd.hero.memoria(), sd.shot.memoria());
    EXPECT_EQ(sd.hero.memoria(), sd.hit->memoria());
    EXPECT_LT(sd.hero.memoria()->usada(), settings::mapa_max_bytes_grades / 2)
        << sd.hero.memoria()->usada();
}

} // namespace
