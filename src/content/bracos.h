// A character's first-person arms: the arms model that can hold a weapon (`bracos`, tried again
// without the whole-body skin) and the camera offset its catalog entry gives (`camera_1pv`).
// The world loader and the observed-player loader share them. `bracos` blocks on the caller's
// store (loader threads); `camera_1pv` is a pure read. Neither logs.
#pragma once
#include <cstdint>
#include <string_view>

#include <glm/vec3.hpp>

#include "base/json_fwd.h"
#include "base/res.h"
#include "content/chara.h"

namespace qz::asset {
class Assets;
}

namespace qz::chara {

// The anchor a weapon hangs on: arms without it cannot hold one.
inline constexpr std::string_view ancora_arma = "WeaponPointDummyRight";

// Whether a model can hold a weapon: it has `ancora_arma` as an attachment node (how the game's
// models carry it) or as a bone of its skeleton.
bool segura_arma(const CharaData& m);

// The arms (level of detail "0") of character `id` for `team` wearing `overrides`, accepted only
// with the anchor `ancora_arma`. Without it, and when the overrides are an object, tried once
// more with their "Skin" set to 0 (a whole-body skin may bring no arms). Otherwise the error of
// the last try: the loader's, or "bracos sem WeaponPointDummyRight".
Res<CharaData> bracos(asset::Assets& a, const Catalog& c, int64_t id, int32_t team,
                      uint32_t max_tex, const Json& overrides);

// The first-person camera offset of character `id`: its entry's "fpsCam" when that has exactly
// three elements (each one that is no number within the float range keeps its default: 0.006,
// 0.139, -0.029); otherwise those defaults with y 0.088 for an entry whose "female" is true.
glm::vec3 camera_1pv(const Catalog& c, int64_t id);

} // namespace qz::chara
