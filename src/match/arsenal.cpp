/*
 * Turns the weapon names a player asks for into the weapons a match uses, under the rules of the
 * room. loadout settles the names first: it applies the rules, then swaps a weapon sold only as a
 * pair for its single half and notes the original. primaria and kit_de turn that result into
 * stats, and duplas_de uses the noted originals to bring the pairs back. lista_de_armas and
 * outros_de deal with longer lists of names, adding companions, replacements, sounds and shared
 * models. The comparison of names before and after the rules decides the slots, so both lists must
 * stay aligned.
 */
#include "match/arsenal.h"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "base/lista.h"
#include "base/log.h"
#include "base/utf8.h"

namespace qz::world {
namespace {

// The remainder keeps the last seven digits of an item number, so 10301001 and 301001 both give
// 301001 and fall in the same class range.
constexpr int64_t kClasse = 10'000'000;

bool contem(const std::vector<std::string>& l, std::string_view s) {
    return std::ranges::find(l, s) != l.end();
}

// Ids are compared exactly, so a caller with a name in mixed case lowers it first. The pointer
// leads into the catalog.
const Json* entrada_por_id(const Json& catalog, std::string_view id) {
    const Json* armas = json::campo(catalog, "weapons");
    if (!armas || !armas->is_array()) return nullptr;
    for (const auto& e : *armas)
        if (const std::string* i = json::texto(e, "id"); i && *i == id) return &e;
    return nullptr;
}

// The left-hand companion of weapon `n` as its item text. Only a weapon of a class below the
// melee class can have one, and a companion of another class counts only when it is the weapon
// itself.
std::optional<std::string> esquerda_de(const Json& catalog, const std::string& n) {
    const Json* e = entrada_por_id(catalog, n);
    if (!e) return std::nullopt;
    // An entry without a whole item number is not stopped here; only a known number above the
    // range ends the search.
    if (const Json* i = json::campo(*e, "item"))
        if (auto item = json::inteiro(*i); item && *item % kClasse > 299'999) return std::nullopt;
    const Json* ext = json::campo(*e, "ext");
    if (!ext || !ext->is_array()) return std::nullopt;
    for (const auto& x : *ext) {
        const std::string* t = json::texto(x, "Type");
        if (!t || !utf8_lower(*t).starts_with("dual_left")) continue;
        const Json* id = json::campo(x, "ITEMID");
        const auto item = id ? json::inteiro(*id) : std::nullopt;
        // The first left-hand element decides: without a whole number the answer is none and later
        // elements are not read.
        if (!item) return std::nullopt;
        std::string s = std::to_string(*item);
        if (s != n && *item % kClasse > 299'999) return std::nullopt;
        return s;
    }
    return std::nullopt;
}

// Facts of a weapon for the rule checks; a name nobody knows is just a name.
sala::Info fatos(const Json* catalog, const std::string& nome) {
    if (auto f = sala::info(catalog, nome)) return std::move(*f);
    return sala::Info{.id = nome, .name = nome};
}

// Positions past the fourth take the last default, so 5 gives "508001".
std::string padrao_do_slot(size_t i) {
    static constexpr std::string_view p[] = {"202003", "301001", "407001", "508001"};
    return std::string(p[std::min<size_t>(i, 3)]);
}

std::string primaria_txt(const std::optional<std::string>& p) {
    return p ? fmt::format("Some({})", Json(*p).dump()) : std::string("None");
}

} // namespace

std::string nomes_txt(const std::vector<std::string>& l) {
    return lista(l);
}

std::vector<std::string> lista_de_armas(const std::vector<std::string>& weapons,
                                        const Json* catalog) {
    // The whole list is searched for this name, even the part about to be cut off. Without it, 30
    // names are cut to 24; with it, all 30 stay.
    const size_t limite = contem(weapons, "301080") ? 48 : 24;
    std::vector<std::string> r(weapons.begin(),
                               weapons.begin() +
                                   static_cast<std::ptrdiff_t>(std::min(limite, weapons.size())));
    if (!catalog) return r;
    // The count is taken before anything is added, so companions do not bring in companions of
    // their own. They may take the list past the limit.
    const size_t n = r.size();
    for (size_t i = 0; i < n; ++i) {
        const std::string nome = utf8_lower(r[i]);
        for (auto s : {dual_to(*catalog, nome), esquerda_de(*catalog, nome)})
            if (s && !contem(r, *s)) r.push_back(std::move(*s));
    }
    return r;
}

std::vector<std::string> kit_padrao() {
    std::vector<std::string> k = {"k5", "m7", "k400", "508001"};
    // The variable replaces only the fourth weapon, and only with valid UTF-8; otherwise the
    // built-in name stays.
    if (const char* w5 = std::getenv("QZ_W5"); w5 && utf8_ok(w5)) k[3] = w5;
    return k;
}

bool regras_em_vigor(const sala::Regras& rules) {
    return !rules.sp.empty() || !rules.ban.empty() || !rules.tag.empty();
}

// The order matters: the rules see the names as the player chose them, the change flag is set from
// their result, and the swap to single weapons comes last so that it does not count as a change.
Loadout loadout(const Json* catalog, const std::optional<std::string>& primary,
                const std::vector<std::string>& kit_names, const sala::Regras& rules,
                const std::optional<Json>& regra) {
    const std::vector<std::string> antes = kit_names.empty() ? kit_padrao() : kit_names;
    const std::string pedida = primary && !primary->empty() ? *primary : "m4a1";
    const sala::Busca busca = [catalog](std::string_view k) { return sala::info(catalog, k); };
    std::vector<sala::Info> kit_f;
    // One set of facts for each name in `antes`, at the same index; the loops below rely on that.
    for (const auto& n : antes)
        kit_f.push_back(fatos(catalog, n));

    Loadout l;
    l.primaria = pedida;
    // A primary that has no facts in the catalog skips the rules and stays as asked.
    if (auto f = sala::info(catalog, pedida))
        if (auto r = rules.sp_primaria(regra, *f, kit_f, busca)) l.primaria = std::move(*r);

    l.kit = antes;
    if (regras_em_vigor(rules)) {
        std::optional<std::string> a;
        if (const Json* s = regra ? json::campo(*regra, "allow_slots") : nullptr;
            s && s->is_array()) {
            // With a list of allowed slots, every refused weapon gets the same substitute: the
            // player's first permitted weapon of class 300000 to 399999, or "301001" if there is
            // none. Without the list each position has its own default.
            a = "301001";
            for (size_t i = 0; i < antes.size(); ++i) {
                const int64_t c = kit_f[i].item % kClasse;
                if (c >= 300'000 && c <= 399'999 && sala::tag_ok(regra, kit_f[i])) {
                    a = antes[i];
                    break;
                }
            }
        }
        for (size_t i = 0; i < l.kit.size(); ++i) {
            if (rules.sp == "knuckle")
                l.kit[i] = "323001";
            else if (!sala::tag_ok(regra, kit_f[i]))
                l.kit[i] = a ? *a : padrao_do_slot(i);
        }
    }

    l.primaria_mudou = l.primaria != pedida;
    if (l.primaria_mudou || l.kit != antes)
        log("regras da sala: primaria {} -> {}, kit {} -> {}", primaria_txt(primary),
            visivel(l.primaria), nomes_txt(antes), nomes_txt(l.kit));

    l.kit_antes = antes;
    if (!catalog) return l;
    auto troca = [&](std::string& nome) {
        if (auto s = simples_de(*catalog, nome)) {
            // The original must be noted before the next line overwrites the name. It is stored in
            // lower case, the form the look-ups below compare with.
            l.simples[*s] = utf8_lower(nome);
            nome = std::move(*s);
        }
    };
    troca(l.primaria);
    // Only what the player chose: a weapon the rules put in is taken as it is.
    for (auto& n : l.kit)
        if (contem(antes, n)) troca(n);
    // The names from before the rules get the same swap. Otherwise kit_de would see a different
    // name at that position and give the weapon a slot as if the rules had changed it.
    for (auto& q : l.kit_antes) {
        const std::string m = utf8_lower(q);
        for (const auto& [s, nome] : l.simples)
            if (nome == m) {
                q = s;
                break;
            }
    }
    return l;
}

// Built-in weapons come before the catalog, so a catalog entry with the same name does not
// override them.
std::optional<weapon::WStats> stats_de(const Json* catalog, std::string_view nome) {
    if (auto w = weapon::fixed(nome)) return w;
    if (auto w = weapon::kit(nome)) return w;
    if (catalog) return weapon::from_catalog(*catalog, nome);
    return std::nullopt;
}

weapon::WStats primaria(const Json* catalog, const std::string& p, const Json& recuo, bool mudou) {
    std::optional<weapon::WStats> w;
    if (!p.empty()) {
        w = weapon::fixed(p);
        // Of the built-in kit only the bomb stands as a primary.
        if (!w)
            if (auto k = weapon::kit(p); k && k->class_ == "c4") w = std::move(k);
        if (!w && catalog) w = weapon::from_catalog(*catalog, p);
    }
    // An empty or unknown name falls back to "m4a1". The lines below use the value without a test,
    // so that name has to stay among the fixed weapons.
    if (!w) w = weapon::fixed("m4a1");
    w->apply_extra(recuo);
    if (mudou) w->slot = 1;
    log("arma: {} (item {}, dano {}, {} s, pente {})", visivel(w->name), w->item, w->damage,
        w->delay, w->mag);
    return std::move(*w);
}

std::vector<weapon::WStats> kit_de(const Json* catalog, const Loadout& l, const Json& recuo) {
    std::vector<weapon::WStats> r;
    for (size_t i = 0; i < std::min<size_t>(l.kit.size(), 4); ++i) {
        const std::string& nome = l.kit[i];
        auto w = weapon::kit(nome);
        if (!w && catalog) w = weapon::from_catalog(*catalog, nome);
        if (!w) continue;
        // Positions beyond the earlier list count as changed too.
        const bool mudou = i >= l.kit_antes.size() || l.kit_antes[i] != nome;
        w->apply_extra(recuo);
        if (mudou)
            w->slot = static_cast<uint8_t>(i + 2);
        else if (w->slot >= 4 && w->class_ != "throw")
            continue;
        r.push_back(std::move(*w));
    }
    return r;
}

Outros outros_de(const Json* catalog, const std::vector<std::string>& lista,
                 const sala::Regras& rules, const std::optional<Json>& regra) {
    Outros o;
    const bool vigor = regras_em_vigor(rules);
    const sala::Busca busca = [catalog](std::string_view k) { return sala::info(catalog, k); };
    for (const auto& n : lista) {
        const auto f = sala::info(catalog, n);
        if (!f) continue;
        // Without rules in force only the ban check runs. The kit is passed empty because these
        // are not the player's own weapons.
        auto r =
            vigor ? rules.sp_primaria(regra, *f, {}, busca) : rules.ban_primaria(regra, *f, busca);
        if (r) o.replacements[n] = std::move(*r);
    }

    auto som = [&](const std::string& n) {
        const auto w = stats_de(catalog, n);
        if (!w || w->fire_sound.empty()) return;
        // The sound is filed under the name, the id and the item number, so any of the three finds
        // it.
        for (auto k : {utf8_lower(n), utf8_lower(w->id), std::to_string(w->item)})
            o.fire_sounds[std::move(k)] = w->fire_sound;
    };
    for (const auto& n : lista)
        som(n);
    for (const auto& [n, r] : o.replacements)
        som(r);

    std::vector<std::string> cands = lista;
    for (const auto& [n, r] : o.replacements)
        if (!contem(cands, r)) cands.push_back(r);
    for (const auto& c : cands) {
        auto w = stats_de(catalog, c);
        if (!w) continue;
        // Weapons with the same model and texture swap share one entry. The alias stores an index,
        // which stays valid because the list only grows.
        const auto mesmo = std::ranges::find_if(o.armas, [&](const weapon::WStats& k) {
            return k.model == w->model && k.tex_swap == w->tex_swap;
        });
        if (mesmo != o.armas.end())
            o.aliases.push_back({utf8_lower(w->id), std::to_string(w->item),
                                 static_cast<size_t>(mesmo - o.armas.begin())});
        else
            o.armas.push_back(std::move(*w));
    }
    return o;
}

// Each result is keyed by the lower-case id of the single weapon, and only weapons in slots 1 and
// 2 are meant to have one. Weapons without a pair, or with one the catalog can't supply, are left
// out.
std::vector<std::pair<std::string, weapon::WStats>>
duplas_de(const Json& catalog, const weapon::WStats& prim, const std::vector<weapon::WStats>& kit,
          const std::map<std::string, std::string>& simples, const Json& recuo) {
    std::vector<const weapon::WStats*> bases;
    if (prim.slot < 3) bases.push_back(&prim);
    for (const auto& k : kit)
        if (k.slot <= 2) bases.push_back(&k);
    std::vector<std::pair<std::string, weapon::WStats>> r;
    for (const weapon::WStats* w : bases) {
        const std::string id = utf8_lower(w->id);
        auto d = dual_to(catalog, id);
        // A weapon that loadout swapped in has no pair entry of its own, so the noted original is
        // taken.
        if (!d)
            if (auto it = simples.find(id); it != simples.end()) d = it->second;
        if (!d) continue;
        auto dw = weapon::from_catalog(catalog, *d);
        if (!dw) continue;
        dw->apply_extra(recuo);
        // The pair takes the slot and skin of the weapon it replaces, not those of its catalog
        // entry.
        dw->slot = w->slot;
        weapon::herda_skin(*dw, *w);
        r.emplace_back(id, std::move(*dw));
    }
    return r;
}

} // namespace qz::world
