#include "content/qzm.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "base/json.h"
#include "base/settings.h"

namespace qz::qzm {

static_assert(std::endian::native == std::endian::little,
              "blobs are copied as stored (little-endian)");
static_assert(sizeof(glm::vec3) == 12 && sizeof(glm::vec2) == 8 && sizeof(glm::vec4) == 16);
static_assert(sizeof(glm::u16vec4) == 8);

namespace {

constexpr M16 identidade{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Offsets, counts and sizes are file data: every sum and product goes through these, and an
// overflow counts as "does not fit".
std::optional<uint64_t> mul(uint64_t a, uint64_t b) {
    uint64_t r;
    if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
    return r;
}
std::optional<uint64_t> add(uint64_t a, uint64_t b) {
    uint64_t r;
    if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
    return r;
}

// A non-negative integer of the header (floats such as 2.0 do not count).
std::optional<uint64_t> nat(const Json* v) {
    return v ? json::natural(*v) : std::nullopt;
}

// An integer of the header within the signed 64-bit range.
std::optional<int64_t> i64(const Json* v) {
    return v ? json::inteiro(*v) : std::nullopt;
}

const Json* key(const Json& obj, const char* k) {
    return json::campo(obj, k);
}

bool truthy(const Json* v) {
    if (!v) return false;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_number_unsigned()) return v->get<uint64_t>() != 0;
    if (v->is_number_integer()) return v->get<int64_t>() != 0;
    if (v->is_number_float()) return v->get<double>() != 0.0;
    if (v->is_string()) return !v->get_ref<const std::string&>().empty();
    return false;
}

std::optional<std::string> text(const Json* v) {
    if (v && v->is_string()) return v->get<std::string>();
    return std::nullopt;
}

// The numbers of a JSON array in order, other entries skipped (`qv`).
std::vector<double> qv(const Json* v) {
    std::vector<double> out;
    if (!v || !v->is_array()) return out;
    for (const auto& e : *v)
        if (e.is_number()) out.push_back(e.get<double>());
    return out;
}

// Exactly 16 numbers (`m16`); anything else is no matrix.
std::optional<M16> m16(const Json* v) {
    if (!v || !v->is_array() || v->size() != 16) return std::nullopt;
    M16 m{};
    for (size_t i = 0; i < 16; ++i) {
        const Json& e = (*v)[i];
        if (!e.is_number()) return std::nullopt;
        m[i] = static_cast<float>(e.get<double>());
    }
    return m;
}

// A quantisation key counts when present and not null; the completeness rule and the reader use
// this same test, so the reader never reads a blob larger than the one that was checked.
bool quantised(const Json& part, const char* k) {
    const Json* q = key(part, k);
    return q && !q->is_null();
}

struct Blob {
    uint64_t off = 0; // absolute, from the start of the file
    uint64_t len = 0;
};

// The extents of one part's blobs, each checked against the byte count. A key whose value is
// not a non-negative integer has no blob (nullopt). `fits` turns false on any blob that does not
// fit or whose extent overflows.
struct Extents {
    std::optional<Blob> pos, nrm, uv, uv2, idx, si, sw;
    uint64_t nv = 0, ni = 0;
    bool fits = true;
};

Extents extents(const Json& part, uint64_t d, uint64_t size) {
    Extents e;
    e.nv = nat(key(part, "nv")).value_or(0);
    e.ni = nat(key(part, "ni")).value_or(0);
    const auto blob = [&](const char* k, uint64_t count, uint64_t each) -> std::optional<Blob> {
        const auto off = nat(key(part, k));
        if (!off) return std::nullopt;
        const auto start = add(d, *off);
        const auto len = mul(count, each);
        const auto end = start && len ? add(*start, *len) : std::nullopt;
        if (!end || *end > size) {
            e.fits = false;
            return std::nullopt;
        }
        return Blob{*start, *len};
    };
    e.pos = blob("pos", e.nv, quantised(part, "pq") ? 6 : 12);
    e.nrm = blob("nrm", e.nv, 12);
    e.uv = blob("uv", e.nv, quantised(part, "uq") ? 4 : 8);
    e.uv2 = blob("uv2", e.nv, quantised(part, "u2q") ? 4 : 8);
    e.idx = blob("idx", e.ni, truthy(key(part, "i16")) ? 2 : 4);
    e.si = blob("si", e.nv, 8);
    e.sw = blob("sw", e.nv, 16);
    return e;
}

// Magic, header length and the parsed header, or why not.
struct Cabeca {
    Json json;
    uint64_t d = 0; // start of the data area
};

enum class Falha { formato, cortado, json };

std::expected<Cabeca, std::pair<Falha, std::string>> cabeca(ByteView b) {
    if (b.size() < 8 || std::memcmp(b.data(), "QZM1", 4) != 0)
        return std::unexpected(std::pair{Falha::formato, std::string()});
    uint32_t n;
    std::memcpy(&n, b.data() + 4, 4);
    if (b.size() - 8 < n) return std::unexpected(std::pair{Falha::cortado, std::string()});
    Cabeca c;
    auto j = json::le(std::string_view(reinterpret_cast<const char*>(b.data()) + 8, n));
    if (!j) return std::unexpected(std::pair{Falha::json, std::move(j.error())});
    c.json = std::move(*j);
    c.d = 8 + uint64_t{n} + (4 - uint64_t{n} % 4) % 4;
    return c;
}

const Json* lista(const Json& h, const char* k) {
    const Json* v = key(h, k);
    return v && v->is_array() ? v : nullptr;
}

// The copies below check what they copy as they go: each word is loaded once from the file's
// bytes, stored in its place in the output and tested while it is in a register, so a blob takes
// one pass (checking a short block of the file and then copying it with the C library's copy
// read every byte twice). Kept out of line so their loops get registers of their own; on x86-64
// each also has a 256-bit form, chosen when the processor has it. A 512-bit form made them
// slower: these loops wait on memory, not on their operations.
#if defined(__x86_64__) && defined(__GNUC__)
#define QZ_LARGO [[gnu::target_clones("avx2", "default")]]
#else
#define QZ_LARGO [[gnu::noinline]]
#endif

// The n 32-bit words at s copied to d; non-zero when any of them, as a float, is not finite: a
// NaN or infinity from the file would poison boxes, cells and saturating conversions downstream.
// The exponent field plus one carries into the top bit only when the field is all ones.
QZ_LARGO uint32_t copia_finitos(uint8_t* __restrict d, const uint8_t* __restrict s, size_t n) {
    uint32_t acc = 0;
    for (size_t i = 0; i < n; ++i) {
        uint32_t w;
        std::memcpy(&w, s + 4 * i, 4);
        std::memcpy(d + 4 * i, &w, 4);
        acc |= (w & 0x7f800000u) + 0x00800000u;
    }
    return acc >> 31;
}

// The blob's entries as stored in a vector of their own, copied by `passa` (destination, source,
// byte count), which returns non-zero when it finds a bad entry; `ruim` then turns non-zero.
template <class V, class Passa>
Vetor<V> copia(ByteView b, const Blob& blob, uint64_t count, uint32_t& ruim, Passa passa) {
    static_assert(std::is_trivially_copyable_v<V>);
    Vetor<V> out(count);
    if (count == 0) return out;
    // The extent check has found count * sizeof(V) bytes in the file, so the product fits.
    ruim |= passa(reinterpret_cast<uint8_t*>(out.data()), b.data() + blob.off,
                  static_cast<size_t>(count * sizeof(V)));
    return out;
}

// Vectors of floats as stored; `ruim` turns non-zero on any float that is not finite.
template <class V> Vetor<V> copia(ByteView b, const Blob& blob, uint64_t count, uint32_t& ruim) {
    static_assert(sizeof(V) % 4 == 0);
    return copia<V>(b, blob, count, ruim, [](uint8_t* d, const uint8_t* s, size_t n) {
        return copia_finitos(d, s, n / 4);
    });
}

// Integers as stored, nothing to check.
template <class V> Vetor<V> copia_int(ByteView b, const Blob& blob, uint64_t count) {
    uint32_t nada = 0;
    return copia<V>(b, blob, count, nada, [](uint8_t* d, const uint8_t* s, size_t n) {
        std::memcpy(d, s, n);
        return 0u;
    });
}

// One block of stored 16-bit integers as floats: minimum plus steps above the lowest integer,
// in double precision and rounded once; non-zero when any of the floats is not finite (tested
// as `copia_finitos` does, on each float before it is stored). The steps of a stored integer
// above -32768 are its bits with the top one flipped. The conversions between integers,
// doubles and floats bound this loop, so on x86-64 it also has a 512-bit form, eight components
// a step, chosen when the processor has it. The module is compiled without contraction to fused
// multiply-add (src/CMakeLists.txt), so every form gives the same floats bit for bit.
#if defined(__x86_64__) && defined(__GNUC__)
#define QZ_LARGO_512 [[gnu::target_clones("arch=x86-64-v4", "avx2", "default")]]
#else
#define QZ_LARGO_512 [[gnu::noinline]]
#endif
QZ_LARGO_512 uint32_t deq_bloco(const uint8_t* s, float* f, size_t n, const double* mn,
                                const double* st) {
    uint32_t acc = 0;
    for (size_t c = 0; c < n; ++c) {
        uint16_t u;
        std::memcpy(&u, s + 2 * c, 2);
        const float r = static_cast<float>(mn[c] + double(u ^ 0x8000) * st[c]);
        f[c] = r;
        acc |= (std::bit_cast<uint32_t>(r) & 0x7f800000u) + 0x00800000u;
    }
    return acc >> 31;
}

// `deq`: k components per vector, q = k minima then k steps. Each block is computed straight
// into its place in the output, reading the stored integers in place.
template <class V, int K>
Vetor<V> deq(ByteView b, const Blob& blob, uint64_t count, const std::vector<double>& q,
             uint32_t& ruim) {
    static_assert(sizeof(V) == K * sizeof(float));
    const uint8_t* p = b.data() + blob.off;
    // The minima and steps laid out once per component of a whole block, so the loop below runs
    // over flat components with no index arithmetic and the compiler can widen it. A short block
    // keeps both tables and the integers within the first-level cache.
    constexpr size_t bloco = 128;
    std::array<double, bloco * K> mn, st;
    for (size_t c = 0; c < bloco * K; ++c) {
        mn[c] = q[c % K];
        st[c] = q[K + c % K];
    }
    Vetor<V> out(count);
    uint32_t acc = 0;
    for (uint64_t i = 0; i < count; i += bloco) {
        const size_t k = static_cast<size_t>(std::min<uint64_t>(bloco, count - i));
        acc |= deq_bloco(p + 2 * K * i, &out[i][0], k * K, mn.data(), st.data());
    }
    ruim |= acc;
    return out;
}

// Quantised when the key is present and not null (the extent rule); then it must be an array
// holding at least 2k numbers.
template <class V, int K>
Res<Vetor<V>> vetores(ByteView b, const Json& part, const char* qkey, const Blob& blob,
                      uint64_t count, const char* nome) {
    Vetor<V> out;
    uint32_t ruim = 0;
    if (quantised(part, qkey)) {
        const auto q = qv(key(part, qkey));
        if (!key(part, qkey)->is_array() || q.size() < 2 * K)
            return err("QZM: \"{}\" invalido", qkey);
        out = deq<V, K>(b, blob, count, q, ruim);
    } else {
        out = copia<V>(b, blob, count, ruim);
    }
    if (ruim) return err("QZM: {} com numero invalido", nome);
    return out;
}

// The checks of indices against lim (at most 2^31), beside their copy or widening: non-zero when
// any of the n indices is at or past lim, with no dependency from one index to the next (the
// largest is looked for only on the error path). An index below lim leaves both lim - 1 - index
// and itself below 2^31; one at or past lim sets the top bit of either.
QZ_LARGO uint32_t copia_alem(uint8_t* __restrict d, const uint8_t* __restrict s, size_t n,
                             uint32_t lim) {
    const uint32_t m = lim - 1;
    uint32_t acc = 0;
    for (size_t i = 0; i < n; ++i) {
        uint32_t x;
        std::memcpy(&x, s + 4 * i, 4);
        std::memcpy(d + 4 * i, &x, 4);
        acc |= (m - x) | x;
    }
    return acc >> 31;
}

QZ_LARGO uint32_t alarga_alem(uint32_t* __restrict d, const uint8_t* __restrict s, size_t n,
                              uint32_t lim) {
    const uint32_t m = lim - 1;
    uint32_t acc = 0;
    for (size_t i = 0; i < n; ++i) {
        uint16_t v;
        std::memcpy(&v, s + 2 * i, 2);
        const uint32_t x = v;
        d[i] = x;
        acc |= (m - x) | x;
    }
    return acc >> 31;
}

// The triangle list widened to 32 bits; `fora` turns non-zero on any index at or past nv.
Vetor<uint32_t> indices(ByteView b, const Blob& blob, uint64_t ni, bool i16, uint64_t nv,
                        uint32_t& fora) {
    // The totals cap keeps nv far below 2^31.
    const uint32_t lim = static_cast<uint32_t>(std::min<uint64_t>(nv, uint64_t{1} << 31));
    if (!i16)
        return copia<uint32_t>(b, blob, ni, fora, [lim](uint8_t* d, const uint8_t* s, size_t n) {
            return copia_alem(d, s, n / 4, lim);
        });
    Vetor<uint32_t> out(ni);
    if (ni > 0) fora |= alarga_alem(out.data(), b.data() + blob.off, static_cast<size_t>(ni), lim);
    return out;
}

Res<Part> le_parte(ByteView b, const Json& pj, const Extents& e) {
    Part p;
    const uint64_t nv = e.nv;
    auto pos = vetores<glm::vec3, 3>(b, pj, "pq", *e.pos, nv, "posicoes");
    if (!pos) return err(std::move(pos.error()));
    p.pos = std::move(*pos);
    if (e.nrm) {
        uint32_t ruim = 0;
        p.nrm = copia<glm::vec3>(b, *e.nrm, nv, ruim);
        if (ruim) return err("QZM: normais com numero invalido");
    }
    if (e.uv) {
        auto uv = vetores<glm::vec2, 2>(b, pj, "uq", *e.uv, nv, "uv");
        if (!uv) return err(std::move(uv.error()));
        p.uv = std::move(*uv);
    }
    if (e.uv2) {
        auto uv2 = vetores<glm::vec2, 2>(b, pj, "u2q", *e.uv2, nv, "uv2");
        if (!uv2) return err(std::move(uv2.error()));
        p.uv2 = std::move(*uv2);
    }
    if (!e.idx) return err("parte sem indice");
    uint32_t fora = 0;
    p.idx = indices(b, *e.idx, e.ni, truthy(key(pj, "i16")), nv, fora);
    if (fora) return err("QZM: indice {} fora dos {} vertices", std::ranges::max(p.idx), nv);
    if (e.si) p.joints = copia_int<glm::u16vec4>(b, *e.si, nv);
    if (e.sw) {
        uint32_t ruim = 0;
        p.weights = copia<glm::vec4>(b, *e.sw, nv, ruim);
        if (ruim) return err("QZM: pesos com numero invalido");
    }

    p.name = text(key(pj, "name")).value_or("");
    p.bone = nat(key(pj, "bone"));
    const auto cor = qv(key(pj, "color"));
    for (size_t i = 0; i < 3 && i < cor.size(); ++i)
        p.color[static_cast<int>(i)] = static_cast<float>(cor[i]);
    p.tex = text(key(pj, "tex"));
    p.lux = text(key(pj, "lux"));
    p.rmask = text(key(pj, "rmask"));
    p.alpha = truthy(key(pj, "alpha"));
    const Json* blend = key(pj, "blend");
    p.blend = !(blend && blend->is_boolean()) || blend->get<bool>();
    p.collision = truthy(key(pj, "collision"));
    p.cull = i64(key(pj, "cull")).value_or(1);
    const Json* cd = key(pj, "cd");
    p.cd = cd && cd->is_number() ? static_cast<float>(cd->get<double>()) : 0.0f;
    return p;
}

QzmBone le_osso(const Json& o) {
    QzmBone b;
    b.name = text(key(o, "name")).value_or("");
    // An index that does not fit 32 bits cannot name a bone of any model the reader accepts.
    const int64_t pai = i64(key(o, "parent")).value_or(-1);
    b.parent =
        pai >= std::numeric_limits<int32_t>::min() && pai <= std::numeric_limits<int32_t>::max()
            ? static_cast<int32_t>(pai)
            : -1;
    b.local = m16(key(o, "local")).value_or(identidade);
    b.inv = m16(key(o, "inv"));
    return b;
}

QzmBoneRef le_ref(const Json& o) {
    QzmBoneRef r;
    r.name = text(key(o, "name")).value_or("");
    r.bone = nat(key(o, "bone"));
    r.bone_name = text(key(o, "boneName"));
    r.offset = m16(key(o, "offset"));
    return r;
}

} // namespace

bool completo(ByteView bytes) {
    auto c = cabeca(bytes);
    if (!c) return c.error().first == Falha::formato;
    if (const Json* parts = lista(c->json, "parts"))
        for (const Json& pj : *parts)
            if (pj.is_object() && !extents(pj, c->d, bytes.size()).fits) return false;
    return true;
}

Res<Qzm> parse(ByteView bytes) {
    auto c = cabeca(bytes);
    if (!c) {
        switch (c.error().first) {
        case Falha::formato:
            return err("nao e' QZM1");
        case Falha::cortado:
            return err("QZM cortado");
        case Falha::json:
            break;
        }
        return err(std::move(c.error().second));
    }
    const Json& h = c->json;
    Qzm q;
    if (const Json* parts = lista(h, "parts")) {
        // Check every extent and the totals before reading or allocating anything.
        std::vector<std::pair<const Json*, Extents>> lidas;
        uint64_t nv = 0, ni = 0;
        for (const Json& pj : *parts) {
            if (!pj.is_object()) continue;
            Extents e = extents(pj, c->d, bytes.size());
            if (!e.fits) return err("QZM cortado");
            if (!e.pos) continue;
            nv += std::min(e.nv, settings::qzm_max_verts + 1);
            ni += std::min(e.ni, settings::qzm_max_indices + 1);
            if (nv > settings::qzm_max_verts)
                return err("QZM: vertices demais (mais de {})", settings::qzm_max_verts);
            if (ni > settings::qzm_max_indices)
                return err("QZM: indices demais (mais de {})", settings::qzm_max_indices);
            lidas.emplace_back(&pj, std::move(e));
        }
        q.parts.reserve(lidas.size());
        for (const auto& [pj, e] : lidas) {
            auto p = le_parte(bytes, *pj, e);
            if (!p) return err(std::move(p.error()));
            q.parts.push_back(std::move(*p));
        }
    }
    if (const Json* sk = lista(h, "skeleton"))
        for (const Json& o : *sk)
            q.bones.push_back(le_osso(o));
    if (const Json* refs = lista(h, "boneRefs"))
        for (const Json& o : *refs)
            q.refs.push_back(le_ref(o));
    q.header = std::make_shared<const Json>(std::move(c->json));
    return q;
}

} // namespace qz::qzm
