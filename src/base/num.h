// Strict decimal numbers from outside text (links, switches, files, part names): the whole text
// is the number or there is none. Pure functions; any thread.
#pragma once
#include <charconv>
#include <concepts>
#include <optional>
#include <string_view>
#include <system_error>

namespace qz {

// An optional "+" (or "-" for a signed type), then decimal digits, nothing else: no blanks, no
// second sign. Nothing for any other text or a value beyond T's range.
template <std::integral T> std::optional<T> decimal(std::string_view s) {
    if (s.starts_with('+')) {
        s.remove_prefix(1);
        if (s.starts_with('-')) return std::nullopt;
    }
    if (s.empty() || s.starts_with('+')) return std::nullopt;
    if constexpr (std::unsigned_integral<T>)
        if (s.starts_with('-')) return std::nullopt;
    T v{};
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// A decimal or exponent number (an optional "-", no "+", no blanks), nothing else; a value
// beyond T's range is none. Infinities and NaN spelled out are refused too.
template <std::floating_point T> std::optional<T> real(std::string_view s) {
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e' || c == 'E' || c == '+'))
            return std::nullopt;
    if (s.front() == '+') return std::nullopt;
    T v{};
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// `s` without leading and trailing ASCII blanks (space, tab, line breaks, form feed, vertical tab).
inline std::string_view apara(std::string_view s) {
    constexpr std::string_view brancos = " \t\n\r\f\v";
    const size_t i = s.find_first_not_of(brancos);
    if (i == std::string_view::npos) return {};
    return s.substr(i, s.find_last_not_of(brancos) - i + 1);
}

} // namespace qz
