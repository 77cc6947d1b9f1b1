// UTF-8 checks for text that comes from outside (environment, files, the network, the host).
// Any thread; pure functions over utf8proc's decoder.
#pragma once
#include <string>
#include <string_view>

namespace qz {

// True when `s` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool utf8_ok(std::string_view s);
// `s` with every byte that does not start a well-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view s);

} // namespace qz
