// Bomb-mode state kept in the session: the planted bomb, the players at its buttons, the round's
// banners and result, and the sounds the frame still has to play. Main thread. The session's
// bomb pass writes it; the bomb mode itself (buttons, countdown, drawing) is built elsewhere.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <glm/vec3.hpp>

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

    void say(float now) { banner = {"A bomba foi desarmada", now + 3}; }
    void snd(std::string path, std::optional<glm::vec3> pos) {
        sounds.push_back({std::move(path), pos, 1.0f});
    }
};

} // namespace qz::bomba
