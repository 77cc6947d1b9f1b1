// UTF-8 checks for text that comes from outside (environment, files, the network, the host), and
// the one Unicode lower case of the core (catalog keys, tag-rule names and patterns). Any thread;
// pure functions over utf8proc's decoder and case tables.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace qz {

// True when `s` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool utf8_ok(std::string_view s);
// `s` with every byte that does not start a well-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view s);
// The code point at byte `i` of `s`, advancing `i` past it; a byte that does not start a
// well-formed sequence is U+FFFD and advances by one, so no input can stall or overrun a walk.
// `i` must be below s.size().
char32_t utf8_passo(std::string_view s, size_t& i);
// The first `max` characters of `s` as `utf8_passo` steps them (all of `s` when it has no more):
// a text cut short never ends inside a character.
std::string_view utf8_inicio(std::string_view s, size_t max);

// The full lower-case mapping of one character: one character, or two for U+0130 (i and a
// combining dot above), the only character whose full mapping differs from its simple one.
// Values past U+10FFFF map to themselves.
struct Minuscula {
    char32_t c[2];
    uint8_t n;
    bool operator==(const Minuscula&) const = default;
};
Minuscula minuscula(char32_t c);

// The Unicode lower case of a text: every character's full mapping, and a capital sigma that
// ends a word becomes the final sigma. Bytes that are not well-formed UTF-8 are kept as they are,
// so two different malformed texts never become equal.
std::string utf8_lower(std::string_view s);

// Whether two texts are equal when only the ASCII letters' case is ignored (keys, hosts and
// map names that the server writes either way); every other byte must match exactly.
bool iguais_ascii(std::string_view a, std::string_view b);

} // namespace qz
