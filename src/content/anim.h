// Skeletal animation: skeletons, clips parsed from clip-set JSON, track sampling, layers that
// cross-fade clips, and the pose routines that turn them into world bone matrices. Skeletons and
// clips are built on loader threads and then shared read-only; layers and poses run on the main
// thread. Knows nothing of GL, characters or which clip a body should play (that is bots::Body).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "base/json_fwd.h"
#include "base/res.h"

namespace qz::anim {

// One bone's local transform; its matrix is translation · rotation · scale.
struct TRS {
    glm::quat r{1.f, 0.f, 0.f, 0.f}; // w first
    glm::vec3 t{0.f};
    glm::vec3 s{1.f};
    glm::mat4 mat() const;
};

// A named attachment node: a bone and the node's matrix relative to that bone.
struct Anchor {
    int32_t bone = -1;
    glm::mat4 m{1.f};
};

// Bones are stored parents first: a bone's parent always has a smaller index (or is -1).
struct Skeleton {
    std::vector<std::string> names;
    std::vector<int32_t> parents;
    std::vector<TRS> rest;
    std::vector<glm::mat4> inv_binds;
    std::vector<uint8_t> lower;                      // 1 for the lower-body bones
    std::unordered_map<std::string, int32_t> index;  // san(name) -> bone; a later bone wins
    std::unordered_map<std::string, Anchor> anchors; // filled by the model loader

    // Appends a bone. A negative parent makes a root; a parent that is not an earlier bone is
    // refused (it would break the parents-first order every pose relies on, or form a loop).
    Res<int32_t> add(std::string_view name, int32_t parent, const glm::mat4& local,
                     const glm::mat4& inv_bind);
    Skeleton clone() const { return *this; }
    size_t size() const { return names.size(); }
    // Bone index of a name after san(), if the skeleton has it.
    std::optional<int32_t> find(std::string_view name) const;
};
using SkelRef = std::shared_ptr<const Skeleton>;

struct Track {
    std::string bone;
    std::vector<float> times; // ascending, finite
    std::vector<glm::vec3> t;
    std::vector<glm::quat> r; // unit length
    std::vector<glm::vec3> s;

    struct Sample {
        std::optional<glm::vec3> t;
        std::optional<glm::quat> r;
        std::optional<glm::vec3> s;
    };
    Sample sample(float time) const;
};

struct Clip {
    std::string name;
    std::vector<Track> tracks;
    float duration = 0.f; // largest last key time of any track with keys
};
using ClipRef = std::shared_ptr<const Clip>;

// Reads a clip-set document. Never fails: malformed parts become empty values, a rotation key
// of zero or non-finite length becomes the identity, non-finite translation and scale numbers
// become 0 and 1, and a track's keys stop at the first time that is not finite or goes back.
std::vector<Clip> parse_clips(const Json& doc);
// The numbers of a JSON array as floats; other elements are skipped.
std::vector<float> floats(const Json& v);
// Bone and track name normalisation: drops "[", "]", ".", ":", "/"; white space becomes "_".
std::string san(std::string_view name);
// Scale, rotation and translation of an affine matrix without shear; a degenerate or
// non-finite matrix keeps what can be trusted and falls back to identity for the rest.
TRS decompose(const glm::mat4& m);

// A clip bound to one skeleton: the track that drives each bone, if any.
struct Bound {
    std::vector<int32_t> track_of; // per bone; -1 keeps the rest pose
    ClipRef clip;
    float duration = 0.f;

    Bound() = default;
    Bound(ClipRef c, const Skeleton& skel);
    // The track for bone b, when this binding has one.
    const Track* track(size_t b) const;
};

struct Playing {
    std::string name;
    Bound bound;
    float duration = 0.f;
    float time = 0.f;
    float speed = 1.f;
    bool once = false;
    // Where the clip is sampled: held at the ends when once, else wrapped into [0, duration).
    float sample_time() const;
    bool ended() const { return once && time >= duration; }
};

// The unit of blending. The bound clip lives in the layer that returned it.
struct Source {
    const Bound* bound = nullptr;
    float time = 0.f;
    float weight = 0.f;
};

struct Srcs {
    std::array<Source, 2> v{};
    size_t n = 0;
    const Source* begin() const { return v.data(); }
    const Source* end() const { return v.data() + n; }
    size_t size() const { return n; }
    bool empty() const { return n == 0; }
    operator std::span<const Source>() const { return {v.data(), n}; }
};

struct Layer {
    std::optional<Playing> current;
    std::optional<Playing> fading;
    float fade_elapsed = 0.f;
    float fade_len = 0.f;

    void play(std::string_view name, Bound b, bool once, float fade, float speed);
    // `play` from a binding the caller keeps: the layer copies it into clip records it reuses
    // (see `reserva`), so that a steady animation switching among bound clips allocates nothing.
    void play_kept(std::string_view name, const Bound& b, bool once, float fade, float speed);
    // Readies `n` spare clip records with room for names of `nome_max` bytes and `skel`'s bones.
    void reserva(const Skeleton& skel, size_t n, size_t nome_max);
    Srcs srcs() const;
    void stop();
    void advance(float dt);

  private:
    std::vector<Playing> livres_; // clip records no longer playing, kept for their storage
    Playing novo_();
    void solta_(std::optional<Playing>& p);
};

// A world-space rotation about the bone's own position, inherited by its children.
struct Twist {
    int32_t bone = -1;
    glm::quat r{1.f, 0.f, 0.f, 0.f};
};

// Blended local transform of bone b; channels a source lacks come from the rest pose.
TRS mix(std::span<const TRS> rest, size_t b, std::span<const Source> srcs);
// World matrices of one clip (or the rest pose without one). Reuses out's storage.
void pose(const Skeleton& skel, const glm::mat4& model, const Bound* bound, float time,
          std::vector<glm::mat4>& out);
// World matrices with lower-body bones from `lower` and the rest from `upper` (either list
// standing in for the other when empty), then the twists. Reuses out's storage.
void pose_mix(const Skeleton& skel, const glm::mat4& model, std::span<const Source> lower,
              std::span<const Source> upper, std::span<const Twist> twists,
              std::vector<glm::mat4>& out);

} // namespace qz::anim
