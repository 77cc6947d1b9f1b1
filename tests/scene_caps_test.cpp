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

// 200 triangles, each over 262,144 cells of 4 m, would take 52 million cell entries (290 MB);
// the movement grid stops at its cap and the map is refused.
TEST(SceneCaps, HugeCollisionTrianglesFillTheGridAndFailTheLoad) {
    Mapa m;
    size_t pico = 0;
    auto r = m.carrega("hostil-grade", pico);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), fmt::format("grade de colisao cheia (mais de {} entradas)",
                                     settings::trigrid_max_entradas));
    // The cap's 4 bytes an entry plus one list per cell, not the 290 MB asked for.
    EXPECT_LT(pico, 128 * MiB) << pico;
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
