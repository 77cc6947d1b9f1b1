// Weapon models through the asset store and the fixture web server: the generated rifle with
// its skin and the two attachments of the generated attachment catalog
// (tests/fixtures/content/armas.py), failing attachments and models, and the requests made.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>

#include "base/json.h"
#include "base/log.h"
#include "base/settings.h"
#include "content/weapon/model.h"
#include "net/dominios.h"
#include "store/asset.h"
#include "support/tmpdir.h"
#include "support/web.h"

namespace qz {
namespace {

constexpr const char* ak = "Weapon/AK/AK.q8s";
constexpr const char* pele = "Weapon/AK/Skin/AK_Ouro.png";
constexpr const char* cano = "Weapon/AK/AK_Cano.jpg";
constexpr const char* fora = "Weapon/AK/AK_Fora.webp";

// The address of a hashed asset, as the store computes it.
std::string caminho(std::string_view kind, const asset::Params& ps) {
    const std::string t = std::string(kind) + "?" + asset::consulta(kind, ps);
    return fmt::format("/a/{}/{:08x}{:08x}", kind, asset::fnv16(t, 0x811c9dc5u),
                       asset::fnv16(t, settings::hash_base2));
}

// A request's query as (key, value) pairs, without the store's own and the server's "f".
asset::Params pares(std::string_view q) {
    asset::Params r;
    while (!q.empty()) {
        const size_t e = q.find('&');
        const std::string_view par = q.substr(0, e);
        const size_t i = par.find('=');
        std::string k(par.substr(0, i)), v(i == std::string_view::npos ? "" : par.substr(i + 1));
        auto dec = [](std::string s) {
            std::string o;
            for (size_t j = 0; j < s.size(); ++j) {
                if (s[j] == '+') {
                    o += ' ';
                } else if (s[j] == '%' && j + 2 < s.size()) {
                    o += static_cast<char>(std::stoi(s.substr(j + 1, 2), nullptr, 16));
                    j += 2;
                } else {
                    o += s[j];
                }
            }
            return o;
        };
        if (k != "v" && k != "f" && k != "mv" && k != "cv") r.emplace_back(dec(k), dec(v));
        if (e == std::string_view::npos) break;
        q.remove_prefix(e + 1);
    }
    return r;
}

struct Loja {
    test::Web web;
    test::TmpDir tmp;
    asset::Assets a{tmp / "cache"};
    Json acessorios;
    Loja() {
        dominios::com(web.host());
        log_arquivo(tmp.path());
        auto b = a.get_static("/static/game/accessories.json");
        if (!b) throw std::runtime_error(b.error());
        acessorios = Json::parse(b->begin(), b->end());
    }
    ~Loja() { weapon::LEVE.store(false); }
    std::string log_texto() const { return test::read_file(tmp / "jogo.log"); }
    // The hashed requests in order: kind and their parameters.
    std::vector<std::pair<std::string, asset::Params>> pedidos() const {
        std::vector<std::pair<std::string, asset::Params>> r;
        for (const auto& p : web.pedidos())
            if (p.path.starts_with("/a/")) {
                const size_t b = p.path.find('/', 3);
                r.emplace_back(p.path.substr(3, b - 3), pares(p.query));
            }
        return r;
    }
    // The rifle's column in the placement table, as the weapon-table reader finds it.
    int64_t coluna() const { return acessorios["wpn"]["103070"].get<int64_t>(); }
    // The mounts of the equipment object, read as the loaders read it.
    std::vector<weapon::AccMount> mounts(const char* equip) {
        weapon::MEUS_ACC.com([&](std::optional<Json>& v) { v = Json::parse(equip); });
        return weapon::MEUS_ACC.com(
            [&](const std::optional<Json>& v) { return weapon::accs(*v, acessorios, coluna()); });
    }
    weapon::Swaps skin() const {
        return weapon::swap_of(Json::parse(R"({"texSwap": {
            "Weapon\\AK\\AK_D.PNG": "Weapon/AK/Skin/AK_Ouro.png",
            "rmask:weapon/ak/ak_d.png": "Weapon/AK/Skin/AK_Ouro_M.png",
            "emis:weapon/ak/ak_d.png": "Weapon/AK/Skin/AK_Ouro_E.png",
            "euv:weapon/ak/ak_d.png": "0.5,0"}})"));
    }
};

glm::mat4 T(float x, float y, float z) {
    return glm::translate(glm::mat4(1.0f), {x, y, z});
}

// The generated body matrix: a quarter turn about z, raised by 0.5 along y.
const glm::mat4 B = T(0, 0.5f, 0) * glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), {0, 0, 1});

glm::vec3 centro(const chara::Chunk& c) {
    glm::vec3 mn(1e9f), mx(-1e9f);
    for (size_t v = 0; v < c.vertices.size(); v += 16) {
        const glm::vec3 p(c.vertices[v], c.vertices[v + 1], c.vertices[v + 2]);
        mn = glm::min(mn, p);
        mx = glm::max(mx, p);
    }
    return (mn + mx) / 2.0f;
}

void perto(glm::vec3 a, glm::vec3 b) {
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
}

} // namespace

TEST(WeaponLoad, RifleWithSkinAndTwoAttachments) {
    Loja l;
    const auto ms = l.mounts(R"({"AccF": "501", "AccS": 502})");
    ASSERT_EQ(ms.size(), 2u);
    auto r = weapon::load_acc(l.a, ak, l.skin(), 512, ms);
    ASSERT_TRUE(r) << r.error();
    const chara::CharaData& cd = *r;

    // The root first, then the file's bones: "Carregador" names a later bone and "Mira" one past
    // the skeleton, so both hang on the root.
    EXPECT_EQ(cd.skeleton.names,
              (std::vector<std::string>{"arma", "Corpo", "FXDummy", "Carregador", "Mira"}));
    EXPECT_EQ(cd.skeleton.parents, (std::vector<int32_t>{-1, 0, 1, 0, 0}));

    // Materials in order of first use: the skinned body, the barrel, the part on a bone past
    // the skeleton, the big part (a material without a chunk), the side attachment's skin. The
    // front attachment's skin names the barrel's texture: it shares the barrel's key.
    ASSERT_EQ(cd.batches.size(), 5u);
    const scene::MatKey& k0 = cd.batches[0];
    EXPECT_EQ(k0.tex, pele);
    EXPECT_EQ(k0.lux, "Weapon/AK/Skin/AK_Ouro_M.png");
    EXPECT_EQ(k0.pair,
              (std::pair<std::string, std::string>{"Weapon/AK/Skin/AK_Ouro_E.png", "0.5,0"}));
    EXPECT_EQ(cd.batches[1].tex, cano);
    EXPECT_EQ(cd.batches[2].tex, fora);
    EXPECT_EQ(cd.batches[3].tex, "Weapon/AK/AK_Enorme.png");
    EXPECT_EQ(cd.batches[3].rgb, (std::array<uint16_t, 3>{500, 500, 500}));
    EXPECT_EQ(cd.batches[4].tex, pele);
    EXPECT_FALSE(cd.batches[4].lux);
    EXPECT_FALSE(cd.batches[4].pair);

    // Chunks: body, barrel, the part past the skeleton, then the front and side attachments
    // (their collision parts gone).
    ASSERT_EQ(cd.chunks.size(), 5u);
    const std::pair<uint32_t, uint16_t> mj[] = {{0, 1}, {1, 3}, {2, 0}, {1, 2}, {4, 1}};
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cd.chunks[i].batch, mj[i].first);
        EXPECT_EQ(cd.chunks[i].bones, std::vector<uint16_t>{mj[i].second});
        EXPECT_EQ(cd.chunks[i].vertices.size(), 24u * 16u);
        EXPECT_EQ(cd.chunks[i].indices.size(), 36u);
    }
    perto(centro(cd.chunks[0]), glm::vec3(B * glm::vec4(0, 0, 0, 1)));
    perto(centro(cd.chunks[1]), glm::vec3(B * glm::vec4(0.1f, -0.2f, 0, 1)));
    perto(centro(cd.chunks[2]), glm::vec3(B * glm::vec4(-0.45f, 0, 0, 1)));
    // Front: on "FXDummy" moved by the row's offset (its angles ignored: the box stays 0.1 on
    // every side). Side: body matrix, offset, a quarter turn about z, twice as long along x.
    perto(centro(cd.chunks[3]), glm::vec3(B * glm::vec4(0.5f, 0.05f, 0, 1)));
    perto(centro(cd.chunks[4]), glm::vec3(B * glm::vec4(0, 0.2f, 0, 1)));
    auto extensao = [](const chara::Chunk& c) {
        glm::vec3 mn(1e9f), mx(-1e9f);
        for (size_t v = 0; v < c.vertices.size(); v += 16) {
            const glm::vec3 p(c.vertices[v], c.vertices[v + 1], c.vertices[v + 2]);
            mn = glm::min(mn, p);
            mx = glm::max(mx, p);
        }
        return mx - mn;
    };
    perto(extensao(cd.chunks[3]), glm::vec3(0.1f));
    perto(extensao(cd.chunks[4]), glm::vec3(0.2f, 0.1f, 0.1f));

    // The three textures that the server has, with their generated colours.
    EXPECT_EQ(cd.images.size(), 3u);
    const std::pair<const char*, std::array<int, 3>> cores[] = {
        {pele, {200, 40, 40}}, {cano, {40, 160, 60}}, {fora, {40, 60, 210}}};
    for (const auto& [nome, cor] : cores) {
        SCOPED_TRACE(nome);
        ASSERT_TRUE(cd.images.contains(nome));
        const scene::Img& img = cd.images.at(nome);
        ASSERT_EQ(img.w, 8u);
        ASSERT_EQ(img.h, 8u);
        ASSERT_EQ(img.px.size(), 8u * 8u * 4u);
        for (size_t p = 0; p < img.px.size(); p += 4) {
            for (size_t c = 0; c < 3; ++c)
                ASSERT_NEAR(int(img.px[p + c]), cor[c], 2) << p;
            ASSERT_EQ(img.px[p + 3], 255);
        }
    }

    ASSERT_TRUE(cd.skeleton.anchors.contains("FXDummy"));
    EXPECT_EQ(cd.skeleton.anchors.at("FXDummy").bone, 0);
    perto(glm::vec3(cd.skeleton.anchors.at("FXDummy").m[3]),
          glm::vec3(B * glm::vec4(0.4f, 0.05f, 0, 1)));

    // The model, the attachment (the second mount finds it in the cache), then each material's
    // textures in order: a texture that failed at 512 pixels is asked for once more without the
    // size; one asked for already is not asked again.
    using P = asset::Params;
    auto tex = [](const char* n, bool s = true) {
        return std::pair<std::string, P>{"tex", s ? P{{"path", n}, {"s", "512"}} : P{{"path", n}}};
    };
    const std::vector<std::pair<std::string, P>> esperados = {
        {"weapon", P{{"path", ak}}},
        {"mesh", P{{"path", "Acc/Mira.qzm"}}},
        tex(pele),
        tex("Weapon/AK/Skin/AK_Ouro_M.png"),
        tex("Weapon/AK/Skin/AK_Ouro_M.png", false),
        tex("Weapon/AK/Skin/AK_Ouro_E.png"),
        tex("Weapon/AK/Skin/AK_Ouro_E.png", false),
        tex(cano),
        tex(fora),
        tex(fora, false),
        tex("Weapon/AK/AK_Enorme.png"),
        tex("Weapon/AK/AK_Enorme.png", false),
    };
    auto vistos = l.pedidos();
    for (auto& [k, ps] : vistos)
        std::ranges::sort(ps);
    auto ordenados = esperados;
    for (auto& [k, ps] : ordenados)
        std::ranges::sort(ps);
    EXPECT_EQ(vistos, ordenados);
    EXPECT_EQ(l.log_texto().find("acessorio"), std::string::npos);
}

TEST(WeaponLoad, LightQualityTakesThePartsLightmapOverTheMask) {
    Loja l;
    weapon::LEVE.store(true);
    auto r = weapon::load_acc(l.a, ak, l.skin(), 512, {});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->batches[0].lux, "Weapon/AK/AK_L.png");
    EXPECT_EQ(r->batches[0].tex, pele);
    // No mounts: no attachment is asked for.
    for (const auto& [k, ps] : l.pedidos())
        EXPECT_NE(k, "mesh");
}

TEST(WeaponLoad, NoEffectBoneNoAttachmentRequest) {
    Loja l;
    const auto ms = l.mounts(R"({"AccF": "501", "AccS": "502"})");
    auto r = weapon::load_acc(l.a, "Weapon/M4A1/M4A1.q8s", {}, 512, ms);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->chunks.size(), 1u);
    EXPECT_TRUE(r->skeleton.anchors.empty());
    for (const auto& [k, ps] : l.pedidos())
        EXPECT_NE(k, "mesh");
    EXPECT_TRUE(r->images.contains("Weapon/Comum.png"));
}

TEST(WeaponLoad, FailingAttachmentIsLoggedAndTheWeaponLoads) {
    Loja l;
    auto ms = l.mounts(R"({"AccF": "501", "AccS": "502"})");
    ms[0].path = "Acc/Nenhum.qzm"; // not on the server
    l.web.put(caminho("mesh", {{"path", "Acc/Quebrado.qzm"}}), "nao e modelo");
    weapon::AccMount quebrado = ms[1];
    quebrado.path = "Acc/Quebrado.qzm";
    ms.push_back(quebrado);
    auto r = weapon::load_acc(l.a, ak, l.skin(), 512, ms);
    ASSERT_TRUE(r) << r.error();
    // The weapon's three chunks and the one attachment that loaded.
    ASSERT_EQ(r->chunks.size(), 4u);
    EXPECT_EQ(r->chunks[3].bones, std::vector<uint16_t>{1});
    const std::string log = l.log_texto();
    EXPECT_NE(log.find("acessorio Acc/Nenhum.qzm: mesh"), std::string::npos) << log;
    EXPECT_NE(log.find("404"), std::string::npos) << log;
    EXPECT_NE(log.find("acessorio Acc/Quebrado.qzm: nao e' QZM1"), std::string::npos) << log;
}

TEST(WeaponLoad, FailingModelGivesTheStoresOrTheParsersText) {
    Loja l;
    auto r = weapon::load_acc(l.a, "Weapon/Nenhuma.q8s", {}, 512, {});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("weapon ")) << r.error();
    EXPECT_NE(r.error().find("404"), std::string::npos) << r.error();

    l.web.put(caminho("weapon", {{"path", "Weapon/Texto.q8s"}}), "nao e modelo");
    r = weapon::load_acc(l.a, "Weapon/Texto.q8s", {}, 512, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "nao e' QZM1");
    for (const auto& [k, ps] : l.pedidos())
        EXPECT_NE(k, "tex");
}

TEST(WeaponLoad, TheSecondContentVersionModel) {
    Loja l;
    auto r = weapon::load_acc(l.a, settings::arma_c2[0], {}, 512, {});
    ASSERT_TRUE(r) << r.error();
    const auto ps = l.pedidos();
    ASSERT_FALSE(ps.empty());
    auto p = ps[0].second;
    std::ranges::sort(p);
    EXPECT_EQ(ps[0].first, "weapon");
    EXPECT_EQ(p, (asset::Params{{"c", "2"}, {"path", std::string(settings::arma_c2[0])}}));
}

} // namespace qz
