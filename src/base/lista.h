// Lists as the log lines write them: "[a, b]", each element in the notation of its kind (texts
// in double quotes with JSON escapes, characters in single quotes, numbers as fmt writes them).
// Texts from outside have their control characters made visible first, so a list can never
// forge a line of jogo.log. Pure; any thread.
#pragma once
#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

#include "base/json.h"
#include "base/log.h"

namespace qz {

namespace lista_det {

inline std::string item(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7f || c == '\'' || c == '\\') return fmt::format("'\\x{:02x}'", u);
    return fmt::format("'{}'", c);
}

inline std::string item(std::string_view s) {
    return Json(visivel(s)).dump();
}

template <class T>
requires(std::is_arithmetic_v<T> && !std::same_as<T, char> && !std::same_as<T, bool>) std::string
    item(T v) {
    return fmt::format("{}", v);
}

} // namespace lista_det

template <class R> std::string lista(const R& r) {
    std::string s = "[";
    bool primeiro = true;
    for (const auto& v : r) {
        if (!primeiro) s += ", ";
        primeiro = false;
        if constexpr (std::is_convertible_v<decltype(v), std::string_view>)
            s += lista_det::item(std::string_view(v));
        else
            s += lista_det::item(v);
    }
    s += ']';
    return s;
}

} // namespace qz
