// Pure parts of the renderer and the GL loader, without a GL context: the loader is fed
// stand-in entry points.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gfx/gpu.h"
#include "platform/gl.h"

using namespace qz;

namespace {

const char* g_versao = nullptr;
const char* g_extensoes = nullptr;
std::vector<std::string> g_lista;

const GLubyte* GL_APIENTRY falso_get_string(GLenum e) {
    const char* s = e == GL_VERSION ? g_versao : e == GL_EXTENSIONS ? g_extensoes : nullptr;
    return reinterpret_cast<const GLubyte*>(s);
}
// The pointer stays valid only while g_lista is unchanged. An index past the end throws instead of
// reading beyond the list.
const GLubyte* GL_APIENTRY falso_get_stringi(GLenum, GLuint i) {
    return reinterpret_cast<const GLubyte*>(g_lista.at(i).c_str());
}
void GL_APIENTRY falso_get_integerv(GLenum e, GLint* v) {
    // Other queries leave *v untouched.
    if (e == GL_NUM_EXTENSIONS) *v = static_cast<GLint>(g_lista.size());
}

// Only the three queries the loader itself makes exist.
void* busca_falsa(const char* nome) {
    if (!std::strcmp(nome, "glGetString")) return reinterpret_cast<void*>(&falso_get_string);
    if (!std::strcmp(nome, "glGetStringi")) return reinterpret_cast<void*>(&falso_get_stringi);
    if (!std::strcmp(nome, "glGetIntegerv")) return reinterpret_cast<void*>(&falso_get_integerv);
    // Every other name is reported as missing, which the death test on glClear relies on.
    return nullptr;
}

} // namespace

TEST(GlVersao, ReadsEsAndDesktopTexts) {
    struct Caso {
        const char* texto;
        bool ok, es;
        int major, minor;
    };
    // The first number pair counts, so "2.1 Metal - 76.3" is 2.1. A major number without a minor
    // is refused, and so is one too large for an int, rather than wrapped.
    const Caso casos[] = {
        {"OpenGL ES 3.2 Mesa 22.3.6", true, true, 3, 2},
        {"OpenGL ES 2.0 (ANGLE)", true, true, 2, 0},
        {"OpenGL ES-CM 1.1", true, true, 1, 1},
        {"4.6 (Compatibility Profile) Mesa 22.3.6", true, false, 4, 6},
        {"2.1 Metal - 76.3", true, false, 2, 1},
        {"", false, false, 0, 0},
        {"OpenGL ES", false, true, 0, 0},
        {"OpenGL ES 3", false, true, 0, 0},
        {"versao", false, false, 0, 0},
        {"99999999999.1", false, false, 0, 0},
    };
    for (const Caso& c : casos) {
        bool es = false;
        int ma = 0, mi = 0;
        EXPECT_EQ(gl::le_versao(c.texto, es, ma, mi), c.ok) << c.texto;
        // For refused texts only the return value is compared, not the outputs.
        if (!c.ok) continue;
        EXPECT_EQ(es, c.es) << c.texto;
        EXPECT_EQ(ma, c.major) << c.texto;
        EXPECT_EQ(mi, c.minor) << c.texto;
    }
}

TEST(GlCarrega, ListsExtensionsBothWays) {
    g_versao = "OpenGL ES 2.0 teste";
    // The double and trailing spaces must not produce empty names.
    g_extensoes = "GL_OES_a  GL_EXT_b GL_c ";
    gl::Gl a = gl::carrega(busca_falsa);
    EXPECT_TRUE(a.es);
    EXPECT_EQ(a.extensoes, (std::vector<std::string>{"GL_OES_a", "GL_EXT_b", "GL_c"}));
    EXPECT_TRUE(a.tem("GL_EXT_b"));
    // Names are compared whole: a prefix of a listed extension does not match.
    EXPECT_FALSE(a.tem("GL_EXT"));

    g_versao = "OpenGL ES 3.0 teste";
    // From version 3.0 the names are read one at a time by index. g_extensoes still holds the
    // earlier text, so a match with g_lista shows which source was used.
    g_lista = {"GL_x", "GL_y"};
    gl::Gl b = gl::carrega(busca_falsa);
    EXPECT_EQ(b.major, 3);
    EXPECT_EQ(b.extensoes, g_lista);
}

TEST(GlCarregaDeathTest, MissingEntryPointFailsAtFirstCallByName) {
    g_versao = "OpenGL ES 3.0 teste";
    g_lista = {};
    // Loading itself must succeed although nearly every entry point is missing; the process dies
    // only when one is called, and the message names it.
    gl::Gl g = gl::carrega(busca_falsa);
    EXPECT_DEATH(g.Clear(GL_COLOR_BUFFER_BIT), "glClear");
}

TEST(GlCarregaDeathTest, ContextWithoutVersionIsFatal) {
    g_versao = nullptr;
    EXPECT_DEATH(gl::carrega(busca_falsa), "sem versao");
    g_versao = "sem numero";
    EXPECT_DEATH(gl::carrega(busca_falsa), "versao ilegivel: sem numero");
    // Here not even glGetString is found. g_versao still holds "sem numero", so this message comes
    // from the missing function, not from the text.
    EXPECT_DEATH(gl::carrega([](const char*) -> void* { return nullptr; }), "sem versao");
}

TEST(GpuFraca, ReadsTheNumberAfterThePrefix) {
    struct Caso {
        const char* texto;
        const char* prefixo;
        std::optional<uint32_t> n;
    };
    // The prefix may stand anywhere and its first occurrence counts, but digits must follow it
    // directly. The limit is on the value, not the digit count: 4294967295 is the largest uint32_t
    // and one more is refused, while a long run of leading zeros is accepted. An empty prefix
    // finds nothing.
    const Caso casos[] = {
        {"Mali-G52 MC2", "Mali-G", 52},
        {"Adreno (TM) 610", "Adreno (TM) ", 610},
        {"Adreno (TM) 610", "Mali-G", std::nullopt},
        {"Mali-GX52", "Mali-G", std::nullopt},
        {"Mali-G", "Mali-G", std::nullopt},
        {"Mali-G4294967295", "Mali-G", 4294967295u},
        {"Mali-G4294967296", "Mali-G", std::nullopt},
        {"Mali-G00000000000000000072", "Mali-G", 72},
        {"x Mali-G76Mali-G52", "Mali-G", 76},
        {"Mali-G", "", std::nullopt},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(gfx::gpu_fraca(c.texto, c.prefixo), c.n) << c.texto << " / " << c.prefixo;
}

TEST(Visible, BoxAgainstPlanes) {
    // The unit cube's planes: x >= -1, x <= 1, and so on.
    const std::array<glm::vec4, 6> cubo = {glm::vec4(1, 0, 0, 1), glm::vec4(-1, 0, 0, 1),
                                           glm::vec4(0, 1, 0, 1), glm::vec4(0, -1, 0, 1),
                                           glm::vec4(0, 0, 1, 1), glm::vec4(0, 0, -1, 1)};
    struct Caso {
        glm::vec3 min, max;
        bool vis;
    };
    // A box is out when all of it lies on the negative side of one plane. For the plane 1 - x, the
    // box from x = 1.5 to 2 gives at best -0.5, so it is hidden; for 1 - z, a box at z = 1 gives
    // exactly 0 and is kept.
    const Caso casos[] = {
        {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, true},
        {{0.9f, 0.9f, 0.9f}, {5, 5, 5}, true},  // overlaps a corner
        {{-5, -5, -5}, {5, 5, 5}, true},        // holds the whole volume
        {{1.5f, 0, 0}, {2, 0.1f, 0.1f}, false}, // beyond x = 1
        {{-3, -0.1f, -0.1f}, {-1.01f, 0, 0}, false},
        {{0, 0, 1.0f}, {0, 0, 1.0f}, true}, // touching counts as inside
        {{0, 0, -9}, {0, 0, -2}, false},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(gfx::visible(cubo, c.min, c.max), c.vis) << c.min.x << "," << c.max.z;
}

TEST(Gate, ObjectAndStateFromTheGate) {
    // The index is the object and the value its current state: object 0 is in state 0, object 1 in
    // state 1.
    const std::vector<uint8_t> estados = {0, 1};
    struct Caso {
        uint32_t gate;
        bool ok;
    };
    // Gate 0 is always shown. Otherwise gate - 1 holds the object times 256 plus the state: 258
    // gives 257, object 1 in state 1, which matches the list.
    const Caso casos[] = {
        {0, true},    {1, true}, // object 0 state 0
        {2, false},              // object 0 state 1
        {257, false},            // object 1 state 0
        {258, true},             // object 1 state 1
        {513, true},             // object 2 is beyond the states: shown only for state 0
        {514, false}, {0xffffffffu, false},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(gfx::gate_ok(c.gate, estados), c.ok) << c.gate;
    // With an empty list every object is beyond the states, so only gates for state 0 pass.
    EXPECT_TRUE(gfx::gate_ok(1, {}));
    EXPECT_FALSE(gfx::gate_ok(2, {}));
}

TEST(Emissao, ParameterTexts) {
    struct Caso {
        const char* texto;
        std::array<float, 4> v;
    };
    // Each field is read on its own: a bad one becomes 0 and the others keep their places.
    // Trailing letters spoil the whole field, so "1.5abc" is not 1.5, and 1e40 is refused because
    // it exceeds the float range. Missing fields are 0 and a fifth is dropped.
    const Caso casos[] = {
        {"0.5, 0, -3, 2", {0.5f, 0, -3, 2}},
        {"1,x", {1, 0, 0, 0}},
        {"", {0, 0, 0, 0}},
        {" 2 ,\t-1.5 ", {2, -1.5f, 0, 0}},
        {"1, 2, 3, 4, 5", {1, 2, 3, 4}},
        {"1.5abc, inf, nan, 1e40", {0, 0, 0, 0}},
        {",,,7", {0, 0, 0, 7}},
    };
    for (const Caso& k : casos)
        EXPECT_EQ(gfx::emissao(k.texto), k.v) << k.texto;
}

// A run of batches that share material, gate and draw distance becomes one batch with the same
// triangles in the same order (indices moved past the vertices before them); a batch of another
// kind, or one whose vertices would pass 16-bit indices, starts a new run.
TEST(JuntaSeguidos, RunsOfOneKindBecomeOneBatch) {
    // A batch of `n` vertices (x = first + i), its triangles (0, 1, 2), (0, 2, 3), ...
    const auto lote = [](size_t mat, size_t n, float first, uint32_t gate = 0, float cd = 0) {
        scene::Batch b;
        b.mat = mat;
        b.gate = gate;
        b.cd = cd;
        for (size_t i = 0; i < n; ++i) {
            // Only x differs from zero, so a vertex can be recognised by its x after joining.
            std::vector<float> v(scene::floats_vertice, 0.0f);
            v[0] = first + float(i);
            b.verts.insert(b.verts.end(), v.begin(), v.end());
            b.min = glm::min(b.min, glm::vec3(v[0], 0, 0));
            b.max = glm::max(b.max, glm::vec3(v[0], 0, 0));
        }
        for (size_t i = 2; i < n; ++i)
            b.idx.insert(b.idx.end(), {0, uint16_t(i - 1), uint16_t(i)});
        return b;
    };
    // Each resulting batch as its triangles' vertex x values, in draw order.
    const auto xs = [](const std::vector<scene::Batch>& r) {
        std::vector<std::vector<float>> out;
        for (const scene::Batch& b : r) {
            std::vector<float> v;
            for (uint16_t i : b.idx)
                v.push_back(b.verts.at(size_t{i} * scene::floats_vertice));
            out.push_back(v);
        }
        return out;
    };
    using X = std::vector<std::vector<float>>;
    struct Caso {
        const char* nome;
        std::vector<scene::Batch> entrada;
        X esperado;
        // The material of each resulting batch, in draw order.
        std::vector<size_t> mats;
    };
    // In the first case the third batch starts after 3 + 3 vertices, so its triangle (0, 2, 3)
    // becomes (6, 8, 9), which reads back as 20, 22, 23. In the second, the last batch stays apart
    // although its material appeared earlier, because joining it would change the draw order. In
    // the last, the empty batch does not break the run around it.
    const Caso casos[] = {
        {"four cells of one material",
         {lote(2, 3, 0), lote(2, 3, 10), lote(2, 4, 20), lote(2, 3, 30)},
         {{0, 1, 2, 10, 11, 12, 20, 21, 22, 20, 22, 23, 30, 31, 32}},
         {2}},
        {"only neighbours join",
         {lote(1, 3, 0), lote(1, 3, 10), lote(2, 3, 20), lote(1, 3, 30)},
         {{0, 1, 2, 10, 11, 12}, {20, 21, 22}, {30, 31, 32}},
         {1, 2, 1}},
        {"gate and distance apart",
         {lote(1, 3, 0), lote(1, 3, 10, 257), lote(1, 3, 20, 257), lote(1, 3, 30, 257, 5.0f)},
         {{0, 1, 2}, {10, 11, 12, 20, 21, 22}, {30, 31, 32}},
         {1, 1, 1}},
        {"a batch without triangles is left out",
         {lote(1, 3, 0), lote(1, 2, 10), lote(1, 3, 20)},
         {{0, 1, 2, 20, 21, 22}},
         {1}},
    };
    for (const Caso& c : casos) {
        const std::vector<scene::Batch> r = gfx::junta_seguidos(c.entrada);
        EXPECT_EQ(xs(r), c.esperado) << c.nome;
        std::vector<size_t> mats;
        for (const scene::Batch& b : r)
            mats.push_back(b.mat);
        EXPECT_EQ(mats, c.mats) << c.nome;
    }
    // Bounds: the union of the joined batches'.
    const auto r = gfx::junta_seguidos(std::vector{lote(0, 3, -5), lote(0, 3, 7)});
    // Guards the r[0] accesses below.
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].min.x, -5.0f);
    // The second batch has x values 7, 8 and 9, so the joined maximum is 9.
    EXPECT_EQ(r[0].max.x, 9.0f);
    // 16-bit indices: 40000 + 30000 vertices do not fit one batch, 40000 + 25536 do.
    EXPECT_EQ(gfx::junta_seguidos(std::vector{lote(0, 40000, 0), lote(0, 30000, 0)}).size(), 2u);
    const auto cheio = gfx::junta_seguidos(std::vector{lote(0, 40000, 0), lote(0, 25536, 0)});
    ASSERT_EQ(cheio.size(), 1u);
    // The second batch's last index, 25535, moves by 40000 to 65535, the largest uint16_t. The
    // limit is therefore 65536 vertices, and one more would wrap an index to 0.
    EXPECT_EQ(*std::ranges::max_element(cheio[0].idx), 65535);
}
