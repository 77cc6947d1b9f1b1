// Weapon skins, fitted attachments and the weapon model builder on small hand-made models:
// texture swaps, skin inheritance, the attachment slots against a catalog, and the skeleton,
// placement, material and geometry rules of `monta`.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "base/json.h"
#include "content/weapon/model.h"

using namespace qz;
using weapon::AccMount;
using weapon::Swaps;

namespace {

// ---- texture swaps and skins ----

TEST(TexSwap, Table) {
    // The list is ordered and may repeat a key, so "segunda.png" must never come out. Backslashes
    // in a key are matched as slashes ("w\\cano.png"), but a prefix in capitals is not folded: the
    // "W\\Outra.PNG" case expects no mask although an "RMASK:" pair names that texture.
    const Swaps swaps = {{"w/arma_d.png", "W/Skin/Ouro.png"},
                         {"rmask:w/arma_d.png", "W/Skin/Ouro_M.png"},
                         {"w/arma_d.png", "segunda.png"},
                         {"w\\cano.png", "W/Skin/Cano.png"},
                         {"vazio.png", ""},
                         {"RMASK:w/outra.png", "maiuscula.png"}};
    struct {
        const char* nome;
        // A missing texture and an empty one are different results. No texture stays nullopt,
        // while "Vazio.png" must give "" and not fall back to the model's own spelling.
        std::optional<std::string> tex;
        std::optional<std::string> esperada, mascara;
    } casos[] = {
        {"no texture", std::nullopt, std::nullopt, std::nullopt},
        {"backslashes and capitals match, first pair wins", "W\\Arma_D.PNG", "W/Skin/Ouro.png",
         "W/Skin/Ouro_M.png"},
        {"a key written with backslashes matches too", "w/cano.png", "W/Skin/Cano.png",
         std::nullopt},
        {"an empty replacement", "Vazio.png", "", std::nullopt},
        {"no key: the model's own spelling", "W\\Outra.PNG", "W\\Outra.PNG", std::nullopt},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // One call makes two independent lookups, the texture under its folded name and the mask
        // under "rmask:" plus that name. "w/cano.png" therefore gets a new texture and no mask.
        const weapon::TexSwap t = weapon::tex_swap(c.tex, swaps);
        EXPECT_EQ(t.tex, c.esperada);
        EXPECT_EQ(t.rmask, c.mascara);
    }
}

// `herda_skin` edits its first argument in place. The weapon takes the base's skin when it has
// none itself, the base has one and both name the same model. The companion follows only when the
// weapon took the skin and the companion's own is empty. Its model, "E.q8s", differs from "M.q8s"
// and does not prevent that.
TEST(HerdaSkin, NoChangeCasesAndTheCompanion) {
    // The outer optional says whether there is a companion at all: nullopt builds none, while
    // `Swaps{}` builds one with an empty skin, which is the one that can inherit.
    auto stats = [](Swaps s, std::string model, std::optional<Swaps> esquerda = std::nullopt) {
        weapon::WStats w;
        w.tex_swap = std::move(s);
        w.model = std::move(model);
        if (esquerda) w.dual_left = weapon::DualLeft{.model = "E.q8s", .tex_swap = *esquerda};
        return w;
    };
    // Both skins replace the same key with different values, so each result shows which record it
    // came from, and a merge of the two lists would be noticed.
    const Swaps pele = {{"a.png", "ouro.png"}}, propria = {{"a.png", "prata.png"}};
    const weapon::WStats base = stats(pele, "M.q8s");
    struct {
        const char* nome;
        weapon::WStats w, base;
        Swaps esperada;
        std::optional<Swaps> esquerda;
    } casos[] = {
        {"its own skin stays", stats(propria, "M.q8s", Swaps{}), base, propria, Swaps{}},
        {"the base has none", stats({}, "M.q8s"), stats({}, "M.q8s"), {}, std::nullopt},
        {"another model", stats({}, "N.q8s", Swaps{}), base, {}, Swaps{}},
        {"taken, companion too", stats({}, "M.q8s", Swaps{}), base, pele, pele},
        {"taken, companion keeps its own", stats({}, "M.q8s", propria), base, pele, propria},
        {"taken, no companion", stats({}, "M.q8s"), base, pele, std::nullopt},
    };
    for (auto& c : casos) {
        SCOPED_TRACE(c.nome);
        weapon::herda_skin(c.w, c.base);
        EXPECT_EQ(c.w.tex_swap, c.esperada);
        // Inheriting must not create a companion where there was none. The assertion also guards
        // the dereference of `dual_left` below.
        ASSERT_EQ(c.w.dual_left.has_value(), c.esquerda.has_value());
        if (c.esquerda) {
            EXPECT_EQ(c.w.dual_left->tex_swap, *c.esquerda);
        }
    }
}

// ---- fitted attachments ----

const char* catalogo = R"({
  "acc": {
    "10": {"slot": "AccF", "tab": 0, "path": "A/Frente.qzm", "swap": {"A/x.png": "y.png", "n": 1, "b": "c"}},
    "11": {"slot": "AccS", "tab": 1, "path": "A/Lado.qzm"},
    "12": {"slot": "AccT", "tab": 2, "path": "A/Tras.qzm"},
    "13": {"slot": "AccS", "path": "A/SemTab.qzm"},
    "14": {"slot": "AccS", "tab": -1, "path": "A/Negativo.qzm"},
    "15": {"slot": "AccS", "tab": 1.0, "path": "A/Fracao.qzm"},
    "16": {"slot": "AccS", "tab": 1},
    "17": {"slot": "AccS", "tab": 3, "path": "A/Oito.qzm"},
    "18": {"slot": "AccS", "tab": 4, "path": "A/Texto.qzm"},
    "19": {"slot": "accs", "tab": 1, "path": "A/Caixa.qzm"},
    "20": {"slot": "AccS", "tab": 5, "path": "A/Enorme.qzm"},
    "21": "nao e objeto"
  },
  "tab": [
    {"7": [1, 2, 3, 10, 20, 30, 2, 3, 4]},
    {"7": [0.5, 0, 0, 0, 0, 90, 1, 1, 1]},
    {"8": [9, 9, 9, 9, 9, 9, 9, 9, 9]},
    {"7": [1, 2, 3, 4, 5, 6, 7, 8]},
    {"7": [1, "x", 3, null, 5, 6, 7, 8, 9]},
    {"7": [1e39, -1e39, 3, 4, 5, 6, 7, 8, 9]}
  ]
})";

// The defaults match a mount without a usable placement (no offset, no rotation, scale 1), so a
// case names only what differs. A catalog row holds nine numbers in this order: offset, angles in
// degrees, scale.
struct Montagem {
    std::string path;
    glm::vec3 offset{0.0f}, rot{0.0f}, scale{1.0f};
    bool front = false;
    Swaps swaps = {};
};

TEST(Accs, SlotsAgainstTheCatalog) {
    // An entry's "tab" is an index into the "tab" array, and the column given to `accs` is a key
    // inside that element. Entry 12 points at element 2, which has only column "8", so with column
    // 7 it is still mounted but with default placement.
    const Json cat = Json::parse(catalogo);
    // Traced from entry 11: tab 1, column "7" is [0.5, 0, 0, 0, 0, 90, 1, 1, 1], which gives
    // offset x 0.5, a turn of 90 about z and scale 1.
    const Montagem padrao_s{.path = "A/Lado.qzm", .offset = {0.5f, 0, 0}, .rot = {0, 0, 90}};
    struct {
        const char* nome;
        const char* equip;
        // Compared by index, so order counts: AccF, AccS, AccT. An equipped id may be text or an
        // integer, and text is cut at its first colon, so "10:azul:x" means entry 10.
        std::vector<Montagem> esperadas;
    } casos[] = {
        {"three slots in slot order, whatever the object's order",
         R"({"AccT": "12", "AccS": 11, "AccF": "10:azul:x"})",
         {{.path = "A/Frente.qzm",
           .offset = {1, 2, 3},
           .rot = {10, 20, 30},
           .scale = {2, 3, 4},
           .front = true,
           .swaps = {{"A/x.png", "y.png"}, {"b", "c"}}},
          padrao_s,
          {.path = "A/Tras.qzm"}}},
        {"only the third slot: not front, no placement for the column",
         R"({"AccT": "12"})",
         {{.path = "A/Tras.qzm"}}},
        {"equipped in another slot than its own", R"({"AccF": "11", "AccT": "11"})", {}},
        {"slot compared byte for byte", R"({"AccS": "19"})", {}},
        {"no tab", R"({"AccS": "13"})", {}},
        {"negative tab", R"({"AccS": "14"})", {}},
        {"fractional tab", R"({"AccS": "15"})", {}},
        {"no path", R"({"AccS": "16"})", {}},
        {"eight numbers: all defaults", R"({"AccS": "17"})", {{.path = "A/Oito.qzm"}}},
        {"a text and a null keep their defaults",
         R"({"AccS": "18"})",
         {{.path = "A/Texto.qzm", .offset = {1, 0, 3}, .rot = {0, 5, 6}, .scale = {7, 8, 9}}}},
        {"numbers beyond the float range keep their defaults",
         R"({"AccS": "20"})",
         {{.path = "A/Enorme.qzm", .offset = {0, 0, 3}, .rot = {4, 5, 6}, .scale = {7, 8, 9}}}},
        {"unknown ids, an entry that is no object, values of other kinds",
         R"({"AccF": "99", "AccS": "21", "AccT": true, "Outro": "10"})",
         {}},
        {"not an object", R"([1, 2])", {}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // Read as the loaders read it: from the process-wide equipment, under its lock.
        weapon::MEUS_ACC.com([&](std::optional<Json>& v) { v = Json::parse(c.equip); });
        // `accs` runs while the lock is held because it reads the equipment by reference. Its
        // result is kept in a local, so the checks below run without the lock.
        const auto ms = weapon::MEUS_ACC.com(
            [&](const std::optional<Json>& v) { return weapon::accs(*v, cat, 7); });
        // Stops this test before `c.esperadas[i]` could be read past its end.
        ASSERT_EQ(ms.size(), c.esperadas.size());
        for (size_t i = 0; i < ms.size(); ++i) {
            const Montagem& e = c.esperadas[i];
            EXPECT_EQ(ms[i].path, e.path);
            // Exact comparison works because the catalog's small numbers are only converted, with
            // no arithmetic that could round them.
            EXPECT_EQ(ms[i].offset, e.offset);
            EXPECT_EQ(ms[i].rot, e.rot);
            EXPECT_EQ(ms[i].scale, e.scale);
            EXPECT_EQ(ms[i].front, e.front);
            EXPECT_EQ(ms[i].swaps, e.swaps);
        }
    }
    // The equipment is shared by the whole process, so the last case's value would otherwise still
    // be there for the tests that run afterwards.
    weapon::MEUS_ACC.com([](std::optional<Json>& v) { v.reset(); });
    // A null catalog, such as one that has not been loaded, must give an empty list even for an id
    // that the test catalog knows.
    EXPECT_TRUE(weapon::accs(Json::parse(R"({"AccF": "10"})"), Json(), 7).empty());
}

// ---- the model builder ----

qzm::M16 m16(const glm::mat4& m) {
    qzm::M16 r;
    // glm stores columns one after another, so element i is column i / 4, row i % 4, and the
    // translation lands in elements 12 to 14.
    std::copy_n(glm::value_ptr(m), 16, r.begin());
    return r;
}

glm::mat4 T(float x, float y, float z) {
    return glm::translate(glm::mat4(1.0f), {x, y, z});
}

// A triangle whose vertices are at (1, 0, 0), (0, 1, 0) and (0, 0, 1), normals along +z.
qzm::Part tri(std::optional<std::string> tex, std::optional<uint64_t> bone = std::nullopt) {
    qzm::Part p;
    p.name = "p";
    // One vertex lies on each axis, so each transformed vertex shows one column of the matrix plus
    // its translation, and a swapped axis or a wrong scale factor moves at least one of them.
    p.pos = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Not of unit length, which tells a builder that normalises from one that copies normals
    // through.
    p.nrm = qzm::Vetor<glm::vec3>(3, glm::vec3(0, 0, 2));
    p.uv = qzm::Vetor<glm::vec2>{{0, 0}, {1, 0}, {0, 1}};
    p.idx = {0, 1, 2};
    p.tex = std::move(tex);
    // Counts within the model's own bones. The built skeleton has a root in front of them, so part
    // bone 1 becomes joint 2.
    p.bone = bone;
    return p;
}

// `pai` is an index into the same bone list, with -1 for no parent, and `local` is relative to
// that parent.
qzm::QzmBone osso(std::string nome, int32_t pai, const glm::mat4& local) {
    return {.name = std::move(nome), .parent = pai, .local = m16(local)};
}

qzm::Qzm modelo(std::vector<qzm::Part> parts, std::vector<qzm::QzmBone> bones = {},
                Json header = Json::object()) {
    qzm::Qzm m;
    m.parts = std::move(parts);
    m.bones = std::move(bones);
    // The header is set even when it is empty, so a test model does not carry a null header
    // pointer.
    m.header = std::make_shared<const Json>(std::move(header));
    return m;
}

glm::vec3 posicao(const chara::Chunk& c, size_t v) {
    // A vertex takes 16 floats: position at 0 to 2, normal at 3 to 5, palette slots from 8 and
    // weights from 12. Vertex 2 starts at float 32. There is no bounds check, so `v` must be an
    // existing vertex.
    return {c.vertices[16 * v], c.vertices[16 * v + 1], c.vertices[16 * v + 2]};
}
glm::vec3 normal(const chara::Chunk& c, size_t v) {
    return {c.vertices[16 * v + 3], c.vertices[16 * v + 4], c.vertices[16 * v + 5]};
}

// Needs a tolerance because a 90 degree turn in floats leaves about -4e-8 where the exact cosine
// is 0, and inverting a bind matrix rounds again.
void perto(const glm::mat4& a, const glm::mat4& b) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(a[c][r], b[c][r], 1e-5f) << c << "," << r;
}
void perto(glm::vec3 a, glm::vec3 b) {
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

// Looks at vertex data only. Bind matrices have to be checked separately, and a model without
// chunks passes.
bool finitos(const chara::CharaData& cd) {
    for (const chara::Chunk& c : cd.chunks)
        for (float f : c.vertices)
            if (!std::isfinite(f)) return false;
    return true;
}

// The world matrix of skeleton bone b in bind pose.
glm::mat4 mundo(const chara::CharaData& cd, size_t b) {
    // The skeleton stores inverses, so inverting again recovers the world matrix up to rounding.
    // Compare the result with `perto`, not with ==.
    return glm::inverse(cd.skeleton.inv_binds[b]);
}

Json corpo_json(std::vector<Json> els) {
    return Json{{"bodyMtx", Json(std::move(els))}};
}

// Turns first, then moves: (1, 0, 0) goes to (0, 1, 0) and then to (0, 1.5, 0). In the other order
// it would end at (-0.5, 1, 0), so a swapped product is caught.
const glm::mat4 B = T(0, 0.5f, 0) * glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), {0, 0, 1});

std::vector<Json> numeros(const glm::mat4& m) {
    std::vector<Json> r;
    for (int i = 0; i < 16; ++i)
        r.emplace_back(glm::value_ptr(m)[i]);
    return r;
}

TEST(Monta, BodyMatrixTable) {
    // A wrong length rejects the whole array, and the expected result is the identity instead of a
    // partly filled B. A single unreadable element is milder: it becomes 0 and the other fifteen
    // stay.
    std::vector<Json> quinze = numeros(B), dezessete = numeros(B);
    quinze.pop_back();
    dezessete.emplace_back(1);
    std::vector<Json> texto = numeros(T(1, 2, 3)), enorme = numeros(T(1, 2, 3));
    texto[13] = "2";   // y of the translation
    enorme[14] = 1e39; // z of the translation, beyond the float range
    std::vector<Json> singular = numeros(glm::mat4(1.0f));
    // Zeroes the whole first column, so the determinant is 0. The skeleton needs an inverse of
    // every bind matrix, which is why this one is dropped whole although each element is a valid
    // number.
    singular[0] = 0;
    struct {
        const char* nome;
        Json header;
        glm::mat4 esperada;
    } casos[] = {
        {"none", Json::object(), glm::mat4(1.0f)},
        {"sixteen numbers, column after column", corpo_json(numeros(B)), B},
        {"fifteen", corpo_json(quinze), glm::mat4(1.0f)},
        {"seventeen", corpo_json(dezessete), glm::mat4(1.0f)},
        {"not an array", Json{{"bodyMtx", "B"}}, glm::mat4(1.0f)},
        {"a text element counts as 0", corpo_json(texto), T(1, 0, 3)},
        {"an element beyond the float range counts as 0", corpo_json(enorme), T(1, 2, 0)},
        {"without an inverse: the identity", corpo_json(singular), glm::mat4(1.0f)},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const chara::CharaData cd = weapon::monta(
            modelo({tri("t.png")}, {osso("Corpo", -1, T(0, 0, 1))}, c.header), {}, {}, false);
        // The builder puts its own root "arma" in front of the model's bones, so model bone i is
        // skeleton bone i + 1. The body matrix is the root's rest pose and reaches the other bones
        // through it.
        ASSERT_EQ(cd.skeleton.size(), 2u);
        EXPECT_EQ(cd.skeleton.names[0], "arma");
        EXPECT_EQ(cd.skeleton.parents[0], -1);
        perto(cd.skeleton.rest[0].mat(), c.esperada);
        perto(mundo(cd, 0), c.esperada);
        perto(mundo(cd, 1), c.esperada * T(0, 0, 1));
        // A part on no bone takes the body matrix and joint 0.
        ASSERT_EQ(cd.chunks.size(), 1u);
        EXPECT_EQ(cd.chunks[0].bones, std::vector<uint16_t>{0});
        perto(posicao(cd.chunks[0], 0), glm::vec3(c.esperada * glm::vec4(1, 0, 0, 1)));
        EXPECT_TRUE(finitos(cd));
    }
}

TEST(Monta, SkeletonParentsAndPlacement) {
    // Bone 2 names a later bone as parent and bone 3 one past the skeleton: both hang on the
    // root with the body matrix under their local one, never on the bone they name.
    const qzm::Qzm m = modelo(
        {tri("a.png", 1), tri("b.png", 2), tri("c.png", 3), tri("d.png", 4), tri("e.png", 99)},
        {osso("Corpo", -1, T(1, 0, 0)), osso("Cano", 0, T(0, 1, 0)), osso("Tarde", 3, T(0, 0, 1)),
         osso("Fora", 40, T(0, 0, 2))},
        corpo_json(numeros(B)));
    const chara::CharaData cd = weapon::monta(m, {}, {}, false);
    EXPECT_EQ(cd.skeleton.names,
              (std::vector<std::string>{"arma", "Corpo", "Cano", "Tarde", "Fora"}));
    // Model parent p is stored as p + 1, so the 0 of "Cano" becomes 1. With bad parents sent to
    // the root, each parent index is below its bone's own, and one forward pass can work out the
    // world matrices.
    EXPECT_EQ(cd.skeleton.parents, (std::vector<int32_t>{-1, 0, 1, 0, 0}));
    // For "Cano" the origin goes to (0, 1, 0), then to (1, 1, 0) under "Corpo", and B turns and
    // lifts it to (-1, 1.5, 0).
    const glm::mat4 W[] = {B, B * T(1, 0, 0), B * T(1, 0, 0) * T(0, 1, 0), B * T(0, 0, 1),
                           B * T(0, 0, 2)};
    for (size_t b = 0; b < 5; ++b) {
        SCOPED_TRACE(b);
        perto(mundo(cd, b), W[b]);
    }
    // Parts on bones 1, 2, 3 take those bones' world matrices and joints b + 1; bone 4 and 99
    // lie beyond the model's four bones: body matrix, joint 0.
    ASSERT_EQ(cd.chunks.size(), 5u);
    const std::pair<uint16_t, glm::mat4> esperado[] = {
        {2, W[2]}, {3, W[3]}, {4, W[4]}, {0, B}, {0, B}};
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const chara::Chunk& c = cd.chunks[i];
        // A chunk here is rigid: its palette holds a single joint, and each vertex points at slot
        // 0 with weight 1.
        EXPECT_EQ(c.bones, std::vector<uint16_t>{esperado[i].first});
        // Five different textures make five materials, in the order of the parts.
        EXPECT_EQ(c.batch, i);
        for (size_t v = 0; v < 3; ++v) {
            perto(posicao(c, v), glm::vec3(esperado[i].second * glm::vec4(m.parts[i].pos[v], 1)));
            // The normal (0, 0, 2) turned by the placement and made unit length.
            perto(normal(c, v), glm::normalize(glm::mat3(esperado[i].second) * glm::vec3(0, 0, 1)));
            EXPECT_EQ(c.vertices[16 * v + 8], 0.0f);  // palette slot
            EXPECT_EQ(c.vertices[16 * v + 12], 1.0f); // weight
            EXPECT_EQ(c.vertices[16 * v + 13], 0.0f);
        }
        EXPECT_EQ(c.indices, (std::vector<uint16_t>{0, 1, 2}));
    }
    // None of these bones is called "FXDummy", the name that produces an anchor.
    EXPECT_TRUE(cd.skeleton.anchors.empty());
}

TEST(Monta, NonFiniteBoneMatricesNeverReachAVertex) {
    glm::mat4 infinita = T(0, 0, 0);
    infinita[3][0] = std::numeric_limits<float>::infinity();
    // 3e38 fits in a float, but "Maior" is a child of "Grande" and their product overflows to
    // infinity. Checking each local matrix alone would miss this; the composed matrix needs a
    // check too.
    const glm::mat4 gigante = glm::scale(glm::mat4(1.0f), glm::vec3(3e38f));
    const qzm::Qzm m =
        modelo({tri("a.png", 0), tri("b.png", 1), tri("c.png", 2)},
               {osso("Inf", -1, infinita), osso("Grande", -1, gigante), osso("Maior", 1, gigante)});
    const chara::CharaData cd = weapon::monta(m, {}, {}, false);
    EXPECT_TRUE(finitos(cd));
    perto(mundo(cd, 1), glm::mat4(1.0f)); // a local that is not finite counts as the identity
    // Inverting can fail even for a finite matrix: the determinant of a 3e38 scale is that number
    // cubed, far beyond the float range.
    for (const glm::mat4& i : cd.skeleton.inv_binds)
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                EXPECT_TRUE(std::isfinite(i[c][r]));
}

TEST(Monta, MaterialTable) {
    // Prefixed keys all hang on the folded name of the original texture, not on its replacement.
    // "euv:" holds coordinates as text for the "emis:" texture.
    const Swaps pele = {
        {"w/corpo_d.png", "Skin/Corpo.png"},        {"rmask:w/corpo_d.png", "Skin/Corpo_M.png"},
        {"emis:w/corpo_d.png", "Skin/Corpo_E.png"}, {"euv:w/corpo_d.png", "0.5,0"},
        {"emis:w/cano.png", "Skin/Cano_E.png"},     {"w/vazio.png", ""}};
    auto parte = [](std::string tex, std::function<void(qzm::Part&)> f = {}) {
        qzm::Part p = tri(std::move(tex));
        // `f` is empty by default, and calling an empty std::function throws.
        if (f) f(p);
        return p;
    };
    struct {
        const char* nome;
        qzm::Part parte;
        bool leve;
        std::function<void(const scene::MatKey&)> confere;
    } casos[] = {
        {"skin, mask and emissive with its coordinates",
         parte("W\\Corpo_D.PNG", [](qzm::Part& p) { p.lux = "W/Lux.png"; }), false,
         [](const scene::MatKey& k) {
             EXPECT_EQ(k.tex, "Skin/Corpo.png");
             EXPECT_EQ(k.lux, "Skin/Corpo_M.png");
             EXPECT_EQ(k.pair, (std::pair<std::string, std::string>{"Skin/Corpo_E.png", "0.5,0"}));
         }},
        {"light quality: the part's own lightmap instead of the mask",
         parte("W\\Corpo_D.PNG", [](qzm::Part& p) { p.lux = "W/Lux.png"; }), true,
         [](const scene::MatKey& k) { EXPECT_EQ(k.lux, "W/Lux.png"); }},
        {"light quality without a lightmap: no second texture", parte("W\\Corpo_D.PNG"), true,
         [](const scene::MatKey& k) { EXPECT_EQ(k.lux, std::nullopt); }},
        {"no mask: the part's lightmap, even without a second uv set",
         parte("w/cano.png", [](qzm::Part& p) { p.lux = "W/Lux.png"; }), false,
         [](const scene::MatKey& k) {
             EXPECT_EQ(k.tex, "w/cano.png");
             EXPECT_EQ(k.lux, "W/Lux.png");
             // "w/cano.png" has an "emis:" pair but no "euv:" one, so the coordinates default to
             // "0,0".
             EXPECT_EQ(k.pair, (std::pair<std::string, std::string>{"Skin/Cano_E.png", "0,0"}));
         }},
        {"an empty replacement", parte("W/Vazio.png"), false,
         [](const scene::MatKey& k) { EXPECT_EQ(k.tex, ""); }},
        {"colour clamped to 0..4 in thousandths",
         parte("a.png",
               [](qzm::Part& p) {
                   p.color = {-1, 7, 0.25f};
               }),
         false,
         [](const scene::MatKey& k) {
             // The colour is stored as integers: -1 is raised to 0, 7 is cut to 4 and becomes
             // 4000, and 0.25 becomes 250. The limit of 4 keeps the values well inside 16 bits.
             EXPECT_EQ(k.rgb, (std::array<uint16_t, 3>{0, 4000, 250}));
         }},
        {"blend only with alpha, cull as given",
         parte("a.png",
               [](qzm::Part& p) {
                   p.blend = true;
                   p.cull = 3;
               }),
         false,
         [](const scene::MatKey& k) {
             // The part asks for blending but has no alpha, and the key's flag must then stay
             // false.
             EXPECT_FALSE(k.blend);
             EXPECT_FALSE(k.alpha);
             EXPECT_EQ(k.cull, 3u);
         }},
        {"alpha and blend", parte("a.png", [](qzm::Part& p) { p.alpha = true; }), false,
         [](const scene::MatKey& k) {
             EXPECT_TRUE(k.alpha);
             EXPECT_TRUE(k.blend);
         }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const chara::CharaData cd = weapon::monta(modelo({c.parte}), pele, {}, c.leve);
        ASSERT_EQ(cd.batches.size(), 1u);
        c.confere(cd.batches[0]);
    }
}

TEST(Monta, DroppedPartsSharedKeysAndIndices) {
    qzm::Part grande = tri("g.png");
    // Chunk indices are 16 bits wide and reach 65535 at most, so 70000 vertices cannot be
    // addressed, even though this part's own indices are just 0, 1 and 2.
    grande.pos.assign(70000, glm::vec3(0));
    qzm::Part colisao = tri("a.png");
    colisao.collision = true;
    qzm::Part longe = tri("a.png");
    longe.idx = {0, 1, 7, 2, 1, 0}; // an index past the vertices is dropped alone
    const chara::CharaData cd = weapon::monta(
        modelo({tri("a.png"), grande, colisao, tri(std::nullopt), longe}), {}, {}, false);
    // The big part keeps its material, after the first part's; the collision and texture-less
    // parts leave nothing; the last part reuses the first part's key.
    ASSERT_EQ(cd.batches.size(), 2u);
    EXPECT_EQ(cd.batches[1].tex, "g.png");
    ASSERT_EQ(cd.chunks.size(), 2u);
    EXPECT_EQ(cd.chunks[1].batch, 0u);
    // Six indices go in and five come out: only the 7 is removed, and the rest keep their order.
    EXPECT_EQ(cd.chunks[1].indices, (std::vector<uint16_t>{0, 1, 2, 1, 0}));
}

// A weapon with an "FXDummy" (parent "Corpo") and attachments of one box-free triangle.
qzm::Qzm com_fx(int32_t pai_fx = 0, const char* nome = "FXDummy") {
    // The weapon has one part, so chunk 0 and material 0 are its own and those of the attachments
    // start at 1. Skeleton joints are 0 "arma", 1 "Corpo" and 2 the effect bone.
    return modelo({tri("arma.png", 0)},
                  {osso("Corpo", -1, T(1, 0, 0)), osso(nome, pai_fx, T(0, 2, 0))},
                  corpo_json(numeros(B)));
}

weapon::Montado montado(AccMount m, std::vector<qzm::Part> parts) {
    return {std::move(m), modelo(std::move(parts))};
}

TEST(Monta, AttachmentTable) {
    const AccMount frente{.path = "f.qzm",
                          .swaps = {{"acc.png", "Skin/Acc.png"}},
                          .offset = {0.5f, 0, 0},
                          .rot = {10, 20, 30},
                          .scale = {2, 2, 2},
                          .front = true};
    // Uneven scale and turns about two axes make the order visible. Vertex (0, 1, 0) is scaled to
    // (0, 3, 0), turned to (0, 0, 3), moved to (0, 0, 4), and B lifts it to (0, 0.5, 4).
    const AccMount lado{
        .path = "l.qzm", .offset = {0, 0, 1}, .rot = {90, 0, 90}, .scale = {1, 3, 1}};
    // A front mount starts from this matrix. Vertex (1, 0, 0) is scaled to (2, 0, 0), moved to
    // (2.5, 0, 0), reaches (3.5, 2, 0) through the two bones, and B takes it to (-2, 4, 0).
    const glm::mat4 Wfx = B * T(1, 0, 0) * T(0, 2, 0);
    // Rotation z, then y, then x applied first: (90, 0, 90) takes x to z... as Qz * Qy * Qx.
    const glm::mat4 R = glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), {0, 0, 1}) *
                        glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), {1, 0, 0});
    qzm::Part grande = tri("g.png");
    grande.pos.assign(70000, glm::vec3(0));
    qzm::Part colisao = tri("c.png");
    colisao.collision = true;
    struct Esperado {
        // A front mount follows the effect bone itself, joint 2. Any other is placed from the body
        // matrix but follows the effect bone's parent, joint 1 here, or joint 0 when that parent
        // is missing or invalid.
        uint16_t joint;
        glm::mat4 m;
        std::optional<std::string> tex;
    };
    struct {
        const char* nome;
        qzm::Qzm arma;
        std::vector<weapon::Montado> acc;
        std::vector<Esperado> esperados; // chunks after the weapon's own
    } casos[] = {
        {"front on the effect bone, angles ignored; side on the body, rotated; both in order",
         com_fx(),
         {montado(frente, {tri("Acc.PNG")}), montado(lado, {tri(std::nullopt)})},
         {{2, Wfx * T(0.5f, 0, 0) * glm::scale(glm::mat4(1.0f), glm::vec3(2)), "Skin/Acc.png"},
          {1, B * T(0, 0, 1) * R * glm::scale(glm::mat4(1.0f), glm::vec3(1, 3, 1)), std::nullopt}}},
        {"the effect bone found in any letter case; a root parent gives joint 0",
         com_fx(-1, "fxDUMMY"),
         {montado(lado, {tri("a.png")})},
         {{0, B * T(0, 0, 1) * R * glm::scale(glm::mat4(1.0f), glm::vec3(1, 3, 1)), "a.png"}}},
        {"its parent past the skeleton: joint 0",
         com_fx(40),
         {montado(lado, {tri("a.png")})},
         {{0, B * T(0, 0, 1) * R * glm::scale(glm::mat4(1.0f), glm::vec3(1, 3, 1)), "a.png"}}},
        {"collision and big parts add neither chunk nor material",
         com_fx(),
         {montado(lado, {colisao, grande})},
         {}},
        {"no effect bone: nothing fitted",
         com_fx(0, "Efeito"),
         {montado(frente, {tri("a.png")})},
         {}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const chara::CharaData cd = weapon::monta(c.arma, {}, c.acc, false);
        ASSERT_EQ(cd.chunks.size(), 1 + c.esperados.size());
        // An attachment's oversized part leaves no material behind, unlike an oversized part of
        // the weapon itself, which keeps its entry.
        ASSERT_EQ(cd.batches.size(), 1 + c.esperados.size());
        for (size_t i = 0; i < c.esperados.size(); ++i) {
            const chara::Chunk& k = cd.chunks[1 + i];
            const Esperado& e = c.esperados[i];
            EXPECT_EQ(k.bones, std::vector<uint16_t>{e.joint});
            const scene::MatKey& mat = cd.batches[k.batch];
            // An attachment part without a texture is still built, while the weapon's own would be
            // dropped. Skins come from the mount's own `swaps`: the list given to `monta` is empty
            // here, yet "Acc.PNG" becomes "Skin/Acc.png".
            EXPECT_EQ(mat.tex, e.tex);
            EXPECT_FALSE(mat.lux);
            EXPECT_FALSE(mat.pair);
            for (size_t v = 0; v < 3; ++v)
                perto(posicao(k, v), glm::vec3(e.m * glm::vec4(tri("").pos[v], 1)));
        }
    }
}

TEST(Monta, AnchorOnlyForTheExactName) {
    const chara::CharaData cd = weapon::monta(com_fx(), {}, {}, false);
    ASSERT_TRUE(cd.skeleton.anchors.contains("FXDummy"));
    EXPECT_EQ(cd.skeleton.anchors.at("FXDummy").bone, 0);
    // The anchor sits on joint 0, and its matrix holds the whole chain from the body matrix down,
    // not just the bone's local one. Its origin is at (-2, 1.5, 0).
    perto(cd.skeleton.anchors.at("FXDummy").m, B * T(1, 0, 0) * T(0, 2, 0));
    // Stricter than the attachments, which find the effect bone in any letter case.
    EXPECT_TRUE(weapon::monta(com_fx(0, "fxdummy"), {}, {}, false).skeleton.anchors.empty());
}

} // namespace
