/*
 * Checks how QZM1 model bytes are parsed: tests assemble a file in memory or load fixture content,
 * then pass it to qzm::parse or qzm::completo. arquivo lays out magic, header length, JSON header,
 * padding and data area, and the poe helpers fill that data area. Offsets in the header count from
 * the start of the data area, not of the file. parse yields the decoded model or an error text,
 * while completo only tells whether the bytes could be a cut file of this format.
 */
#include "content/qzm.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/json.h"
#include "base/settings.h"
#include "support/content.h"
#include "support/tmpdir.h"

namespace qz {
namespace {

// A file of the format around a header text and a data area, written here by hand so that each
// case below can break exactly one rule.
Bytes arquivo(std::string_view header, const Bytes& data = {}) {
    Bytes b{'Q', 'Z', 'M', '1'};
    // The stored length is that of the header text alone, low byte first; the padding is not
    // counted, so a reader has to work it out again.
    const uint32_t n = static_cast<uint32_t>(header.size());
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(n >> (8 * i)));
    b.insert(b.end(), header.begin(), header.end());
    // Magic and length take 8 bytes, so the padding depends on the header length alone: a 12-byte
    // header ends at 20 and gets none.
    while (b.size() % 4)
        b.push_back(0);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Appends raw values in the byte order of the machine. The callers name T explicitly, since the
// width of each entry is part of the format and plain literals would be deduced as int.
template <class T> void poe(Bytes& d, std::initializer_list<T> vs) {
    for (T v : vs) {
        uint8_t raw[sizeof(T)];
        std::memcpy(raw, &v, sizeof(T));
        d.insert(d.end(), raw, raw + sizeof(T));
    }
}

template <class T> void poe_em(Bytes& d, size_t off, T v) {
    // Overwrites in place and never grows the buffer: off + sizeof(T) has to lie within it.
    std::memcpy(d.data() + off, &v, sizeof(T));
}

// A triangle: 3 float positions at 0, 16-bit indices at 36.
Bytes triangulo(std::initializer_list<uint16_t> idx = {0, 1, 2}) {
    // Nine floats take 36 bytes and each index two more, so the default triangle is 42 bytes long.
    // The cases that reach past the end are built on these numbers.
    Bytes d;
    poe<float>(d, {0, 0, 0, 1, 0, 0, 0, 1, 0});
    poe<uint16_t>(d, idx);
    return d;
}

std::string fmt_parte(std::string_view extra) {
    // The doubled braces stand for literal ones. The extra keys go in right behind "i16", so the
    // text has to be empty or begin with a comma.
    return fmt::format(R"({{"parts":[{{"nv":3,"ni":3,"pos":0,"idx":36,"i16":true{}}}]}})", extra);
}

TEST(Qzm, DequantisesTheEndsOfTheSixteenBitRange) {
    const Bytes b = test::conteudo("modelos/extremos.qzm");
    ASSERT_FALSE(b.empty()) << "fixture content missing";
    auto q = qzm::parse(b);
    ASSERT_TRUE(q) << q.error();
    ASSERT_EQ(q->parts.size(), 1u);
    const auto& p = q->parts[0];
    ASSERT_EQ(p.pos.size(), 3u);
    EXPECT_EQ(p.pos[0], glm::vec3(0.0f));
    // 655.35 is 65535 x 0.01, the top of the range, and 327.68 below is 32768 x 0.01, where the
    // stored value is 0. The uv values follow the same pattern with a step of 0.001.
    EXPECT_FLOAT_EQ(p.pos[1].x, 655.35f);
    EXPECT_FLOAT_EQ(p.pos[1].z, 655.35f);
    EXPECT_FLOAT_EQ(p.pos[2].x, 327.68f);
    EXPECT_FLOAT_EQ(p.pos[2].y, 0.0f);
    ASSERT_TRUE(p.uv);
    EXPECT_FLOAT_EQ((*p.uv)[0].y, 65.535f);
    EXPECT_FLOAT_EQ((*p.uv)[1].x, 65.535f);
    EXPECT_FLOAT_EQ((*p.uv)[2].x, 32.768f);
    EXPECT_EQ(p.idx, (qzm::Vetor<uint32_t>{0, 1, 2})); // "i16": "1" selects 16-bit indices
    EXPECT_EQ(p.name, "extremos");
}

// Long quantised blobs (several blocks of the reader, the last one partial, every stored value
// from -32768 to 32767 met) give, for each component, the double-precision minimum plus steps
// rounded once to float, bit for bit: whichever vector width the processor runs the loop at, a
// fused or single-precision form would move some of these by a float step.
TEST(Qzm, DequantisesLongBlobsBitForBit) {
    struct Caso {
        const char* nome;
        uint32_t nv;
        double q[6]; // minima then steps, x y z
    };
    const Caso casos[] = {
        {"passos inexatos", 1001, {-100.0, 0.1, -7.3, 0.0030518043793392844, 1.0 / 3.0, 0.1}},
        {"longe da origem", 22000, {-1e5, 12345.678, 3e4, 3.0517578125e-5, 1e-7, 0.7}},
        // The last z (32767, 65535 steps) sums in double precision to the midpoint between two
        // floats, which rounds to the even one; with the exact product, which a fused
        // multiply-add keeps, the sum lies below that midpoint and rounds to the other float.
        {"meio entre dois floats", 1001, {-100.0, 0.1, -1.6213998211860661, 0.1, 1.0 / 3.0, 4e-5}},
        {"um vertice", 1, {1.0, 2.0, 3.0, 0.5, 0.25, 0.125}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Bytes d;
        // Three components per vertex, stored interleaved as x, y, z.
        std::vector<int16_t> v(3 * size_t{c.nv});
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<int16_t>(static_cast<uint16_t>(i * 2654435761u >> 7));
        // Both ends are pinned: the first x has to give the minimum itself, the last z the minimum
        // plus 65535 steps. With a single vertex these two still fall on different components.
        v[0] = -32768;
        v.back() = 32767;
        for (int16_t x : v)
            poe<int16_t>(d, {x});
        // 1001 vertices take 6006 bytes, so two bytes of padding put the 32-bit indices at 6008.
        while (d.size() % 4)
            d.push_back(0);
        const size_t idx = d.size();
        // Index 0 is valid even in the case with one vertex.
        poe<uint32_t>(d, {0, 0, 0});
        // fmt writes each double in the shortest form that reads back to the same value, so the
        // parser gets exactly the numbers the expectation below is computed from.
        const auto q = qzm::parse(arquivo(
            fmt::format(
                R"({{"parts":[{{"nv":{},"ni":3,"pos":0,"pq":[{},{},{},{},{},{}],"idx":{}}}]}})",
                c.nv, c.q[0], c.q[1], c.q[2], c.q[3], c.q[4], c.q[5], idx),
            d));
        ASSERT_TRUE(q) << q.error();
        const auto& pos = q->parts.at(0).pos;
        ASSERT_EQ(pos.size(), c.nv);
        size_t erradas = 0;
        for (size_t i = 0; i < v.size(); ++i) {
            const int k = static_cast<int>(i % 3);
            // The stored value is first shifted to 0..65535, then scaled and added in double; the
            // cast is the single rounding to float. Computing this in float would round several
            // times and no longer be a reference.
            const auto esperado =
                static_cast<float>(c.q[k] + (double(v[i]) + 32768.0) * c.q[3 + k]);
            const float lido = pos[i / 3][k];
            // Comparing bytes also tells 0.0 from -0.0, which == would not. The counter rises on
            // each mismatch but only the first five are printed, so a broken loop does not flood
            // the log with thousands of lines.
            if (std::memcmp(&esperado, &lido, sizeof lido) != 0 && erradas++ < 5)
                ADD_FAILURE() << "component " << i << ": " << lido << " instead of " << esperado;
        }
        EXPECT_EQ(erradas, 0u);
    }
}

// Long blobs of every kind, at offsets aligned and not aligned to their entries, are copied
// whole, bit for bit (the vector steps of the reader's loops and their remainder), and one bad
// entry is found wherever it sits: at the start, inside the vector steps, or in the remainder.
TEST(Qzm, LongBlobsAreCopiedWholeAndCheckedThroughout) {
    // The blobs hold 3003, 2002 or 4004 entries, none a multiple of 8, so eight-wide steps leave a
    // remainder in each.
    constexpr uint32_t nv = 1001, ni = 3003;
    // Finite floats of every exponent and sign (zeros and subnormals among them).
    const auto finito = [](uint32_t i) {
        uint32_t w = (i + 1) * 2654435761u;
        // An exponent of all ones means infinity or NaN, which the reader rejects; clearing its
        // lowest bit turns the pattern into a large finite number.
        if ((w & 0x7f800000u) == 0x7f800000u) w &= ~0x00800000u;
        return w;
    };
    // One data area with two headers that differ only in the index blob they point to. The offsets
    // are kept so that the cases further down can damage a chosen blob.
    struct Blobs {
        Bytes dados;
        std::string cabeca16, cabeca32; // 16-bit or 32-bit indices
        size_t pos, nrm, uv, uv2, sw, si, idx32, idx16;
    };
    const auto monta = [&](size_t desvio) {
        Blobs b;
        // The leading zeros shift each blob by the same amount.
        b.dados.assign(desvio, 0);
        const auto floats = [&](size_t n) {
            const size_t off = b.dados.size();
            for (size_t i = 0; i < n; ++i)
                poe<uint32_t>(b.dados, {finito(static_cast<uint32_t>(off + i))});
            return off;
        };
        b.pos = floats(3 * nv);
        b.nrm = floats(3 * nv);
        b.uv = floats(2 * nv);
        b.uv2 = floats(2 * nv);
        b.sw = floats(4 * nv);
        b.si = b.dados.size();
        // The header declares no skeleton, yet the joints run over the 16-bit range: the reader
        // copies them without checking them against the bones.
        for (uint32_t i = 0; i < 4 * nv; ++i)
            poe<uint16_t>(b.dados, {static_cast<uint16_t>(i * 40503u)});
        b.idx32 = b.dados.size();
        // 7919 and 1001 share no factor, so the 3003 indices visit each vertex three times, in a
        // scattered order.
        for (uint32_t i = 0; i < ni; ++i)
            poe<uint32_t>(b.dados, {i * 7919u % nv});
        b.idx16 = b.dados.size();
        for (uint32_t i = 0; i < ni; ++i)
            poe<uint16_t>(b.dados, {static_cast<uint16_t>(i * 7919u % nv)});
        const auto cabeca = [&](size_t idx, bool i16) {
            return fmt::format(R"({{"parts":[{{"nv":{},"ni":{},"pos":{},"nrm":{},"uv":{},)"
                               R"("uv2":{},"sw":{},"si":{},"idx":{},"i16":{}}}]}})",
                               nv, ni, b.pos, b.nrm, b.uv, b.uv2, b.sw, b.si, idx, i16);
        };
        b.cabeca16 = cabeca(b.idx16, true);
        b.cabeca32 = cabeca(b.idx32, false);
        return b;
    };
    const auto igual = [](const auto& v, const Bytes& d, size_t off) {
        // Compares the decoded array with the raw source bytes, which works because the elements
        // are tightly packed in the same layout as in the file.
        return std::memcmp(v.data(), d.data() + off, v.size() * sizeof(v[0])) == 0;
    };
    // 0 is aligned, 2 puts floats and 32-bit indices off their natural alignment, 4 is aligned for
    // a single entry but not for a wider vector load.
    for (const size_t desvio : {0, 2, 4}) {
        SCOPED_TRACE(desvio);
        const Blobs b = monta(desvio);
        for (const bool i16 : {true, false}) {
            const Bytes arq = arquivo(i16 ? b.cabeca16 : b.cabeca32, b.dados);
            auto q = qzm::parse(arq);
            ASSERT_TRUE(q) << q.error();
            const qzm::Part& p = q->parts.at(0);
            ASSERT_EQ(p.pos.size(), nv);
            ASSERT_TRUE(p.nrm && p.uv && p.uv2 && p.weights && p.joints);
            ASSERT_EQ(p.idx.size(), ni);
            EXPECT_TRUE(igual(p.pos, b.dados, b.pos));
            EXPECT_TRUE(igual(*p.nrm, b.dados, b.nrm));
            EXPECT_TRUE(igual(*p.uv, b.dados, b.uv));
            EXPECT_TRUE(igual(*p.uv2, b.dados, b.uv2));
            EXPECT_TRUE(igual(*p.weights, b.dados, b.sw));
            EXPECT_TRUE(igual(*p.joints, b.dados, b.si));
            // Compared by value, since 16-bit indices are widened to 32 bits and no longer match
            // the file bytes.
            for (uint32_t i = 0; i < ni; ++i)
                ASSERT_EQ(p.idx[i], i * 7919u % nv) << i;
        }

        struct Ruim {
            const char* erro;
            size_t off; // the blob in the data
            uint32_t n; // its entries, 4 bytes each (2 for 16-bit indices)
            bool i16;   // read with 16-bit indices
            uint32_t valor;
        };
        // Infinity has a zero mantissa and NaN a nonzero one; both are used so that a check
        // catching only one kind fails. Setting the top bit gives negative infinity.
        const uint32_t inf = 0x7f800000u, nan = 0xffc00001u;
        // An index equal to the vertex count is the smallest invalid one and catches an
        // off-by-one. The largest value of each width would turn into -1 in a signed comparison
        // and slip through as smaller than 1001.
        const Ruim ruins[] = {
            {"posicoes com numero invalido", b.pos, 3 * nv, false, nan},
            {"normais com numero invalido", b.nrm, 3 * nv, false, inf},
            {"uv com numero invalido", b.uv, 2 * nv, false, nan},
            {"uv2 com numero invalido", b.uv2, 2 * nv, false, inf | 0x80000000u},
            {"pesos com numero invalido", b.sw, 4 * nv, false, nan},
            {"indice 1001 fora dos 1001 vertices", b.idx32, ni, false, nv},
            {"indice 4294967295 fora dos 1001 vertices", b.idx32, ni, false, 0xffffffffu},
            {"indice 1001 fora dos 1001 vertices", b.idx16, ni, true, nv},
            {"indice 65535 fora dos 1001 vertices", b.idx16, ni, true, 0xffff},
        };
        for (const Ruim& r : ruins)
            for (const uint32_t onde : {0u, r.n / 2 + 1, r.n - 1}) {
                SCOPED_TRACE(fmt::format("{} em {}", r.erro, onde));
                // A fresh copy each time, so exactly one entry is bad and the error can only come
                // from it.
                Bytes d = b.dados;
                if (r.i16)
                    poe_em<uint16_t>(d, r.off + 2 * onde, static_cast<uint16_t>(r.valor));
                else
                    poe_em<uint32_t>(d, r.off + 4 * onde, r.valor);
                auto q = qzm::parse(arquivo(r.i16 ? b.cabeca16 : b.cabeca32, d));
                ASSERT_FALSE(q);
                EXPECT_NE(q.error().find(r.erro), std::string::npos) << q.error();
            }
    }
}

TEST(Qzm, ReadsTheGeneratedBox) {
    const Bytes b = test::conteudo("modelos/caixa.qzm");
    ASSERT_FALSE(b.empty());
    auto q = qzm::parse(b);
    ASSERT_TRUE(q) << q.error();
    ASSERT_EQ(q->parts.size(), 1u);
    const auto& p = q->parts[0];
    // Six faces with four vertices each, not shared between faces, and two triangles per face: 6 x
    // 2 x 3 = 36 indices.
    EXPECT_EQ(p.pos.size(), 24u);
    EXPECT_EQ(p.idx.size(), 36u);
    ASSERT_TRUE(p.nrm && p.uv);
    EXPECT_FALSE(p.uv2);
    for (const auto& v : p.pos)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(std::abs(v[j]), 0.5f, 1e-4f);
    EXPECT_EQ(p.tex, "tex/xadrez.png");
    EXPECT_TRUE(p.collision);
    // The parsed JSON header stays available beside the decoded parts.
    EXPECT_EQ(q->header->at("parts").size(), 1u);
}

TEST(Qzm, ReadsTheGeneratedSkinnedBody) {
    const Bytes b = test::conteudo("skinned:modelos/corpo.qzm:");
    ASSERT_FALSE(b.empty());
    auto q = qzm::parse(b);
    ASSERT_TRUE(q) << q.error();
    ASSERT_EQ(q->parts.size(), 1u);
    const auto& p = q->parts[0];
    ASSERT_TRUE(p.joints && p.weights);
    ASSERT_EQ(p.joints->size(), p.pos.size());
    ASSERT_GT(q->bones.size(), 2u);
    EXPECT_EQ(q->bones[0].parent, -1);
    for (size_t i = 0; i < p.pos.size(); ++i) {
        // Only the first joint is checked against the bones, because the weights below leave the
        // other three without influence.
        ASSERT_LT((*p.joints)[i].x, q->bones.size());
        EXPECT_EQ((*p.weights)[i], glm::vec4(1, 0, 0, 0));
    }
    for (const auto& bone : q->bones) {
        // The size is cast to signed because a root has parent -1, which an unsigned comparison
        // would turn into a huge number.
        EXPECT_LT(bone.parent, static_cast<int32_t>(q->bones.size()));
        EXPECT_TRUE(bone.inv);
    }
    ASSERT_FALSE(q->refs.empty());
    // The index stored in a reference and the bone name beside it have to agree.
    EXPECT_EQ(q->refs[0].bone_name, q->bones.at(*q->refs[0].bone).name);
}

TEST(Qzm, DataAreaStartsAfterThePadding) {
    // N = 73 (73 mod 4 = 1): three padding bytes, data at 84.
    std::string h = fmt_parte("");
    // Trailing spaces are valid JSON whitespace, so they lengthen the header without changing its
    // meaning.
    while (h.size() % 4 != 1)
        h += ' ';
    const Bytes b = arquivo(h, triangulo());
    ASSERT_EQ(b.size(), 8 + h.size() + 3 + 42);
    auto q = qzm::parse(b);
    ASSERT_TRUE(q) << q.error();
    // A reader that skipped the padding would start three bytes early and see shifted floats here.
    // The first vertex is all zeros and would show less.
    EXPECT_EQ(q->parts[0].pos[1], glm::vec3(1, 0, 0));

    // No parts and no data area at all is still a valid file.
    auto vazio = qzm::parse(arquivo(R"({"parts":[]})"));
    ASSERT_TRUE(vazio);
    EXPECT_TRUE(vazio->parts.empty());
}

TEST(Qzm, MaterialKeysAndTheirDefaults) {
    struct Caso {
        const char* extra;
        glm::vec3 cor;
        int64_t cull;
        bool blend;
        bool alpha;
    };
    // A colour takes the numbers of its list in order, skips other entries, stops at three and
    // leaves the rest at 1. A cull counts only as an integer that fits 64 signed bits, so 2.0 and
    // 2^64 - 1 fall back to 1. The two flags differ: blend is turned off by false but not by 0,
    // while alpha is turned on by a text but not by a list.
    const Caso casos[] = {
        {"", {1, 1, 1}, 1, true, false},
        {R"(,"color":[0.5])", {0.5f, 1, 1}, 1, true, false},
        {R"(,"color":"red")", {1, 1, 1}, 1, true, false},
        {R"(,"color":[0.25,"x",0.5,0.75,9])", {0.25f, 0.5f, 0.75f}, 1, true, false},
        {R"(,"cull":2.0)", {1, 1, 1}, 1, true, false},
        {R"(,"cull":-1)", {1, 1, 1}, -1, true, false},
        {R"(,"cull":18446744073709551615)", {1, 1, 1}, 1, true, false},
        {R"(,"blend":false,"alpha":"x")", {1, 1, 1}, 1, false, true},
        {R"(,"blend":0,"alpha":0)", {1, 1, 1}, 1, true, false},
        {R"(,"alpha":[1])", {1, 1, 1}, 1, true, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.extra);
        auto q = qzm::parse(arquivo(fmt_parte(c.extra), triangulo()));
        ASSERT_TRUE(q) << q.error();
        const auto& p = q->parts[0];
        EXPECT_EQ(p.color, c.cor);
        EXPECT_EQ(p.cull, c.cull);
        EXPECT_EQ(p.blend, c.blend);
        EXPECT_EQ(p.alpha, c.alpha);
    }
}

TEST(Qzm, IndexWidthFollowsTruthiness) {
    Bytes d;
    poe<float>(d, {0, 0, 0, 1, 0, 0, 0, 1, 0});
    poe<uint16_t>(d, {2, 1, 0, 0}); // read as 16-bit: 2, 1, 0; as 32-bit: 65538, ...
    struct Caso {
        const char* i16;
        bool curto;
    };
    for (const Caso& c : {Caso{R"("1")", true}, Caso{"true", true}, Caso{"0", false},
                          Caso{R"("")", false}, Caso{"null", false}}) {
        SCOPED_TRACE(c.i16);
        // The 32-bit cases ask for a single index because only 8 bytes of index data exist: three
        // would need 12 and fail as a cut file before any index was looked at.
        const auto h = fmt::format(R"({{"parts":[{{"nv":3,"ni":{},"pos":0,"idx":36,"i16":{}}}]}})",
                                   c.curto ? 3 : 1, c.i16);
        auto q = qzm::parse(arquivo(h, d));
        if (c.curto) {
            ASSERT_TRUE(q) << q.error();
            EXPECT_EQ(q->parts[0].idx, (qzm::Vetor<uint32_t>{2, 1, 0}));
        } else {
            // 0x00010002 is past the three vertices.
            ASSERT_FALSE(q);
            EXPECT_NE(q.error().find("fora dos"), std::string::npos) << q.error();
        }
    }
}

TEST(Qzm, BonesAndBoneReferences) {
    // One number short of a matrix. In its place the reader gives the identity for "local" and
    // nothing for "inv"; padding with zeros would leave a 0 in the last cell.
    const std::string m15 = "[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0]";
    const std::string m16 = "[2,0,0,0,0,2,0,0,0,0,2,0,5,6,7,1]";
    const auto h = fmt::format(
        R"({{"skeleton":[{{"name":"raiz"}},{{"name":"a","parent":0,"local":{1},"inv":{1}}},)"
        R"({{"parent":1.0,"local":{0},"inv":{0}}},{{"parent":9999999999}}],)"
        R"("boneRefs":[{{"name":"mao","bone":1,"boneName":"a","offset":{1}}},{{"bone":-1}}],"extra":7}})",
        m15, m16);
    auto q = qzm::parse(arquivo(h));
    ASSERT_TRUE(q) << q.error();
    ASSERT_EQ(q->bones.size(), 4u);
    EXPECT_EQ(q->bones[0].parent, -1);
    EXPECT_EQ(q->bones[1].parent, 0);
    EXPECT_EQ(q->bones[1].local[12], 5.0f); // kept in file order
    ASSERT_TRUE(q->bones[1].inv);
    // 1.0 is not an integer, so it does not count as a parent although it equals one; 9999999999
    // in the last bone does not fit 32 bits. Both bones become roots.
    EXPECT_EQ(q->bones[2].parent, -1);
    EXPECT_EQ(q->bones[2].local, (qzm::M16{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    EXPECT_FALSE(q->bones[2].inv);
    EXPECT_EQ(q->bones[3].parent, -1);
    ASSERT_EQ(q->refs.size(), 2u);
    EXPECT_EQ(q->refs[0].bone, 1u);
    EXPECT_EQ(q->refs[0].bone_name, "a");
    ASSERT_TRUE(q->refs[0].offset);
    // A bone of -1 leaves the reference without a bone but keeps it in the list, so positions in
    // refs match the file.
    EXPECT_FALSE(q->refs[1].bone);
    EXPECT_EQ(q->header->at("extra"), 7);
}

TEST(Qzm, PartWithoutPositionsIsSkipped) {
    // In order: no position key, a negative offset, a usable part, and an element that is not an
    // object. Skipped parts leave no gap, so an index into parts may differ from the one in the
    // header.
    const auto h =
        R"({"parts":[{"nv":3,"ni":3,"idx":36,"i16":1},{"nv":3,"ni":3,"pos":-4,"idx":36,"i16":1},)"
        R"({"nv":3,"ni":3,"pos":0,"idx":36,"i16":1,"name":"sim"},7]})";
    auto q = qzm::parse(arquivo(h, triangulo()));
    ASSERT_TRUE(q) << q.error();
    ASSERT_EQ(q->parts.size(), 1u);
    EXPECT_EQ(q->parts[0].name, "sim");
}

TEST(Qzm, MalformedFilesGiveErrorTexts) {
    Bytes nan = triangulo();
    const float qnan = std::numeric_limits<float>::quiet_NaN();
    // Byte 4 is the y of the first vertex.
    std::memcpy(nan.data() + 4, &qnan, 4);
    // Two parts declaring just over half the vertex cap each, sharing one positions blob.
    const uint64_t metade = settings::qzm_max_verts / 2 + 1;
    // Quantised positions take 6 bytes per vertex. The blob has to be complete, or the case would
    // fail as a cut file before reaching the cap.
    Bytes compartilhado(metade * 6 + 8, 0);
    const auto dois =
        fmt::format(R"({{"parts":[{{"nv":{0},"ni":0,"pos":0,"pq":[0,0,0,1,1,1],"idx":0}},)"
                    R"({{"nv":{0},"ni":0,"pos":0,"pq":[0,0,0,1,1,1],"idx":0}}]}})",
                    metade);
    struct Caso {
        const char* nome;
        Bytes bytes;
        const char* erro;
    };
    // The overflowing rows are chosen so that unchecked 64-bit sums come out small:
    // 1537228672809129302 x 12 wraps to 8, 2^63 indices x 2 wrap to 0, an offset of 2^64 - 1 plus
    // 36 wraps to 35, and the weights' 2^64 - 16 plus 48 wraps to 32. Each would then seem to fit
    // into the 42 bytes of data.
    const Caso casos[] = {
        {"vazio", {}, "nao e' QZM1"},
        {"sete bytes", {'Q', 'Z', 'M', '1', 0, 0, 0}, "nao e' QZM1"},
        {"outra magia",
         [] {
             Bytes b = arquivo("{}");
             b[3] = '2';
             return b;
         }(),
         "nao e' QZM1"},
        {"cabecalho cortado",
         [] {
             Bytes b = arquivo(R"({"parts":[]})");
             // The whole file is 20 bytes; 15 leave 7 of the 12 header bytes.
             b.resize(15);
             return b;
         }(),
         "QZM cortado"},
        {"tamanho de cabecalho enorme",
         {'Q', 'Z', 'M', '1', 0xff, 0xff, 0xff, 0xff, '{', '}'},
         "QZM cortado"},
        {"json invalido", arquivo(R"({"parts":[)"), "parse error"},
        {"utf-8 invalido", arquivo("{\"name\":\"\xc3\"}"), "parse error"},
        {"posicoes alem do fim",
         arquivo(R"({"parts":[{"nv":3,"ni":3,"pos":1000,"idx":36,"i16":1}]})", triangulo()),
         "QZM cortado"},
        {"indices alem do fim",
         arquivo(R"({"parts":[{"nv":3,"ni":4,"pos":0,"idx":36,"i16":1}]})", triangulo()),
         "QZM cortado"},
        {"normais alem do fim", arquivo(fmt_parte(R"(,"nrm":8)"), triangulo()), "QZM cortado"},
        {"contagem que transborda",
         arquivo(R"({"parts":[{"nv":1537228672809129302,"ni":3,"pos":0,"idx":36,"i16":1}]})",
                 triangulo()),
         "QZM cortado"},
        {"indices que transbordam",
         arquivo(R"({"parts":[{"nv":3,"ni":9223372036854775808,"pos":0,"idx":36,"i16":1}]})",
                 triangulo()),
         "QZM cortado"},
        {"offset que transborda",
         arquivo(R"({"parts":[{"nv":3,"ni":3,"pos":18446744073709551615,"idx":36,"i16":1}]})",
                 triangulo()),
         "QZM cortado"},
        {"pesos que transbordam", arquivo(fmt_parte(R"(,"sw":18446744073709551600)"), triangulo()),
         "QZM cortado"},
        {"indice alem dos vertices", arquivo(fmt_parte(""), triangulo({0, 1, 3})),
         "indice 3 fora dos 3 vertices"},
        {"indice 32 bits alem dos vertices",
         [] {
             Bytes d;
             poe<float>(d, {0, 0, 0, 1, 0, 0, 0, 1, 0});
             poe<uint32_t>(d, {0, 1, 0xffffffffu});
             return arquivo(R"({"parts":[{"nv":3,"ni":3,"pos":0,"idx":36}]})", d);
         }(),
         "fora dos"},
        {"sem vertices e com indice",
         arquivo(R"({"parts":[{"ni":3,"pos":0,"idx":36,"i16":1}]})", triangulo()), "fora dos"},
        {"sem indice", arquivo(R"({"parts":[{"nv":3,"ni":3,"pos":0}]})", triangulo()),
         "parte sem indice"},
        {"indice que nao e' inteiro",
         arquivo(fmt_parte("").replace(fmt_parte("").find("36"), 2, "3.5"), triangulo()),
         "parte sem indice"},
        {"pq curto", arquivo(fmt_parte(R"(,"pq":[0,0,0,1,1])"), triangulo()), "\"pq\" invalido"},
        {"pq que nao e' lista", arquivo(fmt_parte(R"(,"pq":"x")"), triangulo()), "\"pq\" invalido"},
        {"uq com texto", arquivo(fmt_parte(R"(,"uv":0,"uq":{"a":1})"), triangulo()),
         "\"uq\" invalido"},
        {"posicao NaN", arquivo(fmt_parte(""), nan), "numero invalido"},
        {"quantizacao que estoura o float",
         arquivo(fmt_parte(R"(,"pq":[0,0,0,1e300,1,1])"), triangulo()), "numero invalido"},
        {"vertices demais", arquivo(dois, compartilhado), "vertices demais"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // An exact-size heap copy, so that any read past the end is caught by the sanitizer.
        const Bytes b(c.bytes.begin(), c.bytes.end());
        auto q = qzm::parse(b);
        ASSERT_FALSE(q);
        // Only a part of the text is required, so a case does not depend on the surrounding
        // wording or on the details of the JSON parser's message.
        EXPECT_NE(q.error().find(c.erro), std::string::npos) << q.error();
    }
}

TEST(Qzm, CompletoOnCutFiles) {
    const Bytes b = test::conteudo("modelos/caixa.qzm");
    ASSERT_GT(b.size(), 100u);
    EXPECT_TRUE(qzm::completo(b));
    // Tries each possible cut, down to a single missing byte, which is noticed because the last
    // blob ends where the file ends.
    for (size_t n = 0; n < b.size(); ++n) {
        const Bytes cut(b.begin(), b.begin() + static_cast<ptrdiff_t>(n));
        // Shorter than magic and length: not this format at all.
        EXPECT_EQ(qzm::completo(cut), n < 8) << n;
        if (n >= 8) {
            auto q = qzm::parse(cut);
            ASSERT_FALSE(q) << n;
            // The exact text matters: a cut header has to be reported as a cut file and not as a
            // JSON error, so the length is checked before the header is parsed.
            EXPECT_EQ(q.error(), "QZM cortado") << n;
        }
    }
}

TEST(Qzm, CompletoOnOtherBytesAndHeaders) {
    // Longer than 8 bytes, so it is the magic and not the size that makes this another format.
    // Such bytes count as complete because nothing can be said about their length.
    const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13};
    EXPECT_TRUE(qzm::completo(png));
    // A header that does not parse counts as incomplete, whereas valid JSON without a usable list
    // of parts has no blobs that could be missing.
    EXPECT_FALSE(qzm::completo(arquivo("{nao json}")));
    EXPECT_TRUE(qzm::completo(arquivo(R"({"outro":1})")));
    EXPECT_TRUE(qzm::completo(arquivo(R"({"parts":"x"})")));
    // A non-object element is ignored; a blob key that is not a non-negative integer has no blob.
    EXPECT_TRUE(qzm::completo(arquivo(R"({"parts":[3,{"nv":3,"pos":-1,"nrm":"x"}]})")));
    // Quantised extents: "pq" present and not null halves the positions blob.
    EXPECT_TRUE(qzm::completo(arquivo(R"({"parts":[{"nv":2,"pos":0,"pq":7}]})", Bytes(12))));
    // Two vertices take 2 x 6 = 12 bytes quantised and 2 x 12 = 24 as floats. The same 12 bytes of
    // data are therefore enough above and too few here. The 7 above is no valid "pq" for parse,
    // but completo only measures sizes.
    EXPECT_FALSE(qzm::completo(arquivo(R"({"parts":[{"nv":2,"pos":0,"pq":null}]})", Bytes(12))));
    // A zero-size blob still has to start inside the file.
    EXPECT_FALSE(qzm::completo(arquivo(R"({"parts":[{"pos":1}]})")));
}

} // namespace
} // namespace qz
