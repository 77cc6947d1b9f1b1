// The dinosaur escape's mission points (`pontos`): which mission objects of a map are escape
// points. Pure; any thread. The mode's state, its creatures and the loader thread that fetches
// the mission objects come with the mode.
#pragma once
#include <vector>

#include <glm/vec3.hpp>

#include "base/json_fwd.h"

namespace qz::dino {

// The escape points of one map's array of mission objects, in array order: the objects whose
// "type" is exactly "escape" and whose "pos" starts with three numbers (more are ignored).
// Anything else, and a coordinate beyond the float range, is skipped; a non-array gives none.
std::vector<glm::vec3> pontos(const Json& objetos);

} // namespace qz::dino
