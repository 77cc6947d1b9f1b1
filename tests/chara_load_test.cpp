// Character model assembly through the asset store and the fixture web server: the fixture
// catalog's characters (tests/fixtures/content/catalogos.py) with their parts, heads, head-worn
// items, team textures and glTF-binary bodies (personagens.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>

#include "base/json.h"
#include "base/log.h"
#include "base/settings.h"
#include "content/chara.h"
#include "net/dominios.h"
#include "store/asset.h"
#include "support/tmpdir.h"
#include "support/web.h"

namespace qz {
namespace {

// The address of a hashed asset, as the store computes it.
std::string caminho(std::string_view kind, const asset::Params& ps) {
    const std::string t = std::string(kind) + "?" + asset::consulta(kind, ps);
    return fmt::format("/a/{}/{:08x}{:08x}", kind, asset::fnv16(t, 0x811c9dc5u),
                       asset::fnv16(t, settings::hash_base2));
}
std::string skinned(const std::string& f) {
    return caminho("skinned", {{"path", f}, {"lod", ""}});
}

struct Loja {
    test::Web web;
    test::TmpDir tmp;
    asset::Assets a{tmp / "cache"};
    chara::Catalog cat;
    Loja() {
        dominios::com(web.host());
        log_arquivo(tmp.path());
        auto c = chara::load_catalog(a);
        if (!c) throw std::runtime_error(c.error());
        cat = std::move(*c);
    }
    std::string log_texto() const { return test::read_file(tmp / "jogo.log"); }
    // Paths of the hashed assets asked for, in order.
    std::vector<std::string> pedidos(std::string_view kind) const {
        std::vector<std::string> r;
        for (const auto& p : web.pedidos())
            if (p.path.starts_with(fmt::format("/a/{}/", kind))) r.push_back(p.path);
        return r;
    }
    bool pediu(const std::string& path) const { return web.conta(path) > 0; }
    // The catalog entry of character `id` (the fixture catalog grows; its order is no contract).
    Json& entrada(int64_t id) {
        for (Json& e : cat.doc["charas"])
            if (e.value("id", int64_t{0}) == id) return e;
        throw std::runtime_error(fmt::format("no character {} in the fixture catalog", id));
    }
    Res<chara::CharaData> load(int64_t id, int32_t team, std::string_view lod,
                               const char* ov = "{}") {
        return chara::load(a, cat, id, team, 512, lod, Json::parse(ov));
    }
};

std::set<std::string> texturas(const chara::CharaData& cd) {
    std::set<std::string> r;
    for (const scene::MatKey& k : cd.batches)
        if (k.tex) r.insert(*k.tex);
    return r;
}

// The chunks drawn with the batch whose texture is `tex`.
std::vector<const chara::Chunk*> com_textura(const chara::CharaData& cd, std::string_view tex) {
    std::vector<const chara::Chunk*> r;
    for (const chara::Chunk& c : cd.chunks)
        if (cd.batches[c.batch].tex == tex) r.push_back(&c);
    return r;
}

void sao_validos(const chara::CharaData& cd) {
    for (const chara::Chunk& c : cd.chunks) {
        EXPECT_LE(c.bones.size(), 32u);
        const size_t nv = c.vertices.size() / chara::floats_vertice;
        EXPECT_LE(nv, 65535u);
        EXPECT_LT(c.batch, cd.batches.size());
        for (uint16_t i : c.indices)
            ASSERT_LT(i, nv);
        for (uint16_t b : c.bones)
            ASSERT_LT(b, cd.skeleton.size());
        for (size_t v = 0; v < nv; ++v)
            for (int s = 0; s < 4; ++s)
                ASSERT_LT(c.vertices[v * 16 + 8 + size_t(s)], float(c.bones.size()));
    }
}

} // namespace

TEST(CharaLoad, BlueThirdPersonBodyWithBeret) {
    Loja l;
    auto r = l.load(601001, 1, "1", R"({"Beret":"3001"})");
    ASSERT_TRUE(r) << r.error();
    const chara::CharaData& cd = *r;
    sao_validos(cd);
    // Upper body 17 bones, legs 8 more, fingers 30 more: one merged skeleton past the palette.
    EXPECT_EQ(cd.skeleton.size(), 55u);
    ASSERT_TRUE(cd.skeleton.anchors.contains("WeaponPointDummyRight"));
    EXPECT_EQ(cd.skeleton.anchors.at("WeaponPointDummyRight").bone, *cd.skeleton.find("R_Hand"));
    EXPECT_TRUE(cd.skeleton.anchors.contains("WeaponPointDummyLeft"));
    // The gloves skin 34 bones in one part: two chunks.
    EXPECT_EQ(com_textura(cd, "chara/swat_glove_BLUE.q8i").size(), 2u);
    // Blue where the store has it, red where it does not; the team band is never drawn; the
    // helmet gives way to the beret.
    EXPECT_EQ(texturas(cd),
              (std::set<std::string>{"chara/swat_upper_BLUE.q8i", "chara/swat_lower_red.q8i",
                                     "chara/swat_glove_BLUE.q8i", "chara/cabeca.png",
                                     "chara/boina.png"}));
    for (const std::string& t : texturas(cd)) {
        ASSERT_TRUE(cd.images.contains(t)) << t;
        EXPECT_EQ(cd.images.at(t).w, 4u);
    }
    // The beret sits on the head-gear bone, raised and scaled as its transform says.
    const auto boina = com_textura(cd, "chara/boina.png");
    ASSERT_EQ(boina.size(), 1u);
    const int32_t osso = *cd.skeleton.find("Bone_HeadGearAttach");
    EXPECT_EQ(boina[0]->bones, std::vector<uint16_t>{uint16_t(osso)});
    const glm::vec3 cabeca = glm::vec3(glm::inverse(cd.skeleton.inv_binds[size_t(osso)])[3]);
    glm::vec3 mn(1e9f), mx(-1e9f);
    for (size_t v = 0; v < boina[0]->vertices.size(); v += 16) {
        const glm::vec3 p(boina[0]->vertices[v], boina[0]->vertices[v + 1],
                          boina[0]->vertices[v + 2]);
        mn = glm::min(mn, p);
        mx = glm::max(mx, p);
    }
    EXPECT_NEAR((mn.z + mx.z) / 2, cabeca.z + 0.02f, 1e-4f);
    EXPECT_NEAR(mx.x - mn.x, 0.24f * 1.5f, 1e-3f);
    // The requests: body parts in slot order (blue upper body), then the head that the beret
    // asks for, the beret as a rigid model, and the textures at 512 pixels.
    EXPECT_EQ(l.pedidos("skinned"), (std::vector<std::string>{skinned("chara/swat_upper_azul.qzm"),
                                                              skinned("chara/swat_lower.qzm"),
                                                              skinned("chara/swat_glove.qzm"),
                                                              skinned("chara/cabeca1.qzm")}));
    EXPECT_EQ(l.pedidos("mesh"),
              std::vector<std::string>{caminho("mesh", {{"path", "chara/boina.qzm"}})});
    EXPECT_TRUE(l.pediu(caminho("tex", {{"path", "chara/swat_upper_BLUE.q8i"}, {"s", "512"}})));
    EXPECT_TRUE(l.pediu(caminho("tex", {{"path", "chara/swat_lower_BLUE.q8i"}, {"s", "512"}})));
    EXPECT_TRUE(l.pediu(caminho("tex", {{"path", "chara/swat_lower_BLUE.q8i"}})));
    EXPECT_FALSE(l.pediu(caminho("tex", {{"path", "chara/swat_upper_red.q8i"}, {"s", "512"}})));
    EXPECT_EQ(cd.rig_fem(), false);
}

TEST(CharaLoad, FirstPersonArmsFetchNoLegsHeadOrItems) {
    Loja l;
    auto r = l.load(601001, 0, "0");
    ASSERT_TRUE(r) << r.error();
    sao_validos(*r);
    EXPECT_EQ(l.pedidos("skinned"), (std::vector<std::string>{skinned("chara/swat_arms.qzm"),
                                                              skinned("chara/swat_glove.qzm")}));
    EXPECT_TRUE(l.pedidos("mesh").empty());
    EXPECT_EQ(texturas(*r),
              (std::set<std::string>{"chara/swat_upper_red.q8i", "chara/swat_glove_red.q8i"}));
}

TEST(CharaLoad, CatalogRules) {
    struct Caso {
        const char* nome;
        int64_t id;
        int32_t team;
        const char* lod;
        const char* ov;
        std::vector<std::string> skinned; // files fetched, in order
        std::vector<std::string> mesh;
        const char* erro = nullptr;
    };
    const std::string up = "chara/swat_upper.qzm", low = "chara/swat_lower.qzm",
                      gl = "chara/swat_glove.qzm", c0 = "chara/cabeca0.qzm",
                      c1 = "chara/cabeca1.qzm", cap = "chara/capacete.qzm",
                      boina = "chara/boina.qzm";
    const Caso casos[] = {
        {"nao existe", 999, 0, "1", "{}", {}, {}, "personagem 999 nao existe"},
        {"sem pecas, bracos", 602002, 0, "0", "{}", {}, {}, "personagem sem pecas"},
        {"so a cabeca", 609009, 0, "1", "{}", {c0}, {}},
        {"capacete", 601001, 0, "1", "{}", {up, low, gl, c0}, {cap}},
        {"upper azul so nessa peca",
         601001,
         0,
         "1",
         R"({"Upper":"1101:blue","Glove":1401})",
         {"chara/swat_upper_azul.qzm", low, gl, c0},
         {cap}},
        {"capuz esconde chapeus, mostra mascara sem arquivo",
         601001,
         0,
         "1",
         R"({"Upper":"1102","Beret":"3001","Facegear":"1602"})",
         {up, low, gl, c1},
         {}},
        {"chapeu tipo 3 sem cabeca, esconde mascara",
         601001,
         0,
         "1",
         R"({"Head":"1302","Facegear":"1601"})",
         {up, low, gl},
         {cap}},
        {"mascara sem chapeu",
         601001,
         0,
         "1",
         R"({"Head":"x","Facegear":"1601"})",
         {up, low, gl, c0},
         {cap}},
        // The skin's model has no head-gear bone: the helmet finds no bone and is never fetched.
        {"pele inteira", 601001, 0, "1", R"({"Skin":"1501"})", {low, c1}, {}},
        {"cabelo fica por baixo", 605005, 0, "1", R"({"Head":"1701"})", {up, low, c0}, {boina}},
        {"cabelo e capacete", 605005, 0, "1", R"({"Head":"1301"})", {up, low, c0}, {boina, cap}},
    };
    for (const Caso& k : casos) {
        Loja l;
        l.cat.doc["charas"].push_back(
            Json::parse(R"({"id":609009,"parts":{"Upper":"2101","Lower":"2201"},
                                                     "heads":{"1":7,"0":"chara/cabeca0.qzm"}})"));
        auto r = l.load(k.id, k.team, k.lod, k.ov);
        if (k.erro) {
            ASSERT_FALSE(r) << k.nome;
            EXPECT_EQ(r.error(), k.erro) << k.nome;
        } else {
            ASSERT_TRUE(r) << k.nome << ": " << r.error();
            sao_validos(*r);
        }
        std::vector<std::string> s, m;
        for (const auto& f : k.skinned)
            s.push_back(skinned(f));
        for (const auto& f : k.mesh)
            m.push_back(caminho("mesh", {{"path", f}}));
        EXPECT_EQ(l.pedidos("skinned"), s) << k.nome;
        EXPECT_EQ(l.pedidos("mesh"), m) << k.nome;
    }
}

TEST(CharaLoad, AFailingPartEndsTheListBeforeTheNext) {
    Loja l;
    l.cat.doc["parts"]["1201"]["files"]["red"]["1"] = "chara/nao_existe.qzm";
    auto r = l.load(601001, 0, "1");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("404"), std::string::npos) << r.error();
    EXPECT_EQ(l.pedidos("skinned").back(), skinned("chara/nao_existe.qzm"));
    EXPECT_FALSE(l.pediu(skinned("chara/swat_glove.qzm")));
}

TEST(CharaLoad, TeamTextureCandidates) {
    Loja l;
    std::vector<scene::MatKey> bs(5);
    bs[0].tex = "chara/swat_upper_red.q8i"; // a blue variant is served
    bs[1].tex =
        "chara/swat_lower_RED.Q8I"; // none is: back to the name as given (not served either)
    bs[2].tex = "chara/swat_glove_BLUE.q8i"; // already blue: asked once
    bs[3].tex = "pasta_x/sem.q8i";           // the last "_" is followed by a "/": no variant
    auto imgs = chara::textures(l.a, bs, "blue", 512);
    EXPECT_EQ(bs[0].tex, "chara/swat_upper_BLUE.q8i");
    EXPECT_EQ(bs[1].tex, "chara/swat_lower_RED.Q8I");
    EXPECT_EQ(bs[2].tex, "chara/swat_glove_BLUE.q8i");
    EXPECT_FALSE(bs[4].tex);
    EXPECT_EQ(imgs.size(), 2u);
    EXPECT_TRUE(imgs.contains("chara/swat_upper_BLUE.q8i"));
    EXPECT_TRUE(imgs.contains("chara/swat_glove_BLUE.q8i"));
    auto pedidos_de = [&](const std::string& t) {
        return l.web.conta(caminho("tex", {{"path", t}, {"s", "512"}})) +
               l.web.conta(caminho("tex", {{"path", t}}));
    };
    EXPECT_EQ(pedidos_de("chara/swat_glove_BLUE.q8i"), 1u);
    EXPECT_EQ(pedidos_de("chara/swat_lower_BLUE.q8i"), 2u);
    EXPECT_EQ(pedidos_de("chara/swat_lower_RED.Q8I"), 2u);
    EXPECT_EQ(pedidos_de("pasta_x/sem.q8i"), 2u);
    EXPECT_EQ(pedidos_de("pasta_BLUE.q8i"), 0u);
}

TEST(CharaLoad, GlbBodyReplacesThePartMeshes) {
    Loja l;
    auto r = l.load(604004, 0, "1");
    ASSERT_TRUE(r) << r.error();
    const chara::CharaData& cd = *r;
    sao_validos(cd);
    const std::string chave = "glb:/static/chara/corpo.glb:0";
    EXPECT_EQ(texturas(cd), std::set<std::string>{chave});
    ASSERT_EQ(cd.images.size(), 1u);
    EXPECT_EQ(cd.images.at(chave).w, 8u);
    EXPECT_EQ((std::array{cd.images.at(chave).px[0], cd.images.at(chave).px[1],
                          cd.images.at(chave).px[2]}),
              (std::array<uint8_t, 3>{250, 130, 20}));
    // Its inverse binds replace the part model's on the bones it skins: those bones stand at
    // x = 0, and the body's inverse binds move each by 0.01 k along x.
    const char* juntas[] = {"Pelvis", "Spine2", "Head"};
    for (int k = 0; k < 3; ++k) {
        const size_t b = size_t(*cd.skeleton.find(juntas[k]));
        EXPECT_NEAR(cd.skeleton.inv_binds[b][3][0], 0.01f * float(k + 1), 1e-6f) << juntas[k];
    }
    EXPECT_EQ(cd.skeleton.inv_binds[size_t(*cd.skeleton.find("Neck"))][3][0], 0.0f);
    std::set<uint16_t> ossos;
    for (const chara::Chunk& c : cd.chunks)
        ossos.insert(c.bones.begin(), c.bones.end());
    EXPECT_EQ(ossos.size(), 3u);
    EXPECT_TRUE(cd.skeleton.anchors.contains("WeaponPointDummyRight"));
    EXPECT_TRUE(l.pedidos("tex").empty());
    EXPECT_TRUE(l.pedidos("mesh").empty());
}

TEST(CharaLoad, GlbConversionsSaturate) {
    Loja l;
    l.entrada(604004)["glb"] = "/static/chara/conversoes.glb";
    auto r = l.load(604004, 0, "1");
    ASSERT_TRUE(r) << r.error();
    ASSERT_FALSE(r->chunks.empty());
    const chara::Chunk& c = r->chunks[0];
    // Indices 3.9, -1, 1.5 read as 3, 0, 1: the chunk's first vertices are those, in order.
    ASSERT_GE(c.vertices.size(), 3 * 16u);
    // Vertex 0 names joint 70000, which saturates at 65535, beyond the joint map: bone 0.
    // Vertex 3 names joint 0, the pelvis.
    EXPECT_EQ(c.bones, (std::vector<uint16_t>{uint16_t(*r->skeleton.find("Pelvis")), 0}));
    EXPECT_EQ(c.vertices[8], 0.0f);  // chunk vertex 0 = source 3: palette slot 0
    EXPECT_EQ(c.vertices[24], 1.0f); // chunk vertex 1 = source 0: palette slot 1
    EXPECT_EQ(c.indices.size(), 6u);
    EXPECT_EQ((std::vector<uint16_t>(c.indices.begin(), c.indices.begin() + 3)),
              (std::vector<uint16_t>{0, 1, 2}));
}

TEST(CharaLoad, BrokenGlbBodiesAreLoggedAndThePartsStay) {
    struct Caso {
        const char* arquivo;
        const char* texto;
    };
    const Caso casos[] = {
        {"sem_nodes", "sem nodes"},
        {"sem_malha", "sem malha skinada"},
        {"sem_joints", "skin sem joints"},
        {"osso_fora", "osso do glb fora do esqueleto"},
        {"junta_float", "osso do glb fora do esqueleto"},
        {"junta_alem", "osso do glb fora do esqueleto"},
        {"sem_inversas", "sem inverseBindMatrices"},
        {"inversas_curtas", "inversas != juntas"},
        {"inversas_nao_finitas", "inversas nao finitas"},
        {"sem_primitives", "sem primitives"},
        {"malha_vazia", "malha vazia"},
        {"sem_normal", "sem NORMAL"},
        {"pesos_curtos", "atributos de tamanhos diferentes"},
        {"sem_indices", "sem indices"},
        {"sem_textura", "material sem textura"},
        {"imagem_uri", "imagem fora do glb"},
        {"imagem_ruim", "textura nao abriu"},
        {"nao_existe", "/static/chara/nao_existe.glb: "},
        // Twelve primitives over one 200,000-vertex accessor: past the cap of vertices read.
        {"primitivas_repetidas", "malha grande demais"},
    };
    for (const Caso& k : casos) {
        Loja l;
        const std::string path = fmt::format("/static/chara/{}.glb", k.arquivo);
        l.entrada(604004)["glb"] = path;
        auto r = l.load(604004, 0, "1");
        ASSERT_TRUE(r) << k.arquivo << ": " << r.error();
        EXPECT_TRUE(texturas(*r).contains("chara/swat_upper_red.q8i")) << k.arquivo;
        EXPECT_FALSE(r->images.empty()) << k.arquivo;
        const std::string linha = fmt::format("personagem 604004 glb {}: {}", path, k.texto);
        const std::string log = l.log_texto();
        const size_t at = log.find(linha);
        EXPECT_NE(at, std::string::npos) << k.arquivo << "\n" << log;
        EXPECT_EQ(log.find("personagem 604004 glb", at + 1), std::string::npos)
            << k.arquivo << ": one line\n"
            << log;
    }
}

} // namespace qz
