// The game-server connection as the game thread sees it: the handle `Net` (queue out, channel
// in, relay slot), the binary state frame both ways, the first messages and the addresses.
// Builders and decoders are pure and run on any thread; `Net` belongs to the game thread, and
// the WebSocket itself lives on the connection and relay threads (net/ws.cpp).
#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/bytes.h"
#include "base/chan.h"
#include "base/json.h"
#include "base/res.h"
#include "base/settings.h"

namespace qz::net {

// One player's state inside a frame.
struct StEnt {
    std::string id;
    std::string weapon;
    float move_x = 0; // -1..1, positive to the right; hundredths on the wire
    float move_z = 0; // -1..1, negative forwards
    float x = 0, y = 0, z = 0;
    float yaw = 0, pitch = 0;
    bool crouched = false;
    bool on_ground = false;
    bool running = false;
    bool operator==(const StEnt&) const = default;
};

// One decoded state frame.
struct St {
    std::string from; // sender id as the server writes it
    std::vector<StEnt> ents;
    double t = 0;       // sender's wall clock, ms since 1970
    double recv_ms = 0; // this device's wall clock when decoded, ms since 1970
};

// To the connection thread.
struct Out {
    struct Text {
        std::string s; // compact JSON
    };
    struct Bin {
        Bytes b;
    };
    struct Close {};
    std::variant<Text, Bin, Close> v;

    Out(Text t) : v(std::move(t)) {}
    Out(Bin b) : v(std::move(b)) {}
    Out(Close c) : v(c) {}
};

// From the connection thread and the relay threads.
struct In {
    struct Msg {
        Json j;
    };
    using St = net::St;
    struct Text {
        std::string s; // why the connection ended or never opened
    };
    std::variant<Msg, St, Text> v;

    In(Msg m) : v(std::move(m)) {}
    In(St s) : v(std::move(s)) {}
    In(Text t) : v(std::move(t)) {}
};

// Where a connected state relay takes the own frames. The owner id lets a relay thread that
// was replaced leave its successor's sender alone.
struct Slot {
    std::mutex mu;
    std::optional<Sender<Bytes>> tx;
    uint64_t dono = 0;
};

// The buffers of own state frames the connection thread has written, handed back so that the
// next frames reuse their storage; at most `max` are kept.
struct Usados {
    static constexpr size_t max = 8;
    std::mutex mu;
    std::vector<Bytes> livres;
    Usados() { livres.reserve(max); }
    // Keeps `b` for a later frame when there is room.
    void devolve(Bytes b);
};

struct Net {
    Sender<Out> tx;
    Receiver<In> rx;
    std::shared_ptr<Slot> relay = std::make_shared<Slot>();
    // Set while a match is played: then a server silent for `Tempos::ocioso` ends the
    // connection. Read by the connection thread.
    std::shared_ptr<std::atomic<bool>> jogando = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<Usados> usados = std::make_shared<Usados>();

    // Starts the connection thread for the game server at `url` (wss; ws only while QZ_TESTE_WS
    // is "1") with `hello` as its first message, and returns at once. Dropping the handle
    // closes the connection.
    static Net connect(std::string url, Json hello);

    // Queues `j` as compact JSON; dropped when the connection has ended.
    void send(const Json& j) const;
    // Queues a close for the connection thread; a connection already gone is ignored.
    void close() const { tx.send(Out::Close{}); }
    // Whether a match is being played now (the idle watch); the game sets it every frame.
    void vigia(bool em_jogo) const { jogando->store(em_jogo); }
    // The own state frame (own entry first, then the bots this client runs) at sender time
    // `t`: to the relay when one is connected, else over the main connection.
    void send_st(const std::vector<StEnt>& ents, double t) const;
};

// Client frame: kind 1, t, count (at most 40), entries with ids cut to 40 bytes and weapon keys
// to 255; movement in hundredths clamped to -127..127, NaN as 0.
Bytes enc_st(const std::vector<StEnt>& ents, double t);
// The same into `b`, whose storage is kept.
void enc_st(Bytes& b, const std::vector<StEnt>& ents, double t);

// Frames of one server binary message: a single frame (kind 1) or a bundle (kind 2); records
// that do not decode are left out, anything else gives nothing. Never reads past `msg`.
std::vector<St> dec_frame(ByteView msg);

// One server text message as the connection thread reads it: what goes to the game, what is
// answered on the socket, what starts a relay, and what the log may show.
struct Lido {
    enum Tipo {
        Ignorado, // not JSON, too deeply nested, or a "srly" without a usable path and key
        Msg,      // `msgs` holds the message, for the game
        Pacote,   // `msgs` holds a bundle's elements, in order (maybe none)
        Ping,     // `pong` is the answer
        Srly,     // `u` and `k` (both non-empty) ask for a relay
    } tipo = Ignorado;
    std::vector<Json> msgs;
    std::string pong;
    std::string u, k;
    // The log line's items ("m0 oi", "m1 sid"), control bytes escaped; empty for pings and
    // text that did not parse, which are never logged nor counted.
    std::string linha;
};
Lido le_texto(std::string_view s);

// Crossplay switch of this device, set by start-up from the contract; read by `resume`.
inline std::atomic<bool> CROSS{false};

// The login message for a fresh session.
Json hello(std::string_view nick, std::string_view pw, std::string_view dev);
// The resume message; `bk` (a battle ticket) goes last when given.
Json resume(std::string_view sid, std::string_view tok, std::string_view nick, std::string_view dev,
            std::optional<std::string_view> bk = std::nullopt);

// The main game server: QZ_SERVER as it is (also empty), else "wss://<active domain>/ws".
std::string server();

// The relay address for a "srly" with path or address `u` and key `k`, or nothing when `u`
// would leave the main connection's scheme, host or port.
std::optional<std::string> srly_url(std::string_view main, std::string_view u, std::string_view k);

// Time-outs and waits of the connection and relay threads. Tests shorten them.
struct Tempos {
    std::chrono::milliseconds conecta{5000}; // TCP connect, per address
    std::chrono::milliseconds aperto{8000};  // each handshake (TLS, WebSocket)
    std::chrono::milliseconds escrita{8000}; // one send
    std::chrono::milliseconds passo{4};      // one read pass
    std::chrono::milliseconds decimo{100};   // the relay's wait unit (a tenth of a second)
    // No byte while a message is partly read (both threads), no whole message while a match
    // is played (`Net::vigia`; the connection thread), the server's answer to a close.
    std::chrono::milliseconds parado{settings::ws_parado_ms};
    std::chrono::milliseconds ocioso{settings::ws_ocioso_ms};
    std::chrono::milliseconds fecho{settings::ws_fecho_ms};
};
void set_tempos(const Tempos& t);
Tempos tempos();

// Name resolution: the addresses (IPv4 or IPv6 text) of a host, or the resolver's error text.
// Tests replace it; an empty function restores the system resolver.
using Resolve = std::function<Res<std::vector<std::string>>(const std::string& host)>;
void set_resolver(Resolve r);

// Connection and relay threads still running (the job pool's count of them): a program ends
// only once this is 0.
int threads_vivas();

// Relay threads started and not yet ended, of every connection. A connection keeps at most two:
// its newest relay and one replaced relay that is still ending.
int relays_vivos();

// Server text for a log line: control bytes escaped (\x0a), so that a line break cannot forge
// a line.
std::string limpo(std::string_view s);

// An address as a log line or an error text may show it: the user part ("user:pw@"), the query
// (it may carry the relay key) and the fragment left out, control bytes escaped.
std::string para_log(std::string_view url);

// Compact JSON as sent: key order kept, broken UTF-8 replaced instead of throwing.
std::string compacto(const Json& j);

// The text of a network identity (a player, a bot, a breakable object): a JSON string as its
// text, null as "", anything else in its compact printed form (42 -> "42", true -> "true").
std::string id_of(const Json& v);

} // namespace qz::net
