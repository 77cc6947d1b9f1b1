/*
 * Both pickers ignore their arguments and return an empty map, so no state gets a clip.
 */
#include "match/legado.h"

namespace qz::fp {

std::map<std::string, anim::ClipRef> legacy_arms(const weapon::WStats&,
                                                 const std::vector<anim::ClipRef>&) {
    return {};
}

std::map<std::string, anim::ClipRef> legacy_weapon(const std::vector<anim::ClipRef>&, bool) {
    return {};
}

} // namespace qz::fp
