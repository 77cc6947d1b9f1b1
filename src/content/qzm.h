// The compressed model format "QZM1": a JSON header of parts and skeletons followed by blobs of
// (partly 16-bit quantised) vertex and index data. Pure functions over bytes; any thread.
// Does not fetch, cache or upload anything: callers hand in the downloaded bytes.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <glm/gtc/type_precision.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "base/bytes.h"
#include "base/json_fwd.h"
#include "base/res.h"

namespace qz::qzm {

// 16 numbers in the order the file stores them (column after column).
using M16 = std::array<float, 16>;

// The allocator of a part's arrays: std::allocator, except that an entry made with no value
// (`resize`, a vector made with a count) is default-initialised, which for these plain types
// leaves it unwritten. The reader sizes each array once and writes every entry in its place, so
// the floats are written once; whoever sizes one of these arrays so must write all its entries.
template <class T> struct SemZero : std::allocator<T> {
    template <class U> struct rebind { using other = SemZero<U>; };
    SemZero() = default;
    template <class U> SemZero(const SemZero<U>&) noexcept {}
    template <class U> void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A> void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};
template <class T> using Vetor = std::vector<T, SemZero<T>>;

// One mesh part. Every optional per-vertex array, when present, has exactly as many entries as
// `pos`; every index is below pos.size() (the reader refuses files that break either rule).
struct Part {
    std::string name;
    std::optional<uint64_t> bone; // bone that carries a rigid part
    Vetor<glm::vec3> pos;
    std::optional<Vetor<glm::vec3>> nrm;
    std::optional<Vetor<glm::vec2>> uv;
    std::optional<Vetor<glm::vec2>> uv2; // lightmap coordinates
    Vetor<uint32_t> idx;                 // triangle list, widened to 32 bits
    std::optional<Vetor<glm::u16vec4>> joints;
    std::optional<Vetor<glm::vec4>> weights;
    glm::vec3 color{1.0f, 1.0f, 1.0f};
    std::optional<std::string> tex;
    std::optional<std::string> lux;
    std::optional<std::string> rmask;
    bool alpha = false;
    bool blend = true; // "blend" that is not a boolean, or absent, counts as true
    bool collision = false;
    int64_t cull = 1;
    float cd = 0.0f; // maximum draw distance, 0 or less for none
};

struct QzmBone {
    std::string name;
    int32_t parent = -1; // -1 for a root
    M16 local{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::optional<M16> inv;
};

struct QzmBoneRef {
    std::string name;
    std::optional<uint64_t> bone;
    std::optional<std::string> bone_name;
    std::optional<M16> offset;
};

struct Qzm {
    std::vector<Part> parts;            // file order; parts without "pos" left out
    std::vector<QzmBone> bones;         // "skeleton", file order
    std::vector<QzmBoneRef> refs;       // "boneRefs", file order
    std::shared_ptr<const Json> header; // the whole JSON header; never null after parse
};

// The file bytes as a model, or "nao e' QZM1", "QZM cortado", "parte sem indice", a JSON error
// text, or another text naming what is malformed (bad quantisation, index past the vertices,
// counts above the caps).
Res<Qzm> parse(ByteView bytes);

// False only when the bytes are a compressed model whose header or blobs do not fit in them;
// anything that is not this format is whole. Parses the header, reads no blob.
bool completo(ByteView bytes);

} // namespace qz::qzm
