// Battle-royale state kept in the session while a royale match runs: the round, the loot on the
// ground, the players still alive and the own placement, the red-zone strikes, the banners and
// the own pick-ups for the game loop; the loot weapons every royale match loads; a remote
// player's sky-dive inputs (`Jump`). Main thread. This is the state the session's routing
// writes; the zone schedule, the pickup logic, the strike damage and the drawing belong to the
// mode itself, which reads it.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "base/json.h"

namespace qz::royale {

// The loot weapon ids, in the order the world loader takes them (after the default primary).
inline constexpr std::array<std::string_view, 32> armas() {
    return {"103059", "103015", "103060", "103094", "103236", "104004", "104010", "104011",
            "104043", "105068", "105072", "105002", "106003", "106005", "202002", "202007",
            "202011", "103036", "103249", "104134", "105030", "104075", "104026", "105144",
            "103037", "104136", "105132", "104794", "104792", "301080", "407001", "508001"};
}

// A remote player's free fall and parachute, as the mode's jump messages give it.
struct Jump {
    float jump_descent = 0; // how steeply the player dives; negative while braking
    float jump_roll = 0;    // sideways steering
    float jump_blend = 0; // 0..1: how far the body has gone from its ground pose into the sky pose
    float jump_phase = 0; // seconds, drives the sway
    bool chute_open = false;
};

// One item on the ground, from {"id", "k", "v", "p": [x, y, z], "g"}.
struct Item {
    std::string id, v;
    char k = 'w'; // w weapon, a ammunition, g grenade, s smoke, h helmet, v vest, m medical kit
    glm::vec3 pos{0.0f};
    bool dropped = false; // a player let it go
};

// A text shown until a session time.
struct Banner {
    std::string text;
    float until = 0;
};

// One red-zone strike: when it falls and where.
struct Bomba {
    float t = 0, x = 0, z = 0;
};

// How the own round ended: rank among `n` players after `time` seconds alive.
struct Colocacao {
    uint64_t rank = 0, n = 0;
    float time = 0;
};

// An own pick-up for the game loop: the kind letter and its value as a number.
struct Pega {
    char k = 'w';
    int64_t v = 0;
};

enum class Salto : uint8_t { chao, aviao, saltou }; // on the ground, in the plane, jumped

struct Royale {
    bool active = false;
    Json round; // the round's "br" description
    std::string map, me;
    std::unordered_map<std::string, Item> itens; // by item id
    std::optional<Banner> banner;                // the routing's round banners
    std::optional<Banner> fala;                  // `say`
    std::optional<Banner> aviso;                 // the pick-up notice
    float round_start = 0;
    Salto salto = Salto::chao;
    std::array<float, 2> salto_t = {0, 0};
    std::optional<glm::vec3> salto_de;        // where the own jump started
    std::unordered_set<std::string> alive;    // capped at the session's roster cap
    uint64_t players = 0;                     // at the round's start
    std::optional<Colocacao> colocacao;       // own
    std::array<int64_t, 2> armadura = {0, 0}; // helmet, vest
    std::vector<Pega> pegas;
    std::vector<Bomba> bombas;
    glm::vec2 red_c{0.0f};
    float red_r = 0;
    bool red = false;
    // Messages for the server, sent in order and emptied by whoever drains them; and when each
    // item may be asked for again (session seconds).
    std::vector<Json> saida;
    std::unordered_map<std::string, float> pedidos;

    // A new round from its "br" description on `map` for the player `me`: the ground, the
    // strikes, the placement, the armour and the pick-up requests start empty.
    void carrega(const Json& br, std::string_view map, std::string_view me);
    // Puts one item on the ground; one past settings::royale_max_itens, or not an object, is
    // left out.
    void add(const Json& item);
    void say(std::string text, float now);
    // Asks the server for item `id` at session time `now`: {"t":"brpick","id"} joins the
    // outbox unless the same item was asked for less than 1.5 s ago.
    void pega(std::string_view id, float now);
    // The strikes of a "brred" message received at session time `now` (replacing the old ones).
    void bombardeio(const Json& m, float now);
};

// The item of a loot object.
Item item_de(const Json& j);
// The display name of an item ("Arma" for every weapon until the weapon names are loaded).
std::string nome(const Item& i);

// The k-th number (k from 1) of the seeded stream the strikes are drawn from, in [0, 1).
double sorteio(uint32_t seed, uint64_t k);

} // namespace qz::royale
