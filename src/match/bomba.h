// Bomb-mode state kept in the session: the planted bomb, the players at its buttons, the round's
// banners and result, the map's sites and the sounds the frame still has to play. Main thread,
// except the site job (`baixar_locais`). The session's bomb pass writes the state; the frame
// keeps the sites and whether the C4 is in hand; the interface draws it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <glm/vec3.hpp>

#include "base/bytes.h"
#include "base/chan.h"

namespace qz::bomba {

// The own player's bomb action; the session only ever resets it.
enum class Acao : uint8_t { nenhuma, armando, desarmando };

struct Banner {
    std::string text;
    float until = 0; // session seconds
};

struct Titulo {
    std::string text;
    bool won = false;
    float until = 0;
};

struct Marca {
    bool won = false;
    float until = 0;
};

struct Som {
    std::string path;
    std::optional<glm::vec3> pos; // none: played flat
    float volume = 1;
};

struct Bomba {
    bool bomb_planted = false;
    glm::vec3 bomb_pos{0.0f};
    float explode_at = 0; // session seconds
    uint32_t beeps = 0;
    float action_progress = 0;
    float round_start = 0;
    bool round_over = false;
    bool round_over_seen = false; // the frame has acted on the round's end
    std::unordered_set<std::string> arming, defusing;
    std::optional<glm::vec3> button_pos;
    Banner banner;
    std::optional<Titulo> result_title;
    std::optional<Marca> round_result;
    Acao local_action = Acao::nenhuma;
    std::vector<Som> sounds;
    // The map's bomb sites, and the session time from which objectives may be played.
    std::vector<glm::vec3> sites;
    float action_from = 0;
    bool holding_c4 = false; // the weapon in hand is the C4 this frame

    void say(float now) { banner = {"A bomba foi desarmada", now + 3}; }
    void snd(std::string path, std::optional<glm::vec3> pos) {
        sounds.push_back({std::move(path), pos, 1.0f});
    }
};

// The bomb sites of `mapa` in a stage configuration document: the entry whose key equals the
// map name ignoring ASCII case (the first in document order), its "bombA" and then its "bombB",
// each an array of exactly three numbers (a non-number reads as 0). None when the document does
// not parse, no key matches or neither array is there.
std::vector<glm::vec3> locais(ByteView doc, std::string_view mapa);

// Starts a job that fetches the stage configuration and sends `mapa`'s sites on `tx` once (an
// empty list when anything fails); it stops when the receiver is dropped.
void baixar_locais(std::string cache_dir, std::string mapa, Sender<std::vector<glm::vec3>> tx);

// The mode's sounds, warmed when a bomb match loads: the C4's seven, then the announcer's eight.
std::vector<std::string> sons();

} // namespace qz::bomba
