// The glTF-binary container, its accessors and its embedded images.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include <png.h>

#include "base/json.h"
#include "content/glb.h"

using namespace qz;

namespace {

// Appends `v` low byte first, the order the container uses: 2 becomes 02 00 00 00.
void u32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

// A file of a JSON chunk and, when `bin` is given, a binary chunk declaring `bin_len` bytes
// (default: its size) of which `bin` is what follows.
Bytes arquivo(const std::string& json, std::optional<Bytes> bin = std::nullopt,
              std::optional<uint32_t> bin_len = std::nullopt) {
    // Fixed places the tests rely on when they damage a file: magic at 0, version at 4, total
    // length at 8, JSON length at 12, chunk type at 16 and the JSON itself from 20. The total
    // length stays 0, and no padding follows the JSON.
    Bytes b = {'g', 'l', 'T', 'F'};
    u32(b, 2);
    u32(b, 0);
    u32(b, uint32_t(json.size()));
    u32(b, 0x4E4F534A);
    b.insert(b.end(), json.begin(), json.end());
    if (bin) {
        u32(b, bin_len.value_or(uint32_t(bin->size())));
        u32(b, 0x004E4942);
        b.insert(b.end(), bin->begin(), bin->end());
    }
    return b;
}

// Copies the values as they lie in memory. T has to be given explicitly, because it sets the
// width: {255, 0} is two bytes as uint8_t and eight as float.
template <class T> Bytes bytes_de(std::initializer_list<T> vs) {
    Bytes b(vs.size() * sizeof(T));
    std::memcpy(b.data(), std::data(vs), b.size());
    return b;
}

// Both strings are pasted between brackets, so `view` may hold several views separated by commas.
// None of the views used in these tests states a byteLength, so the limit they meet is the end of
// the buffer.
Json doc(const std::string& accessor, const std::string& view = R"({"buffer":0})") {
    return Json::parse(R"({"bufferViews":[)" + view + R"(],"accessors":[)" + accessor + "]}");
}

Bytes png(uint32_t w, uint32_t h, std::array<uint8_t, 4> cor) {
    std::vector<uint8_t> px;
    for (uint32_t i = 0; i < w * h; ++i)
        px.insert(px.end(), cor.begin(), cor.end());
    png_image im{};
    im.version = PNG_IMAGE_VERSION;
    im.width = w;
    im.height = h;
    im.format = PNG_FORMAT_RGBA;
    // libpng is called twice: with no memory it only reports the size needed in `n`, then it
    // writes. The second call sets `n` to the bytes actually written, to which the result is cut.
    png_alloc_size_t n = 0;
    EXPECT_TRUE(png_image_write_to_memory(&im, nullptr, &n, 0, px.data(), 0, nullptr));
    Bytes out(n);
    EXPECT_TRUE(png_image_write_to_memory(&im, out.data(), &n, 0, px.data(), 0, nullptr));
    out.resize(n);
    return out;
}

} // namespace

TEST(Glb, Abre) {
    const Bytes bin = {1, 2, 3, 4};
    // This JSON is 13 bytes long, so the second chunk's header starts at byte 33, off any multiple
    // of 4, and still has to be found.
    const Bytes f = arquivo(R"({"a":1,"b":2})", bin); // the opened file views these bytes
    auto a = glb::abre(f);
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(a->doc.dump(), R"({"a":1,"b":2})");
    EXPECT_EQ(Bytes(a->bin.begin(), a->bin.end()), bin);

    struct Caso {
        const char* nome;
        Bytes f;
        const char* erro; // nullptr: opens, with an empty buffer
    };
    Bytes curto = arquivo("{}");
    // The smallest file here is 22 bytes, 20 of headers and 2 of JSON. At 19 the headers
    // themselves are incomplete.
    curto.resize(19);
    Bytes magia = arquivo("{}");
    magia[0] = 'G';
    Bytes j_grande = arquivo("{}");
    j_grande[12] = 200;
    Bytes j_enorme = arquivo("{}");
    // A length of 0xffffffff plus the 20 header bytes wraps to 19 in 32 bits, which would look as
    // if it fitted. The check must not wrap.
    j_enorme[12] = j_enorme[13] = j_enorme[14] = j_enorme[15] = 0xff;
    const Caso casos[] = {
        {"menor que 20", curto, "nao e' glb"},
        {"magia", magia, "nao e' glb"},
        {"J alem do arquivo", j_grande, "glb cortado"},
        {"J maximo", j_enorme, "glb cortado"},
        {"segundo chunk cortado", arquivo("{}", Bytes{1, 2, 3}, 8), nullptr},
        {"cabecalho do segundo chunk incompleto",
         [] {
             Bytes b = arquivo("{}");
             b.insert(b.end(), {4, 0, 0, 0, 'B'});
             return b;
         }(),
         nullptr},
        {"B enorme", arquivo("{}", Bytes{1}, 0xffffffffu), nullptr},
    };
    for (const Caso& k : casos) {
        auto r = glb::abre(k.f);
        if (k.erro) {
            ASSERT_FALSE(r) << k.nome;
            EXPECT_EQ(r.error(), k.erro) << k.nome;
        } else {
            ASSERT_TRUE(r) << k.nome << ": " << r.error();
            // A damaged second chunk is no error at this level: the document opens with an empty
            // buffer, and it is the accessors that fail later.
            EXPECT_TRUE(r->bin.empty()) << k.nome;
        }
    }
    // "glTF" and zeros with J = 0: the JSON reader's own text for an empty document.
    Bytes vazio = {'g', 'l', 'T', 'F'};
    // Version and chunk type are zero here as well, yet the error expected is the JSON reader's.
    vazio.resize(20, 0);
    auto r = glb::abre(vazio);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("parse error"), std::string::npos) << r.error();
    // The chunk length is right this time; the JSON text inside it breaks off.
    EXPECT_FALSE(glb::abre(arquivo("{\"a\":")));
}

TEST(Glb, AccessorTypesAndConversions) {
    struct Caso {
        const char* nome;
        std::string acc;
        Bytes bin;
        std::vector<float> v;
        uint32_t comps;
    };
    // Signed normalized values are divided by 127 or 32767 and held at -1, since -128 / 127 would
    // fall below it. "normalized" has to be the boolean true, so the string "sim" leaves 65535 as
    // it is, and for 32-bit integers it has no effect. With count 0 the missing view 5 is not an
    // error, and the component count is still reported.
    const Caso casos[] = {
        {"float vec3",
         R"({"bufferView":0,"count":1,"type":"VEC3"})",
         bytes_de<float>({1.5f, -2, 3}),
         {1.5f, -2, 3},
         3},
        {"byte normalizado",
         R"({"bufferView":0,"count":4,"type":"SCALAR","componentType":5120,"normalized":true})",
         bytes_de<int8_t>({-128, -127, 0, 127}),
         {-1, -1, 0, 1},
         1},
        {"byte",
         R"({"bufferView":0,"count":1,"type":"VEC2","componentType":5120})",
         bytes_de<int8_t>({-128, 5}),
         {-128, 5},
         2},
        {"ubyte normalizado",
         R"({"bufferView":0,"count":2,"type":"SCALAR","componentType":5121,"normalized":true})",
         bytes_de<uint8_t>({255, 0}),
         {1, 0},
         1},
        {"short normalizado",
         R"({"bufferView":0,"count":2,"type":"SCALAR","componentType":5122,"normalized":true})",
         bytes_de<int16_t>({-32768, 32767}),
         {-1, 1},
         1},
        {"ushort",
         R"({"bufferView":0,"count":2,"type":"SCALAR","componentType":5123,"normalized":"sim"})",
         bytes_de<uint16_t>({65535, 7}),
         {65535, 7},
         1},
        {"ushort normalizado",
         R"({"bufferView":0,"count":1,"type":"SCALAR","componentType":5123,"normalized":true})",
         bytes_de<uint16_t>({65535}),
         {1},
         1},
        {"uint",
         R"({"bufferView":0,"count":1,"type":"SCALAR","componentType":5125,"normalized":true})",
         bytes_de<uint32_t>({70000}),
         {70000},
         1},
        {"count 0", R"({"bufferView":5,"count":0,"type":"MAT4","componentType":5126})", {}, {}, 16},
        {"count ausente", R"({"bufferView":0,"type":"VEC4"})", {}, {}, 4},
        {"offsets somados",
         R"({"bufferView":0,"count":1,"type":"SCALAR","byteOffset":4})",
         bytes_de<float>({9, 9, 9, 7}),
         {7},
         1},
    };
    for (const Caso& k : casos) {
        // The case is picked by its text, so renaming it would lose the view's offset. Offsets add
        // up: 8 from the view and 4 from the accessor reach byte 12, the fourth float.
        const Json d = k.nome == std::string("offsets somados")
                           ? doc(k.acc, R"({"buffer":0,"byteOffset":8})")
                           : doc(k.acc);
        auto r = glb::acc(d, k.bin, 0);
        ASSERT_TRUE(r) << k.nome << ": " << r.error();
        EXPECT_EQ(r->v, k.v) << k.nome;
        EXPECT_EQ(r->comps, k.comps) << k.nome;
    }
}

TEST(Glb, InterleavedViewReadsEachElementsOwnBytes) {
    // byteStride 32, VEC3 floats: only the first 12 bytes of each 32-byte element.
    Bytes bin = bytes_de<float>({1, 2, 3, 99, 99, 99, 99, 99, 4, 5, 6, 99, 99, 99, 99, 99});
    bin.resize(32 + 12); // the last element ends at its 12th byte, not the stride's end
    // The space needed is one stride for each element but the last, plus one element: 32 + 12 = 44
    // bytes, exactly what is there. Asking for two full strides, 64, would refuse a valid file.
    auto r = glb::acc(doc(R"({"bufferView":0,"count":2,"type":"VEC3"})", R"({"byteStride":32})"),
                      bin, 0);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->v, (std::vector<float>{1, 2, 3, 4, 5, 6}));
}

TEST(Glb, AccessorFailures) {
    const Bytes bin = bytes_de<float>({1, 2, 3, 4});
    struct Caso {
        const char* nome;
        std::string acc;
        std::string view;
        const char* erro;
    };
    const std::string v = R"({"buffer":0})";
    // The buffer is 16 bytes, so five floats (20 bytes) or a VEC4 at offset 4 run past it. The
    // last three cases aim at 64-bit arithmetic: offsets 2^64 - 1 and 1 add up to 0, twice a
    // stride of 2^64 - 1 wraps as well, and with stride 0 all elements would share the first
    // bytes, so looking at the last one alone would accept any count.
    const Caso casos[] = {
        {"MAT3", R"({"bufferView":0,"count":1,"type":"MAT3"})", v, "tipo MAT3"},
        {"sem tipo", R"({"bufferView":0,"count":1})", v, "tipo "},
        {"sem bufferView", R"({"count":1,"type":"SCALAR"})", v, "accessor sem bufferView"},
        {"bufferView negativo", R"({"bufferView":-1,"count":1,"type":"SCALAR"})", v,
         "accessor sem bufferView"},
        {"componentType desconhecido",
         R"({"bufferView":0,"count":1,"type":"SCALAR","componentType":5130})", v,
         "componentType 5130 desconhecido"},
        {"alem do buffer", R"({"bufferView":0,"count":5,"type":"SCALAR"})", v,
         "accessor fora do buffer"},
        {"offset alem", R"({"bufferView":0,"count":1,"type":"VEC4","byteOffset":4})", v,
         "accessor fora do buffer"},
        {"passo menor que o elemento", R"({"bufferView":0,"count":2,"type":"VEC2"})",
         R"({"byteStride":4})", "accessor fora do buffer"},
        {"passo 0 e count enorme", R"({"bufferView":0,"count":18446744073709551615,"type":"MAT4"})",
         R"({"byteStride":0})", "accessor fora do buffer"},
        {"offset que transborda",
         R"({"bufferView":0,"count":1,"type":"SCALAR","byteOffset":18446744073709551615})",
         R"({"byteOffset":1})", "accessor fora do buffer"},
        {"passo que transborda", R"({"bufferView":0,"count":3,"type":"SCALAR"})",
         R"({"byteStride":18446744073709551615})", "accessor fora do buffer"},
    };
    for (const Caso& k : casos) {
        auto r = glb::acc(doc(k.acc, k.view), bin, 0);
        ASSERT_FALSE(r) << k.nome;
        EXPECT_EQ(r.error(), k.erro) << k.nome;
    }
    // A missing accessor reads as null; an empty buffer fails every accessor but count 0.
    EXPECT_EQ(glb::acc(doc(R"({"bufferView":0,"count":1,"type":"SCALAR"})"), bin, 7).error(),
              "tipo ");
    EXPECT_EQ(glb::acc(doc(R"({"bufferView":0,"count":1,"type":"SCALAR"})"), {}, 0).error(),
              "accessor fora do buffer");
    EXPECT_TRUE(glb::acc(doc(R"({"bufferView":0,"count":0,"type":"SCALAR"})"), {}, 0));
}

TEST(Glb, ImagesComeBackWithPowerOfTwoSides) {
    struct Caso {
        uint32_t w, h, limite, ew, eh;
    };
    // Sides go down to a power of two, not to the nearest: 200 becomes 128. The limit caps each
    // side but is never taken below 16, so limits of 8 and 0 still give 16. Sides already smaller
    // are not enlarged: 1 stays 1 and 3 becomes 2.
    const Caso casos[] = {
        {300, 200, 1024, 256, 128}, {4096, 4096, 512, 512, 512}, {64, 64, 8, 16, 16},
        {1, 1, 512, 1, 1},          {16, 16, 1024, 16, 16},      {17, 3, 0, 16, 2},
    };
    for (const Caso& k : casos) {
        auto i = glb::img(png(k.w, k.h, {10, 200, 30, 255}), k.limite);
        ASSERT_TRUE(i) << k.w << "x" << k.h;
        EXPECT_EQ(i->w, k.ew) << k.w << "x" << k.h;
        EXPECT_EQ(i->h, k.eh) << k.w << "x" << k.h;
        ASSERT_EQ(i->px.size(), size_t(k.ew) * k.eh * 4);
        // A flat colour stays that colour through the filter.
        for (size_t p = 0; p < i->px.size(); p += 4)
            ASSERT_EQ((std::array<uint8_t, 4>{i->px[p], i->px[p + 1], i->px[p + 2], i->px[p + 3]}),
                      (std::array<uint8_t, 4>{10, 200, 30, 255}));
    }
    EXPECT_FALSE(glb::img(Bytes{1, 2, 3}, 512));
    // A header that claims more pixels than the decoders take is refused before decoding.
    Bytes falso = png(2, 2, {0, 0, 0, 255});
    // In a PNG the width starts at byte 16 and the height at 20, high byte first, so both become
    // 0x7f000002.
    falso[16] = falso[20] = 0x7f; // width and height near 2^31
    EXPECT_FALSE(glb::img(falso, 512));
}

TEST(Glb, SparseAccessorsTakeTheirSubstitutions) {
    // 0: floats 1 2 3 4; 16: bytes 3 1 0 0; 20: floats 40 20; 28: u16 1 3.
    Bytes bin = bytes_de<float>({1, 2, 3, 4});
    // The order of this list makes the offsets of the views below: 4 bytes of indices, then 8 of
    // values, then 4 of 16-bit indices, 32 bytes in all.
    for (const Bytes& b :
         {bytes_de<uint8_t>({3, 1, 0, 0}), bytes_de<float>({40, 20}), bytes_de<uint16_t>({1, 3})})
        bin.insert(bin.end(), b.begin(), b.end());
    const std::string views =
        R"({"buffer":0},{"byteOffset":16},{"byteOffset":20},{"byteOffset":28})";
    // `base` is the accessor's fields without braces, `n` the number of substitutions, `ti` the
    // indices' componentType, and `vi` and `vv` the views of indices and values.
    const auto esparso = [](const std::string& base, int n, int ti, int vi, int vv) {
        return "{" + base + R"(,"sparse":{"count":)" + std::to_string(n) +
               R"(,"indices":{"bufferView":)" + std::to_string(vi) + R"(,"componentType":)" +
               std::to_string(ti) + R"(},"values":{"bufferView":)" + std::to_string(vv) + "}}}";
    };
    struct Caso {
        const char* nome;
        std::string acc;
        std::vector<float> v; // empty: `erro` expected
        const char* erro = "";
    };
    // Indices 3 and 1 with values 40 and 20 turn 1 2 3 4 into 1 20 3 40; they need not be in
    // rising order. Values take the accessor's own type, so bytes 3 and 1 normalized become 3/255
    // and 1/255. Two floats from byte 28 would end at 36, past the 32 there are. With no view
    // nothing in the file bounds the count, so an enormous one has to be refused before zeros are
    // allocated for it.
    const Caso casos[] = {
        {"sobre a vista",
         esparso(R"("bufferView":0,"count":4,"type":"SCALAR")", 2, 5121, 1, 2),
         {1, 20, 3, 40}},
        {"sem vista: zeros",
         esparso(R"("count":4,"type":"SCALAR")", 2, 5121, 1, 2),
         {0, 20, 0, 40}},
        {"indices de 16 bits",
         esparso(R"("bufferView":0,"count":4,"type":"SCALAR")", 2, 5123, 3, 2),
         {1, 40, 3, 20}},
        {"valores normalizados",
         esparso(R"("count":4,"type":"SCALAR","componentType":5121,"normalized":true)", 2, 5121, 1,
                 1),
         {0, 1 / 255.f, 0, 3 / 255.f}},
        {"count esparso acima do count",
         esparso(R"("bufferView":0,"count":4,"type":"SCALAR")", 5, 5121, 1, 2),
         {},
         "sparse invalido"},
        {"indice alem do count",
         esparso(R"("bufferView":0,"count":3,"type":"SCALAR")", 2, 5121, 1, 2),
         {},
         "sparse invalido"},
        {"indices float",
         esparso(R"("bufferView":0,"count":4,"type":"SCALAR")", 2, 5126, 1, 2),
         {},
         "sparse invalido"},
        {"valores alem do buffer",
         esparso(R"("bufferView":0,"count":4,"type":"SCALAR")", 2, 5121, 1, 3),
         {},
         "accessor fora do buffer"},
        {"indices sem vista",
         esparso(R"("bufferView":0,"count":4,"type":"SCALAR")", 2, 5121, -1, 2),
         {},
         "accessor sem bufferView"},
        {"sem vista e count enorme",
         esparso(R"("count":1000000000000,"type":"VEC4")", 2, 5121, 1, 2),
         {},
         "accessor fora do buffer"},
    };
    for (const Caso& k : casos) {
        auto r = glb::acc(doc(k.acc, views), bin, 0);
        // An empty `v` marks a case that must fail, so this table cannot express an accessor that
        // yields no values.
        if (k.v.empty()) {
            ASSERT_FALSE(r) << k.nome;
            EXPECT_EQ(r.error(), k.erro) << k.nome;
            continue;
        }
        ASSERT_TRUE(r) << k.nome << ": " << r.error();
        EXPECT_EQ(r->v, k.v) << k.nome;
    }
}
