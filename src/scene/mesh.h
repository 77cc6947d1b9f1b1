// The model and image workers of a map load: `scene::mesh` fetches one compressed model through
// its query variants, `scene::imagem` fetches and decodes one texture, and `modelos`/`imagens`
// run them over lists with `par`. Loader threads only; nothing here touches GL.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "base/res.h"
#include "content/imagem.h"
#include "content/img.h"
#include "content/qzm.h"

namespace qz::asset {
class Assets;
}

namespace qz::scene {

// The asset store's parameter list (the same type as asset::Params).
using Params = std::vector<std::pair<std::string, std::string>>;

// A hashed-asset fetch, kind and parameters to the body: one thread's `Assets::get`, or a
// stand-in in tests. A Fetch is used by one thread only.
using Fetch = std::function<Res<Bytes>(std::string_view kind, const Params& params)>;

// Makes the fetch of one worker thread; `par` calls it on that thread, so each worker owns its
// own asset store handle (a handle is never shared between threads).
using Fonte = std::function<Fetch()>;

// The fetch of the calling thread's own handle; `a` must outlive it.
Fetch fetch(asset::Assets& a);

// A new `Assets` handle on `cache_dir` for every worker thread: the same cache folder and rules,
// never one handle on two threads.
Fonte fonte(std::string cache_dir);

// Kind "mesh": ("path", name), ("rs", "1") and the extras; then, with extras, ("path", name)
// and the first extra; then ("path", name) alone. The first that downloads and parses wins;
// otherwise the last attempt's error text.
Res<qzm::Qzm> mesh(const Fetch& get, const std::string& name, const Params& extra);

// The model worker of props and breakable states: `mesh` with ("cv", "2").
Res<qzm::Qzm> modelo(const Fetch& get, const std::string& name);

// The image worker: kind "tex" with ("path", name) and ("s", size; 512 for a lightmap when the
// size is above 511), then with ("path", name) alone; decoded to RGBA8. An answer to the sized
// request more than twice as wide or high as asked is refused before decoding; every decode
// draws from `orc` when given.
Res<Img> imagem(const Fetch& get, const std::string& name, bool lux, uint32_t size,
                imagem::Orcamento* orc = nullptr);

// One texture request of a pass: name and lightmap flag.
using Tex = std::pair<std::string, bool>;

// The two passes of a map load, six workers each, results in item order (fewer results
// than items once the calling job is asked to stop: see par).
std::vector<Res<qzm::Qzm>> modelos(const Fonte& fonte, const std::vector<std::string>& names);
std::vector<Res<Img>> imagens(const Fonte& fonte, const std::vector<Tex>& texs, uint32_t size,
                              imagem::Orcamento* orc = nullptr);

} // namespace qz::scene
