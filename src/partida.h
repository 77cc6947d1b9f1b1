// The match contract handed over by the lobby page and the aiming options read from the
// page's settings. Pure data; any thread. Reads no file itself.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "toque.h"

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

    std::optional<std::string> param(std::string_view key) const;
};

// Whether the native game plays `modo` (no mode at all counts as playable).
bool modo_ok(const std::optional<std::string>& modo);

} // namespace qz::partida
