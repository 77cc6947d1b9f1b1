// The older asset layout's first-person clip pickers: which of a weapon's clips play which
// view-model state. They belong to the first-person view, which fills them in; until then they
// pick nothing, so a legacy-layout kit comes out without arm and weapon clips. Pure, any thread.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "content/anim.h"
#include "content/weapon/weapon.h"

namespace qz::fp {

// Arm clips by first-person state, picked from `clips` by their legacy names for the weapon's
// class.
std::map<std::string, anim::ClipRef> legacy_arms(const weapon::WStats& stats,
                                                 const std::vector<anim::ClipRef>& clips);

// Weapon clips by weapon state, picked from a weapon's whole animation pack.
std::map<std::string, anim::ClipRef> legacy_weapon(const std::vector<anim::ClipRef>& clips,
                                                   bool female);

} // namespace qz::fp
