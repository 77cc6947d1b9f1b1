// The static collision geometry of a map: world-space triangles with a uniform grid over X and
// Z (Y is up), nearest-hit ray casts and the query stamps that the character mover shares.
// Main thread only: a query writes the stamp bookkeeping even on a const grid, so queries never
// run at the same time or nested. Filling may happen on the loader thread before hand-over.
#pragma once
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include <glm/vec3.hpp>

#include "base/sat.h"

namespace qz::physics {

// Nearest hit of a ray. `tri` is the triangle offset (index of its first float in the vertex
// array); `dist` is the ray parameter t in units of the direction's length; `normal` is the
// normalised (b - a) x (c - a) of the stored vertices (zero when it cannot be normalised) and
// is not turned toward the caster.
struct RayHit {
    size_t tri = 0;
    float dist = 0;
    glm::vec3 point{};
    glm::vec3 normal{};
};

// Half-open range [ini, fim) of vertex-array offsets appended by one add_tris call.
struct Faixa {
    uint32_t ini = 0;
    uint32_t fim = 0;
};

// The memory that the cells of several grids (those of one map) may take together, drawn by
// each grid as it opens cells and lists entries. Any thread: grids filled at once on different
// threads may share one.
class Memoria {
  public:
    explicit Memoria(uint64_t max) : max_(max) {}
    // Takes `n` bytes; false (and the budget marked as overrun) when they do not fit.
    bool tira(uint64_t n);
    uint64_t usada() const { return usada_.load(); }
    bool estourou() const { return estourou_.load(); }

  private:
    const uint64_t max_;
    std::atomic<uint64_t> usada_{0};
    std::atomic<bool> estourou_{false};
};

class TriGrid {
  public:
    // Cell size in metres (non-finite or below 0.25 falls back to 4); cell limit is the most
    // cells one triangle may cover, capped at settings::trigrid_max_celulas so that a huge
    // triangle cannot fill memory with cell entries. With `mem` the grid's cells draw on it.
    TriGrid(float cell_size, int32_t cell_limit, std::shared_ptr<Memoria> mem = nullptr);

    // The bytes charged to the memory for one filled cell (its list, its query record and first
    // block, its share of the dense index), for each cell entry (its place in the list and in a
    // block) and once for a grid's first cell (the smallest dense index).
    static constexpr uint64_t kBytesCelula = 800;
    static constexpr uint64_t kBytesEntrada = 24;
    static constexpr uint64_t kBytesGrade = 384 * 1024;

    // Appends triangles given as consecutive records of 9 floats (x, y, z of a, b, c); a
    // trailing partial record is ignored. Triangles with a non-finite coordinate or covering
    // more cells than the limit are refused without a trace. Once the grid's cell entries would
    // pass settings::trigrid_max_entradas, or its cells would not fit its memory, it takes
    // nothing more and is full (`cheia`), so a handful of huge triangles cannot fill memory.
    // Returns the offsets appended.
    Faixa add_tris(std::span<const float> tris);

    // Nearest triangle hit with 0 <= t <= max_dist along origin + dir * t (dir need not be a
    // unit vector). A non-finite origin, direction or maximum distance gives no hit.
    std::optional<RayHit> raycast(glm::vec3 origin, glm::vec3 dir, float max_dist) const;

    // Rewrites the vertices (and box) of the stored triangle at offset `off`; the cell lists
    // are not touched, so the triangle stays findable only through its original cells. Used to
    // hide breakable geometry in place. False (nothing written) for a bad offset or a
    // non-finite coordinate.
    bool sobrescreve(uint32_t off, std::span<const float, 9> v);

    // Direct reads for the mover.
    float cell_size() const { return cell_; }
    // floor(v / cell size), saturated to the 32-bit range (NaN gives 0).
    int32_t cell_of(float v) const { return sat_i32(std::floor(double{v} / cell_)); }
    // Builds the query form of the cells (a dense index over the filled area, each cell's
    // bounding box) now instead of at the next query: the loader calls it once the grid is full,
    // so the first frame that casts does not pay for it. Adding triangles later is allowed and
    // makes the next query build it again.
    void prepara() const {
        if (sujo_) monta();
    }

    // Triangle offsets listed in a cell, or null for an empty cell.
    const std::vector<uint32_t>* cell(int32_t cx, int32_t cz) const;
    // 9 floats per triangle; the triangle at offset o starts at verts()[o].
    std::span<const float> verts() const { return vert_; }
    // 6 floats per triangle (min x, y, z, max x, y, z); offset o's box starts at (o / 9) * 6.
    std::span<const float> boxes() const { return box_; }
    size_t tri_count() const { return vert_.size() / 9; }
    // Triangles were refused because the grid reached its total of cell entries: a map whose
    // grid is full cannot be played as made.
    bool cheia() const { return cheia_; }
    uint64_t entradas() const { return entradas_; }
    // The memory its cells draw on, if any.
    const Memoria* memoria() const { return mem_.get(); }
    bool vazio() const { return vert_.empty(); }

    // One query over the grid: takes the stamp array for exclusive use while it lives (a
    // second live query is a programming error and ends the program) and gives every triangle
    // at most one look.
    class Consulta {
      public:
        explicit Consulta(const TriGrid& g) : g_(g) {
            if (g.ocupado_) dentro_de_outra();
            g.ocupado_ = true;
            if (g.stamps_.size() <= g.tri_count()) [[unlikely]]
                g.stamps_.resize(g.tri_count() + 1, 0);
            if (g.stamp_ == std::numeric_limits<uint32_t>::max()) [[unlikely]] {
                // Old stamps could equal the restarted counter and hide triangles from later
                // queries.
                std::fill(g.stamps_.begin(), g.stamps_.end(), 0u);
                g.stamp_ = 1;
            } else {
                ++g.stamp_;
            }
        }
        ~Consulta() { g_.ocupado_ = false; }
        Consulta(const Consulta&) = delete;
        Consulta& operator=(const Consulta&) = delete;
        // True the first time this query meets the triangle at offset `off` (and marks it).
        bool nova(uint32_t off) {
            uint32_t& s = g_.stamps_[off / 9];
            if (s == g_.stamp_) return false;
            s = g_.stamp_;
            return true;
        }
        uint32_t stamp() const { return g_.stamp_; }

      private:
        [[noreturn]] static void dentro_de_outra();
        const TriGrid& g_;
    };

    // Stamp of the most recent query.
    uint32_t stamp() const { return stamp_; }
    // Test seam: sets the stamp counter (e.g. just below its wrap).
    void stamp_para_teste(uint32_t s) const { stamp_ = s; }

  private:
    static uint64_t chave(int32_t cx, int32_t cz) {
        return (uint64_t{static_cast<uint32_t>(cx)} << 32) | static_cast<uint32_t>(cz);
    }
    struct Mistura {
        size_t operator()(uint64_t k) const {
            k ^= k >> 33;
            k *= 0xff51afd7ed558ccdULL;
            k ^= k >> 33;
            return static_cast<size_t>(k);
        }
    };
    struct Raio;
    // Builds the query form (see prepara).
    void monta() const;
    void testa_celula(uint32_t ci, Consulta& q, const Raio& r, float& best,
                      std::optional<uint32_t>& hit) const;
    // Index of the query cell (cx, cz) in `cel_`, or kVazia.
    uint32_t celula(int64_t cx, int64_t cz) const;
    // The same through the hash index, out of line so the walk over a dense index stays small.
    [[gnu::noinline]] uint32_t celula_esparsa(int64_t cx, int64_t cz) const;
    static constexpr uint32_t kVazia = 0xffffffffu;

    // The query form, rebuilt from `cells_` when `sujo_`: every filled cell's entries (same
    // order as its list) in blocks of sixteen; each block's box, the boxes of a cell's blocks
    // side by side; each entry's box grown by the test's margin and stored as steps of its
    // block's box, next to the entries' triangle offsets; the cells in row order, each with the
    // box around its entries; and a dense index over the filled area (or, for a sparse grid
    // spread over a huge area, a hash index).
    static constexpr uint32_t kBloco = 16;
    // A box as the ray test reads it: min x, y, z then -inf, max x, y, z then +inf (the fourth
    // lane never limits the test).
    struct Caixa {
        float v[8];
    };
    struct alignas(16) Bloco {
        // The step per axis: the block's box runs from its min corner to min + 255 * passo.
        float passo[4];
        // Per entry: lower x, y, z then upper x, y, z, in steps from the block's min corner
        // (lower bounds rounded down, upper ones up, so the stored box holds the grown one).
        uint8_t q[6][kBloco];
        uint32_t off[kBloco];
    };
    struct Cel {
        Caixa caixa;
        uint32_t bloco = 0; // first of its blocks
        uint32_t n = 0;     // entries
    };
    // Sets block i's box and steps around the grown boxes of its first n entries' triangles;
    // returns the box around those grown boxes (min x, y, z, max x, y, z).
    std::array<float, 6> monta_bloco(uint32_t i, uint32_t n) const;
    mutable std::vector<Caixa> caixas_; // each block's box
    mutable std::vector<Bloco> blocos_;
    mutable std::vector<Cel> cel_;
    mutable std::vector<uint32_t> denso_;
    // With the dense index, the box around the cells of each square of 4 x 4 cells (all +inf
    // for a square without cells, which no ray reaches), in rows like the index: a ray passes
    // the squares it cannot reach without looking up their cells.
    static constexpr int kQuadra = 2; // log2 of the square's side in cells
    mutable std::vector<Caixa> quadras_;
    // The box around every cell's box.
    mutable Caixa tudo_{};
    mutable uint64_t quadras_nz_ = 0;
    uint64_t quadra(int64_t cx, int64_t cz) const {
        return (static_cast<uint64_t>(cx - x0_) >> kQuadra) * quadras_nz_ +
               (static_cast<uint64_t>(cz - z0_) >> kQuadra);
    }
    mutable std::unordered_map<uint64_t, uint32_t, Mistura> esparso_;
    mutable int64_t x0_ = 0, x1_ = -1, z0_ = 0, z1_ = -1;
    mutable bool sujo_ = false;
    // The cells each triangle is listed in (first x, first z, last x, last z), so a rewrite
    // finds its entries.
    std::vector<int32_t> rect_;

    std::vector<float> vert_;
    std::vector<float> box_;
    std::unordered_map<uint64_t, std::vector<uint32_t>, Mistura> cells_;
    mutable std::vector<uint32_t> stamps_;
    mutable uint32_t stamp_ = 0;
    mutable bool ocupado_ = false;
    float cell_ = 4.0f;
    int32_t limit_ = 0;
    uint64_t entradas_ = 0;
    bool cheia_ = false;
    std::shared_ptr<Memoria> mem_;
};

} // namespace qz::physics
