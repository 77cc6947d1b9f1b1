// A weapon's first-person kit (`Kit`): the arm and weapon clips by state, the timed sounds of
// the weapon states, the weapon skeletons and the flags the first-person view reads. Built once
// on a loader thread, then shared read-only (any thread may read it; nobody changes it).
// It does not say how a kit is assembled from the animation tables: the world loader does.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "content/anim.h"

namespace qz::fp {

struct Kit {
    using Clipes = std::map<std::string, anim::ClipRef>; // by state name
    // The nominal length of a weapon state and its sounds, each (seconds from the start, name).
    using Sons = std::pair<float, std::vector<std::pair<float, std::string>>>;

    std::string class_dir;   // third-person class folder (empty for a kit of loose clips)
    std::string variant_dir; // third-person variant folder
    Clipes arms;             // arm clips by view state
    Clipes arms_ext;         // looked up first while the extension is on
    Clipes weapon;           // weapon clips by weapon state
    // Timed sounds by weapon state, in the order the kit's states came (a later state of the
    // same name replaced the earlier one in place): the view lists every sound in this order.
    std::vector<std::pair<std::string, Sons>> sounds;
    Clipes left_arms;   // left-hand arm clips of a dual-wield weapon
    Clipes left_weapon; // left-hand weapon clips by weapon state
    std::map<std::string, float> weapon_len;
    std::map<std::string, float> left_len;
    anim::SkelRef weapon_skel; // null: the weapon is drawn whole with the weapon matrix
    anim::SkelRef left_skel;
    float stab_len = 0;       // third-person knife attack length, melee weapons only
    glm::vec3 center{0.f};    // centre of the weapon model's bounds
    bool from_tables = false; // built from the animation tables (not from loose clips)
    bool no_fire_bolt = false;
    bool female = false; // female arms

    // The sounds of weapon state `estado`, or null.
    const Sons* som(std::string_view estado) const;
};
using KitRef = std::shared_ptr<const Kit>;
using Clipes = Kit::Clipes;

} // namespace qz::fp
