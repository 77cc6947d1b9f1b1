/*
 * Builds a skin's texture swap list from a catalog entry and resolves a model's texture names
 * against it. Replacements and "rmask:" entries share one list, so both go through the same
 * first-match scan.
 */
#include <algorithm>

#include "base/json.h"
#include "base/utf8.h"
#include "content/weapon/weapon.h"

namespace qz::weapon {

Swaps swap_of(const Json& entry) {
    Swaps r;
    if (!entry.is_object()) return r;
    auto ts = entry.find("texSwap");
    if (ts == entry.end() || !ts->is_object()) return r;
    // Keys that differ only in letter case all stay in the list; the lookup then uses the
    // earliest.
    for (const auto& [k, v] : ts->items())
        if (v.is_string()) r.emplace_back(utf8_lower(k), v.get<std::string>());
    return r;
}

std::string normaliza(std::string_view tex) {
    std::string s(tex);
    std::ranges::replace(s, '\\', '/');
    return utf8_lower(s);
}

const std::string* troca(const Swaps& swaps, std::string_view chave) {
    // The catalog lower-cases its keys but keeps their backslashes, while the names they are
    // compared with have slashes: a key written with backslashes would never match otherwise.
    auto igual = [&](const std::string& k) {
        // Equal sizes keep chave[i] in range; turning a backslash into a slash never changes the
        // length.
        if (k.size() != chave.size()) return false;
        for (size_t i = 0; i < k.size(); ++i)
            if ((k[i] == '\\' ? '/' : k[i]) != chave[i]) return false;
        return true;
    };
    // The result points into `swaps`, so it lasts only while that list is unchanged.
    for (const auto& [k, v] : swaps)
        if (igual(k)) return &v;
    return nullptr;
}

TexSwap tex_swap(const std::optional<std::string>& tex, const Swaps& swaps) {
    if (!tex) return {};
    const std::string chave = normaliza(*tex);
    TexSwap r;
    const std::string* t = troca(swaps, chave);
    r.tex = t ? *t : *tex;
    // Looked up apart from the texture, so a skin may replace just the mask: "A\B" searches "a/b",
    // then "rmask:a/b".
    if (const std::string* m = troca(swaps, "rmask:" + chave)) r.rmask = *m;
    return r;
}

void herda_skin(WStats& stats, const WStats& base) {
    if (!stats.tex_swap.empty() || base.tex_swap.empty() || stats.model != base.model) return;
    stats.tex_swap = base.tex_swap;
    if (stats.dual_left && stats.dual_left->tex_swap.empty())
        stats.dual_left->tex_swap = base.tex_swap;
}

} // namespace qz::weapon
