/*
 * Turns the page's option and touch JSON into bounded aiming settings, looks up query parameters
 * and decides which mode names can be played. Numbers pass through one lenient reader that gives
 * nothing for absent, malformed or zero values, so the caller's default takes over. Nothing here
 * keeps state between calls.
 */
#include "partida.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "opcoes.h"

namespace qz::partida {
namespace {

// A number, or a trimmed decimal text; narrowed to a finite non-zero float or nothing.
std::optional<float> numero(const Json& o, const char* k) {
    auto it = o.find(k);
    if (it == o.end()) return std::nullopt;
    double d = 0;
    if (it->is_number()) {
        d = it->get<double>();
    } else if (it->is_string()) {
        std::string_view s = it->get_ref<const std::string&>();
        auto branco = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
        while (!s.empty() && branco(s.front())) s.remove_prefix(1);
        while (!s.empty() && branco(s.back())) s.remove_suffix(1);
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
        // The whole text must be a number: " 70 " is read as 70, but "70px" gives nothing.
        if (s.empty() || ec != std::errc{} || p != s.data() + s.size()) return std::nullopt;
    } else {
        return std::nullopt;
    }
    float f = static_cast<float>(d);
    // Zero counts as not set, so a "sens" of 0 becomes the default 0.5, while 0.05 is raised to
    // 0.1. A double too large for a float is dropped too.
    if (!std::isfinite(f) || f == 0) return std::nullopt;
    return f;
}

bool verdade(const Json& o, const char* k) {
    auto it = o.find(k);
    return it != o.end() && it->is_boolean() && it->get<bool>();
}

} // namespace

WebOpt WebOpt::of(const Json& opts, const Json& touch) {
    Json o = opcoes::obj(opts), t = opcoes::obj(touch);
    if (!o.is_object()) o = Json::object();
    if (!t.is_object()) t = Json::object();
    WebOpt w;
    w.fov = std::clamp(numero(o, "fov").value_or(70.0f), 35.0f, 80.0f);
    w.sens = std::clamp(numero(o, "sens").value_or(0.5f), 0.1f, 3.0f);
    auto pos = [&](const char* k) {
        auto v = numero(t, k);
        // Negative factors fall back to 1; there is no upper limit.
        return v && *v > 0 ? *v : 1.0f;
    };
    w.touch_sens = pos("sens");
    w.adsSens = pos("adsSens");
    w.scopeSens = pos("scopeSens");
    w.invert = verdade(o, "invert");
    w.leftHand = verdade(o, "leftHand");
    return w;
}

std::optional<std::string> Contrato::param(std::string_view key) const {
    // With a repeated key the first value wins.
    for (auto& [k, v] : query)
        if (k == key) return v;
    return std::nullopt;
}

bool modo_ok(const std::optional<std::string>& modo) {
    if (!modo) return true;
    for (std::string_view m : {"dm", "dom", "ffa", "elim", "bomb", "kconf", "natal", "zombie", "royale", "escape", "gungame"})
        if (*modo == m) return true;
    return false;
}

} // namespace qz::partida
