// The room lobby's create-room message: the session's mode with its kill and time limits, and
// the map kept to the ones the mode can be played on.
#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>

#include "base/settings.h"
#include "online/online.h"

namespace qz::online {
namespace {

struct Limite {
    std::string_view modo;
    uint64_t kills, time;
};

constexpr std::array<Limite, 10> limites = {{
    {"ffa", 20, 10},
    {"dom", 100, 10},
    {"elim", 5, 3},
    {"bomb", 5, 3},
    {"kconf", 50, 10},
    {"natal", 50, 10},
    {"zombie", 5, 3},
    {"royale", 1, 20},
    {"escape", 100, 3},
    {"gungame", 16, 10},
}};

bool ascii_igual(std::string_view a, std::string_view b) {
    auto min = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    return std::ranges::equal(a, b, [&](char x, char y) { return min(x) == min(y); });
}

template <size_t N> bool tem(const std::array<std::string_view, N>& l, std::string_view m) {
    return std::ranges::find(l, m) != l.end();
}

std::string mapa_para(std::string_view modo, std::string_view m) {
    if (modo == "dom") return std::string(tem(settings::mapas_dom, m) ? m : settings::mapas_dom[1]);
    if (modo == "bomb") {
        // The table's names are shorter than 16 bytes; a longer name is never one of them.
        const bool ok = m.size() < 16 && std::ranges::any_of(settings::mapas_bomba, [&](auto b) {
                            return ascii_igual(b, m);
                        });
        return std::string(ok ? m : settings::mapa_padrao);
    }
    if (modo == "natal")
        return std::string(
            m == settings::mapa_padrao || m == settings::mapa_natal ? m : settings::mapa_natal);
    if (modo == "escape")
        return std::string(tem(settings::mapas_fuga, m) ? m : settings::mapas_fuga[2]);
    return std::string(m);
}

} // namespace

Json Online::create_msg(std::string_view map) const {
    Limite l{mode, 60, 10};
    if (auto it = std::ranges::find(limites, std::string_view(mode), &Limite::modo);
        it != limites.end())
        l = *it;
    Json room = Json::object();
    room["title"] = fmt::format("Sala de {}", account.nick);
    room["map"] = mapa_para(mode, map);
    room["mode"] = mode;
    room["kills"] = l.kills;
    room["time"] = l.time;
    Json j = Json::object();
    j["t"] = "create";
    j["room"] = std::move(room);
    return j;
}

} // namespace qz::online
