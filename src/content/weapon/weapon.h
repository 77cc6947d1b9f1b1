// Weapon statistics (`WStats`): one weapon's identity, class, slot, fire, damage, magazine,
// recoil, crosshair, movement and scope figures, its attachment, left-hand companion and
// explosion, read from the weapon catalog or taken from the eight built-in records. Pure data
// and pure functions over parsed JSON; any thread; nothing here fetches or logs.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_fwd.h"
#include "base/res.h"

namespace qz::asset {
class Assets;
}
namespace qz::chara {
struct CharaData;
}

namespace qz::weapon {

// Texture swaps of a weapon skin, in document order: (texture name lower-cased, replacement).
using Swaps = std::vector<std::pair<std::string, std::string>>;

struct Bayonet {
    float damage = 50;
    float time = 0.5f;
    float range = 1.5f;
};

// Figures of an attachment's own catalog entry (launchers and bayonets).
struct SubWeapon {
    std::optional<Bayonet> bayonet; // only for the kind "bayonet"
    float throw_speed = 40;
    float blast_range = 5;
    float blast_slope = 1;
    uint32_t mag = 1;
    uint32_t reserve = 0;
};

// The weapon's attachment: the first "ext" element of a known kind.
struct Ext {
    std::string kind;       // "bayonet", "silencer", "grenadelauncher" or "shotgunlauncher"
    std::string fire_sound; // the weapon's "FireSoundExt", lower-cased
    std::optional<std::string_view> arms; // arm animation set: "Knife", "Grenade", "ShotGun"
    std::optional<SubWeapon> sub;
};

// The left-hand weapon of a dual-wield weapon.
struct DualLeft {
    std::string model;
    Swaps tex_swap;
    std::string chr;
};

// What a throwable does when it goes off; present exactly on explosive weapons.
struct Explosion {
    std::string kind = "frag"; // "frag", "smoke", "flash", "wp", "touch", "medkit"
    std::string fire_effect;
    float damage = 0;
    float range = 7;
    float slope = 1;
    float time = 2;
    float throw_speed = 18.5f;
    float effective_time = 0;
    float indicator_distance = 0;
};

// One weapon's statistics. A plain value: copies are deep (it owns every text and list).
// `class_` and `auto_` carry a trailing underscore only because their names are C++ keywords.
struct WStats {
    Swaps tex_swap;
    std::string swap_sound;
    std::string id;
    std::string name;
    std::string model;
    std::string fire_sound;
    std::string reload_sound;
    std::string class_; // "throw", "handgun", "knife", "assultrifle" (spelled so), "c4" ...
    std::string anim_set;
    std::string anims;
    std::string chr;
    std::string linked;
    std::optional<DualLeft> dual_left;
    int64_t type = 1;
    float damage_a = 0, damage_b = 0;
    float attack_time_a = 0, attack_time_b = 0;
    int64_t class_id = 0;
    float reload_time = 0;
    float load_bullet_time = 0;
    float delay2 = 1;
    uint32_t pellets = 1;
    uint32_t burst = 0; // shots of a burst; 0 for none
    float auto_delay = 0;
    bool cycles = false; // bolt or pump action
    bool pump = false;
    bool shell_reload = false;
    bool mag_ready = false;
    bool mag_left = false;
    bool bullet_left = false;
    bool dual_smg = false;

    bool has_scope = false;
    std::optional<std::string> scope_image;
    int32_t scope_kind = -1;
    float scope_fov = 0;
    float scope_fov2 = 0;
    uint32_t scope_levels = 1;
    bool zoom_hide = false; // the own view's arms and weapon hide while zoomed
    // The crosshair's arm length (pixels at HUD scale 1) and whether the crosshair shows only
    // while zoomed. No catalog names them: every weapon has the default.
    float cross_len = 8;
    bool cross_zoom_only = false;

    bool special_class = false;
    bool laser = false;
    std::optional<Ext> ext;
    std::optional<Explosion> explosion;
    int64_t item = 0;

    float ch_min = 0.5f, ch_max = 18, ch_stand = 0.6f, ch_move = 1.1f, ch_move_sit = 0.55f;
    float ch_jump = 6, ch_damage = 1.2f, ch_speed = 1, ch_expand_time = 0;
    float ch_contract_time = 0.4f, ch_expand = 6, ch_zoom = 0, ch_no_zoom = 0;
    std::array<float, 4> mv = {100, 35, 100, 100}; // movement percentages

    // Recoil extras: set after construction from the recoil-extras catalog.
    float ext_v_factor = 1, ext_h_factor = 1, ext_dev_factor = 1;
    uint32_t ext_h_count = 0;
    float v_rt = 1, h_rt = 1;
    bool one_hand = false;

    float damage = 20;
    float delay = 0.1f; // seconds between shots
    float range = 100;
    float dpd = 0.3f;
    float helmet = 0.85f;
    uint32_t mag = 0;
    uint32_t reserve = 0;
    float rec_v = 1.9f, rec_v_max = 7, rec_h = 1.9f, rec_h_max = 3.8f;
    uint32_t rec_h_count = 0;
    float dev = 1.6f;
    float cam_sync = 1;
    bool auto_ = false; // full-automatic fire
    bool melee = false;
    uint8_t slot = 1; // inventory slot, 1 to 6; the world loader may set it again

    // Overwrites the seven recoil extras from the recoil-extras document (keyed by the item id
    // in decimal). No entry (or a null one) keeps them; an entry of another shape writes the
    // defaults. A number beyond the float range counts as absent.
    void apply_extra(const Json& doc);

    // The weapon model with the attachments the local player fitted on it (`MEUS_ACC` through
    // "/static/game/accessories.json"); without that document the model loads bare. The error
    // is the model loader's when the model does not load. Blocking; loader threads only
    // (defined with the weapon models).
    Res<chara::CharaData> load_eu(asset::Assets& a, uint32_t max_tex) const;

    // The sound played when the player switches to this weapon (a view of its own text or of
    // a fixed one).
    std::string_view som_troca() const;
};

// The statistics of the catalog entry that `key` names (by "id", then "key", then "res"; the
// key is lower-cased first), or none. Never fails otherwise and leaves the catalog unchanged.
// A linear walk: it runs once per weapon of a match load.
std::optional<WStats> from_catalog(const Json& catalog, std::string_view key);

// The built-in basic kit ("k5", "k400", "m7", "c4") and default rifles ("m4a1", "k2", "ak47",
// "aug"); exact keys only. Each call builds a fresh record.
std::optional<WStats> kit(std::string_view key);
std::optional<WStats> fixed(std::string_view key);

// A catalog entry's "texSwap" object as a swap list (names lower-cased, text values only).
Swaps swap_of(const Json& entry);

// A texture name as swap keys spell it: every '\\' turned into '/', then lower-cased.
std::string normaliza(std::string_view tex);

// The value of the first pair whose key, with its backslashes turned into slashes, equals
// `chave` (already normalised); none without one.
const std::string* troca(const Swaps& swaps, std::string_view chave);

// A texture under a weapon skin and its reflection mask.
struct TexSwap {
    std::optional<std::string> tex;
    std::optional<std::string> rmask;
};

// `tex` as the skin replaces it (an empty replacement gives the empty text; no matching key
// keeps the model's own spelling) and the skin's "rmask:" entry for it. No texture: neither.
TexSwap tex_swap(const std::optional<std::string>& tex, const Swaps& swaps);

// A variant of a weapon takes the skin of the weapon it belongs to: only when its own skin is
// empty, the base's is not and both use the same model. Its left-hand companion, when it has
// no skin of its own, takes the base's too.
void herda_skin(WStats& stats, const WStats& base);

} // namespace qz::weapon
