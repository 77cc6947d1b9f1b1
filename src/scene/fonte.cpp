#include <memory>

#include "scene/mesh.h"
#include "store/asset.h"

namespace qz::scene {

Fetch fetch(asset::Assets& a) {
    return [&a](std::string_view kind, const Params& params) { return a.get(kind, params); };
}

Fonte fonte(std::string cache_dir) {
    return [dir = std::move(cache_dir)]() -> Fetch {
        // Built on the worker thread that will use it, and used by that thread only.
        auto a = std::make_shared<asset::Assets>(dir);
        return [a](std::string_view kind, const Params& params) { return a->get(kind, params); };
    };
}

} // namespace qz::scene
