// glTF-binary models as drawable skinned models (`glb::carrega`, loader threads) and the poses
// their own animations give them (`Glb::pose`, main thread, on the shared read-only `Glb`).
// Reads all nodes (no scenes), triangle, strip and fan primitives (split into chunks of 16-bit
// indices), every skin a mesh node names (merged into one joint list), sparse and normalized
// accessors, embedded images and the base colour of materials with its texture transform;
// uploads nothing (gfx draws the `model` like a character). A file that requires an extension
// this reader does not handle, or a glTF 1.0 file, is refused.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "base/bytes.h"
#include "base/res.h"
#include "content/chara.h"

namespace qz::glb {

// A node's rest transform and its parent. Parent links never form a cycle: the reader drops
// the "children" link that would close one, so that node is a root.
struct GlbNode {
    std::optional<uint32_t> parent;
    glm::quat r{1.f, 0.f, 0.f, 0.f}; // unit length, w first
    glm::vec3 t{0.f};
    glm::vec3 s{1.f};
};

// The joints of every skin that a mesh node uses, merged in node order (a joint that two skins
// share with one inverse bind is one entry); the first skin when no mesh node uses any.
struct GlbSkin {
    std::vector<uint64_t> joints;     // node indices, possibly beyond the nodes
    std::vector<glm::mat4> inv_binds; // may be fewer or more than the joints
    std::vector<GlbNode> nodes;       // every node of the file, in file order
    std::vector<uint32_t> ordem;      // node indices, every parent before its children
};

enum class Caminho : uint8_t { translacao, rotacao, escala };

// How a channel goes from one key to the next: linear (rotations along the shorter arc),
// holding the earlier key, or the cubic Hermite curve through the keys' tangents.
enum class Interp : uint8_t { linear, degrau, cubica };

struct GlbChannel {
    std::vector<float> times;  // finite, never going back
    std::vector<float> values; // 3 per key (4 for a rotation: x, y, z, w, unit length)
    uint64_t node = 0;
    Caminho path = Caminho::translacao;
    Interp interp = Interp::linear;
    std::vector<float> entrada, saida; // cubic only: in- and out-tangents, laid out as values
};

struct GlbAnim {
    std::string name;
    std::vector<GlbChannel> channels;
    float duration = 0.f; // largest last key time, 0 without channels
};

struct Glb {
    chara::CharaData model; // one root bone "obj"; chunk palettes name skin joints
    std::vector<GlbAnim> animations;
    std::optional<GlbSkin> skin;
    glm::vec3 min{0.f}, max{0.f}; // box of every vertex produced

    // One matrix per skin joint (world of its node times its inverse bind) for animation
    // `anim` at `time` seconds, wrapped into its duration; an index beyond the animations
    // gives the rest pose, a model without a skin one identity matrix. A joint whose matrix
    // overflows the float range (huge scales down a chain of nodes) gets the identity.
    std::vector<glm::mat4> pose(size_t anim, float time) const;
    // The same into `out`, reusing its storage.
    void pose(size_t anim, float time, std::vector<glm::mat4>& out) const;
};

// The model in `file`; `nome` goes into texture keys ("glb:{nome}:{material}") and the error
// text, `max_tex` bounds texture sides, `brilho` (from 0) scales material colours by 1 + brilho.
// Errors: the container's and accessors' texts for POSITION and indices, "{}: sem malha",
// "glb {}: versao 1 nao suportada", "glb {}: extensao obrigatoria nao suportada: {}". One log
// line per file each for the extensions it uses but this reader ignores, the point and line
// primitives skipped, and a mesh node whose skin cannot join the others'.
Res<Glb> carrega(ByteView file, std::string_view nome, uint32_t max_tex, float brilho);

} // namespace qz::glb
