// The match contract handed over by the lobby page (the parsed partida.json), which server a
// match connects to, and the aiming options read from the page's settings. Pure text handling;
// any thread. Reads no file itself (only the QZ_SERVER and QZ_TESTE_WS switches).
#pragma once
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
    // acceptable pair, else the main server without a ticket.
    std::pair<std::string, std::optional<std::string>> destino() const;

    // The main game server: QZ_SERVER, else `edge` when acceptable, else the active domain's.
    static std::string principal(const std::string& edge);
};

// Whether `addr` is an acceptable game-server address: wss://host/ws (or /b, /b0../b9 for a
// battle server); QZ_TESTE_WS=1 also admits ws:// and a port.
bool wss_ok(std::string_view addr, bool battle);

// Percent-decoding of a link's query ("+" is a blank; invalid UTF-8 becomes U+FFFD).
std::string pct(std::string_view s);
// The byte written by the two characters after position `i` (the "%"), when they read as one.
std::optional<uint8_t> hex(std::string_view s, size_t i);

// Whether the native game plays `modo` (no mode at all counts as playable).
bool modo_ok(const std::optional<std::string>& modo);

} // namespace qz::partida
