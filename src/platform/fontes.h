// The system font look-up of this platform: the file of a font named as the phone names it
// (PostScript names), found through fontconfig from a small table of Linux families. Any
// thread. Does not read or parse the file (text::ler does).
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace qz::platform {

// Path of the font file for `nome`, or none when the name is unknown or no installed font
// of the family it stands for is found.
std::optional<std::string> arquivo_fonte(std::string_view nome);

} // namespace qz::platform
