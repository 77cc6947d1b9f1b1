// Map loading through the asset store and the fixture server (the fixture map "teste", written by
// tests/fixtures/content/mapa.py), its collision grids, shot tracing and breakable states.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <set>
#include <string>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "base/json.h"
#include "base/log.h"
#include "base/settings.h"
#include "net/dominios.h"
#include "net/net.h"
#include "scene/load.h"
#include "store/asset.h"
#include "support/tmpdir.h"
#include "support/web.h"

namespace qz {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// The address of a hashed asset, as the store computes it.
std::string caminho(std::string_view kind, const asset::Params& ps) {
    const std::string t = std::string(kind) + "?" + asset::consulta(kind, ps);
    return fmt::format("/a/{}/{:08x}{:08x}", kind, asset::fnv16(t, 0x811c9dc5u),
                       asset::fnv16(t, settings::hash_base2));
}

struct Mapa {
    test::Web web;
    test::TmpDir tmp;
    asset::Assets a{tmp / "cache"};
    Mapa() {
        dominios::com(web.host());
        log_arquivo(tmp.path());
    }
    std::string log_texto() const { return test::read_file(tmp / "jogo.log"); }
    void documento(const std::string& mapa, const std::string& doc) const {
        web.put(caminho("stage", {{"name", mapa}}), doc);
    }
    size_t pedidos_de(std::string_view prefixo) const {
        size_t n = 0;
        for (const auto& p : web.pedidos())
            n += p.path.starts_with(prefixo);
        return n;
    }
};

// The fixture map loaded once for the grid tests (each test gets its own copy).
const scene::SceneData& teste() {
    static const scene::SceneData sd = [] {
        Mapa m;
        auto r = scene::load(m.a, "teste", 1024);
        if (!r) throw std::runtime_error(r.error());
        return std::move(*r);
    }();
    return sd;
}

size_t tris(const std::optional<physics::Faixa>& f) {
    return f ? (f->fim - f->ini) / 9 : 0;
}

TEST(SceneLoad, FixtureMap) {
    Mapa m;
    auto r = scene::load(m.a, "teste", 1024);
    ASSERT_TRUE(r) << r.error();
    const scene::SceneData& sd = *r;

    ASSERT_EQ(sd.spawns.size(), 17u);
    EXPECT_EQ(sd.spawns[0].z, -3.f);
    EXPECT_NEAR(sd.spawns[0].yaw, -kPi, 1e-6); // identity rotation
    EXPECT_EQ(sd.spawns[0].team, 0);
    EXPECT_EQ(sd.spawns[1].z, 8.f);
    EXPECT_NEAR(sd.spawns[1].yaw, -kPi / 2, 1e-5);
    for (size_t i = 1; i < sd.spawns.size(); ++i)
        EXPECT_EQ(sd.spawns[i].team, 1) << i;
    // Turned toward the first spawn point: at (8, 4) that is away from +x and +z.
    EXPECT_EQ(sd.spawns[4].x, 8.f);
    EXPECT_NEAR(sd.spawns[4].yaw, std::atan2(8.f, 7.f), 1e-5);
    EXPECT_EQ(sd.first_spawn, (std::array<float, 4>{0, 0, -3, sd.spawns[0].yaw}));
    EXPECT_FALSE(sd.cv3);

    EXPECT_EQ(sd.hero.tri_count(), 70u);
    EXPECT_EQ(sd.shot.tri_count(), 70u);
    ASSERT_TRUE(sd.hit);
    EXPECT_EQ(sd.hit->tri_count(), 70u);
    std::vector<int32_t> kinds;
    for (const auto& [k, g] : sd.kinds)
        kinds.push_back(k);
    EXPECT_EQ(kinds, (std::vector<int32_t>{1, 2, 17}));
    EXPECT_EQ(sd.kinds[0].second.tri_count(), 20u); // floor, three stone walls ("01"), ledge
    EXPECT_EQ(sd.kinds[1].second.tri_count(), 2u);  // the death part of kind 2 is left out

    // The missing model's prop takes no breakable slot: the crate is breakable 1.
    ASSERT_EQ(sd.brks.size(), 2u);
    const scene::Breakable& vidro = sd.brks[0];
    EXPECT_EQ(vidro.id, "vidro-1");
    EXPECT_TRUE(vidro.glass);
    EXPECT_EQ(vidro.hp, 10.f);
    ASSERT_EQ(vidro.states.size(), 2u);
    EXPECT_EQ(vidro.states[0].vis.size(), 12u * 9);
    EXPECT_EQ(vidro.states[0].col.size(), 12u * 9);
    EXPECT_EQ(vidro.states[0].r, 1.f);
    EXPECT_TRUE(vidro.states[1].vis.empty());
    EXPECT_EQ(vidro.states[1].fx, "vidro_quebra");
    EXPECT_EQ(tris(vidro.a), 12u);
    EXPECT_EQ(tris(vidro.b), 12u);
    EXPECT_EQ(tris(vidro.c), 12u);
    EXPECT_NEAR(glm::distance(vidro.centre, glm::vec3(0, 1.5f, 5)), 0, 1e-5);

    const scene::Breakable& caixote = sd.brks[1];
    EXPECT_EQ(caixote.id, "7"); // a number in its printed form
    EXPECT_FALSE(caixote.glass);
    EXPECT_EQ(caixote.hp, 100.f);
    ASSERT_EQ(caixote.states.size(), 3u);
    EXPECT_EQ(caixote.states[1].vis.size(), 12u * 9);
    EXPECT_EQ(caixote.states[1].fx, "lascas");
    EXPECT_EQ(caixote.states[1].r, 0.5f);
    EXPECT_FALSE(caixote.states[1].exp);
    EXPECT_TRUE(caixote.states[2].vis.empty());
    EXPECT_TRUE(caixote.states[2].exp);
    EXPECT_NEAR(glm::distance(caixote.centre, glm::vec3(6, 0.5f, -7)), 0, 1e-5);

    // Materials: floor, stone, metal, wood, light cone, glass; then the sky's.
    ASSERT_EQ(sd.mats.size(), 7u);
    ASSERT_TRUE(sd.mats[0].lux);
    EXPECT_EQ(*sd.mats[0].lux, "mapas/teste/tex/chao_lux.png");
    EXPECT_FALSE(sd.mats[1].lux);
    std::set<uint32_t> gates;
    for (const auto& b : sd.batches) {
        gates.insert(b.gate);
        EXPECT_LT(b.mat, 6u);
    }
    EXPECT_EQ(gates, (std::set<uint32_t>{0, 1, 257, 258})); // glass state 0; crate states 0, 1
    ASSERT_FALSE(sd.sky.empty());
    glm::vec3 mn(1e9f), mx(-1e9f);
    for (const auto& b : sd.sky) {
        EXPECT_EQ(b.mat, 6u);
        mn = glm::min(mn, b.min), mx = glm::max(mx, b.max);
    }
    EXPECT_NEAR(glm::distance(mn, glm::vec3(-100)), 0, 1e-3); // centred on the origin
    EXPECT_NEAR(glm::distance(mx, glm::vec3(100)), 0, 1e-3);

    EXPECT_EQ(sd.textures.size(), 8u);
    ASSERT_TRUE(sd.textures.contains("mapas/teste/tex/chao_lux.png"));
    EXPECT_EQ(sd.textures.at("mapas/teste/tex/chao.png").w, 32u);

    const std::string log = m.log_texto();
    for (const char* linha :
         {"mapa teste: cenario mapas/teste/mundo.qzm\n", "5 objetos (6 modelos)\n",
          "\tcolisao: 70 triangulos; tiro: 70; 3 materiais de terreno; 2 quebraveis\n",
          "8 texturas\n", "pronto: 6 materiais, "})
        EXPECT_NE(log.find(linha), std::string::npos) << linha << "\n---\n" << log;

    // Everything came through the store: the document, the catalog, the moving-prop model of
    // the imported entity (absent here), the lightmap at its capped size.
    bool doc = false, cat = false, movel = false, lux512 = false;
    for (const auto& p : m.web.pedidos()) {
        doc |= p.path.starts_with("/a/stage/") && p.query.find("name=teste") != std::string::npos;
        cat |= p.path == "/static/game/break_objs.json";
        movel |= p.query.find("path=props%2Fmovel%2Fplataforma.qzm") != std::string::npos;
        lux512 |= p.query.find("chao_lux.png") != std::string::npos &&
                  p.query.find("s=512") != std::string::npos;
    }
    EXPECT_TRUE(doc && cat && movel && lux512);
}

TEST(SceneLoad, StageWithoutWorldFailsBeforeAnyModel) {
    Mapa m;
    m.documento("semmundo",
                R"({"stage":{"sky":"mapas/teste/ceu.qzm","cols":{"hero":"mapas/teste/hero.qzm"}},
        "entities":[{"kind":"prop","res":"mapas/teste/vidro.qzm"}]})");
    auto r = scene::load(m.a, "semmundo", 1024);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "mapa sem world");
    EXPECT_EQ(m.pedidos_de("/a/stage/"), 1u);
    EXPECT_EQ(m.pedidos_de("/a/mesh/"), 0u);
    EXPECT_EQ(m.pedidos_de("/static/"), 0u);

    // A world that is not a text counts as none; a document that is not JSON gives the
    // reader's message.
    m.documento("numero", R"({"stage":{"world":5}})");
    r = scene::load(m.a, "numero", 1024);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "mapa sem world");
    m.documento("torto", R"({"stage":)");
    r = scene::load(m.a, "torto", 1024);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("parse error"), std::string::npos) << r.error();
    r = scene::load(m.a, "inexistente", 1024);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("404"), std::string::npos) << r.error();
}

// A map with only a world model and a glass prop: the movement grid falls back to the visible
// geometry, no surface kinds, no hit grid; hostile entity values take their defaults.
TEST(SceneLoad, FallbacksAndEntityDefaults) {
    Mapa m;
    m.documento(
        "simples",
        R"({"stage":{"world":"mapas/teste/mundo.qzm","cols":{"hero":"mapas/teste/nao.qzm","hit":7}},
      "entities":[
        {"kind":"prop","res":"mapas/teste/vidro.qzm","obj":"PROPS/JANELA_GLASS","pos":[4,2],"scale":[2,"x",2],"id":null},
        {"kind":"respawn","pos":[1,2,3],"team":2.5},
        {"kind":"respawn","pos":[1,1e300,3],"team":18446744073709551615,"quat":[0,1,0,0]},
        {"kind":"respawn","team":-3,"quat":"sim"}]})");
    auto r = scene::load(m.a, "simples", 1024);
    ASSERT_TRUE(r) << r.error();
    const scene::SceneData& sd = *r;
    // World visible 36 triangles plus the glass's 12, unfiltered (the light cone too).
    EXPECT_EQ(sd.hero.tri_count(), 48u);
    EXPECT_EQ(sd.shot.tri_count(), 34u + 12u);
    EXPECT_TRUE(sd.kinds.empty());
    EXPECT_FALSE(sd.hit);
    ASSERT_EQ(sd.brks.size(), 1u);
    EXPECT_EQ(sd.brks[0].id, "");
    EXPECT_FALSE(sd.brks[0].b); // nothing went to a movement model's grid
    EXPECT_FALSE(sd.brks[0].c);
    // Two-element "pos": the origin; a scale with a text in it: (1, 1, 1).
    EXPECT_NEAR(glm::distance(sd.brks[0].centre, glm::vec3(0, 1.5f, 0)), 0, 1e-5);

    ASSERT_EQ(sd.spawns.size(), 3u);
    EXPECT_EQ(sd.spawns[0].yaw, 0.f); // no "quat"
    EXPECT_EQ(sd.spawns[0].team, 0);  // fractional
    EXPECT_EQ(sd.spawns[0].y, 2.f);
    EXPECT_EQ(sd.spawns[1].y, 0.f);  // a coordinate beyond the float range: the default position
    EXPECT_EQ(sd.spawns[1].team, 0); // above the signed 64-bit range
    EXPECT_NEAR(std::fabs(sd.spawns[1].yaw), 0.f, 1e-6); // half turn about y: faces -z
    EXPECT_EQ(sd.spawns[2].team, -3);
    EXPECT_EQ(sd.spawns[2].yaw, 0.f); // "quat" that is not an array
    EXPECT_NE(m.log_texto().find("\nCol_Hero: "), std::string::npos);

    // No hit grid: every wall stops a shot, glass still lets it through.
    const auto t = sd.fire_walls({0, 1, -1}, {0, 0, -1});
    ASSERT_TRUE(t.block);
    EXPECT_NEAR(t.block->dist, 3.95f, 1e-4); // the thin wall
    EXPECT_TRUE(t.walls.empty());
    const auto g = sd.fire_walls({0, 1.5f, -2}, {0, 0, 1});
    ASSERT_EQ(g.walls.size(), 1u);
    EXPECT_NEAR(g.walls[0].dist, 1.98f, 1e-4);
    ASSERT_TRUE(g.block);
    EXPECT_NEAR(g.block->dist, 12.f, 1e-4);
}

// Names from outside appear in log lines escaped: a newline in a map or model name cannot forge a
// line of jogo.log (whose tail the lobby page receives).
TEST(SceneLoad, NamesFromOutsideStayOnTheirLogLine) {
    Mapa m;
    const std::string nome = "linha\nPANIC falsa";
    m.documento(nome, R"({"stage":{"world":"mapas/teste/mundo.qzm\nfalsa tambem"}})");
    (void)scene::load(m.a, nome, 512);
    const std::string l = m.log_texto();
    EXPECT_NE(
        l.find("mapa linha\\x0aPANIC falsa: cenario mapas/teste/mundo.qzm\\x0afalsa tambem\n"),
        std::string::npos)
        << l;
    EXPECT_EQ(l.find("\nPANIC"), std::string::npos) << l;
    EXPECT_EQ(l.find("\nfalsa"), std::string::npos) << l;
}

TEST(SceneLoad, MapWithoutSpawnsStartsAboveTheOrigin) {
    Mapa m;
    m.documento("vazio",
                R"({"stage":{"world":"mapas/teste/mundo.qzm"},"entities":{"kind":"respawn"}})");
    auto r = scene::load(m.a, "vazio", 512);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->spawns.empty());
    EXPECT_EQ(r->first_spawn, (std::array<float, 4>{0, 2, 0, 0}));
    EXPECT_TRUE(r->sky.empty());
    EXPECT_TRUE(r->brks.empty());
}

TEST(SceneTerrain, KindFromPartName) {
    const struct {
        const char* nome;
        std::optional<int32_t> kind;
    } casos[] = {
        {"parede terrain:17_madeira", 17},     {"terrain:011", 11},
        {"terrain:x", std::nullopt},           {"sem marcador", std::nullopt},
        {"terrain:99999999999", std::nullopt}, {"terrain:2147483647", 2147483647},
        {"terrain:2147483648", std::nullopt},  {"terrain: 5", std::nullopt},
        {"a terrain:3 b terrain:4", 3},        {"terrain:", std::nullopt},
    };
    for (const auto& c : casos)
        EXPECT_EQ(scene::terrain_of(c.nome), c.kind) << c.nome;
}

TEST(SceneTris, PartTrianglesUnderATransform) {
    qzm::Part p;
    p.pos = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1e38f, 0, 0}};
    // A good triangle, one past the positions, one that overflows under the scale, a remainder.
    p.idx = {0, 1, 2, 0, 1, 9, 0, 3, 2, 0, 1};
    const glm::mat4 m{{10, 0, 0, 0}, {0, 10, 0, 0}, {0, 0, 10, 0}, {5, 0, 0, 1}};
    EXPECT_EQ(scene::tris_of(p, m), (std::vector<float>{5, 0, 0, 15, 0, 0, 5, 0, 10}));
}

TEST(OnlineId, TextOfAJsonValue) {
    EXPECT_EQ(net::id_of(Json("abc")), "abc");
    EXPECT_EQ(net::id_of(Json()), "");
    EXPECT_EQ(net::id_of(Json(42)), "42");
    EXPECT_EQ(net::id_of(Json(true)), "true");
    EXPECT_EQ(net::id_of(Json::parse(R"({"a":[1,"b"]})")), R"({"a":[1,"b"]})");
}

// Rays on the fixture map: the nearest hit the grid defines, or none.
TEST(SceneRays, NearestHitOnTheFixtureMap) {
    const scene::SceneData& sd = teste();
    const float r2 = std::sqrt(2.f);
    const struct {
        const char* caso;
        glm::vec3 o, d;
        std::optional<float> dist;
        glm::vec3 ponto, normal;
    } casos[] = {
        {"down onto the floor", {0, 5, 0}, {0, -1, 0}, 5.f, {0, 0, 0}, {0, 1, 0}},
        {"parallel to the east wall", {9.5f, 1, -9}, {0, 0, 1}, 19.f, {9.5f, 1, 10}, {0, 0, -1}},
        {"into the north-east corner", {0, 2, 0}, {1 / r2, 0, 1 / r2}, 10 * r2, {10, 2, 10}, {}},
        {"through the light cone", {0, 1, 0}, {1, 0, 0}, 10.f, {10, 1, 0}, {-1, 0, 0}},
        {"up into the open sky", {0, 1, 0}, {0, 1, 0}, std::nullopt, {}, {}},
        {"outside, away from the room", {50, 1, 50}, {1, 0, 0}, std::nullopt, {}, {}},
        // Inside the ledge: its far face, whose normal faces away from the caster.
        {"from inside the ledge", {-7, 0.75f, 6.5f}, {1, 0, 0}, 2.f, {-5, 0.75f, 6.5f}, {1, 0, 0}},
        {"down onto the ledge", {-7, 5, 6.5f}, {0, -1, 0}, 3.5f, {-7, 1.5f, 6.5f}, {0, 1, 0}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        const auto h = sd.shot.raycast(c.o, c.d, 100.f);
        ASSERT_EQ(h.has_value(), c.dist.has_value());
        if (!h) continue;
        EXPECT_NEAR(h->dist, *c.dist, 1e-4);
        EXPECT_NEAR(glm::distance(h->point, c.ponto), 0, 1e-4);
        if (c.normal != glm::vec3(0)) {
            EXPECT_NEAR(glm::distance(h->normal, c.normal), 0, 1e-5);
        }
    }
}

TEST(SceneShots, ThinWallsGlassAndSolidWalls) {
    scene::SceneData sd = teste();
    // Glass (both faces one wall), then the metal wall stops the shot.
    auto t = sd.fire_walls({0, 1.5f, 0}, {0, 0, 1});
    ASSERT_EQ(t.walls.size(), 1u);
    EXPECT_NEAR(t.walls[0].dist, 4.98f, 1e-4);
    ASSERT_TRUE(t.block);
    EXPECT_NEAR(t.block->dist, 10.f, 1e-4);
    EXPECT_NEAR(t.block->point.z, 10.f, 1e-4);

    // The thin wall of kind 17: its back face 0.1 behind is the same wall; stone stops it.
    t = sd.fire_walls({0, 1, 0}, {0, 0, -1});
    ASSERT_EQ(t.walls.size(), 1u);
    EXPECT_NEAR(t.walls[0].dist, 4.95f, 1e-4);
    ASSERT_TRUE(t.block);
    EXPECT_NEAR(t.block->dist, 10.f, 1e-4);

    // Stone stops at once; the light cone is not there for shots.
    t = sd.fire_walls({0, 1, 0}, {1, 0, 0});
    EXPECT_TRUE(t.walls.empty());
    ASSERT_TRUE(t.block);
    EXPECT_NEAR(t.block->dist, 10.f, 1e-4);

    // Nothing within reach.
    t = sd.fire_walls({0, 1, 0}, {0, 1, 0});
    EXPECT_FALSE(t.block);
    EXPECT_TRUE(t.walls.empty());

    // The glass broken (state 1 hides it): the shot goes straight to the metal wall, and a body
    // walks through where it stood.
    sd.brk_show(0, 1);
    EXPECT_EQ(sd.brks[0].state, 1u);
    EXPECT_FALSE(sd.brks[0].a);
    EXPECT_FALSE(sd.brks[0].b);
    t = sd.fire_walls({0, 1.5f, 0}, {0, 0, 1});
    EXPECT_TRUE(t.walls.empty());
    ASSERT_TRUE(t.block);
    EXPECT_NEAR(t.block->dist, 10.f, 1e-4);
    const auto h = sd.hero.raycast({0, 1.5f, 0}, {0, 0, 1}, 100.f);
    ASSERT_TRUE(h);
    EXPECT_NEAR(h->dist, 10.f, 1e-4);
}

TEST(SceneShots, BreakableStatesSwapTheirTriangles) {
    scene::SceneData sd = teste();
    const glm::vec3 cima(6, 5, -7), baixo(0, -1, 0);
    const auto altura = [&](const physics::TriGrid& g) {
        auto h = g.raycast(cima, baixo, 100.f);
        return h ? 5.f - h->dist : -1.f;
    };
    EXPECT_NEAR(altura(sd.shot), 1.f, 1e-4);
    EXPECT_NEAR(altura(sd.hero), 1.f, 1e-4);
    EXPECT_NEAR(altura(*sd.hit), 1.f, 1e-4);
    const size_t antes = sd.shot.tri_count();

    sd.brk_show(1, 1); // the broken crate
    EXPECT_NEAR(altura(sd.shot), 0.4f, 1e-4);
    EXPECT_NEAR(altura(sd.hero), 0.4f, 1e-4);
    EXPECT_NEAR(altura(*sd.hit), 0.4f, 1e-4);
    ASSERT_TRUE(sd.brks[1].a);
    EXPECT_EQ(sd.brks[1].a->ini, antes * 9); // appended, never rebuilt

    sd.brk_show(1, 2); // gone
    EXPECT_NEAR(altura(sd.shot), 0.f, 1e-4);
    EXPECT_NEAR(altura(sd.hero), 0.f, 1e-4);
    EXPECT_FALSE(sd.brks[1].a);

    sd.brk_show(1, 0); // back to the intact crate, at new offsets
    EXPECT_NEAR(altura(sd.shot), 1.f, 1e-4);
    EXPECT_NEAR(altura(sd.hero), 1.f, 1e-4);
    EXPECT_EQ(sd.brks[1].a->ini, (antes + 12) * 9);

    // Out of range: nothing changes.
    sd.brk_show(2, 0);
    sd.brk_show(1, 3);
    EXPECT_EQ(sd.brks[1].state, 0u);
}

} // namespace
} // namespace qz
