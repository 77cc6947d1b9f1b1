// Hostile maps against the map loader's caps (tests/fixtures/content/hostis.py): each is small on
// the wire and asks for far more memory than a real map. The program counts what it allocates
// (support/memoria.cpp), so the tests show the caps hold without timing anything.
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "base/log.h"
#include "base/settings.h"
#include "net/dominios.h"
#include "scene/load.h"
#include "store/asset.h"
#include "support/memoria.h"
#include "support/tmpdir.h"
#include "support/web.h"

namespace qz {
namespace {

struct Mapa {
    test::Web web;
    test::TmpDir tmp;
    asset::Assets a{tmp / "cache"};
    Mapa() {
        dominios::com(web.host());
        log_arquivo(tmp.path());
    }
    std::string log_texto() const { return test::read_file(tmp / "jogo.log"); }

    // Loads `nome` and gives the bytes held at the peak of the load, above what was held before.
    Res<scene::SceneData> carrega(const std::string& nome, size_t& pico) {
        const size_t antes = test::memoria_agora();
        test::zera_pico();
        auto r = scene::load(a, nome, 512);
        pico = test::memoria_pico() - antes;
        return r;
    }
};

constexpr size_t MiB = size_t{1} << 20;

// 16 triangles, each over 262,144 cells of 4 m that no other shares, would open 4 million cells
// (1.6 GB with their lists and query records, within the entries a grid may hold): as the movement
// model, and as the hit model (one grid for hits, one for its surface kind), the grids stop at the
// map's grid memory and the map is refused.
TEST(SceneCaps, HugeCollisionTrianglesFillTheGridMemoryAndFailTheLoad) {
    for (const char* nome : {"hostil-grade", "hostil-grade-hit"}) {
        SCOPED_TRACE(nome);
        Mapa m;
        size_t pico = 0;
        auto r = m.carrega(nome, pico);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), fmt::format("grades de colisao acima de {} bytes",
                                         settings::mapa_max_bytes_grades));
        EXPECT_LT(pico, 128 * MiB) << pico;
    }
}

// A hit model of more surface kinds than a map may have, and a hit model or a sky of more
// triangles than a map may have: refused, the triangles before any is built.
TEST(SceneCaps, HitAndSkyModelsCountInTheMapsCaps) {
    struct Caso {
        const char* mapa;
        std::string erro;
    } casos[] = {
        {"hostil-terrenos", fmt::format("mapa com materiais de terreno demais (mais de {})",
                                        settings::mapa_max_terrenos)},
        {"hostil-hit-tris",
         fmt::format("mapa com triangulos demais (mais de {})", settings::mapa_max_triangulos)},
        {"hostil-ceu-tris",
         fmt::format("mapa com triangulos demais (mais de {})", settings::mapa_max_triangulos)},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.mapa);
        Mapa m;
        size_t pico = 0;
        auto r = m.carrega(c.mapa, pico);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.erro);
        EXPECT_LT(pico, 64 * MiB) << pico;
    }
}

// 3,000 props of one 2,000-triangle model: refused from the count, before any of the six
// million triangles is built.
TEST(SceneCaps, TooManyTrianglesAreRefusedBeforeTheyAreBuilt) {
    Mapa m;
    size_t pico = 0;
    auto r = m.carrega("hostil-props", pico);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), fmt::format("mapa com triangulos demais (mais de {})",
                                     settings::mapa_max_triangulos));
    EXPECT_LT(pico, 64 * MiB) << pico;
}

// Ten cut JPEGs whose headers claim 8192 x 8192 (256 MiB each once decoded): asked for at 512,
// each is refused from its header and left out; the map itself loads.
TEST(SceneCaps, CutGiantTexturesAreRefusedFromTheirHeaders) {
    Mapa m;
    size_t pico = 0;
    auto r = m.carrega("hostil-jpeg", pico);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->textures.empty());
    const std::string l = m.log_texto();
    size_t n = 0;
    for (size_t p = 0; (p = l.find(": imagem grande demais (8192x8192)", p)) != std::string::npos;
         ++p)
        ++n;
    EXPECT_EQ(n, 10u) << l;
    EXPECT_LT(pico, 64 * MiB) << pico;
}

} // namespace
} // namespace qz
