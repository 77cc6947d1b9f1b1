// Result type of every operation that can fail: a value or a text that says what failed.
// Any thread. Says nothing about logging: callers decide whether to log the text.
#pragma once
#include <expected>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace qz {

template <class T> using Res = std::expected<T, std::string>;

// err("mapa sem world"), err("{}: 404", name): the failure side of a Res.
inline std::unexpected<std::string> err(std::string text) {
    return std::unexpected(std::move(text));
}

template <class... A>
requires(sizeof...(A) > 0) std::unexpected<std::string> err(fmt::format_string<A...> f, A&&... a) {
    return std::unexpected(fmt::format(f, std::forward<A>(a)...));
}

} // namespace qz
