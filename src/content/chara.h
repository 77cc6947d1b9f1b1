// Characters: the catalog ("/static/game/charas.json") with its part look-up, equipment,
// helmet values and equipment effects (pure reads, any thread); and the skinned models assembled
// from its parts (chara::load, loader threads only) with the mesh builder that cuts them into
// chunks the renderer can skin. Uploads and draws nothing (gfx does).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>

#include "base/json.h"
#include "base/res.h"
#include "content/anim.h"
#include "content/img.h"
#include "content/matkey.h"
#include "content/qzm.h"

namespace qz::asset {
class Assets;
}

namespace qz::chara {

// The parsed catalog document, key order kept.
struct Catalog {
    Json doc;

    // The part entry of `id` (a text, or a number in its decimal form); nullptr when the
    // catalog has none or holds null there.
    const Json* part(const Json& id) const;
    // The first entry of "charas" whose "id" is an integer equal to `id` (a float never is).
    const Json* personagem(int64_t id) const;
};

// Slot name to part id, the character's default slots first, then slots the choices added.
using Equip = std::vector<std::pair<std::string, Json>>;
// The part id that `e` gives the slot `nome`, if any.
const Json* slot(const Equip& e, std::string_view nome);

// Fetches and parses the catalog; the store's error, or the JSON reader's message.
Res<Catalog> load_catalog(asset::Assets& a);

// Equipment of character `id` with `overrides` (slot name to a part id, a text possibly
// followed by ":" and a suffix) laid over it. Unknown characters start empty.
Equip equip_of(const Catalog& c, int64_t id, const Json& overrides);

struct HelmInfo {
    float protect = 0;  // summed over the worn headgear
    float protTime = 0; // seconds a spent helmet stays spent, summed over the headgear
    float pen = 0;      // penetration bonus, summed over every worn part
    bool helmet = false;
};

// Helmet values of character `id` (0 when unknown) wearing `overrides`.
HelmInfo helm(const Catalog& c, int64_t id, const Json& overrides);

// Effect name to value, the same map type as the item-effect table's.
using Efeitos = std::map<std::string, float, std::less<>>;

// The equipment effects of `eq`: every numeric entry of the "zab" object of each equipped
// part's catalog entry, summed per name. A part without entry or "zab", a non-number and a
// number beyond the float range add nothing.
Efeitos zab(const Catalog& c, const Equip& eq);

// ---- Skinned meshes (chara_build.cpp) ----

// Floats of a character vertex: position, normal, uv, four palette slots as floats, four
// weights normalised to sum 1.
inline constexpr size_t floats_vertice = 16;
// The renderer's bone palette: one draw call skins with at most this many bones.
inline constexpr size_t max_ossos = 32;
// A chunk that holds this many vertices or more takes no further triangle, so a triangle's
// three vertices always fit below 65,536 and the indices stay 16-bit.
inline constexpr size_t max_vertices = 65533;

// A piece of mesh that one draw call skins with one bone palette.
struct Chunk {
    std::vector<float> vertices;   // floats_vertice per vertex
    std::vector<uint16_t> indices; // triangles, into this chunk's vertices
    std::vector<uint16_t> bones;   // palette slot -> skeleton bone; at most max_ossos
    uint32_t batch = 0;            // material of every triangle
};

// A part fixed to one bone (a head-worn item): `m` places its positions and normals.
struct Rigida {
    uint16_t bone = 0;
    glm::mat4 m{1.0f};
};

// A part's joint index to a skeleton bone: through a table (an index beyond it gives bone 0),
// or the identity. A table remap views its table: keep the table alive while adding.
class Remap {
  public:
    explicit Remap(std::span<const uint16_t> tab) : tab_(tab) {}
    static Remap identidade() {
        Remap r({});
        r.ident_ = true;
        return r;
    }
    uint16_t operator()(uint16_t j) const { return ident_ ? j : j < tab_.size() ? tab_[j] : 0; }

  private:
    std::span<const uint16_t> tab_;
    bool ident_ = false;
};

// Cuts model parts into chunks that fit the renderer's palette and 16-bit indices, grouping
// triangles by material and sharing vertices inside a chunk. Owned by the loader that fills it.
class Build {
  public:
    std::vector<Chunk> chunks;
    std::vector<scene::MatKey> batches; // in order of first use

    // Appends the triangles of `p` (a triangle naming a vertex beyond the positions is left
    // out; a trailing incomplete one too). Every call opens a new chunk for its first triangle.
    void add(const qzm::Part& p, const Remap& remap,
             const std::optional<Rigida>& rigida = std::nullopt);

  private:
    std::unordered_map<scene::MatKey, uint32_t, scene::MatKeyHash> idx_;
    // Source vertex -> chunk vertex, valid where marca_ holds the current chunk's stamp, so
    // opening a chunk empties the map without touching it.
    std::vector<uint32_t> marca_, onde_;
    uint32_t carimbo_ = 0;
};

// ---- Character models (chara_load.cpp) ----

// A skinned model ready for upload: made on a loader thread, moved to the main thread.
struct CharaData {
    anim::Skeleton skeleton; // its anchors are the first body model's bone references
    std::vector<Chunk> chunks;
    std::vector<scene::MatKey> batches;
    std::unordered_map<std::string, scene::Img> images; // by texture name

    // True for a female rig, false for a male one, none without a bone "R_UpperArm".
    std::optional<bool> rig_fem() const;
};

// One skeleton merged from models (bones of the first model as stored, bones of later models
// that it lacks added by name) and each model's joint remapping into it. Anchors come from
// the first model's bone references.
struct Esqueleto {
    anim::Skeleton skel;
    std::vector<std::vector<uint16_t>> remap; // per model: joint -> skeleton bone
};

// Fails when a first-model bone's parent is not an earlier bone, or the merged skeleton would
// not fit 16-bit bone numbers. A later model's bone whose parent cannot be resolved is a root.
Res<Esqueleto> esqueleto(std::span<const qzm::Qzm> modelos);

// Character `id` of the catalog for team `team` (0 red, other blue), textures asked for at most
// `max_tex` pixels, level of detail `lod` ("1" third-person body, "0" first-person arms),
// `overrides` laid over its parts. Blocking; loader threads only. Errors: "personagem {} nao
// existe", "personagem sem pecas", or the store's or model reader's text.
Res<CharaData> load(asset::Assets& a, const Catalog& c, int64_t id, int32_t team, uint32_t max_tex,
                    std::string_view lod, const Json& overrides);

// The whole-body glTF-binary model at `path` laid over `cd`'s skeleton: on success its meshes
// replace cd's chunks and batches, its images cd's images, and its inverse binds those of the
// bones it skins. On failure `cd` is left as it was.
Res<void> glb_corpo(asset::Assets& a, std::string_view path, std::string_view lod, uint32_t max_tex,
                    CharaData& cd);

// The images of `batches`, each texture tried first in its team colour ("x_red.q8i" becomes
// "x_BLUE.q8i" for skin "blue"); a batch's name becomes the one that loaded. A texture that
// fails leaves its batch without an image.
std::unordered_map<std::string, scene::Img> textures(asset::Assets& a,
                                                     std::vector<scene::MatKey>& batches,
                                                     std::string_view skin, uint32_t max_tex);

} // namespace qz::chara
