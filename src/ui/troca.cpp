// The loadout menu's record: its history document, the arrival of the catalogue's lists, the
// tabs, the "sw:" taps and the confirmed choice's load pairs. Main thread, except the history
// helpers, which the catalogue job uses too.
#include "ui/troca.h"

#include <algorithm>
#include <charconv>

#include "base/arquivo.h"
#include "base/log.h"
#include "base/utf8.h"
#include "match/sala.h"

namespace qz::troca {
namespace {

constexpr uint64_t sete_dias_ms = 604800000;

struct Categoria {
    std::string_view id, rotulo;
};
// The order is load-bearing: abas_em gives the first five entries to the primary list and entry c
// from 5 on to list c - 4. The first five ids equal the class names in Opt::class_, and "s1" to
// "s4" are the ids tap builds from a list number.
constexpr std::array<Categoria, 9> kCategorias = {{
    {"ar", "FUZIL"},
    {"smg", "SUB"},
    {"sniper", "SNIPER"},
    {"shotgun", "ESCOPETA"},
    {"mg", "METRALHADORA"},
    {"s1", "PISTOLA"},
    {"s2", "FACA"},
    {"s3", "GRANADA"},
    {"s4", "ESPECIAL"},
}};

// A number of a tap id: unsigned decimal, an optional leading "+"; anything else is 0.
uint64_t numero(std::string_view s) {
    if (s.starts_with('+')) s.remove_prefix(1);
    uint64_t v = 0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must be consumed, so "12x" and a value past 64 bits both give 0. Callers
    // cannot tell such input from a real 0, which stands for the first list, tab or option.
    if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return 0;
    return v;
}

// The unsigned whole number under `hist`[grupo][key], if any.
std::optional<uint64_t> valor(const Json& hist, std::string_view grupo, std::string_view key) {
    if (!hist.is_object()) return std::nullopt;
    const Json* g = json::campo(hist, grupo);
    if (!g || !g->is_object()) return std::nullopt;
    const Json* v = json::campo(*g, key);
    return v ? json::natural(*v) : std::nullopt;
}

// The member `k` of object `o`, made when missing (at the end, keeping the others' order).
Json& membro(Json& o, std::string_view k) {
    return o[std::string(k)];
}

} // namespace

std::string Opt::identidade() const {
    return item > 0 ? std::to_string(item) : key;
}

std::optional<std::string_view> classe_do_item(int64_t n) {
    if (n < 0) return std::nullopt;
    return sala::classe(n);
}

bool mesma(std::string_view a, std::string_view b) {
    return iguais_ascii(a, b);
}

// ---- History ----

Json hist_de(std::string_view texto) {
    auto j = json::le(texto);
    if (!j || !j->is_object()) return Json::object();
    return std::move(*j);
}

Json hist_le(const std::string& dir) {
    // Without this test an empty directory would make the path "/troca_armas.json", at the root of
    // the file system.
    if (dir.empty()) return Json::object();
    auto t = arquivo::le_texto(dir + "/" + std::string(arquivo_hist), settings::arquivo_local_max);
    if (!t) return Json::object();
    return hist_de(*t);
}

void hist_grava(const std::string& dir, const Json& hist) {
    if (dir.empty()) return;
    const std::string path = dir + "/" + std::string(arquivo_hist);
    if (auto r = arquivo::grava(path, std::string_view(hist.dump())); !r)
        log("troca: {}", r.error());
}

void hist_marca(Json& hist, const std::vector<std::string>& keys, uint64_t agora_ms) {
    if (!hist.is_object()) hist = Json::object();
    // Stays none when the document has no "ids" array. That is how a first run is told from a
    // later one: nothing is stamped then, or every weapon already owned would show up as new.
    std::optional<std::vector<std::string>> prev;
    if (const Json* ids = json::campo(hist, "ids"); ids && ids->is_array()) {
        prev.emplace();
        for (const Json& e : *ids)
            if (e.is_string()) prev->push_back(e.get<std::string>());
    }
    Json t = Json::object();
    if (const Json* velho = json::campo(hist, "t"); velho && velho->is_object()) t = *velho;
    auto em = [](const std::vector<std::string>& v, const std::string& k) {
        return std::ranges::find(v, k) != v.end();
    };
    if (prev)
        for (const std::string& k : keys)
            if (!em(*prev, k)) t[k] = agora_ms;
    Json fica = Json::object();
    for (const auto& [k, v] : t.items()) {
        const std::optional<uint64_t> n = json::natural(v);
        // A stamp ahead of the clock counts as age 0, which also keeps the unsigned subtraction
        // from wrapping. A stamp that is no whole number gets the age of the clock itself, over 50
        // years on a set clock, and is dropped. With agora_ms 0 every age is 0 and all stamps
        // stay.
        const uint64_t idade = n ? (*n > agora_ms ? 0 : agora_ms - *n) : agora_ms;
        // The limit is inclusive: an age of 604800000 ms is kept, 604800001 is not.
        if (idade <= sete_dias_ms) fica[k] = v;
    }
    // Known ids are kept even when they are not offered this time, so a weapon that goes away and
    // returns is not stamped as new again. Testing against the growing list also drops repeats
    // within keys.
    std::vector<std::string> ids = prev.value_or(std::vector<std::string>{});
    for (const std::string& k : keys)
        if (!em(ids, k)) ids.push_back(k);
    Json arr = Json::array();
    for (std::string& k : ids)
        arr.push_back(std::move(k));
    membro(hist, "ids") = std::move(arr);
    membro(hist, "t") = std::move(fica);
}

void hist_usa(Json& hist, std::string_view key) {
    if (!hist.is_object()) hist = Json::object();
    Json& u = membro(hist, "u");
    if (!u.is_object()) u = Json::object();
    Json& n = u[std::string(key)];
    const std::optional<uint64_t> v = json::natural(n);
    // A missing entry was just created by the lookup and starts at 1. A count at the 64-bit
    // maximum also restarts at 1, because wrapping to 0 would make the most-used tab leave the
    // weapon out.
    n = v && *v < UINT64_MAX ? *v + 1 : 1;
}

// ---- The record ----

void Troca::fecha() {
    aberta = false;
    rx_opcoes.close();
    arrasto = {};
}

bool Troca::recebe() {
    if (!rx_opcoes) return false;
    std::optional<Opcoes> m = rx_opcoes.try_recv();
    if (!m) return false;
    rx_opcoes.close();
    listas = std::move(m->listas);
    hist = std::move(m->hist);
    for (size_t s = 0; s < n_listas; ++s) {
        std::optional<std::string_view> ref;
        // A pending choice replaces the held weapons as a whole: a list it has no entry for starts
        // at option 0, even if a weapon is held there.
        if (aplicada) {
            if ((*aplicada)[s]) ref = (*aplicada)[s]->key;
        } else if (atual[s]) {
            ref = *atual[s];
        }
        const std::vector<Opt>& l = (*listas)[s];
        uint32_t i = 0;
        // No match leaves index 0, also for an empty list, so an index in escolha must be checked
        // against its list before use, as the tab choice below and escolhas do.
        if (ref)
            for (size_t k = 0; k < l.size(); ++k)
                if (mesma(l[k].key, *ref)) {
                    i = static_cast<uint32_t>(k);
                    break;
                }
        escolha[s] = i;
    }
    const std::vector<Opt>& p = (*listas)[0];
    aba = std::string(escolha[0] < p.size() ? p[escolha[0]].class_ : "ar");
    nova_aba = true;
    rolagem_abas = rolagem_grade = 0;
    return true;
}

std::vector<Aba> Troca::abas() const {
    std::vector<Aba> r;
    abas_em(r);
    return r;
}

void Troca::abas_em(std::vector<Aba>& r) const {
    size_t n = 0;
    // The next tab, on the storage of an earlier one when there is one.
    auto nova = [&](std::optional<size_t> slot, std::string_view id,
                    std::string_view rotulo) -> Aba& {
        // Growing r may move its tabs, so a reference from an earlier call is invalid after this.
        // The callers finish one tab before they ask for the next.
        if (n == r.size()) r.emplace_back();
        Aba& a = r[n++];
        a.slot = slot;
        a.itens.clear();
        a.id.assign(id);
        a.rotulo = rotulo;
        return a;
    };
    // Gives an empty tab back by lowering n; its storage then serves the next tab or is cut by the
    // final resize. This works only for the tab handed out last.
    auto fim = [&](Aba& a) {
        if (a.itens.empty()) --n;
    };
    if (listas) {
        const Listas& ls = *listas;
        // The history tabs: options with a count (or a first-seen time), the largest first,
        // equal ones in list order.
        auto historia = [&](std::string_view grupo, std::string_view id, std::string_view rotulo) {
            Aba& a = nova(std::nullopt, id, rotulo);
            auto de = [&](std::pair<size_t, size_t> e) {
                return valor(hist, grupo, ls[e.first][e.second].key).value_or(0);
            };
            for (size_t s = 0; s < n_listas; ++s)
                for (size_t i = 0; i < ls[s].size(); ++i) {
                    const auto v = valor(hist, grupo, ls[s][i].key);
                    // A use count of 0 means never used and is left out, while a first-seen time
                    // of 0 is a valid stamp and stays.
                    if (!v || (grupo == "u" && *v == 0)) continue;
                    // Insertion from the back with a strict comparison keeps ties in list order:
                    // counts 3, 5, 3 put the second option first, then the first, then the third.
                    size_t k = a.itens.size();
                    while (k > 0 && de(a.itens[k - 1]) < *v)
                        --k;
                    a.itens.insert(a.itens.begin() + static_cast<ptrdiff_t>(k), {s, i});
                }
            fim(a);
        };
        historia("u", "use", "MAIS USADAS");
        historia("t", "new", "NOVAS");
        for (size_t c = 0; c < kCategorias.size(); ++c) {
            const Categoria& cat = kCategorias[c];
            // Categories 0 to 4 share the primary list, split by class below; 5 gives list 1 and 8
            // gives list 4, each taken whole.
            const size_t s = c < 5 ? 0 : c - 4;
            Aba& a = nova(s, cat.id, cat.rotulo);
            for (size_t i = 0; i < ls[s].size(); ++i)
                if (s != 0 || ls[s][i].class_ == cat.id) a.itens.emplace_back(s, i);
            fim(a);
        }
    }
    r.resize(n);
}

void Troca::rola(int64_t passo) {
    // Computed in signed 64 bits so that a step of -1 at tab 0 clamps to 0 instead of wrapping.
    const int64_t v = std::clamp<int64_t>(static_cast<int64_t>(rolagem_abas) + passo, 0, max_abas);
    rolagem_abas = static_cast<uint32_t>(v);
}

void Troca::tap(std::string_view id) {
    if (!id.starts_with("sw:")) return;
    // Splits at every colon and keeps empty pieces: "sw:c:1:3" gives "c", "1", "3". There is at
    // least one piece, so p[0] exists even for a bare "sw:".
    std::vector<std::string_view> p;
    for (std::string_view r = id.substr(3);;) {
        const size_t c = r.find(':');
        p.push_back(r.substr(0, c));
        if (c == std::string_view::npos) break;
        r.remove_prefix(c + 1);
    }
    const std::string_view k = p[0];
    if (p.size() == 1 && (k == "no" || k == "fora")) {
        fecha();
    } else if (p.size() == 1 && k == "tl") {
        rola(-1);
    } else if (p.size() == 1 && k == "tr") {
        rola(1);
    } else if (k == "s" && p.size() == 2) {
        if (!listas) return;
        const uint64_t n = numero(p[1]);
        // List 0 has five possible tabs, so the one of its highlighted option's class opens. Other
        // numbers go straight to their list's tab, capped at the last: 2 opens "s2", 7 opens "s4".
        if (n == 0) {
            const std::vector<Opt>& l = (*listas)[0];
            aba = std::string(escolha[0] < l.size() ? l[escolha[0]].class_ : "ar");
        } else {
            aba = "s" + std::to_string(std::min<uint64_t>(n, 4));
        }
        nova_aba = true;
    } else if (k == "t" && p.size() == 2) {
        // The number counts the tabs that exist now, empty ones left out, so the same number can
        // mean another tab after the lists or history change. One past the end is ignored.
        const std::vector<Aba> as = abas();
        const uint64_t n = numero(p[1]);
        if (n < as.size()) {
            aba = as[n].id;
            nova_aba = true;
        }
    } else if (k == "c" && p.size() == 3) {
        // The list number is capped at 4, the last index of escolha. The option number is only
        // held to 32 bits here; escolhas answers none for one outside its list.
        const uint64_t s = std::min<uint64_t>(numero(p[1]), 4);
        escolha[s] = static_cast<uint32_t>(std::min<uint64_t>(numero(p[2]), UINT32_MAX));
    }
}

Escolha Troca::escolhas() const {
    Escolha r;
    if (!listas) return r;
    for (size_t s = 0; s < n_listas; ++s)
        if (escolha[s] < (*listas)[s].size()) r[s] = (*listas)[s][escolha[s]];
    return r;
}

std::vector<std::pair<size_t, std::string>> Troca::pares(std::string_view sub) const {
    std::vector<std::pair<size_t, std::string>> r;
    if (!aplicada) return r;
    for (size_t s = 0; s < n_listas; ++s) {
        const std::optional<Opt>& o = (*aplicada)[s];
        // The comparison uses the chosen key, before the "knuckle" substitution below, so a slot
        // counts as changed by what the player picked. Keys differing only in case, such as "m4"
        // and "M4", are no change.
        if (!o || (atual[s] && mesma(*atual[s], o->key))) continue;
        r.emplace_back(s, sub == "knuckle" ? std::string(soco) : o->key);
    }
    return r;
}

} // namespace qz::troca
