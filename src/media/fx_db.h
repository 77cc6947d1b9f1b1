// The effect database (`fx::Db`): textures, effect definitions, weapon-skin variants, the
// effect info of every weapon and the impact tables, built once on the effect loader thread from
// the server's effects.json, weffects.json and weapons.json. Pure data and pure steps, any
// thread; fetching is `load_db`'s only outside call. Does not draw, spawn or simulate effects.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <glm/vec3.hpp>

#include "base/bytes.h"
#include "base/json.h"
#include "base/res.h"

namespace qz::asset {
class Assets;
}

namespace qz::fx {

// A key table: values over an instance's life, at even steps or at the times `t`.
struct Tab {
    std::vector<float> v;
    std::optional<std::vector<float>> t;
};

// One particle layer of an effect. Functions and styles are bit sets and selectors the
// particle system reads; counts from outside are unsigned, so a negative one acts as huge.
struct LayerDef {
    // Sprite sequence over the texture.
    bool seq = false;
    uint32_t frames = 1, first = 0, seq_style = 0;
    float frame_w = 0, frame_h = 0; // texture pixels
    float interval = 0;             // seconds per frame
    uint32_t cols = 1;
    float frame_u = 1, frame_v = 1; // one frame's size in texture space
    uint32_t tex = 0;               // index into `Db::tex`
    bool additive = false;

    float start = 0, dur = 0; // seconds; dur 0 runs without end
    int32_t type = 0;         // low byte the shape, the sign the rotation
    float life = 0, obj_life = 0, mass_min = 0, mass_max = 0;
    uint64_t init_count = 0, max_count = 0, emit_count = 0;
    bool volatil = false;
    int32_t emit_type = 0;
    glm::vec3 ep{0}, ed{0}, up{0}, pr{0};
    float emit_angle = 0, emit_interval = 0, pos_rnd_interval = 0;

    int32_t pos_style = 0, pf[2] = {0, 0};
    float pi[2] = {0, 0}, pk[2] = {0, 0}, pos_min = 0, pos_max = 0;
    std::optional<Tab> pt[2];
    int32_t scale_style = 0, sf[2] = {0, 0};
    float si[2] = {0, 0}, sk[2] = {0, 0}, scale_min = 0, scale_max = 0;
    std::optional<Tab> st[2];
    int32_t rot_func = 0;
    float rot_init = 0, rot_factor = 0;
    std::optional<Tab> rot_table;

    int32_t color_style = 0, rgb_func = 0;
    int32_t rgb_init = 0; // 0xBBGGRR, red in the lowest byte
    std::optional<Tab> r_t, g_t, b_t, a_t;
    int32_t alpha_func = 0;
    float alpha_init = 0;

    float smx = 0, smy = 0, rot_rnd = 0, pos_init_rnd = 0, scale_init_rnd = 0, billboard = 0;
};

struct Som {
    float start = 0; // seconds after the effect starts
    std::string wav; // a name for the sound system
};

struct Eff {
    std::vector<LayerDef> layers;
    std::vector<Som> sounds;
};

struct TexDef {
    std::string name; // lower case
    std::string file; // as the document writes it, under the server's effect texture folder
    uint32_t w = 0, h = 0;
};

// How one weapon uses effects.
struct WInfo {
    std::string fire;           // fire effect name; empty for none
    std::optional<Json> tracer; // its smoke-trail settings, as the catalog writes them
    int64_t cls = -1;           // weapon class; -1 unknown
    bool bolt = false;
};

// Tables of names from outside use the keyed hash.
template <class V>
using PorNome = std::unordered_map<std::string, V, json::HashNome, std::equal_to<>>;

struct Db {
    // One row per weapon class, one effect name per surface kind.
    std::vector<std::vector<std::string>> hit, hole;
    // Indices 0..2 are the runtime's own "_tracer", "_band", "_dot"; files follow.
    std::vector<TexDef> tex;
    PorNome<std::shared_ptr<const Eff>> effects; // names as written, case counts
    std::map<int64_t, WInfo> winfo_item;
    PorNome<WInfo> winfo_nome;                          // lower-case weapon names
    PorNome<uint32_t> die_tex;                          // death-effect file name -> texture index
    std::shared_ptr<const std::map<int64_t, Json>> wfx; // item id -> the weapon's "fx" object
    std::shared_ptr<const Json> presets; // weffects.json without "effects" and "tex"; null unread
};

// What `parse_eff` resolves textures against while the database is built.
struct Texturas {
    std::vector<TexDef> defs;
    PorNome<uint32_t> nomes;    // lower-case name -> index
    std::vector<bool> no_alpha; // one per definition
};

// The database from the three documents' bytes; absent weffects.json or weapons.json bytes (a
// failed fetch) leave their parts out, and so does one that does not parse. Errors: effects.json
// that does not parse, with " at line L column C".
Res<Db> monta(ByteView effects, std::optional<ByteView> weffects, std::optional<ByteView> weapons);

// Fetches the three documents through `store` and builds the database; a failed effects.json
// fetch is the store's error text.
Res<Db> load_db(asset::Assets& store);

Eff parse_eff(std::string_view name, const Json& def, const Texturas& tex);

// Names of textures and weapons are compared in lower case.
std::string minusculo(std::string_view s);

// The table of an object with a "v" array; nothing otherwise.
std::optional<Tab> tab(const Json& v);

// The table's value at `x` in [0, 1] (clamped): interpolated between entries or the entry at or
// before `x`; 0 for no table or no values. Times shorter than the values count as no times.
float key(const std::optional<Tab>& t, bool interp, float x);

} // namespace qz::fx
