#include "app/criar.h"

#include <fmt/format.h>

#include "base/settings.h"

namespace qz::lobby {
namespace criar_ {

template <size_t N> int64_t de(const std::array<int64_t, N>& t, uint32_t i) {
    return t[std::min<size_t>(i, N - 1)];
}

// `v` moved one step by the id's last character, modulo `n`.
uint32_t passo(uint32_t v, char sinal, size_t n) {
    const auto m = static_cast<uint32_t>(n);
    return sinal == '+' ? (v % m + 1) % m : (v % m + m - 1) % m;
}

} // namespace criar_

int64_t Criar::vitoria_de() const {
    return modo == eliminacao ? criar_::de(rounds, vitoria) : criar_::de(kills, vitoria);
}

int64_t Criar::tempo_de() const {
    return modo == eliminacao ? criar_::de(tempos_elim, tempo) : criar_::de(tempos_dm, tempo);
}

void Criar::tap(std::string_view id) {
    using criar_::passo;
    if (id.size() != 6 || !id.starts_with("cr_") || (id[5] != '-' && id[5] != '+')) return;
    const std::string_view k = id.substr(3, 2);
    const bool elim = modo == eliminacao;
    if (k == "ti") {
        titulo = static_cast<uint8_t>(passo(titulo, id[5], titulos));
    } else if (k == "ma") {
        mapa = passo(mapa, id[5], settings::mapas.size());
    } else if (k == "vi") {
        vitoria = passo(vitoria, id[5], elim ? rounds.size() : kills.size());
    } else if (k == "te") {
        tempo = passo(tempo, id[5], elim ? tempos_elim.size() : tempos_dm.size());
    } else if (k == "mo") {
        // Either way the kind flips, and the limits go back to the new kind's defaults: 60 kills
        // and 10 minutes, or 5 rounds and 3 minutes.
        modo = elim ? normal : eliminacao;
        vitoria = elim ? 0 : 1;
        tempo = elim ? 2 : 0;
    }
}

std::string Criar::title(uint8_t escolha, std::string_view nick) {
    static constexpr std::array<std::string_view, 4> outros = {
        "Lista de frag inside", "Pipoco em Dó Maior", "Entra aqui Noob!", "Land of Dead!!"};
    if (escolha >= 1 && escolha <= 4) return std::string(outros[escolha - 1]);
    return fmt::format("Sala de {}", nick);
}

} // namespace qz::lobby
