// glTF-binary models as skinned models and their poses: the generated models (hierarchy and
// materials, the turning two-joint bar, bad indices, 40 joints) and small files written here for
// the rules one value decides.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <set>

#include <glm/gtc/matrix_transform.hpp>

#include "base/json.h"
#include "content/glb_model.h"
#include "support/content.h"

using namespace qz;

namespace {

// A glTF-binary file under construction: accessors over one binary chunk.
struct Arq {
    // Both arrays exist from the start, so size() - 1 after a push is the new entry's index. Tests
    // write nodes, meshes, skins and animations straight into `doc`.
    Json doc = Json::parse(R"({"bufferViews":[],"accessors":[]})");
    Bytes bin;

    // Appends the raw bytes of `v` to the chunk and describes them with one new view and one new
    // accessor, whose index it returns for primitives, skins and samplers to use. The count is in
    // whole elements: 12 numbers as VEC4 give 3. `ct` has to match T, since nothing here compares
    // them.
    template <class T> size_t acc(const std::vector<T>& v, const char* tipo, int ct) {
        // Padding goes in before the offset is taken, so an accessor starts on a multiple of 4
        // whatever the length of the one before: after three uint16 (6 bytes) come two zeros, and
        // the next accessor starts at 8.
        while (bin.size() % 4)
            bin.push_back(0);
        const size_t off = bin.size();
        bin.resize(off + v.size() * sizeof(T));
        std::memcpy(bin.data() + off, v.data(), v.size() * sizeof(T));
        // A name outside this list counts as 16 numbers, so the types this helper can describe are
        // the four named here and MAT4.
        const size_t comps = std::string(tipo) == "SCALAR" ? 1
                             : std::string(tipo) == "VEC2" ? 2
                             : std::string(tipo) == "VEC3" ? 3
                             : std::string(tipo) == "VEC4" ? 4
                                                           : 16;
        // The view goes in first because the accessor below refers to it as the last one.
        doc["bufferViews"].push_back(
            {{"buffer", 0}, {"byteOffset", off}, {"byteLength", v.size() * sizeof(T)}});
        doc["accessors"].push_back({{"bufferView", doc["bufferViews"].size() - 1},
                                    {"componentType", ct},
                                    {"count", v.size() / comps},
                                    {"type", tipo}});
        return doc["accessors"].size() - 1;
    }
    // In glTF, componentType 5126 is float and 5123 is unsigned short, matching the vector each
    // helper takes.
    size_t f(const std::vector<float>& v, const char* tipo) { return acc(v, tipo, 5126); }
    size_t u16(const std::vector<uint16_t>& v, const char* tipo) { return acc(v, tipo, 5123); }

    // Serialises what `doc` and `bin` hold at the time of the call: a 12-byte header, then two
    // chunks, each as length, type and data. The header's total length stays 0 and the JSON is not
    // padded to four bytes; the tests expect such files to load, so the loader has to go by the
    // chunk lengths.
    Bytes bytes() const {
        const std::string js = doc.dump();
        Bytes b = {'g', 'l', 'T', 'F', 2, 0, 0, 0, 0, 0, 0, 0};
        // Low byte first, as the format asks: 0x4E4F534A goes out as 4A 53 4F 4E, the letters
        // JSON, and 0x004E4942 as BIN and a zero byte.
        auto u32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i)
                b.push_back(uint8_t(v >> (8 * i)));
        };
        u32(uint32_t(js.size()));
        u32(0x4E4F534A);
        b.insert(b.end(), js.begin(), js.end());
        u32(uint32_t(bin.size()));
        u32(0x004E4942);
        b.insert(b.end(), bin.begin(), bin.end());
        return b;
    }
};

// A triangle primitive over `n` vertices along x (positions only).
Json tri(Arq& a, size_t n = 3) {
    // Rows of 1000 keep the coordinates small whole numbers, exact as floats, even for large `n`:
    // vertex 65534 lies at (534, 65, 0). The default three are (0, 0, 0), (1, 0, 0) and (2, 0, 0).
    std::vector<float> p;
    for (size_t i = 0; i < n; ++i)
        p.insert(p.end(), {float(i % 1000), float(i / 1000), 0});
    // With no "indices" the vertices are taken three at a time, and with no "mode" as triangles.
    // Each call adds an accessor to `a`, so in a fresh Arq the positions are accessor 0.
    return {{"attributes", {{"POSITION", a.f(p, "VEC3")}}}};
}

// `b` dies when this returns, so whatever the tests read afterwards has to be held by the loaded
// model itself. The name "t" is the prefix they expect in errors such as "t: sem malha".
Res<glb::Glb> carrega(const Arq& a, float brilho = 0) {
    const Bytes b = a.bytes();
    return glb::carrega(b, "t", 64, brilho);
}

// Loads a generated file under its name up to the first dot, so the textures of "cena.glb" are
// called "glb:cena:0" and so on. gtest's ASSERT macros cannot be used in a function that returns a
// value; a failed load is therefore recorded and an empty Glb comes back, and callers need to
// check sizes before they index.
glb::Glb fixture(const std::string& nome, float brilho = 0) {
    const Bytes b = test::conteudo("static:glb/" + nome);
    EXPECT_FALSE(b.empty()) << nome;
    auto g = glb::carrega(b, nome.substr(0, nome.find('.')), 64, brilho);
    // gtest evaluates the streamed part only when the check fails, so error() is not called on a
    // successful load.
    EXPECT_TRUE(g) << g.error();
    return g ? std::move(*g) : glb::Glb{};
}

// A vertex is 16 floats: position from 0, normal from 3, texture coordinates from 6, joint slots
// from 8, weights from 12. The tests index with these offsets directly, so a change of layout has
// to reach them too.
glm::vec3 posicao(const chara::Chunk& c, size_t v) {
    return {c.vertices[16 * v], c.vertices[16 * v + 1], c.vertices[16 * v + 2]};
}

// Smallest and largest position of a chunk.
std::pair<glm::vec3, glm::vec3> caixa(const chara::Chunk& c) {
    // Reversed bounds let the first vertex replace both. A chunk with no vertices returns them
    // untouched, the minimum above the maximum.
    glm::vec3 mn(1e30f), mx(-1e30f);
    for (size_t v = 0; v < c.vertices.size() / 16; ++v) {
        mn = glm::min(mn, posicao(c, v));
        mx = glm::max(mx, posicao(c, v));
    }
    return {mn, mx};
}

// Adds up all chunks, since one primitive may be cut into several; the total does not depend on
// where the cuts fall.
size_t triangulos(const glb::Glb& g) {
    size_t n = 0;
    for (const chara::Chunk& c : g.model.chunks)
        n += c.indices.size() / 3;
    return n;
}

// The angle about z of a matrix's rotation, in degrees.
float graus_z(const glm::mat4& m) {
    // glm stores columns, so m[0] is where the x axis ends up: (0, 1) there gives 90 degrees. A
    // uniform positive scale cancels in the ratio, and the result lies between -180 and 180.
    return glm::degrees(std::atan2(m[0][1], m[0][0]));
}

} // namespace

TEST(GlbModel, HierarquiaEMateriais) {
    const glb::Glb g = fixture("cena.glb", 0.5f);
    const auto& m = g.model;
    ASSERT_EQ(m.batches.size(), 3u);
    // Textured: the colour factor (0.2) gives way to white, times 1.5.
    EXPECT_EQ(m.batches[0].tex, "glb:cena:0");
    // Colours are stored in thousandths, so 1 x (1 + 0.5) becomes 1500. The outer parentheses keep
    // the comma of the template arguments from splitting the macro's arguments.
    EXPECT_EQ(m.batches[0].rgb, (std::array<uint16_t, 3>{1500, 1500, 1500}));
    EXPECT_EQ(m.batches[0].cull, 2u);
    ASSERT_TRUE(m.images.contains("glb:cena:0"));
    EXPECT_EQ(m.images.at("glb:cena:0").w, 4u);
    // Plain colour (0.5, 2, 3) times 1.5, capped at 4.
    EXPECT_FALSE(m.batches[1].tex);
    EXPECT_EQ(m.batches[1].rgb, (std::array<uint16_t, 3>{750, 3000, 4000}));
    EXPECT_TRUE(m.batches[2].alpha);
    EXPECT_EQ(m.batches[2].cull, 1u);
    EXPECT_FALSE(m.batches[2].blend);

    // Nodes in order: static quad under the raised parent, skinned quad under it, the matrix
    // node (its line primitive skipped), the 12-entry matrix node on its TRS.
    ASSERT_EQ(m.chunks.size(), 4u);
    auto [e0, e1] = caixa(m.chunks[0]);
    EXPECT_EQ(e0, glm::vec3(0, 2, 0));
    EXPECT_EQ(e1, glm::vec3(1, 3, 0));
    EXPECT_EQ(m.chunks[0].bones, (std::vector<uint16_t>{0}));
    // Joints place a skinned mesh when it is posed, so its parent's raise of 2 must not be baked
    // into the vertices as well: y runs from 0 to 1 here and from 2 to 3 in the static quad.
    auto [s0, s1] = caixa(m.chunks[1]);
    EXPECT_EQ(s0, glm::vec3(0, 0, 0)) << "a skinned mesh stays in bind space";
    EXPECT_EQ(s1, glm::vec3(1, 1, 0));
    EXPECT_EQ(m.chunks[1].batch, 1u);
    auto [x0, x1] = caixa(m.chunks[2]);
    EXPECT_NEAR(x0.x, 5, 1e-5);
    EXPECT_NEAR(x1.x, 7, 1e-5);
    EXPECT_NEAR(x1.z, 0, 1e-5) << "the matrix wins over the node's translation";
    EXPECT_EQ(m.chunks[2].batch, 2u);
    auto [d0, d1] = caixa(m.chunks[3]);
    EXPECT_EQ(d0, glm::vec3(0, 0, 7)) << "a 12-entry matrix is ignored";
    EXPECT_EQ(m.chunks[3].batch, 0u) << "the static node's mesh again: a chunk of its own";
    // The model's box joins the chunks as they are stored: its minimum comes from the skinned quad
    // in bind space, x = 7 from the matrix node and z = 7 from the last chunk.
    EXPECT_EQ(g.min, glm::vec3(0, 0, 0));
    EXPECT_NEAR(g.max.x, 7, 1e-5);
    EXPECT_NEAR(g.max.z, 7, 1e-5);

    // The model's own skeleton has one entry even though the file has a skin. The animated side is
    // in `g.skin`, which keeps all six nodes and not just its one joint, because a joint's world
    // matrix depends on its ancestors.
    ASSERT_EQ(m.skeleton.size(), 1u);
    EXPECT_EQ(m.skeleton.names[0], "obj");
    ASSERT_TRUE(g.skin);
    EXPECT_EQ(g.skin->nodes.size(), 6u);
    EXPECT_EQ(g.skin->inv_binds.size(), 1u) << "no inverse binds: one identity per joint";
}

TEST(GlbModel, SemMateriaisBrancoEDuplaFace) {
    Arq a;
    // Brace depth decides the JSON: a list whose items are all pairs led by a string becomes an
    // object, anything else an array. The outermost braces thus make an array of one mesh, and
    // those around tri(a) an array of one primitive.
    a.doc["meshes"] = {{{"primitives", {tri(a)}}}};
    a.doc["nodes"] = {{{"mesh", 0}}};
    auto g = carrega(a, 3.0f);
    ASSERT_TRUE(g) << g.error();
    ASSERT_EQ(g->model.batches.size(), 1u);
    const scene::MatKey& k = g->model.batches[0];
    // Had the brightness of 3 been applied, white would be 1 x (1 + 3) = 4, stored as 4000.
    EXPECT_EQ(k.rgb, (std::array<uint16_t, 3>{1000, 1000, 1000}))
        << "the default ignores brightness";
    EXPECT_EQ(k.cull, 1u);
    EXPECT_FALSE(k.alpha);
    EXPECT_FALSE(k.tex);
    EXPECT_FALSE(g->skin) << "no skin: no nodes kept";
    // Without a skin a pose is still one matrix, which fits the single joint 0 that static chunks
    // list in `bones`.
    EXPECT_EQ(g->pose(0, 0.f).size(), 1u);
}

TEST(GlbModel, IndicesForaDerrubamOTrianguloInteiro) {
    const glb::Glb g = fixture("indices_ruins.glb");
    ASSERT_EQ(g.model.chunks.size(), 1u);
    // The surviving indices are not shifted down: vertices 0 and 1 stay in the chunk although no
    // triangle in it uses them.
    EXPECT_EQ(g.model.chunks[0].indices, (std::vector<uint16_t>{2, 3, 4}));
}

TEST(GlbModel, PrimitivasPuladas) {
    // `extra` is merged over the primitive, and `fica` says whether triangles come out. A mode
    // that is not an integer falls back to triangles; if the string "1" were read as a number it
    // would mean lines, and the load would fail.
    struct Caso {
        const char* nome;
        size_t vertices;
        Json extra;
        bool fica;
    } casos[] = {
        {"triangulos sem mode", 3, Json::object(), true},
        {"mode 4", 3, {{"mode", 4}}, true},
        {"linhas", 3, {{"mode", 1}}, false},
        {"mode que nao e' inteiro", 3, {{"mode", "1"}}, true},
        {"65535 vertices", 65535, Json::object(), true},
        // Beyond what 16-bit indices reach: cut into chunks, nothing lost.
        {"65536 vertices", 65536, Json::object(), true},
        {"70000 vertices", 70000, Json::object(), true},
    };
    for (const Caso& c : casos) {
        Arq a;
        Json p = tri(a, c.vertices);
        p.update(c.extra);
        a.doc["meshes"] = {{{"primitives", {p}}}};
        a.doc["nodes"] = {{{"mesh", 0}}};
        auto g = carrega(a);
        if (c.fica) {
            ASSERT_TRUE(g) << c.nome << ": " << g.error();
            // One chunk holds up to 65535 vertices, which makes 65534 the highest index. For 65536
            // the number of chunks is left open, since 65536 = 3 x 21845 + 1 and the last vertex
            // belongs to no triangle.
            if (c.vertices < 65536) {
                EXPECT_EQ(g->model.chunks.size(), 1u) << c.nome;
            }
            for (const chara::Chunk& ch : g->model.chunks)
                EXPECT_LE(ch.vertices.size() / 16, 65535u) << c.nome;
            // Vertices left over after the last full three are dropped: 70000 gives 23333
            // triangles.
            EXPECT_EQ(triangulos(*g), c.vertices / 3) << c.nome;
        } else {
            // Skipping a line primitive is no error by itself, as cena.glb shows; a file left
            // without any mesh is.
            ASSERT_FALSE(g) << c.nome;
            EXPECT_EQ(g.error(), "t: sem malha") << c.nome;
        }
    }
}

TEST(GlbModel, ErrosDePosicaoEIndicesAcabamACarga) {
    Arq a;
    Json p = tri(a);
    // The positions are accessor 0. A thousand VEC3 floats need 12000 bytes, and the chunk has 36.
    a.doc["accessors"][0]["count"] = 1000; // past the binary chunk
    a.doc["meshes"] = {{{"primitives", {p}}}};
    a.doc["nodes"] = {{{"mesh", 0}}};
    EXPECT_EQ(carrega(a).error(), "accessor fora do buffer");

    Arq b;
    Json q = tri(b);
    // Accessor 99 does not exist and reads as null, hence the empty type name after "tipo ".
    // Indices that cannot be read end the load, unlike a short NORMAL, which is just left out.
    q["indices"] = 99;
    b.doc["meshes"] = {{{"primitives", {q}}}};
    b.doc["nodes"] = {{{"mesh", 0}}};
    EXPECT_EQ(carrega(b).error(), "tipo ");
    EXPECT_EQ(glb::carrega(Bytes{1, 2, 3}, "t", 64, 0).error(), "nao e' glb");
}

TEST(GlbModel, JuntaAlemDaPeleFicaNaUltima) {
    Arq a;
    Json p = tri(a);
    p["attributes"]["JOINTS_0"] = a.u16({40, 0, 0, 0, 3, 1, 0, 0, 29, 0, 0, 0}, "VEC4");
    // Added as they stand, the first vertex's weights come to 1e-30, and 3e38 divided by that is
    // 3e68, far beyond a float. The second vertex has no weight at all. The third divides 2 by 2 +
    // 2.
    p["attributes"]["WEIGHTS_0"] = a.f({3e38f, -3e38f, 1e-30f, 0, 0, 0, 0, 0, 2, 0, 0, 2}, "VEC4");
    a.doc["meshes"] = {{{"primitives", {p}}}};
    Json nos = Json::array();
    for (int i = 0; i < 30; ++i)
        nos.push_back(Json::object());
    // The mesh node comes after the 30 joint nodes, as node 30, so node and joint numbers agree
    // from 0 to 29.
    nos.push_back({{"mesh", 0}, {"skin", 0}});
    a.doc["nodes"] = nos;
    Json juntas = Json::array();
    for (int i = 0; i < 30; ++i)
        juntas.push_back(i);
    a.doc["skins"] = {{{"joints", juntas}}};
    auto g = carrega(a);
    ASSERT_TRUE(g) << g.error();
    const chara::Chunk& c = g->model.chunks[0];
    // The palette lists the whole skin and not just the joints these vertices name, which is why
    // the slots below can be compared with joint numbers directly.
    EXPECT_EQ(c.bones.size(), 30u);
    EXPECT_EQ(c.vertices[8], 29.f) << "joint 40 of 30";
    EXPECT_EQ(c.vertices[16 + 8], 3.f);
    // Weights divided by their sum; none positive, or a sum so small that a quotient leaves the
    // float range, gives the first joint whole.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(c.vertices[12 + k], k == 0 ? 1.f : 0.f) << k;
    EXPECT_EQ(c.vertices[16 + 12], 1.f);
    EXPECT_EQ(c.vertices[32 + 12], 0.5f);
    EXPECT_EQ(c.vertices[32 + 15], 0.5f);
}

TEST(GlbModel, QuarentaJuntasEmPedacosDeAte32) {
    const glb::Glb g = fixture("juntas40.glb");
    ASSERT_GE(g.model.chunks.size(), 2u);
    // Neighbouring chunks may share a joint, so the joints are gathered in a set rather than
    // counted chunk by chunk.
    std::set<uint16_t> juntas;
    // Inside this test the counter hides the helper function of the same name.
    size_t triangulos = 0;
    for (const chara::Chunk& c : g.model.chunks) {
        EXPECT_LE(c.bones.size(), chara::max_ossos);
        juntas.insert(c.bones.begin(), c.bones.end());
        // Segment k (x from k to k + 1) is wholly on joint k: every vertex of a triangle names
        // the joint of the triangle's smallest x through its chunk's palette.
        for (size_t t = 0; t < c.indices.size(); t += 3, ++triangulos) {
            float xm = 1e9f;
            for (int s = 0; s < 3; ++s)
                xm = std::min(xm, posicao(c, c.indices[t + s]).x);
            for (int s = 0; s < 3; ++s) {
                // Slots are stored as floats and index the chunk's own `bones`, not the skin. A
                // triangle with x = 33, 34, 33 has to lead to joint 33 whichever slot holds it.
                const size_t slot = size_t(c.vertices[16 * c.indices[t + s] + 8]);
                ASSERT_LT(slot, c.bones.size());
                EXPECT_EQ(c.bones[slot], uint16_t(xm));
            }
        }
    }
    // 40 segments of two triangles each: the cuts neither lose a triangle nor repeat one.
    EXPECT_EQ(triangulos, 80u);
    EXPECT_EQ(juntas.size(), 40u);
    // The per-joint palette still poses them: the rest pose is 40 identities (no inverse binds,
    // joints at their own offsets: world = translation k).
    const auto p = g.pose(0, 0);
    ASSERT_EQ(p.size(), 40u);
    // A pose is indexed by the skin's joint number, not by a chunk's slot, and column 3 of each
    // matrix is its translation.
    EXPECT_FLOAT_EQ(p[39][3].x, 39.f);
}

TEST(GlbModel, CicloDeFilhosViraRaiz) {
    Arq a;
    a.doc["meshes"] = {{{"primitives", {tri(a)}}}};
    // 0 and 1 claim each other, 2 claims itself; 3 is a static mesh under 0.
    a.doc["nodes"] = {{{"children", {1, 3}}, {"translation", {1, 0, 0}}},
                      {{"children", {0}}, {"translation", {0, 1, 0}}},
                      {{"children", {2}}, {"translation", {0, 0, 1}}},
                      {{"mesh", 0}},
                      {{"mesh", 0}, {"skin", 0}}};
    // Taken literally, the child lists make 0 and 1 each other's parent, and a climb to the root
    // would never end. Climbing from 0 leads to 1 and back to 0, so it is 1 that ends up without a
    // parent.
    a.doc["skins"] = {{{"joints", {0, 1, 2}}}};
    auto g = carrega(a);
    ASSERT_TRUE(g) << g.error();
    const auto& nos = g->skin->nodes;
    EXPECT_EQ(nos[0].parent, 1u);
    EXPECT_FALSE(nos[1].parent) << "the link that closed the cycle is dropped";
    EXPECT_FALSE(nos[2].parent);
    EXPECT_EQ(nos[3].parent, 0u);
    auto [m0, m1] = caixa(g->model.chunks[0]);
    // Node 0 now hangs under 1, so its world position is (0, 1, 0) + (1, 0, 0). The static mesh
    // under 0 has its first vertex at the origin and lands on that point.
    EXPECT_EQ(m0, glm::vec3(1, 1, 0));
    const auto p = g->pose(0, 0);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(glm::vec3(p[0][3]), glm::vec3(1, 1, 0));
    EXPECT_EQ(glm::vec3(p[2][3]), glm::vec3(0, 0, 1));
}

TEST(GlbModel, ValoresMalformadosTomamOPadrao) {
    Arq a;
    Json p = tri(a);
    p["attributes"]["NORMAL"] = a.f({0, 0, 1}, "VEC3"); // one normal for three vertices
    p["attributes"]["TEXCOORD_0"] = a.f({0.5f, 0.5f, 1, 1, 0, 0}, "VEC2");
    a.doc["meshes"] = {{{"primitives", {p}}}};
    a.doc["materials"] = {{{"pbrMetallicRoughness", {{"baseColorFactor", {0.5, 0.5}}}}}};
    // Vertex 1 starts at (1, 0, 0), so a scale of 2 with no translation puts it at x = 2. Taking
    // the two given translation entries would put it at 7.
    a.doc["nodes"] = {{{"mesh", 0}, {"translation", {5, 5}}, {"scale", {2, "x", 2}}}};
    auto g = carrega(a);
    ASSERT_TRUE(g) << g.error();
    const chara::Chunk& c = g->model.chunks[0];
    // The file's single normal is (0, 0, 1), so (0, 1, 0) can only be the default: even vertex 0,
    // for which a value exists, does not take it.
    EXPECT_EQ(glm::vec3(c.vertices[3], c.vertices[4], c.vertices[5]), glm::vec3(0, 1, 0))
        << "a short NORMAL accessor leaves the attribute absent";
    EXPECT_EQ(c.vertices[6], 0.5f);
    // A short translation is no translation; a scale entry that is no number counts as 0.
    EXPECT_EQ(posicao(c, 1), glm::vec3(2, 0, 0));
    EXPECT_EQ(g->model.batches[0].rgb, (std::array<uint16_t, 3>{1000, 1000, 1000}));
}

// ---- Poses ----

TEST(GlbPose, DuasJuntasGiramUmQuartoEmUmSegundo) {
    for (const char* nome : {"giro_linear.glb", "giro_cubico.glb"}) {
        const glb::Glb g = fixture(nome);
        ASSERT_EQ(g.animations.size(), 1u) << nome;
        const glb::GlbAnim& a = g.animations[0];
        EXPECT_EQ(a.name, "giro");
        EXPECT_FLOAT_EQ(a.duration, 1.f);
        ASSERT_EQ(a.channels.size(), 1u);
        // Two quaternions make 8 numbers. A cubic sampler stores an in-tangent, a value and an
        // out-tangent for each key, 24 numbers in the file, so `values` holds the key values
        // without the tangents.
        EXPECT_EQ(a.channels[0].values.size(), 8u) << nome << ": two key rotations";
        const auto p = g.pose(0, 0.25f);
        ASSERT_EQ(p.size(), 2u);
        // The cubic keys have zero tangents: at a quarter the curve weighs the keys 27/32 and
        // 5/32 (then normalised), not a quarter of the turn.
        const bool cubico = std::string(nome) == "giro_cubico.glb";
        // Quaternions carry half the angle, so the quarter turn is a key at 45 degrees, and atan2
        // of the blended z and w is doubled. That gives about 13.2 degrees for the cubic file,
        // against 90 / 4 = 22.5 for the linear one. atan2 needs only the ratio, so the blend is
        // not normalised here.
        const float quarto =
            cubico
                ? glm::degrees(2 * std::atan2(5.f / 32 * std::sin(glm::radians(45.f)),
                                              27.f / 32 + 5.f / 32 * std::cos(glm::radians(45.f))))
                : 22.5f;
        EXPECT_NEAR(graus_z(p[1]), quarto, 1e-3) << nome;
        EXPECT_NEAR(graus_z(p[0]), 0.f, 1e-5) << nome;
        // The bar's joint turns about its own root one unit up: its skin matrix keeps that
        // point in place.
        const glm::vec4 pivo = p[1] * glm::vec4(0, 1, 0, 1);
        EXPECT_NEAR(pivo.x, 0, 1e-5);
        EXPECT_NEAR(pivo.y, 1, 1e-5);
        // Halfway, both curves weigh the two keys equally, so linear and cubic agree on 45
        // degrees.
        EXPECT_NEAR(graus_z(g.pose(0, 0.5f)[1]), 45.f, 1e-3) << nome;
    }
}

namespace {

// One node whose translation x follows `tempos` -> `xs`, as the skin's only joint.
glb::Glb translacao(std::vector<float> tempos, std::vector<float> xs) {
    // The rest position, x = 7, is a value no key uses, so a result of 7 can only mean that the
    // animation was not applied. With no inverse bind matrices the pose's translation is the
    // node's own.
    Arq a;
    a.doc["meshes"] = {{{"primitives", {tri(a)}}}};
    a.doc["nodes"] = {{{"translation", {7, 0, 0}}}, {{"mesh", 0}, {"skin", 0}}};
    a.doc["skins"] = {{{"joints", {0}}}};
    std::vector<float> v;
    for (float x : xs)
        v.insert(v.end(), {x, 0, 0});
    const size_t in = a.f(tempos, "SCALAR"), out = a.f(v, "VEC3");
    a.doc["animations"] = {
        {{"samplers", {{{"input", in}, {"output", out}}}},
         {"channels", {{{"sampler", 0}, {"target", {{"node", 0}, {"path", "translation"}}}}}}}};
    auto g = carrega(a);
    EXPECT_TRUE(g) << g.error();
    return g ? std::move(*g) : glb::Glb{};
}

} // namespace

TEST(GlbPose, TempoEChaves) {
    // A clip lasts until its last key's time, counted from 0, and later times wrap: 2.5 in a clip
    // of 2 samples 0.5. A negative time does not wrap but takes the first key; -0.5 wrapped to 1.5
    // would give 1.5 instead of 0. A duration of 0 cannot be wrapped by, so any time then samples
    // 0.
    struct Caso {
        const char* nome;
        std::vector<float> tempos, xs;
        size_t anim;
        float t, x;
    } casos[] = {
        {"2.5 s de 2 s amostra 0.5 s", {0, 2}, {0, 2}, 0, 2.5f, 0.5f},
        {"tempo negativo: primeira chave", {0, 2}, {0, 2}, 0, -0.5f, 0.f},
        {"antes da primeira chave", {1, 2}, {3, 4}, 0, 0.5f, 3.f},
        {"duracao 0 amostra em 0", {-1, 0}, {3, 5}, 0, 7.f, 5.f},
        {"tempos iguais nao dividem por zero", {0, 1, 1, 2}, {0, 10, 20, 30}, 0, 1.f, 20.f},
        {"so tempos iguais", {1, 1}, {4, 6}, 0, 0.5f, 4.f},
        {"tempo que nao e' finito", {0, 2}, {1, 2}, 0, NAN, 1.f},
        {"animacao alem da lista: repouso", {0, 2}, {0, 2}, 1, 1.f, 7.f},
    };
    // At time 1 with keys 0, 1, 1, 2 the later of the two equal keys wins (20, not 10), while a
    // time before the first key takes the first one even when all keys are equal. NaN also takes
    // the first key and must not reach the matrix.
    for (const Caso& c : casos) {
        const glb::Glb g = translacao(c.tempos, c.xs);
        const auto p = g.pose(c.anim, c.t);
        ASSERT_EQ(p.size(), 1u) << c.nome;
        EXPECT_NEAR(p[0][3].x, c.x, 1e-5) << c.nome;
    }
}

TEST(GlbPose, CanalRuimCaiEORestoToca) {
    Arq a;
    a.doc["meshes"] = {{{"primitives", {tri(a)}}}};
    a.doc["nodes"] = {{{"translation", {0, 0, 0}}}, {{"mesh", 0}, {"skin", 0}}};
    // Joint 1 names a node past the list; two inverse binds for three joints.
    a.doc["skins"] = {{{"joints", {0, 9, 0}}}};
    const glm::mat4 T = glm::translate(glm::mat4(1), glm::vec3(0, 0, -1));
    std::vector<float> ibm;
    // Column after column, as glTF stores matrices: entry 14 is T[3][2], the -1 along z. Only two
    // matrices are written although the skin lists three joints.
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 16; ++i)
            ibm.push_back(T[i / 4][i % 4]);
    a.doc["skins"][0]["inverseBindMatrices"] = a.f(ibm, "MAT4");
    const size_t in = a.f({0, 1}, "SCALAR"), out = a.f({0, 0, 0, 2, 0, 0}, "VEC3");
    const size_t rot = a.f({0, 0, 0, 0, 0, 0, 0, 0}, "VEC4"); // zero-length rotations
    a.doc["animations"] = {
        {{"samplers",
          {{{"input", in}, {"output", 77}},
           {{"input", in}, {"output", out}},
           {{"input", in}, {"output", rot}}}},
         {"channels",
          {{{"sampler", 0}, {"target", {{"node", 0}, {"path", "scale"}}}},
           {{"sampler", 1}, {"target", {{"node", 0}, {"path", "translation"}}}},
           {{"sampler", 2}, {"target", {{"node", 0}, {"path", "rotation"}}}},
           {{"sampler", 1}, {"target", {{"node", 0}, {"path", "weights"}}}},
           {{"sampler", 5}, {"target", {{"node", 0}, {"path", "translation"}}}}}}}};
    auto g = carrega(a);
    ASSERT_TRUE(g) << g.error();
    // Translation and rotation survive. Dropped are the scale channel, whose output accessor 77
    // does not exist, the "weights" path, and the channel that names sampler 5 of 3.
    ASSERT_EQ(g->animations[0].channels.size(), 2u);
    const auto p = g->pose(0, 0.5f);
    ASSERT_EQ(p.size(), 3u);
    // Halfway between 0 and 2 the joint stands at x = 1, and its inverse bind is applied first. No
    // trace of rotation shows, so a zero-length quaternion counts as none instead of being divided
    // by its length.
    EXPECT_EQ(p[0], glm::translate(glm::mat4(1), glm::vec3(1, 0, 0)) * T);
    EXPECT_EQ(p[1], glm::mat4(1)) << "a joint past the nodes";
    EXPECT_EQ(p[2], glm::translate(glm::mat4(1), glm::vec3(1, 0, 0)))
        << "no inverse bind left: identity";
}

// Scales that are finite each (1e20) but overflow once multiplied down a chain: the joint whose
// matrix is no longer finite poses as the identity, the others as they are.
TEST(GlbPose, JuntaQueEstouraViraIdentidade) {
    Arq a;
    a.doc["meshes"] = {{{"primitives", {tri(a)}}}};
    // Node 1 sits under node 0, so its world scale is 1e20 x 1e20 = 1e40, above the float limit of
    // about 3.4e38. Node 2 has no parent and is not touched by that overflow.
    a.doc["nodes"] = {{{"scale", {1e20, 1e20, 1e20}}, {"children", {1}}},
                      {{"scale", {1e20, 1e20, 1e20}}},
                      {{"translation", {3, 0, 0}}},
                      {{"mesh", 0}, {"skin", 0}}};
    a.doc["skins"] = {{{"joints", {0, 1, 2}}}};
    const size_t in = a.f({0, 1}, "SCALAR");
    const size_t out = a.f({1, 1, 1, 1e30f, 1e30f, 1e30f}, "VEC3");
    a.doc["animations"] = {
        {{"samplers", {{{"input", in}, {"output", out}}}},
         {"channels", {{{"sampler", 0}, {"target", {{"node", 2}, {"path", "scale"}}}}}}}};
    auto g = carrega(a);
    ASSERT_TRUE(g) << g.error();
    // Animation 9 does not exist and gives the rest pose; the other two cases sample the scale of
    // node 2, which at 0.5 lies midway between 1 and 1e30.
    struct Caso {
        size_t anim;
        float t;
        glm::mat4 junta2;
    } casos[] = {
        {9, 0.f, glm::translate(glm::mat4(1), glm::vec3(3, 0, 0))},
        {0, 0.f, glm::translate(glm::mat4(1), glm::vec3(3, 0, 0))},
        // 5e29 is finite: the joint keeps its scale.
        {0, 0.5f,
         glm::scale(glm::translate(glm::mat4(1), glm::vec3(3, 0, 0)), glm::vec3(0.5f + 5e29f))},
    };
    for (const Caso& c : casos) {
        const auto p = g->pose(c.anim, c.t);
        ASSERT_EQ(p.size(), 3u);
        // Tolerance here is relative to the value: at 1e20 or 5e29 a fixed distance such as 1e-5
        // would mean nothing.
        EXPECT_FLOAT_EQ(p[0][0][0], 1e20f) << c.anim;
        EXPECT_EQ(p[1], glm::mat4(1)) << c.anim << ": 1e40 is beyond floats";
        for (int k = 0; k < 4; ++k)
            for (int r = 0; r < 4; ++r)
                EXPECT_FLOAT_EQ(p[2][k][r], c.junta2[k][r]) << c.anim << " " << c.t;
    }
}

// ---- Files as the format defines them, or refused by name ----

namespace {

// Occurrences of `s` in `texto`.
size_t vezes(const std::string& texto, const std::string& s) {
    // The search resumes one character after each hit, so overlapping occurrences count as well.
    size_t n = 0;
    for (size_t p = texto.find(s); p != std::string::npos; p = texto.find(s, p + 1))
        ++n;
    return n;
}

glm::vec2 uv(const chara::Chunk& c, size_t v) {
    return {c.vertices[16 * v + 6], c.vertices[16 * v + 7]};
}

} // namespace

TEST(GlbModel, ArquivosDoFormatoCarregamOuSaoRecusadosPeloNome) {
    struct Caso {
        // The name serves as the file to read, as the name given to the loader and as the prefix
        // looked for in the log.
        const char* nome;
        const char* erro; // empty: loads
        // Counted over all chunks. The large grid has 350 x 200 vertices and so 349 x 199 cells of
        // two triangles each, 138902 in all.
        size_t triangulos;
        glm::vec3 min, max;
        const char* aviso; // the file's one log line (empty: none)
    } casos[] = {
        {"caixa_uv16", "", 12, {0, 0, 0}, {1, 1, 1}, ""},
        {"quantizado",
         "",
         2,
         {0, 0, 0},
         {2, 2, 0},
         "glb quantizado: extensao ignorada: EXT_desconhecida"},
        {"esparso", "", 3, {0, 0, 0}, {6, 3, 0}, ""},
        // Two nodes share the mesh: strip and fan twice, one line all the same.
        {"tira_leque",
         "",
         8,
         {0, 0, 0},
         {4, 1, 0},
         "glb tira_leque: primitivas de pontos ou linhas ignoradas (modo 0, 1, 2)"},
        {"grande70k", "", 2 * 349 * 199, {0, 0, 0}, {3.49f, 1.99f, 0}, ""},
        {"duas_peles",
         "",
         4,
         {0, 0, 0},
         {3, 1, 0},
         "glb duas_peles: no 6 recusado: a pele 2 nao se junta as outras (junta 1 em duas "
         "arvores)"},
        {"amostras", "", 1, {0, 0, 0}, {1, 1, 0}, ""},
        {"draco",
         "glb draco: extensao obrigatoria nao suportada: KHR_draco_mesh_compression",
         0,
         {},
         {},
         ""},
        {"versao1", "glb versao1: versao 1 nao suportada", 0, {}, {}, ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const Bytes b = test::conteudo(std::string("static:glb/") + c.nome + ".glb");
        ASSERT_FALSE(b.empty());
        // Capture starts after the last check that can leave the test early and ends right after
        // the load, so it cannot stay switched on for later cases.
        testing::internal::CaptureStderr();
        auto g = glb::carrega(b, c.nome, 64, 0);
        const std::string log = testing::internal::GetCapturedStderr();
        // Lines are counted by their prefix, so a repeated warning fails as much as a missing one.
        // A refused file expects none: its reason comes back as the error and is not logged.
        EXPECT_EQ(vezes(log, std::string("glb ") + c.nome + ":"), *c.aviso ? 1u : 0u) << log;
        if (*c.aviso) {
            EXPECT_NE(log.find(c.aviso), std::string::npos) << log;
        }
        if (*c.erro) {
            ASSERT_FALSE(g);
            EXPECT_EQ(g.error(), c.erro);
            continue;
        }
        ASSERT_TRUE(g) << g.error();
        EXPECT_EQ(triangulos(*g), c.triangulos);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(g->min[k], c.min[k], 1e-5) << k;
            EXPECT_NEAR(g->max[k], c.max[k], 1e-5) << k;
        }
        for (const chara::Chunk& ch : g->model.chunks) {
            const size_t nv = ch.vertices.size() / 16;
            EXPECT_LE(nv, 65535u);
            // Indices are local to a chunk, so they are checked against that chunk's own vertex
            // count.
            for (uint16_t i : ch.indices)
                ASSERT_LT(i, nv);
        }
    }
}

// A file name with a line break cannot forge a second log line.
TEST(GlbModel, ONomeNaLinhaDeErroVemEscapado) {
    const Bytes b = test::conteudo("static:glb/draco.glb");
    // The message uses the name passed in, not the file's. The line break, byte 0x0a, has to come
    // out as the four characters \x0a.
    auto g = glb::carrega(b, "a\nb", 64, 0);
    ASSERT_FALSE(g);
    EXPECT_EQ(g.error(),
              "glb a\\x0ab: extensao obrigatoria nao suportada: KHR_draco_mesh_compression");
}

TEST(GlbModel, CoordenadasDeTexturaNormalizadasEQuantizadas) {
    // 16-bit normalized: 0, 13107 and 65535 read as 0, 0.2 and 1.
    const glb::Glb caixa = fixture("caixa_uv16.glb");
    ASSERT_EQ(caixa.model.chunks.size(), 1u);
    // Sets compare floats exactly, so the loader's result has to match 13107 / 65535 to the last
    // bit. The 24 vertices are four for each of the box's six faces.
    std::set<float> valores;
    for (size_t v = 0; v < 24; ++v) {
        valores.insert(uv(caixa.model.chunks[0], v).x);
        valores.insert(uv(caixa.model.chunks[0], v).y);
    }
    EXPECT_EQ(valores, (std::set<float>{0.f, 13107 / 65535.f, 1.f}));
    // 12-bit integers (0..4095) brought to 0..1 by the material's texture transform: the quad
    // of side 2 maps u = x / 2, v = 1 - y / 2.
    const glb::Glb q = fixture("quantizado.glb");
    ASSERT_EQ(q.model.chunks.size(), 1u);
    // Checked through the position, so the order of the vertices does not matter: corner (0, 0)
    // must carry (0, 1) and corner (2, 2) must carry (1, 0).
    for (size_t v = 0; v < 4; ++v) {
        const glm::vec3 p = posicao(q.model.chunks[0], v);
        EXPECT_NEAR(uv(q.model.chunks[0], v).x, p.x / 2, 1e-6) << v;
        EXPECT_NEAR(uv(q.model.chunks[0], v).y, 1 - p.y / 2, 1e-6) << v;
    }
}

TEST(GlbModel, TransformadaDaTexturaDaCorBase) {
    // The combined case fixes the order as scale, rotation, offset: (1, 0) becomes (2, 0), then
    // (0, -2), then (0.5, -1.75). A positive angle takes u towards -v.
    struct Caso {
        const char* nome;
        Json t;
        glm::vec2 de10, de01; // where (1, 0) and (0, 1) go
    } casos[] = {
        {"deslocamento", {{"offset", {0.5, 0.25}}}, {1.5f, 0.25f}, {0.5f, 1.25f}},
        {"escala", {{"scale", {2, 3}}}, {2, 0}, {0, 3}},
        {"giro de 90 graus", {{"rotation", std::numbers::pi / 2}}, {0, -1}, {1, 0}},
        {"os tres",
         {{"offset", {0.5, 0.25}}, {"rotation", std::numbers::pi / 2}, {"scale", {2, 3}}},
         {0.5f, -1.75f},
         {3.5f, 0.25f}},
    };
    for (const Caso& c : casos) {
        Arq a;
        Json p = tri(a);
        // Vertex 0 carries (1, 0) and vertex 1 carries (0, 1), the two points the cases follow.
        // The document lists no textures, yet the transform still has to reach the coordinates.
        p["attributes"]["TEXCOORD_0"] = a.f({1, 0, 0, 1, 0, 0}, "VEC2");
        p["material"] = 0;
        a.doc["meshes"] = {{{"primitives", {p}}}};
        a.doc["materials"] = {
            {{"pbrMetallicRoughness",
              {{"baseColorTexture",
                {{"index", 0}, {"extensions", {{"KHR_texture_transform", c.t}}}}}}}}};
        a.doc["nodes"] = {{{"mesh", 0}}};
        auto g = carrega(a);
        ASSERT_TRUE(g) << g.error();
        const chara::Chunk& ch = g->model.chunks[0];
        for (int k = 0; k < 2; ++k) {
            EXPECT_NEAR(uv(ch, 0)[k], c.de10[k], 1e-6) << c.nome;
            EXPECT_NEAR(uv(ch, 1)[k], c.de01[k], 1e-6) << c.nome;
        }
    }
}

TEST(GlbModel, TiraELequeViramListasDeTriangulos) {
    const glb::Glb g = fixture("tira_leque.glb");
    ASSERT_EQ(g.model.chunks.size(), 4u);
    // A strip's second triangle is 1, 2, 3, emitted as 1, 3, 2 so that it faces the same way as
    // the first. The fan puts its shared vertex 0 last in each triangle. Chunks alternate strip
    // and fan, once for each of the two nodes.
    const std::vector<uint16_t> esperado[] = {{0, 1, 2, 1, 3, 2}, {1, 2, 0, 2, 3, 0}};
    for (size_t k = 0; k < 4; ++k) {
        const chara::Chunk& c = g.model.chunks[k];
        EXPECT_EQ(c.indices, esperado[k % 2]) << k;
        float area = 0;
        for (size_t t = 0; t + 3 <= c.indices.size(); t += 3) {
            const glm::vec3 a = posicao(c, c.indices[t]), b = posicao(c, c.indices[t + 1]),
                            d = posicao(c, c.indices[t + 2]);
            // The cross product's z is twice the signed area, positive when the corners run
            // counter-clockwise seen from +z. Two halves make the unit quad.
            const float z = glm::cross(b - a, d - a).z;
            EXPECT_GT(z, 0) << k << ": every triangle faces +z";
            area += z / 2;
        }
        EXPECT_FLOAT_EQ(area, 1.f) << k << ": the whole unit quad";
    }
}

TEST(GlbModel, PrimitivaAlemDe65535VerticesVemInteira) {
    const glb::Glb g = fixture("grande70k.glb");
    ASSERT_GE(g.model.chunks.size(), 2u);
    // Rounding to hundredths turns the 0.01 grid into whole keys, so a vertex repeated in two
    // chunks counts once and the 350 x 200 distinct points remain.
    std::set<std::pair<int, int>> vistos;
    double area = 0;
    for (const chara::Chunk& c : g.model.chunks) {
        EXPECT_EQ(c.bones, std::vector<uint16_t>{0});
        for (size_t v = 0; v < c.vertices.size() / 16; ++v) {
            const glm::vec3 p = posicao(c, v);
            vistos.insert({int(std::lround(p.x * 100)), int(std::lround(p.y * 100))});
        }
        for (size_t t = 0; t + 3 <= c.indices.size(); t += 3) {
            const glm::vec3 a = posicao(c, c.indices[t]), b = posicao(c, c.indices[t + 1]),
                            d = posicao(c, c.indices[t + 2]);
            // The area is signed, so a lost or flipped triangle lowers the sum and a repeated one
            // raises it.
            area += glm::cross(b - a, d - a).z / 2;
        }
    }
    EXPECT_EQ(vistos.size(), 70000u);
    EXPECT_NEAR(area, 3.49 * 1.99, 1e-3);
}

TEST(GlbModel, CadaMalhaUsaAPeleDoSeuNo) {
    const glb::Glb g = fixture("duas_peles.glb");
    ASSERT_TRUE(g.skin);
    // The joints of both accepted skins are joined into one list. In this file each joint's place
    // in that list equals its node number.
    EXPECT_EQ(g.skin->joints, (std::vector<uint64_t>{0, 1, 2, 3}));
    ASSERT_EQ(g.model.chunks.size(), 2u);
    // Each quad hangs wholly on its own skin's second joint: the first skin's (node 1), the
    // second skin's (node 3).
    for (size_t k = 0; k < 2; ++k) {
        // `bones` holds places in the joined list, so the second quad has to reach 3 although its
        // own skin calls that joint 1.
        const chara::Chunk& c = g.model.chunks[k];
        const float slot = c.vertices[8];
        ASSERT_LT(size_t(slot), c.bones.size());
        EXPECT_EQ(c.bones[size_t(slot)], k == 0 ? 1 : 3) << k;
    }
    // At rest every joint's world matrix undoes its inverse bind.
    for (const glm::mat4& m : g.pose(9, 0))
        EXPECT_EQ(m, glm::mat4(1));

    // A joint two skins share under one inverse bind is one entry.
    Arq a;
    Json p = tri(a);
    // Every vertex names joint 1 of its skin. The two nodes share one mesh, but that number means
    // node 1 under skin 0 and node 2 under skin 1, so the mesh needs a separately numbered chunk
    // for each.
    p["attributes"]["JOINTS_0"] = a.u16({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
    p["attributes"]["WEIGHTS_0"] = a.f({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
    a.doc["meshes"] = {{{"primitives", {p}}}};
    a.doc["nodes"] = {{}, {}, {}, {{"mesh", 0}, {"skin", 0}}, {{"mesh", 0}, {"skin", 1}}};
    a.doc["skins"] = {{{"joints", {0, 1}}}, {{"joints", {1, 2}}}};
    auto g2 = carrega(a);
    ASSERT_TRUE(g2) << g2.error();
    EXPECT_EQ(g2->skin->joints, (std::vector<uint64_t>{0, 1, 2}));
    ASSERT_EQ(g2->model.chunks.size(), 2u);
    EXPECT_EQ(g2->model.chunks[0].vertices[8], 1.f) << "skin 0's joint 1: node 1";
    EXPECT_EQ(g2->model.chunks[1].vertices[8], 2.f) << "skin 1's joint 1: node 2";
}

TEST(GlbPose, DegrauECurvaCubica) {
    const glb::Glb g = fixture("amostras.glb");
    ASSERT_EQ(g.animations.size(), 1u);
    EXPECT_FLOAT_EQ(g.animations[0].duration, 2.f);
    // Joint 0 holds the earlier key (STEP); joint 1 follows the Hermite curve over a 2 s gap
    // from 0 (out-tangent 2) to 1 (in-tangent 4); joint 2's rotation holds too.
    // Hand-worked: at s = 0.125, 0.25, 0.75 of the gap the curve is 4 h10 + h01 + 8 h11.
    struct Caso {
        // `passo` is the x of joint 0, `cubica` the x of joint 1 and `graus` the turn of joint 2
        // about z.
        float t, passo, cubica, graus;
    } casos[] = {
        {0.25f, 0.f, 0.31640625f, 0.f},
        {0.5f, 4.f, 0.34375f, 90.f},
        // Past the last STEP key; the in-tangent pulls the curve below 0 late in the gap.
        {1.5f, 8.f, -0.09375f, 90.f},
    };
    // Tangents are per second and must be multiplied by the 2 s gap. At t = 0.5, s = 0.25: 4 x
    // 0.140625 + 0.15625 - 8 x 0.046875 = 0.34375; left unscaled, they would give 0.25.
    for (const Caso& c : casos) {
        const auto p = g.pose(0, c.t);
        ASSERT_EQ(p.size(), 3u);
        EXPECT_FLOAT_EQ(p[0][3].x, c.passo) << c.t;
        EXPECT_NEAR(p[1][3].x, c.cubica, 1e-6) << c.t;
        EXPECT_NEAR(graus_z(p[2]), c.graus, 1e-3) << c.t;
    }
}
