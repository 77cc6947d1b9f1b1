// The multiplayer session: one connection to the game server and everything the server has
// told this client about the lobby, the room, the match and the other players; the queues
// through which server events reach the game loop; the mode states. Main thread only; the
// connection handle is the one thing shared with other threads. It draws nothing and runs no
// match logic: the frame polls the connection, hands each message to `on_msg0` and acts on
// the outcome.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include <glm/vec3.hpp>

#include "base/json.h"
#include "content/wdrop.h"
#include "match/bomba.h"
#include "match/natal.h"
#include "match/partida.h"
#include "match/royale.h"
#include "match/zumbi.h"
#include "net/net.h"
#include "online/remote.h"
#include "sim/dino/dino.h"
#include "store/conta.h"
#include "ui/hud.h"
#include "ui/modos.h"

namespace qz::online {

// Where the session stands. Only `Failed` carries a text: the one the player is told.
struct SessionPhase {
    enum Kind : uint8_t { Connecting, Lobby, Room, Resuming, Rejoining, Playing, Failed };
    Kind kind = Connecting;
    std::string text;
};

using partida::Linha;
using partida::Resultado;

// What handling one server message asks of the game loop.
struct MsgOutcome {
    struct Nothing {};
    struct LoadWorld {
        std::string map;
    };
    struct NewSession {}; // the resumed session is gone
    struct Connect {      // reconnect there, the key as the resume message's battle key
        std::string url;
        std::optional<std::string> key;
    };
    std::variant<Nothing, LoadWorld, NewSession, Connect> v;
};

// The last 90 timing samples of a sender; a push onto a full window overwrites the oldest.
// Fixed storage, so that taking a frame allocates nothing; the order of `dados` is not kept.
class Amostras {
  public:
    static constexpr size_t cap = 90;
    size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    std::span<const double> dados() const { return {v_.data(), n_}; }
    void push(double v) {
        v_[prox_] = v;
        prox_ = (prox_ + 1) % cap;
        if (n_ < cap) ++n_;
    }

  private:
    std::array<double, cap> v_{};
    size_t prox_ = 0, n_ = 0;
};

// Arrival intervals of a sender's timed frames (ms), summed until the statistics log resets them.
struct ArrivalStats {
    double last = 0; // arrival of the newest frame; 0 before the first
    uint32_t count = 0;
    double sum = 0, sum_sq = 0, max = 0;
};

// Timing of one sender's state frames, kept by the game loop. There is one only for a sender
// that is a known remote player, and it goes with that player.
struct SenderClock {
    Amostras lag;        // ms: arrival - sender time
    Amostras gaps;       // ms between the sender times of consecutive frames
    double offset = 0;   // ms: the smallest lag
    double delay = 0.12; // s: the display delay of this sender
    double last = 0;     // ms: sender time of the newest frame taken
    ArrivalStats arrival_stats;
};

// An effect of another player held back until its time on the session clock.
struct RemoteFx {
    struct Shot {
        float at = 0;
        std::string id, weapon;
        glm::vec3 origin{0.0f}, dir{0.0f};
    };
    struct Anim {
        float at = 0;
        std::string id, clip;
    };
    std::variant<Shot, Anim> v;
};

// A shot of another player that fell due, for the frame to show: its weapon name (may be
// empty), where it left and which way, and who fired it.
struct RemoteShot {
    std::string weapon;
    glm::vec3 origin{0.0f}, dir{0.0f};
    std::string shooter;
};

// Events of the match messages for the game loop, which drains them.
struct Radio {
    std::string id;
    int64_t r = 0;
};
struct Nade {
    std::string id;
    int64_t item = 0;
    glm::vec3 pos{0.0f}, vel{0.0f};
    uint8_t slot = 4;
    bool medical = false;
};
struct Break {
    std::string id;
    float dmg = 0;
    std::optional<std::string> by;
};
struct Damage {
    int64_t old_hp = 0, new_hp = 0;
    std::string from;
};
struct DeathMark {
    std::optional<glm::vec3> pos; // a remote victim's, 1.4 m above its feet; none for the own
    bool head = false;
    std::optional<uint64_t> body; // a remote victim's character model
    bool dino = false;            // the victim was a creature of the escape mode
};
struct KillcamRequest {
    std::string killer;
    uint32_t kind = 0;  // 'A', 'B' or 'H'
    std::string weapon; // decimal, or empty when not shown
};

// The short third-person view that circles the spot where the local player died: 0 just
// started, 1 its angle chosen, 2 none (a fresh session has none). Times are session seconds.
struct DeathView {
    uint32_t state = 2;
    float angle = 0;
    glm::vec3 centre{0.0f};
    float start = 0;
};

struct Online {
    // Connection and identity.
    net::Net net;
    conta::Account account;
    std::string dir; // the data directory, where the account is saved
    SessionPhase phase;
    std::string sid; // never logged
    std::string my_id;
    std::string url;                       // address of the last reconnect
    std::optional<std::string> battle_key; // key of the last reconnect; never logged
    uint32_t hops = 0;                     // battle-server hops taken, at most 2
    bool resumed = false;                  // set by the game loop when it resumed
    uint32_t reconnect_tries = 0;
    std::optional<std::string> drop_text; // why the connection last ended
    std::string error_text;
    // The game loop's reconnection: a direct address to try once when resuming fails (never
    // from the server), a reconnect scheduled for `reconnect_at` (session seconds), and
    // whether an error outside `Playing` may schedule one (after a scheduled one ran).
    std::optional<std::string> direct_fallback_url;
    bool reconnect_pending = false;
    float reconnect_at = 0;
    bool reconnect_free = false;

    // Lobby and room.
    std::deque<Json> lobby_queue; // "acct", "rooms" and "welcome" for the menu screens
    std::vector<Json> room_list;
    std::optional<Json> room;
    bool ready = false;
    std::string last_chat;
    std::unordered_map<std::string, int64_t> pings;
    std::string mode;          // the mode asked for when creating a room
    std::string mode_override; // set by the scripted HUD test

    // Match.
    std::string match_mode;
    std::string map;
    Json game;
    std::optional<std::pair<uint64_t, uint64_t>> waiting; // players loaded, expected
    int32_t team = 0;
    int64_t hp = 100, max_hp = 100;
    bool dead = false, respawned = false, round_restart = false;
    int64_t score_a = 0, score_b = 0;
    uint64_t round = 0;
    int64_t kill_limit = 0;
    uint64_t rank = 0;
    // Session seconds.
    float duration = 0;
    float ends_at = std::numeric_limits<float>::infinity();
    float round_go = 0, protect_until = 0, alive_from = 0, death_time = 0;
    float time_left = 0; // seconds of the match left, 0..86400; kept by the game loop
    std::string chara, weapon, card;
    std::string held_weapon; // the weapon in the local player's hand, set by the game loop
    uint64_t my_nc = 0, my_fx = 0, my_vip = 0;
    glm::vec3 my_pos{0.0f}; // written by the game loop every frame
    Json weapon_value, parts;
    std::vector<std::string> kit;
    std::vector<uint64_t> items;
    std::unordered_map<std::string, float> tfx;
    std::vector<std::string> weapon_loads;
    std::unordered_map<std::string, std::pair<int32_t, int32_t>> kd; // kills, deaths
    std::optional<Resultado> result;                                 // present once it ended
    std::optional<Resultado> result_kept;
    float result_kept_at = 0;
    std::vector<Json> pending_results;
    std::optional<KillcamRequest> killcam_request;
    std::string last_killer;
    DeathView death_view;

    // Other players, and events for the game loop (which empties each list).
    std::unordered_map<std::string, Remote> remotes;
    std::unordered_set<std::string> owned_bots;
    std::unordered_map<std::string, std::string> bot_weapons;
    std::unordered_map<std::string, std::string> bot_owners; // bot id -> the player running it
    std::vector<std::string> bot_respawns;
    // This frame's state entries of the bots simulated here: filled by the owned bots' step,
    // taken (left empty) by the own state frame.
    std::vector<net::StEnt> bot_states;
    std::unordered_map<std::string, SenderClock> clocks;
    double server_last_t = 0; // sender time of the newest frame without a sender id
    std::vector<RemoteFx> remote_fx;
    std::vector<RemoteShot> remote_shots; // fallen due, shown and emptied by the frame
    std::vector<Radio> radio_queue;
    std::vector<Nade> nades;
    std::vector<Break> breaks;
    std::vector<Damage> damage_events;
    std::vector<glm::vec3> damage_sources;
    std::vector<std::string> heals;
    std::vector<glm::vec3> hit_marks;
    std::vector<DeathMark> death_marks;

    // Feed (kill lines and announcements, at most 6) and chat (at most 8).
    std::deque<std::pair<std::string, double>> feed; // text, monotonic instant
    std::deque<hud::ChatLine> chat;

    // Mode states.
    royale::Royale royale;
    bool br_dobrado = false; // the battle royale's nearby-items panel folded ("brfold")
    natal::Natal natal;
    zumbi::Zumbi zumbi;
    bomba::Bomba bomba;
    dino::Dino dino;
    wdrop::Wdrop wdrop;
    modos::Modos modos;

    // Game-loop timers (session seconds) and the session clock's origin. The own state frame
    // is due at `state_next` and the input report at `report_next`; `fire_frames` counts the
    // frames with the fire control set since the last report.
    float state_next = 0;
    float report_next = 60;
    uint32_t fire_frames = 0;
    float next_netstat = 0;
    double t0 = 0;       // monotonic seconds at creation
    double wall_ms0 = 0; // wall clock at creation, ms since 1970

    // Logs in on the default game server: with the stored token, or with a pairing code, or
    // with the developer switches' login; `dir` is the data directory (the account's home).
    // `url` names the server instead of the default one (the scripted HUD test's address).
    static Online start(std::string dir, conta::Account account,
                        std::optional<std::string> pair = std::nullopt,
                        std::optional<std::string> url = std::nullopt);
    // The session around an opened connection (a join from the lobby page resumes this way).
    static Online novo(std::string dir, conta::Account account, net::Net net);
    // Closes the connection and resumes the session on `url`, `key` as its battle key. Every
    // field but the connection, the address, the key and the phase is kept.
    void reconnect(std::string url, std::optional<std::string> key);
    // Closes the connection and opens one to `url` with the resume message: the session id,
    // the account's token, nick and device, and `battle_key` when there is one. The phase and
    // every other field are the caller's to set.
    void retoma(std::string url);

    // Seconds since the session was made (0 before it).
    float now() const;
    // Appends a line to the feed, cut to its first settings::feed_max_caracteres characters.
    void say(std::string text);
    // The state of a player this client simulates (an owned bot, a test player), shown as if
    // received 0.12 s ago.
    void feed_local(net::StEnt ent);
    // A shot of a player this client simulates, shown like a reported one.
    void local_shot(std::string id, std::string weapon, glm::vec3 origin, glm::vec3 dir);
    // How long to hold back an event that `sender` stamped with its wall time `t_ms`.
    float fx_wait(const std::string& sender, double t_ms) const;

    // One server message: changes the session and returns what the game loop must do.
    MsgOutcome on_msg0(Json msg);
    // Every server message enters here: the general table (`on_msg0`, whose outcome is
    // returned unchanged), then the mode groups the message belongs to, in the order weapon
    // drops, seasonal event, infection, battle royale, dinosaur escape, each only while its
    // condition holds (the match's mode, or the event running). Membership is decided before
    // anything runs, so the groups see the session as the general table left it.
    MsgOutcome on_msg(Json msg);
    // The seasonal event's reading of a message at `now`, with the session's name and position
    // lookups; its feed lines go to the feed.
    void natal_msg(const Json& msg, float now);
    // The room lobby's create-room message for `map`: the session's mode with its kill and time
    // limits, the map after the mode's map rule, the nick in the title. Never fails.
    Json create_msg(std::string_view map) const;
};

// Test seam: told the name of every step `on_msg` runs ("geral", "armas", "natal", "zumbi",
// "royale", "fuga"), in order; an empty function removes it.
void set_rota_obs(std::function<void(std::string_view)> f);
// One state frame into the remote players' snapshot buffers (chegada.cpp; the game loop calls
// it for every frame the connection delivers): the sender's ordering and timing (its
// `SenderClock`, only for a known remote player), then each entry this client may take.
void recebe_st(Online& s, net::St st);

// Lenient readers of a message's fields, shared by every handler: a missing field or one of
// another type reads as the default and never fails. `o` may be anything; only an object has
// fields.
namespace ler {
// net::id_of of the field; "" when missing.
std::string id(const Json& o, std::string_view k);
std::string texto(const Json& o, std::string_view k, std::string_view padrao = {});
// A whole number in the signed 64-bit range; floats and the rest give the default.
int64_t inteiro(const Json& o, std::string_view k, int64_t padrao = 0);
// A whole number of at least 0; everything else 0.
uint64_t natural(const Json& o, std::string_view k);
// A number as a 32-bit float; one that is not finite as a float counts as missing.
float numero(const Json& o, std::string_view k, float padrao = 0);
// A JSON true.
bool flag(const Json& o, std::string_view k);
// Exactly three elements, non-numbers as 0; none when an element is a number that is not
// finite as a float.
std::optional<glm::vec3> vec3(const Json& o, std::string_view k);
} // namespace ler

// Diagnostic switches of the game loop, read from QZ_E2E and QZ_NETSTAT on first use and never
// again: on when set to any valid UTF-8 value (the empty one included).
bool E2E();
bool NETSTAT();

using net::id_of;

// A player's four loadout slots from the server's "kit": each element's id, or the slot's
// built-in weapon where the element is missing, empty or "null".
std::array<std::string, 4> kit_slots(const Json& kit);

// The sample at index floor(q * n) of the sorted samples; 0 past the end (q = 1, no samples).
double pct(std::vector<double> samples, double q);

// A server-chosen game-server address this client may follow: the contract's rule.
using net::para_log;
using partida::aceito;

// Wall-clock milliseconds since 1970; 0 before it.
uint64_t ts_ms();

// Damage balance factor of a weapon class (matched without case); `v` is the weapon value
// that the sniper rule divides by.
float bal_mul(std::string_view classe, float v);

} // namespace qz::online
