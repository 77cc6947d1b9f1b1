/*
 * Reads glTF-binary data into plain floats and images. abre splits the container into a parsed
 * JSON document and a view of the binary chunk; acc then follows an accessor through its buffer
 * view, converts each component to float and lays sparse substitutions over the result. Offsets,
 * strides and counts come from the file, so each range is checked against the chunk before it is
 * read. The binary view points into the caller's bytes, which must outlive the Arquivo. img is
 * independent of the rest and takes encoded image bytes.
 */
#include "content/glb.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "content/imagem.h"

namespace qz::glb {

namespace {

// Builds the number byte by byte, so it depends on neither alignment nor the host's byte order.
// The caller must have checked that at + 3 is inside b.
uint32_t u32le(ByteView b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
           uint32_t{b[at + 3]} << 24;
}

const Json& elemento(const Json& doc, const char* lista, std::optional<uint64_t> i) {
    // A static null lets the function return a reference even when nothing is found, so lookups
    // can be chained without a pointer test.
    static const Json nulo;
    if (!i || !doc.is_object()) return nulo;
    const auto it = doc.find(lista);
    if (it == doc.end() || !it->is_array() || *i >= it->size()) return nulo;
    return (*it)[static_cast<size_t>(*i)];
}

uint32_t componentes(std::string_view t) {
    if (t == "SCALAR") return 1;
    if (t == "VEC2") return 2;
    if (t == "VEC3") return 3;
    if (t == "VEC4") return 4;
    if (t == "MAT4") return 16;
    return 0;
}

// Bytes of one component, 0 for a type this reader does not know.
uint32_t tamanho(uint64_t tipo) {
    switch (tipo) {
    case 5120:
    case 5121:
        return 1;
    case 5122:
    case 5123:
        return 2;
    case 5125:
    case 5126:
        return 4;
    default:
        return 0;
    }
}

template <class T> T le(const uint8_t* p) {
    T v;
    // Data in the buffer may be unaligned, so it is copied and not read through a cast pointer.
    std::memcpy(&v, p, sizeof v);
    return v;
}

float converte(const uint8_t* p, uint64_t tipo, bool norm) {
    switch (tipo) {
    case 5120: {
        const float v = static_cast<float>(le<int8_t>(p));
        // Signed types have one more negative value than positive ones: -128 / 127 is about -1.008
        // and is held at -1.
        return norm ? std::max(v / 127.0f, -1.0f) : v;
    }
    case 5121: {
        const float v = static_cast<float>(*p);
        return norm ? v / 255.0f : v;
    }
    case 5122: {
        const float v = static_cast<float>(le<int16_t>(p));
        return norm ? std::max(v / 32767.0f, -1.0f) : v;
    }
    case 5123: {
        const float v = static_cast<float>(le<uint16_t>(p));
        return norm ? v / 65535.0f : v;
    }
    case 5125:
        return static_cast<float>(le<uint32_t>(p));
    // acc refuses the types tamanho does not know before any conversion, so only 5126 arrives
    // here.
    default:
        return le<float>(p);
    }
}

uint32_t pot_abaixo(uint32_t s) {
    uint32_t p = 1;
    // 300 gives 256, 256 stays 256, and 0 gives 1. Comparing with s / 2 keeps p from overflowing
    // for large s.
    while (p <= s / 2)
        p *= 2;
    return p;
}

} // namespace

Res<Arquivo> abre(ByteView f) {
    if (f.size() < 20 || std::memcmp(f.data(), "glTF", 4) != 0) return err("nao e' glb");
    const uint64_t j = u32le(f, 12);
    // j is 64 bits wide, so adding 20 to a length near the 32-bit limit cannot wrap.
    if (f.size() < 20 + j) return err("glb cortado");
    Arquivo a;
    auto doc = json::le(f.subspan(20, static_cast<size_t>(j)));
    if (!doc) return err(std::move(doc.error()));
    a.doc = std::move(*doc);
    a.versao = u32le(f, 4);
    // With 100 bytes of JSON, the binary length is read at 120 and the data starts at 128. A
    // missing or truncated chunk is no error here: bin stays empty, and accessors that need it
    // fail later.
    if (f.size() >= 28 + j) {
        const uint64_t b = u32le(f, static_cast<size_t>(20 + j));
        if (f.size() >= 28 + j + b)
            a.bin = f.subspan(static_cast<size_t>(28 + j), static_cast<size_t>(b));
    }
    return a;
}

namespace {

// The byte range of `count` elements of `elem` bytes every `passo` from `inicio` (the view's
// offset plus `extra`), checked against `bin`: none when it does not fit.
std::optional<uint64_t> faixa(const Json& view, uint64_t extra, uint64_t count, uint64_t passo,
                              uint64_t elem, ByteView bin) {
    uint64_t inicio = 0, fim = 0, ultimo = 0;
    // count must be at least 1, since count - 1 would wrap. Three elements of 12 bytes every 16
    // from offset 100 end at 100 + 32 + 12 = 144; the last one needs no padding after it.
    if (__builtin_add_overflow(json::natural(view, "byteOffset").value_or(0), extra, &inicio) ||
        __builtin_mul_overflow(count - 1, passo, &ultimo) ||
        __builtin_add_overflow(inicio, ultimo, &fim) || __builtin_add_overflow(fim, elem, &fim) ||
        fim > bin.size())
        return std::nullopt;
    return inicio;
}

const Json& membro(const Json& o, const char* k) {
    static const Json nulo;
    if (!o.is_object()) return nulo;
    const auto it = o.find(k);
    return it == o.end() ? nulo : *it;
}

// The substitutions of accessor `a` (count `count`, `comps` components of type `ct`) applied
// to `r`.
Res<void> esparso(const Json& doc, ByteView bin, const Json& sp, uint64_t count, uint32_t comps,
                  uint64_t ct, bool norm, float* r) {
    const uint64_t n = json::natural(sp, "count").value_or(0);
    if (n == 0) return {};
    if (n > count) return err("sparse invalido");
    const Json& ji = membro(sp, "indices");
    const Json& jv = membro(sp, "values");
    const uint64_t cti = json::natural(ji, "componentType").value_or(0);
    if (cti != 5121 && cti != 5123 && cti != 5125) return err("sparse invalido");
    const uint32_t ti = tamanho(cti), tam = tamanho(ct);
    const auto vi = json::natural(ji, "bufferView"), vv = json::natural(jv, "bufferView");
    if (!vi || !vv) return err("accessor sem bufferView");
    const uint64_t elem = uint64_t{tam} * comps;
    // Sparse indices and values are tightly packed, so the step equals the element size.
    const auto ii = faixa(elemento(doc, "bufferViews", vi),
                          json::natural(ji, "byteOffset").value_or(0), n, ti, ti, bin);
    const auto iv = faixa(elemento(doc, "bufferViews", vv),
                          json::natural(jv, "byteOffset").value_or(0), n, elem, elem, bin);
    if (!ii || !iv) return err("accessor fora do buffer");
    for (uint64_t e = 0; e < n; ++e) {
        const uint8_t* p = bin.data() + *ii + e * ti;
        const uint64_t alvo = ti == 1 ? *p : ti == 2 ? le<uint16_t>(p) : le<uint32_t>(p);
        // The target comes from the file and is used to write into r, so it is checked for each
        // entry. With 3 components, target 5 overwrites r[15] to r[17].
        if (alvo >= count) return err("sparse invalido");
        const uint8_t* q = bin.data() + *iv + e * elem;
        for (uint32_t k = 0; k < comps; ++k, q += tam)
            r[alvo * comps + k] = converte(q, ct, norm);
    }
    return {};
}

} // namespace

Res<Valores> acc(const Json& doc, ByteView bin, uint64_t index) {
    const Json& a = elemento(doc, "accessors", index);
    std::string tipo;
    if (a.is_object())
        if (const auto t = a.find("type"); t != a.end() && t->is_string())
            tipo = t->get<std::string>();
    const uint32_t comps = componentes(tipo);
    if (comps == 0) return err("tipo {}", tipo);
    const uint64_t count = json::natural(a, "count").value_or(0);
    const uint64_t ct = json::natural(a, "componentType").value_or(5126);
    const uint32_t tam = tamanho(ct);
    const auto bv = json::natural(a, "bufferView");
    const Json& sp = membro(a, "sparse");
    if (!bv && !sp.is_object()) return err("accessor sem bufferView");
    if (tam == 0) return err("componentType {} desconhecido", ct);
    const Json& view = elemento(doc, "bufferViews", bv);
    const uint64_t elem = uint64_t{tam} * comps;
    // A stride of 0 is glTF's way of saying "packed"; one shorter than an element would make
    // elements overlap, which no writer means.
    uint64_t passo = json::natural(view, "byteStride").value_or(0);
    if (passo == 0) passo = elem;
    if (passo < elem) return err("accessor fora do buffer");
    bool norm = false;
    if (a.is_object())
        if (const auto n = a.find("normalized"); n != a.end() && n->is_boolean())
            norm = n->get<bool>();
    Valores r;
    r.comps = comps;
    // Must come before faixa, which needs a count of at least 1.
    if (count == 0) return r;
    // The last element's end, in checked arithmetic, before anything is reserved. Without a
    // buffer view (sparse only) every element starts at zero: the count is then bounded by
    // the sparse data, which must lie in the buffer, so a huge count with none is refused.
    std::optional<uint64_t> inicio;
    if (bv) {
        inicio = faixa(view, json::natural(a, "byteOffset").value_or(0), count, passo, elem, bin);
        if (!inicio) return err("accessor fora do buffer");
    } else {
        uint64_t bytes = 0;
        if (__builtin_mul_overflow(count, elem, &bytes) || bytes > bin.size())
            return err("accessor fora do buffer");
    }
    // resize fills with zeros, the base that sparse data without a buffer view builds on.
    r.v.resize(static_cast<size_t>(count * comps));
    if (inicio) {
        float* o = r.v.data();
        for (uint64_t e = 0; e < count; ++e) {
            const uint8_t* p = bin.data() + *inicio + e * passo;
            for (uint32_t k = 0; k < comps; ++k, p += tam)
                *o++ = converte(p, ct, norm);
        }
    }
    // The substitutions go last, or the dense values would overwrite them.
    if (sp.is_object())
        if (auto s = esparso(doc, bin, sp, count, comps, ct, norm, r.v.data()); !s)
            return err(std::move(s.error()));
    return r;
}

std::optional<scene::Img> img(ByteView bytes, uint32_t limit, std::string_view nome) {
    auto d = imagem::decode(bytes, {.nome = nome});
    if (!d) return std::nullopt;
    const uint32_t lim = std::max<uint32_t>(limit, 16);
    // Each side is rounded down to a power of two and then capped: 1000 x 300 with a limit of 512
    // becomes 512 x 256. The sides are treated separately, so the proportions may change.
    const uint32_t w = std::min(pot_abaixo(d->w), lim), h = std::min(pot_abaixo(d->h), lim);
    if (w == d->w && h == d->h) return std::move(*d);
    return imagem::redimensiona(*d, w, h);
}

} // namespace qz::glb
