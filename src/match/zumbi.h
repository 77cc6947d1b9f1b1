// Infection-mode state kept in the session (infected players and their characters from before,
// the last survivor, banners, the own infection flags) and the raised arms of an infected body
// (`bracos`). Main thread. The session's routing writes the state; the frame plays its sounds
// and the interface draws its banners. Nothing here knows the session: what an infection does
// to a player of the session is the session's (it calls `infectar` for the state's part).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "content/anim.h"

namespace qz::zumbi {

struct Banner {
    std::string text;
    float from = 0, until = 0; // session seconds
    uint8_t estilo = 0;        // 0 plain, 1 highlighted
};

// The round's result as the interface titles it: "VITÓRIA", "DERROTA" or "EMPATE".
struct Resultado {
    std::string text;
    bool won = false;
    float until = 0; // session seconds
};

// The infection is due this long after a round starts.
inline constexpr float espera = 15;

struct Zumbi {
    std::vector<std::pair<std::string, float>> sounds; // path, due (session seconds)
    std::optional<std::string> last;                   // the last survivor of the round
    std::optional<Banner> banner;
    std::optional<Resultado> result; // set by a round's end, cleared by the next round or "end"
    std::unordered_set<std::string> infected;
    std::unordered_map<std::string, std::string> kept; // character from before the infection
    float infect_at = espera;                          // +inf once it happened
    bool local_infected = false, local_alpha = false, local_last = false;
    bool mark = false; // the own player was infected; only a round clears it

    void say(std::string text, uint8_t estilo, float now, float secs);

    // The state's part of infecting `id`, capped at `max_ids` infected ids (an id past the cap
    // is not taken and false is returned). `local`: the own player (its flags; the session
    // changes its team and health). Otherwise `chara` is the known remote's character text,
    // kept once under its id (so a second infection keeps the first character) and replaced by
    // the zombie character; null when the session knows no such player.
    bool infectar(const std::string& id, bool alpha, bool local, std::string* chara,
                  size_t max_ids);
};

// The zombie character of a player: 602058 + (sum of the id's bytes) mod 4, in decimal. It
// depends only on the id, so every client shows the same one.
std::string personagem(std::string_view id);

// One raised-arm bone and its angle in radians.
struct Braco {
    std::string_view osso;
    float angulo;
};

// The arms of an infected body: upper arms lifted forward, forearms bent back towards the head.
inline constexpr std::array<Braco, 4> tabela_bracos = {{
    {"L_UpperArm", 0.9f},
    {"R_UpperArm", 0.9f},
    {"L_Forearm", -1.0f},
    {"R_Forearm", -1.0f},
}};

// Clears `out`, then appends a rotation about `eixo` (unit length) for every arm bone of the table
// that `skel` has, in table order. Reuses out's storage.
void bracos(const anim::Skeleton& skel, glm::vec3 eixo, std::vector<anim::Twist>& out);

} // namespace qz::zumbi
