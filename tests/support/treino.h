// A training match made in memory, without the renderer or the network: a cache folder with
// the game's log, weapons built by the test, and the frame's world arrival followed by the
// match start. Test threads only.
#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "app/app.h"
#include "base/chan.h"
#include "base/log.h"
#include "support/tmpdir.h"

namespace qz::test {

struct Dados {
    TmpDir raiz;
    std::string cache = raiz / "cache";
    Dados() {
        std::filesystem::create_directories(cache);
        log_arquivo(raiz.path());
    }
    std::string log() const { return read_file(raiz / "jogo.log"); }
};

inline weapon::WStats arma(std::string id, uint8_t slot, uint32_t mag, uint32_t reserve,
                           int64_t item = 0) {
    weapon::WStats w;
    w.id = std::move(id);
    w.item = item;
    w.slot = slot;
    w.mag = mag;
    w.reserve = reserve;
    return w;
}

// The frame's arrival of `r` under the match's room rules, without the renderer; the match
// starts when a world came. Whether one came.
inline bool chega(app::App& a, world::Resultado r) {
    auto [tx, rx] = chan<world::Resultado>();
    a.match.espera(std::move(rx), a.match.rules);
    tx.send(std::move(r));
    if (!a.mundo_chegou()) return false;
    (void)a.subida();
    a.match_start();
    return true;
}

} // namespace qz::test
