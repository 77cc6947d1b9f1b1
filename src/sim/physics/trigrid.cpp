#include "sim/physics/trigrid.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <utility>

#include <glm/geometric.hpp>

#include "base/log.h"
#include "base/sat.h"
#include "base/settings.h"

namespace qz::physics {

namespace {

constexpr int kMaxCelulasRaio = 4096;
constexpr float kEps = 1e-9f;
// A dense index larger than this many cells (and than a few per filled cell) is not worth its
// memory: such a grid is spread thin over a huge area and is looked up through a hash instead.
constexpr uint64_t kDensoMax = uint64_t{1} << 22;
// A block's stored bound: `q` steps of `passo` from `base`. The build computes it with this
// expression and the query with the same one lane by lane, so a stored lower bound never lies
// above the entry's grown bound nor an upper one below it (a fused multiply-add where one side has
// it and the other not moves the bound by a float step, far inside the margin).
inline float degrau(float base, uint8_t q, float passo) {
    return base + static_cast<float>(q) * passo;
}

bool finito(glm::vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The box grown by a margin that covers the rounding of the triangle test: a hit it accepts
// lies within a few float steps of the triangle, far inside this margin.
void cresce(float* b) {
    for (int k = 0; k < 3; ++k) {
        const float m = 1e-2f + 1e-4f * std::max(std::fabs(b[k]), std::fabs(b[3 + k]));
        b[k] -= m;
        b[3 + k] += m;
    }
}

// A ray's lanes for the box test: x, y, z and a fourth that reads the box's -inf and +inf as no
// limit.
using V4 = float __attribute__((vector_size(16)));

constexpr float kInfinito = std::numeric_limits<float>::infinity();

// Eight entries' lanes for the entry box tests. Eight-lane vectors go by reference between
// functions, so that the 256-bit form of a caller and the plain form agree on how they pass.
using V8 = float __attribute__((vector_size(32)));
using I8 = int32_t __attribute__((vector_size(32)));

// Eight step counts from `p` as floats: zero-extended to 32-bit lanes in two steps (bytes to
// 16-bit lanes, then to 32-bit ones), which the 256-bit form takes as one widening load. Reads
// 16 bytes from `p`; only the first eight are used.
[[gnu::always_inline]] inline void oito_passos(const unsigned char* p, V8& f) {
    using B16 = uint8_t __attribute__((vector_size(16)));
    using W8 = uint16_t __attribute__((vector_size(16)));
    using W16 = uint16_t __attribute__((vector_size(32)));
    B16 q;
    std::memcpy(&q, p, sizeof q);
    const B16 b =
        __builtin_shufflevector(q, B16{}, 0, 16, 1, 16, 2, 16, 3, 16, 4, 16, 5, 16, 6, 16, 7, 16);
    W8 w;
    std::memcpy(&w, &b, sizeof w);
    const W16 l = __builtin_shufflevector(w, W8{}, 0, 8, 1, 8, 2, 8, 3, 8, 4, 8, 5, 8, 6, 8, 7, 8);
    I8 i;
    std::memcpy(&i, &l, sizeof i);
    f = __builtin_convertvector(i, V8);
}

// Bit j set for each lane j that is all ones.
[[gnu::always_inline]] inline uint32_t mascara(const I8& m) {
    using I4 = int32_t __attribute__((vector_size(16)));
    const I8 b = m & I8{1, 2, 4, 8, 16, 32, 64, 128};
    I4 v = __builtin_shufflevector(b, b, 0, 1, 2, 3) | __builtin_shufflevector(b, b, 4, 5, 6, 7);
    v |= __builtin_shufflevector(v, v, 2, 3, 0, 1);
    v |= __builtin_shufflevector(v, v, 1, 0, 3, 2);
    return static_cast<uint32_t>(v[0]);
}

// Grows a box around a box given as min x, y, z, max x, y, z.
template <class C> void junta(C& c, const float* e) {
    for (int j = 0; j < 3; ++j) {
        c.v[j] = std::min(c.v[j], e[j]);
        c.v[4 + j] = std::max(c.v[4 + j], e[3 + j]);
    }
}

} // namespace

bool Memoria::tira(uint64_t n) {
    uint64_t u = usada_.load();
    do {
        if (n > max_ || u > max_ - n) {
            estourou_.store(true);
            return false;
        }
    } while (!usada_.compare_exchange_weak(u, u + n));
    return true;
}

TriGrid::TriGrid(float cell_size, int32_t cell_limit, std::shared_ptr<Memoria> mem)
    : mem_(std::move(mem)) {
    cell_ = (std::isfinite(cell_size) && cell_size >= 0.25f) ? cell_size : 4.0f;
    limit_ = std::min(cell_limit, settings::trigrid_max_celulas);
}

const std::vector<uint32_t>* TriGrid::cell(int32_t cx, int32_t cz) const {
    auto it = cells_.find(chave(cx, cz));
    return it == cells_.end() ? nullptr : &it->second;
}

Faixa TriGrid::add_tris(std::span<const float> tris) {
    sujo_ = true;
    Faixa f;
    f.ini = static_cast<uint32_t>(vert_.size());
    for (size_t i = 0; i + 9 <= tris.size(); i += 9) {
        const float* t = tris.data() + i;
        if (!std::all_of(t, t + 9, [](float c) { return std::isfinite(c); })) continue;
        // Offsets are 32-bit in the cell lists.
        if (vert_.size() + 9 > std::numeric_limits<uint32_t>::max()) break;
        const float mnx = std::min({t[0], t[3], t[6]}), mxx = std::max({t[0], t[3], t[6]});
        const float mnz = std::min({t[2], t[5], t[8]}), mxz = std::max({t[2], t[5], t[8]});
        const int64_t cx0 = cell_of(mnx), cx1 = cell_of(mxx);
        const int64_t cz0 = cell_of(mnz), cz1 = cell_of(mxz);
        const int64_t nx = cx1 - cx0 + 1, nz = cz1 - cz0 + 1;
        // Each side fits the limit before the product is formed, so it cannot overflow.
        if (nx > limit_ || nz > limit_ || nx * nz > limit_) continue;
        if (cheia_ || entradas_ + static_cast<uint64_t>(nx * nz) > settings::trigrid_max_entradas) {
            cheia_ = true;
            break;
        }
        if (mem_) {
            // The cells it would open are counted before any is: a refused triangle leaves the
            // grid as it was.
            uint64_t novas = 0;
            for (int64_t cx = cx0; cx <= cx1; ++cx)
                for (int64_t cz = cz0; cz <= cz1; ++cz)
                    novas +=
                        !cells_.contains(chave(static_cast<int32_t>(cx), static_cast<int32_t>(cz)));
            const uint64_t custo = novas * kBytesCelula +
                                   static_cast<uint64_t>(nx * nz) * kBytesEntrada +
                                   (cells_.empty() ? kBytesGrade : 0);
            if (!mem_->tira(custo)) {
                cheia_ = true;
                break;
            }
        }
        entradas_ += static_cast<uint64_t>(nx * nz);
        const auto off = static_cast<uint32_t>(vert_.size());
        vert_.insert(vert_.end(), t, t + 9);
        box_.insert(box_.end(), {mnx, std::min({t[1], t[4], t[7]}), mnz, mxx,
                                 std::max({t[1], t[4], t[7]}), mxz});
        // Saturated like every stored cell index; the loops below run over the same values.
        rect_.insert(rect_.end(), {static_cast<int32_t>(cx0), static_cast<int32_t>(cz0),
                                   static_cast<int32_t>(cx1), static_cast<int32_t>(cz1)});
        for (int64_t cx = cx0; cx <= cx1; ++cx)
            for (int64_t cz = cz0; cz <= cz1; ++cz)
                cells_[chave(static_cast<int32_t>(cx), static_cast<int32_t>(cz))].push_back(off);
    }
    f.fim = static_cast<uint32_t>(vert_.size());
    return f;
}

bool TriGrid::sobrescreve(uint32_t off, std::span<const float, 9> v) {
    if (off % 9 != 0 || size_t{off} + 9 > vert_.size()) return false;
    if (!std::all_of(v.begin(), v.end(), [](float c) { return std::isfinite(c); })) return false;
    std::copy(v.begin(), v.end(), vert_.begin() + off);
    float* b = box_.data() + size_t{off} / 9 * 6;
    for (int k = 0; k < 3; ++k) {
        b[k] = std::min({v[k], v[3 + k], v[6 + k]});
        b[3 + k] = std::max({v[k], v[3 + k], v[6 + k]});
    }
    if (sujo_) return true;
    // The query form is built: the blocks that list the triangle are built again around the
    // current boxes and the boxes of its cells and their squares grow around it, so no cell or
    // block that lists it is skipped while a ray can reach it.
    float g[6];
    std::copy(b, b + 6, g);
    cresce(g);
    const int32_t* r = rect_.data() + size_t{off} / 9 * 4;
    for (int64_t cx = r[0]; cx <= r[2]; ++cx)
        for (int64_t cz = r[1]; cz <= r[3]; ++cz) {
            const uint32_t ci = celula(cx, cz);
            if (ci == kVazia) continue;
            Cel& c = cel_[ci];
            for (uint32_t k = 0; k < c.n; k += kBloco) {
                const uint32_t i = c.bloco + k / kBloco, n = std::min(kBloco, c.n - k);
                const uint32_t* o = blocos_[i].off;
                if (std::find(o, o + n, off) != o + n) monta_bloco(i, n);
            }
            junta(c.caixa, g);
            junta(tudo_, g);
            if (!quadras_.empty()) junta(quadras_[quadra(cx, cz)], g);
        }
    return true;
}

std::array<float, 6> TriGrid::monta_bloco(uint32_t i, uint32_t n) const {
    Bloco& b = blocos_[i];
    Caixa& cx = caixas_[i];
    float e[kBloco][6];
    float lo[3] = {kInfinito, kInfinito, kInfinito}, hi[3] = {-kInfinito, -kInfinito, -kInfinito};
    for (uint32_t j = 0; j < n; ++j) {
        std::copy_n(box_.data() + size_t{b.off[j]} / 9 * 6, 6, e[j]);
        cresce(e[j]);
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], e[j][k]);
            hi[k] = std::max(hi[k], e[j][3 + k]);
        }
    }
    for (uint32_t j = n; j < kBloco; ++j)
        for (auto& q : b.q)
            q[j] = 0;
    cx.v[3] = -kInfinito;
    cx.v[7] = kInfinito;
    b.passo[3] = 0;
    for (int k = 0; k < 3; ++k) {
        // Each box is at least twice the margin wide, so the step is above zero.
        float p = (hi[k] - lo[k]) / 255.0f;
        while (std::isfinite(p) && degrau(lo[k], 255, p) < hi[k])
            p = std::nextafter(p, kInfinito);
        if (!(std::isfinite(lo[k]) && std::isfinite(hi[k]) && std::isfinite(p))) {
            // Coordinates near the float limit: every bound of this axis is NaN, which the box
            // tests take as no limit on the axis.
            cx.v[k] = cx.v[4 + k] = b.passo[k] = std::numeric_limits<float>::quiet_NaN();
            for (uint32_t j = 0; j < n; ++j)
                b.q[k][j] = b.q[3 + k][j] = 0;
            continue;
        }
        cx.v[k] = lo[k];
        cx.v[4 + k] = degrau(lo[k], 255, p);
        b.passo[k] = p;
        const auto passos = [&](float v, auto arredonda) {
            const double q = arredonda((double{v} - double{lo[k]}) / double{p});
            return static_cast<uint8_t>(std::clamp(q, 0.0, 255.0));
        };
        for (uint32_t j = 0; j < n; ++j) {
            uint8_t q0 = passos(e[j][k], [](double x) { return std::floor(x); });
            while (q0 > 0 && degrau(lo[k], q0, p) > e[j][k])
                --q0;
            uint8_t q1 = passos(e[j][3 + k], [](double x) { return std::ceil(x); });
            while (q1 < 255 && degrau(lo[k], q1, p) < e[j][3 + k])
                ++q1;
            b.q[k][j] = q0;
            b.q[3 + k][j] = q1;
        }
    }
    return {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]};
}

void TriGrid::monta() const {
    sujo_ = false;
    // The queries' marks too: sized at the first query, they were an allocation in whichever
    // frame first cast against this grid (a remote body's wall test when a frame runs late).
    if (stamps_.size() <= tri_count()) stamps_.resize(tri_count() + 1, 0);
    caixas_.clear();
    blocos_.clear();
    cel_.clear();
    denso_.clear();
    quadras_.clear();
    quadras_nz_ = 0;
    tudo_ = {{kInfinito, kInfinito, kInfinito, -kInfinito, -kInfinito, -kInfinito, -kInfinito,
              kInfinito}};
    esparso_.clear();
    x0_ = z0_ = 0;
    x1_ = z1_ = -1;
    if (cells_.empty()) return;
    x0_ = z0_ = std::numeric_limits<int64_t>::max();
    x1_ = z1_ = std::numeric_limits<int64_t>::min();
    for (const auto& [k, l] : cells_) {
        const int64_t cx = static_cast<int32_t>(k >> 32), cz = static_cast<int32_t>(k);
        x0_ = std::min(x0_, cx);
        x1_ = std::max(x1_, cx);
        z0_ = std::min(z0_, cz);
        z1_ = std::max(z1_, cz);
    }
    const auto nx = static_cast<uint64_t>(x1_ - x0_ + 1), nz = static_cast<uint64_t>(z1_ - z0_ + 1);
    const bool denso = nx <= kDensoMax && nz <= kDensoMax &&
                       nx * nz <= std::min<uint64_t>(kDensoMax, 64 * cells_.size() + 65536);
    if (denso) denso_.assign(nx * nz, kVazia);
    caixas_.reserve(entradas_ / kBloco + cells_.size());
    blocos_.reserve(entradas_ / kBloco + cells_.size());
    cel_.reserve(cells_.size());
    // Cells in row order (x, then z), so that the cells a ray walks through lie near each
    // other in memory.
    std::vector<uint64_t> chaves;
    chaves.reserve(cells_.size());
    for (const auto& kv : cells_)
        chaves.push_back(kv.first);
    const auto linha = [](uint64_t k) {
        return std::pair{static_cast<int32_t>(k >> 32), static_cast<int32_t>(k)};
    };
    std::ranges::sort(chaves, {}, linha);
    for (const uint64_t k : chaves) {
        const std::vector<uint32_t>& l = cells_.find(k)->second;
        Cel c;
        c.caixa = {{kInfinito, kInfinito, kInfinito, -kInfinito, -kInfinito, -kInfinito, -kInfinito,
                    kInfinito}};
        c.bloco = static_cast<uint32_t>(blocos_.size());
        c.n = static_cast<uint32_t>(l.size());
        for (size_t i = 0; i < l.size(); i += kBloco) {
            caixas_.emplace_back();
            Bloco& b = blocos_.emplace_back();
            const auto n = static_cast<uint32_t>(std::min<size_t>(kBloco, l.size() - i));
            std::fill(std::copy_n(l.begin() + static_cast<ptrdiff_t>(i), n, b.off), b.off + kBloco,
                      0u);
            junta(c.caixa, monta_bloco(static_cast<uint32_t>(blocos_.size() - 1), n).data());
        }
        const auto i = static_cast<uint32_t>(cel_.size());
        cel_.push_back(c);
        const float e[6] = {c.caixa.v[0], c.caixa.v[1], c.caixa.v[2],
                            c.caixa.v[4], c.caixa.v[5], c.caixa.v[6]};
        junta(tudo_, e);
        const int64_t cx = static_cast<int32_t>(k >> 32), cz = static_cast<int32_t>(k);
        if (denso)
            denso_[static_cast<uint64_t>(cx - x0_) * nz + static_cast<uint64_t>(cz - z0_)] = i;
        else
            esparso_.emplace(k, i);
    }
    if (!denso) return;
    // A square without cells keeps a box at +inf on every axis, which no ray reaches.
    quadras_nz_ = ((nz - 1) >> kQuadra) + 1;
    quadras_.assign((((nx - 1) >> kQuadra) + 1) * quadras_nz_,
                    {{kInfinito, kInfinito, kInfinito, -kInfinito, kInfinito, kInfinito, kInfinito,
                      kInfinito}});
    for (uint32_t i = 0; i < cel_.size(); ++i) {
        const auto [cx, cz] = linha(chaves[i]);
        Caixa& a = quadras_[quadra(cx, cz)];
        const Caixa& c = cel_[i].caixa;
        if (a.v[4] == kInfinito) {
            a = c;
            continue;
        }
        const float e[6] = {c.v[0], c.v[1], c.v[2], c.v[4], c.v[5], c.v[6]};
        junta(a, e);
    }
}

uint32_t TriGrid::celula(int64_t cx, int64_t cz) const {
    if (cx < x0_ || cx > x1_ || cz < z0_ || cz > z1_) return kVazia;
    if (!denso_.empty()) [[likely]]
        return denso_[static_cast<uint64_t>(cx - x0_) * static_cast<uint64_t>(z1_ - z0_ + 1) +
                      static_cast<uint64_t>(cz - z0_)];
    return celula_esparsa(cx, cz);
}

uint32_t TriGrid::celula_esparsa(int64_t cx, int64_t cz) const {
    auto it = esparso_.find(chave(static_cast<int32_t>(cx), static_cast<int32_t>(cz)));
    return it == esparso_.end() ? kVazia : it->second;
}

void TriGrid::Consulta::dentro_de_outra() {
    qz::fatal("trigrid: consulta dentro de outra consulta");
}

// One ray with what the box tests need, computed once.
struct TriGrid::Raio {
    glm::vec3 o, d, inv;
    V4 o4, inv4;
    Raio(glm::vec3 o_, glm::vec3 d_)
        : o(o_), d(d_),
          inv(glm::vec3(1.0f) / d_), o4{o.x, o.y, o.z, 0.0f}, inv4{inv.x, inv.y, inv.z, 1.0f} {}
    // Whether some point origin + dir * t with 0 <= t <= tmax lies in the box. The three axes
    // are tested at once; a NaN from a zero direction on the box's face drops that axis's
    // limit (and may drop another's), so the test only ever lets through more.
    [[gnu::always_inline]] bool alcanca(const Caixa& b, float tmax) const {
        const auto [t0, t1] = trecho(b, tmax);
        return !(t0 > t1);
    }
    // The part [t0, t1] of 0 <= t <= tmax along the ray that the box holds (empty when t0 > t1);
    // an axis whose bound gives NaN limits nothing.
    [[gnu::always_inline]] std::pair<float, float> trecho(const Caixa& b, float tmax) const {
        V4 lo, hi;
        std::memcpy(&lo, b.v, sizeof lo);
        std::memcpy(&hi, b.v + 4, sizeof hi);
        const V4 a = (lo - o4) * inv4, c = (hi - o4) * inv4;
        V4 perto = c < a ? c : a, longe = a < c ? c : a;
        V4 s = __builtin_shufflevector(perto, perto, 2, 3, 0, 1);
        perto = perto < s ? s : perto;
        s = __builtin_shufflevector(perto, perto, 1, 0, 3, 2);
        perto = perto < s ? s : perto;
        s = __builtin_shufflevector(longe, longe, 2, 3, 0, 1);
        longe = s < longe ? s : longe;
        s = __builtin_shufflevector(longe, longe, 1, 0, 3, 2);
        longe = s < longe ? s : longe;
        // std::max(0, near) and std::min(tmax, far), written as selects so that they stay one
        // instruction each instead of a branch.
        const float p = perto[0], l = longe[0];
        return {0.0f < p ? p : 0.0f, l < tmax ? l : tmax};
    }
};

// Inlined into the walk, which is built for each processor form as a whole, so that a tested
// cell costs no call through the processor-dependent clones.
[[gnu::always_inline]] inline void TriGrid::testa_celula(uint32_t ci, Consulta& q, const Raio& r,
                                                         float& best,
                                                         std::optional<uint32_t>& hit) const {
    const Cel& cel = cel_[ci];
    const glm::vec3 o = r.o, d = r.d;
    // The cell's blocks are fetched from memory together, while their boxes are tested: the first,
    // second and last cache lines of each (a block at 16-byte alignment can touch one more
    // between them; fetching it too measured no faster).
    for (uint32_t ini = 0, bi = cel.bloco; ini < cel.n; ini += kBloco, ++bi) {
        const auto* p = reinterpret_cast<const char*>(&blocos_[bi]);
        __builtin_prefetch(p);
        __builtin_prefetch(p + 64);
        __builtin_prefetch(p + sizeof(Bloco) - 1);
    }
    for (uint32_t ini = 0, bi = cel.bloco; ini < cel.n; ini += kBloco, ++bi) {
        const Caixa& cx = caixas_[bi];
        if (!r.alcanca(cx, best)) continue;
        const Bloco& b = blocos_[bi];
        // The boxes of a block are tested eight at a time in vector lanes, giving a bit per
        // entry; a hit found inside the block only shortens the reach, so the block's answers
        // stay true supersets and the exact test below decides.
        const float lim = best;
        const float bx = cx.v[0], by = cx.v[1], bz = cx.v[2];
        const float px = b.passo[0], py = b.passo[1], pz = b.passo[2];
        static_assert(kBloco == 16, "the entry tests take a block in two halves of eight");
        static_assert(offsetof(Bloco, q) + sizeof(Bloco::q) + 8 <= sizeof(Bloco),
                      "the last row's read stays inside the block");
        uint32_t passa = 0;
        // A block of eight entries or fewer takes one half.
        const uint32_t n = std::min(kBloco, cel.n - ini);
        for (uint32_t h = 0; h < n; h += 8) {
            V8 q[6];
            // Read through the block's bytes: the last row's sixteen-byte read runs into the
            // offsets that follow it.
            const auto* bytes = reinterpret_cast<const unsigned char*>(&b) + offsetof(Bloco, q) + h;
            for (int k = 0; k < 6; ++k)
                oito_passos(bytes + k * kBloco, q[k]);
            // degrau() and the scalar slab test's steps lane by lane: std::min(a, b) is
            // b < a ? b : a and std::max(a, b) is a < b ? b : a, so a NaN bound drops that
            // limit as it would one by one.
            const V8 ax = (bx + q[0] * px - o.x) * r.inv.x, cx1 = (bx + q[3] * px - o.x) * r.inv.x;
            const V8 ay = (by + q[1] * py - o.y) * r.inv.y, cy1 = (by + q[4] * py - o.y) * r.inv.y;
            const V8 az = (bz + q[2] * pz - o.z) * r.inv.z, cz1 = (bz + q[5] * pz - o.z) * r.inv.z;
            V8 t0 = V8{} + 0.0f, t1 = V8{} + lim;
            const auto limita = [&](const V8& a, const V8& c) {
                const V8 perto = c < a ? c : a, longe = a < c ? c : a;
                t0 = t0 < perto ? perto : t0;
                t1 = longe < t1 ? longe : t1;
            };
            limita(ax, cx1);
            limita(ay, cy1);
            limita(az, cz1);
            passa |= mascara(~(t0 > t1)) << h;
        }
        passa &= (uint32_t{1} << n) - 1;
        // The vertices of the entries that passed are fetched from memory together rather than
        // one exact test after another.
        for (uint32_t m = passa; m != 0; m &= m - 1)
            __builtin_prefetch(vert_.data() + b.off[std::countr_zero(m)]);
        for (uint32_t m = passa; m != 0; m &= m - 1) {
            const uint32_t off = b.off[std::countr_zero(m)];
            const float* t = vert_.data() + off;
            const glm::vec3 a(t[0], t[1], t[2]), b(t[3], t[4], t[5]), c(t[6], t[7], t[8]);
            const glm::vec3 e1 = b - a, e2 = c - a;
            const glm::vec3 p = glm::cross(d, e2);
            const float det = glm::dot(e1, p);
            // Written as positive tests so that a NaN from overflowing coordinates rejects.
            if (!(std::fabs(det) >= kEps)) continue;
            const float inv = 1.0f / det;
            const glm::vec3 s = o - a;
            const float u = inv * glm::dot(s, p);
            if (!(u >= 0.0f && u <= 1.0f)) continue;
            const glm::vec3 qv = glm::cross(s, e1);
            const float v = inv * glm::dot(d, qv);
            if (!(v >= 0.0f && u + v <= 1.0f)) continue;
            const float tt = inv * glm::dot(e2, qv);
            // A triangle met again in a later cell was tested in an earlier one with a reach at
            // least as long: if it passes now it passed then, and a triangle gets one look. One
            // that failed then fails again, so only a pass needs the query's mark.
            if (tt >= 0.0f && tt <= best && q.nova(off)) {
                best = tt;
                hit = off;
            }
        }
    }
}

// On x86-64 also built for 256-bit vectors, chosen when the processor has them: the block's box
// tests take half the steps. Fused multiply-add stays off in both forms, so every answer is
// the same bit for bit.
#if defined(__x86_64__) && defined(__GNUC__)
[[gnu::target_clones("avx2", "default")]]
#endif
std::optional<RayHit>
TriGrid::raycast(glm::vec3 o, glm::vec3 d, float max_dist) const {
    if (!finito(o) || !finito(d) || !std::isfinite(max_dist)) return std::nullopt;
    Consulta q(*this);
    if (cells_.empty()) return std::nullopt;
    prepara();
    const Raio raio(o, d);
    // Past the point where the ray leaves the box around every cell no triangle can be hit: the
    // walk ends there (a ray that never enters it ends at once).
    {
        const auto [t0, t1] = raio.trecho(tudo_, max_dist);
        if (t0 > t1) return std::nullopt;
        max_dist = t1;
    }

    int64_t cx = cell_of(o.x), cz = cell_of(o.z);
    int sx = -1, sz = -1;
    const bool anda_x = std::fabs(d.x) > kEps, anda_z = std::fabs(d.z) > kEps;
    float nx = kInfinito, nz = kInfinito, dx = kInfinito, dz = kInfinito;
    if (std::fabs(d.x) > kEps) {
        sx = d.x > 0 ? 1 : -1;
        nx = d.x > 0 ? (cell_ * static_cast<float>(cx + 1) - o.x) / std::fabs(d.x)
                     : (o.x - cell_ * static_cast<float>(cx)) / std::fabs(d.x);
        dx = cell_ / std::fabs(d.x);
    }
    if (std::fabs(d.z) > kEps) {
        sz = d.z > 0 ? 1 : -1;
        nz = d.z > 0 ? (cell_ * static_cast<float>(cz + 1) - o.z) / std::fabs(d.z)
                     : (o.z - cell_ * static_cast<float>(cz)) / std::fabs(d.z);
        dz = cell_ / std::fabs(d.z);
    }

    float best = max_dist;
    std::optional<uint32_t> hit;
    constexpr int64_t lo = std::numeric_limits<int32_t>::min();
    constexpr int64_t hi = std::numeric_limits<int32_t>::max();
    const int64_t x0 = x0_, x1 = x1_, z0 = z0_, z1 = z1_;
    const uint32_t* const denso = denso_.empty() ? nullptr : denso_.data();
    const auto nz_denso = static_cast<uint64_t>(z1 - z0 + 1);
    uint64_t quadra_atual = std::numeric_limits<uint64_t>::max();
    bool quadra_ok = false;
    // The next cell: across x when its border comes first, else across z (adding zero leaves
    // the other side's distance as it is). False once the reach ends.
    const auto passo = [&] {
        const bool por_x = nx < nz;
        const float cruzada = por_x ? nx : nz;
        nx += por_x ? dx : 0.0f;
        nz += por_x ? 0.0f : dz;
        cx += por_x ? sx : 0;
        cz += por_x ? 0 : sz;
        return !(cruzada > max_dist);
    };
    for (int n = 0; n < kMaxCelulasRaio; ++n) {
        if (cx >= x0 && cx <= x1 && cz >= z0 && cz <= z1) {
            uint32_t ci = kVazia;
            if (denso) [[likely]] {
                // The square's box first, tested again only when the ray enters another
                // square: the reach only shortens, so a square out of reach stays so.
                if (const uint64_t qi = quadra(cx, cz); qi != quadra_atual) {
                    quadra_atual = qi;
                    quadra_ok = raio.alcanca(quadras_[qi], best);
                }
                if (!quadra_ok) {
                    // None of the square's cells is looked at: the walk leaves the square (or
                    // the filled area) at once, in the state a cell-by-cell walk would reach.
                    // The crossings of each axis are summed one by one as that walk sums them,
                    // and its steps take the nearer crossing (z on a tie), so it leaves across
                    // x exactly when the last x crossing inside comes before the last z one.
                    // Crossings only grow along the walk: it would have stopped inside the
                    // square exactly when it stops at the crossing out of it.
                    const int64_t ax = x0 + ((cx - x0) & ~int64_t{(1 << kQuadra) - 1});
                    const int64_t az = z0 + ((cz - z0) & ~int64_t{(1 << kQuadra) - 1});
                    const int64_t bx = std::min(ax + (1 << kQuadra) - 1, x1);
                    const int64_t bz = std::min(az + (1 << kQuadra) - 1, z1);
                    const int64_t kx = sx > 0 ? bx - cx + 1 : cx - ax + 1;
                    const int64_t kz = sz > 0 ? bz - cz + 1 : cz - az + 1;
                    float ux = nx, uz = nz; // the last crossing inside, per axis
                    for (int64_t i = 1; i < kx; ++i)
                        ux += dx;
                    for (int64_t i = 1; i < kz; ++i)
                        uz += dz;
                    const bool sai_x = ux < uz;
                    const float saida = sai_x ? ux : uz;
                    int64_t px = 0, pz = 0; // steps across x and across z
                    if (sai_x) {
                        px = kx;
                        nx = ux + dx;
                        while (pz < kz && nz <= ux) {
                            nz += dz;
                            ++pz;
                        }
                    } else {
                        pz = kz;
                        nz = uz + dz;
                        while (px < kx && nx < uz) {
                            nx += dx;
                            ++px;
                        }
                    }
                    if ((hit && best <= saida) || saida > max_dist ||
                        n + px + pz >= kMaxCelulasRaio)
                        break;
                    cx += sx * px;
                    cz += sz * pz;
                    n += static_cast<int>(px + pz) - 1; // the outer loop counts this cell
                    continue;
                }
                ci = denso[static_cast<uint64_t>(cx - x0) * nz_denso +
                           static_cast<uint64_t>(cz - z0)];
            } else {
                ci = celula_esparsa(cx, cz);
            }
            // A triangle that no point of the ray up to the best hit can reach cannot change
            // the answer, whichever cell it is met in; those of a cell the ray passes above or
            // below are skipped together. Its margin-grown box holds every hit the exact test
            // can accept.
            if (ci != kVazia && raio.alcanca(cel_[ci].caixa, best))
                testa_celula(ci, q, raio, best, hit);
        } else if ((cx < x0 && !(anda_x && sx > 0)) || (cx > x1 && !(anda_x && sx < 0)) ||
                   (cz < z0 && !(anda_z && sz > 0)) || (cz > z1 && !(anda_z && sz < 0)) ||
                   cx < lo || cx > hi || cz < lo || cz > hi) {
            // Past the filled area and not moving back toward it, every cell ahead is empty;
            // cells past the 32-bit range hold nothing (cell indices saturate when stored).
            break;
        }
        if (hit && best <= std::min(nx, nz)) break;
        if (!passo()) break;
    }
    if (!hit) return std::nullopt;

    RayHit r;
    r.tri = *hit;
    r.dist = best;
    r.point = o + d * best;
    const float* t = vert_.data() + *hit;
    const glm::vec3 a(t[0], t[1], t[2]), b(t[3], t[4], t[5]), c(t[6], t[7], t[8]);
    const glm::vec3 n = glm::cross(b - a, c - a);
    const float len = glm::length(n);
    if (std::isfinite(len) && len > 0.0f) {
        r.normal = n / len;
        if (!finito(r.normal)) r.normal = glm::vec3(0.0f);
    }
    return r;
}

} // namespace qz::physics
