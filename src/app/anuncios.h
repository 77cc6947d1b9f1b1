// The kill announcer: reads the kill-feed lines that arrived since the previous frame, keeps
// every player's kill streak and kill chains, and turns the local player's kills of a frame
// into announcements for the HUD (banner, bonuses, kill mark) and one announcer sound. Main
// thread; plain data, so that a test drives it with feed lines of its own.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/hud.h"

namespace qz::online {
struct Online;
}

namespace qz::app {

// What the announcer remembers between frames. Names are the feed's.
struct Anunciador {
    hud::PorChave<uint32_t> serie; // kills since the player's last death, 0..4
    hud::Chaves hs;                // players whose last kill was a headshot
    hud::Chaves faca;              // players whose last kill was with a knife
    // The arrival of the newest feed line already read; the first frame sets it to its now,
    // so lines that were there before it are never announced.
    std::optional<double> marca;

    // Forgets everything (a new match world).
    void limpa();
};

// What a frame's announcements read besides the feed.
struct Quem {
    std::array<std::string_view, 3> eu{}; // "Você", the session's nick, the local nick
    std::string_view modo;                // the match's mode key ("" in training)
    uint32_t time = 0;                    // own team (0 in training)
    // The session, for the side of a name (none in training), and the own nick it goes by.
    const online::Online* s = nullptr;
    std::string_view nick;
    int64_t classe = 0; // class number of the weapon in hand, for lines without an item
    bool melee = false; // and its melee flag
    bool morto = false; // the local player is dead
};

// What a frame announces.
struct Anuncio {
    bool zera = false;              // the local player was killed: the HUD forgets its queue
    std::vector<hud::CkItem> itens; // a weapon banner, then the announcement
    std::optional<size_t> som;      // index into hud::ann_files
};

// The banner numbers of the weapon banners and of no banner.
inline constexpr uint32_t faixa_gunner = 34, faixa_bomba = 36, sem_faixa = UINT32_MAX;

// Reads the lines of `feed` (line, arrival) that arrived after the mark, at `agora`.
Anuncio anuncia(Anunciador& a, const std::deque<std::pair<std::string, double>>& feed, double agora,
                const Quem& q);

} // namespace qz::app
