#include "ui/hud.h"

#include "base/jobs.h"

namespace qz::hud {

// The resource thread sends the white pixel; the generated and fetched pictures come later.
Hud Hud::novo(const std::string& cache_dir) {
    Hud h;
    auto [itx, irx] = chan<ImageMsg>();
    auto [ctx, crx] = chan<Cal>();
    h.img_tx = itx;
    h.img_rx = std::move(irx);
    h.cal_tx = std::move(ctx);
    h.cal_rx = std::move(crx);
    h.cache_dir = cache_dir;
    jobs::inicia("hud", [tx = std::move(itx), dir = cache_dir] {
        (void)dir;
        tx.send(ImageMsg{"gen:white", 1, 1, Bytes{255, 255, 255, 255}});
    });
    return h;
}

} // namespace qz::hud
