// A training match made in memory, without the renderer or the network: a cache folder with
// the game's log, weapons built by the test, a world with the basic kit, and the frame's world
// arrival followed by the match start. Test threads only.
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

// A hand grenade: a throw weapon that explodes, one in the hand and two in reserve.
inline weapon::WStats granada() {
    weapon::WStats g = arma("granada", 4, 1, 2);
    g.class_ = "throw";
    g.explosion.emplace();
    return g;
}

// A world with one spawn point, one character and the basic kit in slots 0 to 3: rifle "m4a1"
// (slot kind 1), pistol "k5" (2), knife "faca" (3) and the grenade (4). Dual-wield versions are
// each test's own.
inline std::unique_ptr<world::Loaded> mundo_kit() {
    auto w = std::make_unique<world::Loaded>();
    w->scene.spawns.push_back({});
    w->charas.resize(1);
    w->primary_weapon = arma("m4a1", 1, 30, 90);
    w->kit_weapons.emplace_back(arma("k5", 2, 12, 36), std::nullopt);
    w->kit_weapons.emplace_back(arma("faca", 3, 0, 0), std::nullopt);
    w->kit_weapons.emplace_back(granada(), std::nullopt);
    return w;
}

// The frame's arrival of `r` under the match's room rules, without the renderer; the match
// starts when a world came. Whether one came.
inline bool chega(app::App& a, world::Resultado r) {
    auto [tx, rx] = chan<world::Resultado>();
    a.match.espera(std::move(rx), a.match.rules);
    tx.send(std::move(r));
    if (!a.mundo_chegou()) return false;
    (void)a.subida(a.match.loaded.get());
    a.match_start();
    return true;
}

} // namespace qz::test
