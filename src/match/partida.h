// The match contract handed over by the lobby page (the parsed partida.json), which server a
// match connects to, the aiming options read from the page's settings, and the result of a
// finished match read from the server's end message. Pure data handling; any thread. Reads no
// file itself (only the QZ_SERVER and QZ_TESTE_WS switches).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "store/toque.h"

namespace qz::partida {

// Aiming options from the page's option set and touch settings.
struct WebOpt {
    float fov = 70;
    float sens = 0.5f;
    float touch_sens = 1;
    float adsSens = 1;
    float scopeSens = 1;
    bool invert = false;
    bool leftHand = false;

    static WebOpt of(const Json& opts, const Json& touch);
};

struct Contrato {
    std::string url;
    std::vector<std::pair<std::string, std::string>> query;
    std::string sid, tok, dev, edge, lang;
    std::optional<Json> bat;
    bool cross = false;
    bool dir = false;
    Json opts;
    Json touch;
    toque::Lay lay;
    WebOpt web;

    // The text of partida.json; nothing when it is not a JSON object with a text "url".
    static std::optional<Contrato> parse(std::string_view text);

    // The value of the first link parameter named exactly `key` (an empty value counts).
    std::optional<std::string> param(std::string_view key) const;

    // Where the match connects: the battle server and its ticket when "bat" holds an
    // acceptable pair (a non-empty ticket, an `aceito` battle address), else the main server
    // without a ticket.
    std::pair<std::string, std::optional<std::string>> destino() const;

    // The main game server: QZ_SERVER, else `edge` when `aceito`, else the active domain's.
    static std::string principal(const std::string& edge);
};

// One player's row of a match result.
struct Linha {
    std::optional<int64_t> exp, point; // only when the server sent an integer
    std::string id;
    std::string nick;
    std::string card;
    int64_t kills = 0, deaths = 0, heads = 0, assists = 0, rank = 0, nc = 0, fx = 0, vip = 0,
            missions = 0, dmg = 0;
    int32_t team = 0; // 0 red, 1 blue
    bool me = false;
};

// The result of a finished match: rows sorted for display (more kills first, then fewer
// deaths, then the server's order), the own rank-up, the team scores and the extra messages
// of a ranked match or an event.
struct Resultado {
    std::optional<int64_t> rank_up;
    std::vector<Linha> rows;
    std::string mode, map;
    std::optional<Json> rk;                // the last ranked result ("rkres")
    std::optional<Json> ev;                // the last other extra message
    double created = 0;                    // qz::clock::mono() when the end was read
    std::array<int64_t, 2> score = {0, 0}; // red, blue
    uint32_t aba = 0;                      // the results screen's tab
    int32_t team = 0;                      // the own team as the session knew it

    // From the end message; `me` is the own player id, `team` the own team.
    static Resultado from_end(const Json& end, std::string_view me, int32_t team);
    // With the kept extra messages (oldest first), the match's mode and map.
    static Resultado com_extra(Resultado r, const std::vector<Json>& extra, std::string_view mode,
                               std::string_view map);
};

// A made-up player entry of an end message, for the scripted HUD test's result screen.
Json entrada_teste(std::string_view id, std::string_view name, int32_t team, int64_t kills,
                   int64_t deaths, int64_t assists, int64_t heads, int64_t dmg, int64_t rank);

// Whether `addr` is an acceptable game-server address: wss://host/ws (or /b, /b0../b9 for a
// battle server); QZ_TESTE_WS=1 also admits ws:// and a port.
bool wss_ok(std::string_view addr, bool battle);
// A game-server address this client may hand the session, its token and its ticket to:
// `wss_ok` on a host of the signed domain list. Whoever names the address (the contract, the
// server), the same rule.
bool aceito(std::string_view addr, bool battle);

// Percent-decoding of a link's query ("+" is a blank; invalid UTF-8 becomes U+FFFD).
std::string pct(std::string_view s);
// The byte written by the two characters after position `i` (the "%"), when they read as one.
std::optional<uint8_t> hex(std::string_view s, size_t i);

// Whether the native game plays `modo` (no mode at all counts as playable).
bool modo_ok(const std::optional<std::string>& modo);

// The bots of a local match from a link parameter ("blue", "bots"): an unsigned decimal (one
// leading "+"), 0 giving 1 and anything above 15 giving 15; nothing for a value that is not such
// a number.
std::optional<uint32_t> bots_de(std::string_view s);

// The message that refuses a link this app does not play (watching, an online mode it lacks);
// empty when it plays it.
std::string recusa(const Contrato& c);

} // namespace qz::partida
