// The tag-rule pattern matcher by plain backtracking, as the rule is written ("skip an optional
// atom first, then take it"): the reference that the memoised matcher is checked and measured
// against. Exponential in the number of optional atoms; test and benchmark threads only.
#pragma once
#include <span>
#include <string_view>

#include "match/sala.h"

namespace qz::test {

inline bool casa_ingenua(std::span<const sala::Atomo> at, size_t i, const sala::Texto& t,
                         size_t p) {
    if (i == at.size()) return true;
    const sala::Atomo& a = at[i];
    if (a.opcional && casa_ingenua(at, i + 1, t, p)) return true;
    switch (a.tipo) {
    case sala::Atomo::Letra:
        return p < t.c.size() && t.min[p] == a.letra && casa_ingenua(at, i + 1, t, p + 1);
    case sala::Atomo::Branco:
        return p < t.c.size() && t.c[p] == U' ' && casa_ingenua(at, i + 1, t, p + 1);
    case sala::Atomo::Borda:
        return t.borda(p) && casa_ingenua(at, i + 1, t, p);
    }
    return false;
}

inline bool re_ingenua(std::string_view padrao, std::string_view texto) {
    const sala::Padrao p = sala::compila(padrao);
    if (p.atomos.empty()) return true;
    const sala::Texto t = sala::Texto::de(texto);
    if (p.ancorado) return casa_ingenua(p.atomos, 0, t, 0);
    for (size_t s = 0; s <= t.c.size(); ++s)
        if (casa_ingenua(p.atomos, 0, t, s)) return true;
    return false;
}

} // namespace qz::test
