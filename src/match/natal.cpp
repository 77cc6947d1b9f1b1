/*
 * Gives no feed lines for event messages, and swaps the seasonal map's name for the default map's.
 */
#include "match/natal.h"

#include <algorithm>
#include <cctype>

#include "base/settings.h"

namespace qz::natal {

std::vector<std::string> Natal::msg(const Json&, std::string_view, const Nome&, const Posicao&,
                                    float) {
    return {};
}

std::string base(std::string_view mapa) {
    // The unsigned char casts matter: std::tolower is undefined for a negative char other than
    // EOF.
    auto igual = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    };
    if (std::ranges::equal(mapa, settings::mapa_natal, igual))
        return std::string(settings::mapa_padrao);
    return std::string(mapa);
}

} // namespace qz::natal
