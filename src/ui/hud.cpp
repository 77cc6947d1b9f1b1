#include "ui/hud.h"

#include <array>
#include <memory>
#include <string_view>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/jobs.h"
#include "store/asset.h"
#include "ui/recursos.h"

namespace qz::hud {

// The resource thread makes the generated textures and icons, then fetches the nick palette and
// the HUD pictures, each of its fetching threads through its own store.
Hud Hud::novo(const std::string& cache_dir) {
    Hud h;
    auto [itx, irx] = chan<ImageMsg>();
    auto [ctx, crx] = chan<Cal>();
    h.img_tx = itx;
    h.img_rx = std::move(irx);
    h.cal_tx = std::move(ctx);
    h.cal_rx = std::move(crx);
    h.cache_dir = cache_dir;
    h.last_draw = clock::mono();
    // Stopped when the HUD is dropped: a download under way then ends within a second.
    const auto desiste = itx.sem_receptor();
    jobs::inicia(
        "hud",
        [tx = std::move(itx), dir = cache_dir] {
            carrega(tx, [&] {
                return Busca([&dir, store = std::shared_ptr<asset::Assets>()](
                                 std::string_view path) mutable -> Res<Bytes> {
                    if (!store) store = std::make_shared<asset::Assets>(dir);
                    return store->get_static(path);
                });
            });
        },
        desiste);
    return h;
}

std::vector<std::string> ann_files() {
    std::vector<std::string> r;
    r.reserve(ann_nomes.size());
    for (std::string_view n : ann_nomes)
        r.push_back(fmt::format("/static/game/hud/snd/{}.wav", n));
    return r;
}

} // namespace qz::hud
