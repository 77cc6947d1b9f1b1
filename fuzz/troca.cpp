// The loadout menu's outside data: the history file "troca_armas.json" as the menu reads it
// (marks, use counts, the tabs it feeds) and the weapons catalogue the option lists are built
// from, with a tap id on top. Input: the history file, a NUL, the catalogue, a NUL, owned weapon
// names one a line, a NUL, a tap id.
#include "ui/troca.h"
#include "base/json.h"
#include "fuzz.h"

namespace qz::fuzz {

int troca(const uint8_t* data, size_t size) {
    const auto p = partes(data, size, 4);
    Json hist = qz::troca::hist_de(p[0]);
    const Json cat = documento(p, 1);
    qz::troca::Pedido ped{.atual = {"m4a1", "k5", std::nullopt, std::nullopt, std::nullopt}};
    if (p.size() > 2)
        for (std::string_view r = p[2]; !r.empty();) {
            const size_t n = r.find('\n');
            ped.own.emplace_back(r.substr(0, n));
            if (n == std::string_view::npos) break;
            r.remove_prefix(n + 1);
        }
    for (const std::string& o : ped.own)
        (void)qz::troca::opcao_de(&cat, o);
    qz::troca::Troca t;
    t.listas = qz::troca::monta(ped, &cat, std::nullopt);
    std::vector<std::string> keys;
    for (const auto& l : *t.listas)
        for (const auto& o : l)
            keys.push_back(o.key);
    qz::troca::hist_marca(hist, keys, 1'700'000'000'000);
    for (const auto& k : keys)
        qz::troca::hist_usa(hist, k);
    t.hist = std::move(hist);
    (void)t.abas();
    if (p.size() > 3) t.tap(p[3]);
    (void)t.escolhas();
    (void)t.pares("knuckle");
    return 0;
}

} // namespace qz::fuzz
