// A weapon's first-person kit (`Kit`): the arm and weapon clips by view-model state, the
// left-hand side of a dual weapon, the weapon states' lengths and timed sounds, the weapon
// models' skeletons and centre. `fp_kit` assembles one on a loader thread from the weapon's
// statistics, its loaded models and the weapon tables; it fetches clips through the caller's
// store and never fails. The kit is shared read-only from then on; nothing here draws or poses.
#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "base/json.h"
#include "content/anim.h"
#include "content/chara.h"
#include "content/weapon/weapon.h"
#include "sim/fp/kit.h"

namespace qz::asset {
class Assets;
}

namespace qz::world {

// One clip of an animation table: the state it plays, its pack and its path in the pack.
struct Tripla {
    std::string state, pack, anim;
};

// The kit itself belongs to the first-person view that plays it; the loader fills it.
using Kit = fp::Kit;
using KitRef = fp::KitRef;

// What a kit needs from the documents before any clip is fetched: the layout, the arm sets'
// items (state, pack, clip path), the folder names, the weapon states (the left hand's too for a
// dual weapon with a left-hand model), the sounds and the pump flag. Pure.
struct PlanoKit {
    bool from_tables = false;
    std::vector<Tripla> arm_items, ext_items;
    std::string class_dir, variant_dir;
    Json states = Json::object();
    std::optional<Json> left_states;
    std::optional<std::string_view> hand;                  // "Right" for a dual weapon
    std::vector<std::pair<std::string, Kit::Sons>> sounds; // in the states' order
    bool no_fire_bolt = false;
    std::string legacy_pack; // the weapon's whole pack in the legacy layout
};
PlanoKit plano_kit(const Json* catalog, const Json* tables, const weapon::WStats& stats,
                   bool left_model, std::string_view arms_name);

// The kit of weapon `stats`: from the animation tables when its catalog entry (matched by the
// lower-cased id) names a set of "charaAnims", else from the older layout's clip names through
// the legacy pickers. `catalog`, `tables`, `model` and `left_model` may be absent; `legacy_clips`
// are the arms' first-person clips, `third_person_clips` the male upper-body clips, `arms_name`
// "SWAT_Male" or "SWAT_Female". Blocking on the store's fetches; never fails.
Kit fp_kit(asset::Assets& assets, const Json* catalog, const Json* tables,
           const weapon::WStats& stats, const chara::CharaData* model,
           const chara::CharaData* left_model, const std::vector<anim::ClipRef>& legacy_clips,
           const std::vector<anim::ClipRef>& third_person_clips, std::string_view arms_name);

// The centre of a model's bounding box over every vertex position of every chunk, NaN
// coordinates ignored; (0, 0, 0) when no vertex gives one.
glm::vec3 centro(const chara::CharaData& m);

// The animation pack of a legacy weapon: its model path with a ".q8s" ending (any case) made
// ".q8AnimPack"; any other path is the pack itself.
std::string pacote_legado(std::string_view model);

// The arm states a kit fills from an arm set, and the names each takes its clip from, first
// found wins.
struct EstadoBraco {
    std::string_view estado;
    std::vector<std::string_view> nomes;
};
const std::vector<EstadoBraco>& estados_braco();

} // namespace qz::world
