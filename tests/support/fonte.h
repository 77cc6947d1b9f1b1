// The interface's main font, for the render tests that draw text. Throws when it is missing.
#pragma once
#include <stdexcept>
#include <utility>

#include "ui/text.h"

namespace qz::test {

inline text::Font font_principal() {
    auto bytes = text::ler("Arial-BoldMT");
    if (!bytes) throw std::runtime_error("sem a fonte principal");
    auto f = text::Face::de(std::move(*bytes));
    if (!f) throw std::runtime_error("fonte principal nao abriu");
    return text::Font::com(std::move(*f));
}

} // namespace qz::test
