// The skinned mesh builder (chunks, palettes, batches, influences, rigid parts) and the
// skeleton merge of character models.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "content/chara.h"

using namespace qz;

namespace {

// One triangle per group of three vertices; vertex v of the part is bound to bones[v] alone.
qzm::Part part_ossos(const std::vector<uint16_t>& bones) {
    qzm::Part p;
    // The x of a vertex is its number in the part, so a test can tell from a chunk's positions
    // which source vertices landed there.
    for (size_t v = 0; v < bones.size(); ++v) {
        p.pos.push_back({float(v), 0, 0});
        p.idx.push_back(uint32_t(v));
    }
    // Both attributes are optional on a part and start out unset; they must hold a list before the
    // loop below can push through them.
    p.joints = qzm::Vetor<glm::u16vec4>();
    p.weights = qzm::Vetor<glm::vec4>();
    for (uint16_t b : bones) {
        p.joints->push_back({b, 0, 0, 0});
        p.weights->push_back({1, 0, 0, 0});
    }
    p.tex = "t";
    return p;
}

// Entry i holds i, so a joint keeps its number as its bone index. The table has to be longer than
// the highest joint a test uses, since a joint past the end is read as bone 0.
std::vector<uint16_t> identidade(size_t n) {
    std::vector<uint16_t> t(n);
    for (size_t i = 0; i < n; ++i)
        t[i] = uint16_t(i);
    return t;
}

// A vertex is 16 floats: position (0..2), normal (3..5), uv (6..7), four palette slots (8..11) and
// their four weights (12..15). There is no bounds check, so v must lie inside the chunk.
std::vector<float> vertice(const chara::Chunk& c, size_t v) {
    return {c.vertices.begin() + long(v * 16), c.vertices.begin() + long(v * 16 + 16)};
}

glm::mat4 m16(const qzm::M16& m) {
    return glm::make_mat4(m.data());
}

// The matrix is column-major, so the translation fills elements 12..14, the start of the last
// column.
qzm::M16 trans(float x, float y, float z) {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

} // namespace

// A palette holds 32 bones. After 28, five new ones would make 33, so the last triangle moves
// whole to a second chunk; after 27 they make exactly 32 and it stays. A triangle cannot be split,
// because a chunk has a single palette for all its vertices.
TEST(Build, NewBonesBeyondThePaletteOpenAChunk) {
    struct Caso {
        uint16_t cheios; // palette bones before the last triangle
        size_t chunks;
    };
    for (const Caso k : {Caso{28, 2}, Caso{27, 1}}) {
        std::vector<uint16_t> bones;
        for (uint16_t b = 0; b < k.cheios; ++b)
            bones.push_back(b);
        // 28 bones become 30 vertices, while 27 already form nine whole triangles. Without the
        // padding, the last triangle's indices would be grouped with leftovers of this list.
        while (bones.size() % 3)
            bones.push_back(0); // pad the last group with a bone already in
        qzm::Part p = part_ossos(bones);
        // The last triangle brings 5 new bones: two on each of its first vertices, one on the
        // third.
        const uint32_t base = uint32_t(p.pos.size());
        // 100..104 are clear of the bones already in the palette, so all five count as new, and
        // they stay inside the 200-entry table below.
        const uint16_t n = 100;
        // The unused places name joint 0 with weight 0. They must not bring bone 0 into the
        // palette: the second chunk is expected to hold 5 bones, not 6.
        const glm::u16vec4 js[3] = {{n, uint16_t(n + 1), 0, 0},
                                    {uint16_t(n + 2), uint16_t(n + 3), 0, 0},
                                    {uint16_t(n + 4), 0, 0, 0}};
        const glm::vec4 ws[3] = {{0.5f, 0.5f, 0, 0}, {0.5f, 0.5f, 0, 0}, {1, 0, 0, 0}};
        for (int i = 0; i < 3; ++i) {
            p.pos.push_back({0, float(i), 0});
            p.joints->push_back(js[i]);
            p.weights->push_back(ws[i]);
            p.idx.push_back(base + uint32_t(i));
        }
        const auto tab = identidade(200);
        chara::Build b;
        b.add(p, chara::Remap(tab));
        ASSERT_EQ(b.chunks.size(), k.chunks) << k.cheios;
        EXPECT_EQ(b.chunks[0].bones.size(),
                  k.chunks == 1 ? size_t(k.cheios + 5) : size_t(k.cheios));
        EXPECT_EQ(b.chunks.back().bones.size(), k.chunks == 1 ? size_t(32) : size_t(5));
        for (const chara::Chunk& c : b.chunks)
            EXPECT_LE(c.bones.size(), chara::max_ossos);
    }
}

// Joints 4..7 lead to bones 40..70, while joints 0..3 lead to 9, so an unused joint 0 counted by
// mistake would show up as bone 9.
TEST(Build, InfluencesOfAVertex) {
    const auto tab = std::vector<uint16_t>{9, 9, 9, 9, 40, 50, 60, 70};
    struct Caso {
        const char* nome;
        std::optional<glm::u16vec4> j;
        std::optional<glm::vec4> w;
        std::vector<uint16_t> palette;
        std::vector<float> fim; // palette slots and weights, floats 8..15
    };
    // Influences whose weight is not positive and finite are dropped, the others move down to the
    // first slots, and their weights are divided by their sum: 2, 1, 1 become 0.5, 0.25, 0.25.
    // Palette slots follow the order of first use, hence 50, 40, 70 unsorted. A joint past the
    // table keeps its weight but goes to bone 0. With no influence left, or with joints but no
    // weights, the vertex hangs on bone 0 with weight 1.
    const Caso casos[] = {
        {"sem juntas", std::nullopt, std::nullopt, {0}, {0, 0, 0, 0, 1, 0, 0, 0}},
        {"so juntas", glm::u16vec4{4, 5, 6, 7}, std::nullopt, {0}, {0, 0, 0, 0, 1, 0, 0, 0}},
        {"0.5 0 0.5 -0.1",
         glm::u16vec4{4, 5, 6, 7},
         glm::vec4{0.5f, 0, 0.5f, -0.1f},
         {40, 60},
         {0, 1, 0, 0, 0.5f, 0.5f, 0, 0}},
        {"normaliza",
         glm::u16vec4{5, 4, 7, 6},
         glm::vec4{2, 1, 1, 0},
         {50, 40, 70},
         {0, 1, 2, 0, 0.5f, 0.25f, 0.25f, 0}},
        {"alem da tabela",
         glm::u16vec4{300, 4, 0, 0},
         glm::vec4{1, 1, 0, 0},
         {0, 40},
         {0, 1, 0, 0, 0.5f, 0.5f, 0, 0}},
        {"nenhum peso",
         glm::u16vec4{4, 5, 6, 7},
         glm::vec4{0, -1, 0, 0},
         {0},
         {0, 0, 0, 0, 1, 0, 0, 0}},
        {"peso infinito",
         glm::u16vec4{4, 5, 6, 7},
         glm::vec4{INFINITY, 1, 0, 0},
         {50},
         {0, 0, 0, 0, 1, 0, 0, 0}},
    };
    for (const Caso& k : casos) {
        qzm::Part p;
        // The three vertices get identical influences, so the chunk's palette is that of one
        // vertex and checking vertex 0 is enough.
        p.pos = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
        p.idx = {0, 1, 2};
        if (k.j) p.joints = qzm::Vetor<glm::u16vec4>(3, *k.j);
        if (k.w) p.weights = qzm::Vetor<glm::vec4>(3, *k.w);
        chara::Build b;
        b.add(p, chara::Remap(tab));
        ASSERT_EQ(b.chunks.size(), 1u) << k.nome;
        const chara::Chunk& c = b.chunks[0];
        EXPECT_EQ(c.bones, k.palette) << k.nome;
        const auto v = vertice(c, 0);
        // No normals and no uvs: (0, 1, 0) and (0, 0).
        EXPECT_EQ(std::vector<float>(v.begin(), v.begin() + 8),
                  (std::vector<float>{1, 2, 3, 0, 1, 0, 0, 0}))
            << k.nome;
        EXPECT_EQ(std::vector<float>(v.begin() + 8, v.end()), k.fim) << k.nome;
    }
}

// Adding the same part twice gives two chunks that point at batch 0; only the changed texture
// opens batch 1.
TEST(Build, EqualMaterialsShareABatchNeverAChunk) {
    qzm::Part p = part_ossos({0, 1, 2});
    chara::Build b;
    const auto tab = identidade(4);
    b.add(p, chara::Remap(tab));
    b.add(p, chara::Remap(tab));
    qzm::Part outro = p;
    outro.tex = "u";
    b.add(outro, chara::Remap(tab));
    ASSERT_EQ(b.batches.size(), 2u);
    ASSERT_EQ(b.chunks.size(), 3u);
    EXPECT_EQ(b.chunks[0].batch, 0u);
    EXPECT_EQ(b.chunks[1].batch, 0u);
    EXPECT_EQ(b.chunks[2].batch, 1u);
    // The key of a part: no mask, no emissive, colour in thousandths clamped to 4, blend only
    // with alpha.
    qzm::Part q = p;
    q.lux = "mascara";
    q.uv2 = qzm::Vetor<glm::vec2>(3, glm::vec2(0));
    // 0.5 becomes 500, 7.0 is clamped to 4 and gives 4000, and -1 is clamped to 0.
    q.color = {0.5f, 7.0f, -1.0f};
    q.blend = true;
    q.alpha = false;
    q.cull = 2;
    b.add(q, chara::Remap(tab));
    // The texture is still "t", but colour and cull differ from batch 0, so the key is new and
    // lands at the end.
    const scene::MatKey& k = b.batches.back();
    EXPECT_FALSE(k.lux);
    EXPECT_FALSE(k.pair);
    EXPECT_EQ(k.rgb, (std::array<uint16_t, 3>{500, 4000, 0}));
    EXPECT_FALSE(k.blend);
    EXPECT_EQ(k.cull, 2u);
}

TEST(Build, StrayIndicesAndOutOfRangeTrianglesAreDropped) {
    qzm::Part p = part_ossos({0, 0, 0});
    // Read in threes: (0, 1, 2) is kept, (0, 1, 9) goes because the part has three vertices, (2,
    // 1, 0) is kept, and the final 1 completes no triangle.
    p.idx = {0, 1, 2, 0, 1, 9, 2, 1, 0, 1};
    chara::Build b;
    b.add(p, chara::Remap({}));
    ASSERT_EQ(b.chunks.size(), 1u);
    // Two triangles over three shared vertices.
    EXPECT_EQ(b.chunks[0].indices, (std::vector<uint16_t>{0, 1, 2, 2, 1, 0}));
    // The second triangle reuses the vertices of the first, so 3 are stored rather than 6.
    EXPECT_EQ(b.chunks[0].vertices.size(), 3 * chara::floats_vertice);
    // A part whose every triangle is dropped still registers its material, but opens no chunk.
    qzm::Part vazio = p;
    vazio.idx = {5, 6, 7};
    vazio.tex = "v";
    b.add(vazio, chara::Remap({}));
    // A batch can therefore exist without a chunk that refers to it.
    EXPECT_EQ(b.batches.size(), 2u);
    EXPECT_EQ(b.chunks.size(), 1u);
}

TEST(Build, RigidPartsFollowTheirMatrix) {
    qzm::Part p;
    p.pos = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    p.nrm = qzm::Vetor<glm::vec3>{{0, 0, 1}, {0, 0, 1}, {1, 0, 0}};
    p.uv = qzm::Vetor<glm::vec2>{{0.25f, 0.5f}, {1, 1}, {0, 0}};
    p.joints = qzm::Vetor<glm::u16vec4>(3, {7, 0, 0, 0}); // ignored: the attachment's bone wins
    p.weights = qzm::Vetor<glm::vec4>(3, {1, 0, 0, 0});
    p.idx = {0, 1, 2};
    // The scale applies before the translation: vertex 0 goes from (1, 0, 0) to (2, 0, 0) and then
    // to (2, 0, 5). Its normal is scaled too, and has to come back to length 1.
    const glm::mat4 M = glm::scale(glm::translate(glm::mat4(1), {0, 0, 5}), glm::vec3(2, 2, 2));
    chara::Build b;
    b.add(p, chara::Remap::identidade(), chara::Rigida{12, M});
    ASSERT_EQ(b.chunks.size(), 1u);
    EXPECT_EQ(b.chunks[0].bones, std::vector<uint16_t>{12});
    EXPECT_EQ(vertice(b.chunks[0], 0),
              (std::vector<float>{2, 0, 5, 0, 0, 1, 0.25f, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0}));
    // A matrix that scales by 0 leaves no direction to renormalise.
    chara::Build z;
    z.add(p, chara::Remap::identidade(), chara::Rigida{3, glm::scale(glm::mat4(1), glm::vec3(0))});
    for (size_t v = 0; v < 3; ++v) {
        const auto f = vertice(z.chunks[0], v);
        // The normal must be plain zero. A division by its zero length would give NaN, which
        // compares unequal even to itself and would fail here.
        EXPECT_EQ(std::vector<float>(f.begin(), f.begin() + 6), std::vector<float>(6, 0.0f));
    }
}

TEST(Build, ChunksStayWithinSixteenBitIndices) {
    // Separate triangles, no vertex shared: the first chunk takes triangles while it holds
    // fewer than 65,533 vertices, so it ends at 65,535.
    qzm::Part p;
    // 21,844 triangles make 65,532 vertices, still under the limit, so one more is taken and the
    // chunk closes at 65,535. The other 4,467 go to the second chunk. The part has no joints, so
    // the palette plays no role in the split.
    const uint32_t n = 70002;
    for (uint32_t v = 0; v < n; ++v) {
        p.pos.push_back({float(v), 0, 0});
        p.idx.push_back(v);
    }
    chara::Build b;
    b.add(p, chara::Remap({}));
    ASSERT_EQ(b.chunks.size(), 2u);
    EXPECT_EQ(b.chunks[0].vertices.size() / 16, 65535u);
    EXPECT_EQ(b.chunks[1].vertices.size() / 16, n - 65535u);
    // Indices are local to their chunk and start again at 0; the x of 65535 below shows that no
    // source vertex was skipped or repeated at the cut.
    EXPECT_EQ(b.chunks[1].indices.front(), 0);
    EXPECT_EQ(b.chunks[1].vertices[0], 65535.0f);
}

TEST(Esqueleto, MergesModelsByBoneName) {
    qzm::Qzm a, b;
    // The last matrix of a bone is its inverse bind. The thigh has none in either model, so the
    // merged skeleton gives it the identity.
    a.bones = {{"Root", -1, trans(0, 0, 0), trans(0, 0, 0)},
               {"Spine", 0, trans(0, 0, 1), trans(0, 0, -1)},
               {"L Thigh", 0, trans(0.1f, 0, 0), std::nullopt}};
    // An anchor finds its bone by name or by index. Index 9 is past the three bones and falls back
    // to bone 0; "Nada" gives neither and is left out, which leaves three anchors.
    a.refs = {{"PorNome", std::nullopt, "Spine", trans(0, 1, 0)},
              {"PorIndice", 2, std::nullopt, std::nullopt},
              {"Alem", 9, std::nullopt, std::nullopt},
              {"Nada", std::nullopt, std::nullopt, std::nullopt}};
    // The later model names the thigh after normalisation, adds a calf under it, a bone whose
    // parent index lies beyond its bones (a root) and one whose parent is unknown.
    b.bones = {{"L_Thigh", -1, trans(0, 0, 0), std::nullopt},
               {"L Calf", 0, trans(0, 0, -0.4f), trans(0, 0, 0.4f)},
               {"Solto", 7, trans(0, 0, 0), std::nullopt},
               {"Filho", 2, trans(0, 0, 0), std::nullopt}};
    const std::vector<qzm::Qzm> ms = {a, b};
    auto e = chara::esqueleto(ms);
    ASSERT_TRUE(e) << e.error();
    const anim::Skeleton& s = e->skel;
    ASSERT_EQ(s.size(), 6u);
    // remap[m][j] is the merged index of bone j of model m. The second model's thigh reuses bone
    // 2, and its other three bones are appended as 3, 4 and 5.
    EXPECT_EQ(e->remap[0], (std::vector<uint16_t>{0, 1, 2}));
    EXPECT_EQ(e->remap[1], (std::vector<uint16_t>{2, 3, 4, 5}));
    // Parents of the later model pass through its remap: the calf's 0 becomes 2 and "Filho"'s 2
    // becomes 4. The thigh keeps parent 0 from the first model, although the second lists it as a
    // root.
    EXPECT_EQ(s.parents, (std::vector<int32_t>{-1, 0, 0, 2, -1, 4}));
    EXPECT_EQ(s.inv_binds[1], m16(trans(0, 0, -1)));
    EXPECT_EQ(s.inv_binds[2], glm::mat4(1));
    EXPECT_EQ(s.inv_binds[3], m16(trans(0, 0, 0.4f)));
    ASSERT_EQ(s.anchors.size(), 3u);
    EXPECT_EQ(s.anchors.at("PorNome").bone, 1);
    EXPECT_EQ(s.anchors.at("PorNome").m, m16(trans(0, 1, 0)));
    EXPECT_EQ(s.anchors.at("PorIndice").bone, 2);
    EXPECT_EQ(s.anchors.at("PorIndice").m, glm::mat4(1));
    EXPECT_EQ(s.anchors.at("Alem").bone, 0);
}

TEST(Esqueleto, FirstModelBoneWithALaterParentFails) {
    qzm::Qzm a;
    // Bones 1 and 2 name each other as parent, so when "Spine" is reached its parent has not been
    // added yet. The merge fails instead of making it a root.
    a.bones = {{"Root", -1, trans(0, 0, 0), std::nullopt},
               {"Spine", 2, trans(0, 0, 1), std::nullopt},
               {"Neck", 1, trans(0, 0, 1), std::nullopt}};
    EXPECT_FALSE(chara::esqueleto(std::vector<qzm::Qzm>{a}));
}

TEST(Esqueleto, RigFem) {
    struct Caso {
        const char* osso;
        float x;
        std::optional<bool> fem;
    };
    // The answer needs R_UpperArm and is empty without it. The size of its x offset decides, not
    // the sign: 0.1 gives true, while 0.12 and -0.15 give false.
    for (const Caso k : {Caso{"L_UpperArm", 0.1f, std::nullopt}, Caso{"R_UpperArm", 0.1f, true},
                         Caso{"R_UpperArm", -0.15f, false}, Caso{"R_UpperArm", 0.12f, false}}) {
        chara::CharaData cd;
        ASSERT_TRUE(cd.skeleton.add("Root", -1, glm::mat4(1), glm::mat4(1)));
        // The offset sits in the bone's own matrix and the inverse bind stays the identity, so the
        // result cannot come from the latter. The root goes in first because this bone names it as
        // parent 0.
        ASSERT_TRUE(cd.skeleton.add(k.osso, 0, m16(trans(k.x, 0, 0)), glm::mat4(1)));
        EXPECT_EQ(cd.rig_fem(), k.fem) << k.osso << " " << k.x;
    }
}
