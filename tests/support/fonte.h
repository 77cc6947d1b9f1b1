// The interface's main font, for the render tests that draw text (throws when it is missing),
// and the code-point count of a text.
#pragma once
#include <cstddef>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "base/utf8.h"
#include "ui/text.h"

namespace qz::test {

inline text::Font font_principal() {
    auto bytes = text::ler("Arial-BoldMT");
    if (!bytes) throw std::runtime_error("sem a fonte principal");
    auto f = text::Face::de(std::move(*bytes));
    if (!f) throw std::runtime_error("fonte principal nao abriu");
    return text::Font::com(std::move(*f));
}

// The code points of a text, for the tests of texts cut by whole characters.
inline size_t caracteres(std::string_view t) {
    size_t n = 0;
    for (size_t i = 0; i < t.size(); utf8_passo(t, i))
        ++n;
    return n;
}

} // namespace qz::test
