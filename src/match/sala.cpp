/*
 * Turns a match link or a lobby room object into one `Regras` value and applies it to hits and to
 * the primary weapon. `da_url` and `da_sala` fill the same fields from the two sources, and
 * `tag_rule` picks the named tag rule out of the parsed rule file. `sp_primaria` then runs on the
 * weapon facts from `info`: it calls `ban_primaria`, which asks `tag_ok` whether the rule accepts
 * the weapon, and lays the special rule over that answer. The functions work on what they are
 * given; the state kept between calls is the id of the tag rule last refused for costly patterns,
 * held under a mutex.
 */
#include "match/sala.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>

#include "base/log.h"
#include "base/settings.h"
#include "content/weapon/weapon.h"
#include "match/partida.h"

namespace qz::sala {
namespace {

// The pieces are views into the caller's buffer, so that text must outlive them. Empty pieces are
// dropped: "k,,p" gives "k" and "p", and an empty text gives none.
std::vector<std::string_view> pedacos(std::string_view s) {
    std::vector<std::string_view> r;
    while (true) {
        const size_t v = s.find(',');
        std::string_view p = s.substr(0, v);
        if (!p.empty()) r.push_back(p);
        if (v == std::string_view::npos) break;
        s.remove_prefix(v + 1);
    }
    return r;
}

std::string texto(const Json& o, std::string_view k) {
    const std::string* t = json::texto(o, k);
    return t ? *t : std::string();
}

// The first entry with the id wins. The result points into `rules` and is valid only while that
// document is alive and unchanged.
const Json* regra(const Json& rules, std::string_view id) {
    for (const Json& r : rules) {
        if (!r.is_object()) continue;
        auto i = r.find("id");
        if (i != r.end() && i->is_string() && i->get_ref<const std::string&>() == id) return &r;
    }
    return nullptr;
}

} // namespace

Regras Regras::da_url(const partida::Contrato& c) {
    Regras r;
    const std::string lock = c.param("lock").value_or("");
    // `lock` is a named local because the pieces point into it; splitting the temporary directly
    // would leave them dangling. Pieces other than the four known letters are ignored.
    for (std::string_view p : pedacos(lock))
        if (p == "k" || p == "p" || p == "s" || p == "t") r.lock.push_back(p[0]);
    const std::string obs = c.param("obs").value_or("");
    // The text is read by position: "101" sets tp and en and leaves fc and hp false. Characters
    // past the fourth are ignored, and a short text leaves the remaining flags false.
    bool* flags[] = {&r.obs.tp, &r.obs.fc, &r.obs.en, &r.obs.hp};
    for (size_t i = 0; i < 4 && i < obs.size(); ++i)
        *flags[i] = obs[i] == '1';
    r.sp = c.param("sp").value_or("");
    r.tag = c.param("tag").value_or("");
    r.mode = c.param("mode").value_or("");
    r.fun = c.param("fun").value_or("");
    const std::string ban = c.param("ban").value_or("");
    for (std::string_view p : pedacos(ban))
        r.ban.emplace_back(p);
    return r;
}

physics::Regras fisica(const Regras& r) {
    return {
        .lua = r.mode == "moon" || r.fun == "moon",
        .royale = r.mode == "royale",
        .cabecao = r.mode == "bighead" || r.fun == "bighead",
    };
}

// A field that is missing or has the wrong type keeps its default, so a malformed room gives
// weaker rules and not an error.
Regras Regras::da_sala(const Json& sala) {
    Regras r;
    if (!sala.is_object()) return r;
    if (auto l = sala.find("lock"); l != sala.end() && l->is_object())
        for (const char* s : {"p", "s", "k", "t"}) {
            auto v = l->find(s);
            // The room object stores whether a slot is open, the reverse of `lock`: {"p": false,
            // "k": true} locks only 'p'. A missing or non-boolean value locks nothing.
            if (v != l->end() && v->is_boolean() && !v->get<bool>()) r.lock.push_back(s[0]);
        }
    r.sp = texto(sala, "sp");
    r.tag = texto(sala, "tag");
    r.mode = texto(sala, "mode");
    r.fun = texto(sala, "fun");
    if (auto b = sala.find("ban"); b != sala.end() && b->is_array())
        for (const Json& e : *b)
            if (e.is_string()) r.ban.push_back(e.get<std::string>());
    if (auto o = sala.find("obs"); o != sala.end() && o->is_object()) {
        auto sim = [&](const char* k) {
            auto v = o->find(k);
            return v != o->end() && v->is_boolean() && v->get<bool>();
        };
        r.obs = {sim("tp"), sim("fc"), sim("en"), sim("hp")};
    }
    return r;
}

// The result is a copy, independent of `doc`. A base that is named but not found is ignored and
// the rule stands alone.
std::optional<Json> tag_rule(const Json& doc, std::string_view tag) {
    if (!doc.is_object()) return std::nullopt;
    auto rules = doc.find("rules");
    if (rules == doc.end() || !rules->is_array()) return std::nullopt;
    const Json* r = regra(*rules, tag);
    if (!r) return std::nullopt;
    Json out = Json::object();
    if (auto b = r->find("base"); b != r->end() && b->is_string())
        if (const Json* base = regra(*rules, b->get_ref<const std::string&>())) out = *base;
    // The rule's own fields are written after the base's, so they win, "id" included. Values are
    // replaced whole: an "allow" list here drops the base's list and does not extend it.
    for (const auto& [k, v] : r->items())
        out[k] = v; // ordered: existing keys keep their place
    return out;
}

// ---- room rules: damage and the primary weapon ----

namespace {

constexpr std::string_view kFacaPadrao = "301001";
constexpr std::string_view kRiflePadrao = "103004";

struct Classe {
    std::string_view nome;
    std::array<int64_t, 3> grupos; // 0 pads the shorter rows (group 0 has no class)
    std::string_view padrao;       // empty: none
};
// Row order matters: `ban_primaria` offers the default of the first row whose class is not banned,
// and stops at the first row without a default. A row with a default must therefore stand before
// "mg".
constexpr Classe kClasses[] = {
    {"ar", {3, 39, 0}, "103004"},    {"smg", {4, 18, 36}, "104006"},
    {"sniper", {5, 0, 0}, "105003"}, {"shotgun", {6, 35, 0}, "106001"},
    {"mg", {10, 0, 0}, {}},
};

bool tem(const std::vector<std::string>& l, std::string_view s) {
    return std::find(l.begin(), l.end(), s) != l.end();
}
bool tem(const std::vector<char>& l, char c) {
    return std::find(l.begin(), l.end(), c) != l.end();
}

bool lista_de_slots(const std::optional<Json>& regra) {
    if (!regra) return false;
    const Json* s = json::campo(*regra, "allow_slots");
    return s && s->is_array();
}

} // namespace

// For item 103004 the remainder is 3004 and the group 3, which is "ar".
std::optional<std::string_view> classe(int64_t item) {
    const int64_t g = (item % 100000) / 1000;
    // Without this exit, group 0 would match the padding zeros of the first row and count as "ar".
    if (g == 0) return std::nullopt;
    for (const Classe& c : kClasses)
        if (std::find(c.grupos.begin(), c.grupos.end(), g) != c.grupos.end()) return c.nome;
    return std::nullopt;
}

// "chaos" turns a positive hit into 200 and leaves zero or less as it is. "headkill" ignores `d`:
// 400 for the head, 0 elsewhere. The headhunter keys cut a positive body hit to 1 and keep head
// damage.
float Regras::dano(bool head, float d) const {
    if (sp == "chaos") return d > 0 ? 200 : d;
    if (sp == "headkill") return head ? 400 : 0;
    if (sp == "headhunter" || sp == "hhho") return !head && d > 0 ? 1 : d;
    return d;
}

std::optional<std::string> Regras::ban_primaria(const std::optional<Json>& regra, const Info& p,
                                                const Busca& busca) const {
    // The knife replaces a locked primary only while 'k' is open. With both locked, the tag rule
    // and the bans below still decide.
    if (tem(lock, 'p') && !tem(lock, 'k')) return std::string(kFacaPadrao);
    const bool passa = tag_ok(regra, p);
    // A rule with a slot list settles the matter alone: the class bans are not consulted on this
    // path.
    if (lista_de_slots(regra)) {
        if (passa) return std::nullopt;
        return std::string(kFacaPadrao);
    }
    // When the rule refuses the weapon, the default rifle takes its place and the bans are judged
    // on the rifle's class. If `busca` is empty or finds nothing, they are judged on `p` instead.
    std::optional<std::string> candidato;
    std::optional<Info> julgado;
    if (!passa) {
        candidato = std::string(kRiflePadrao);
        if (busca) julgado = busca(kRiflePadrao);
    }
    const Info& j = julgado ? *julgado : p;
    const auto c = classe(j.item);
    if (ban.empty() || !c || !tem(ban, *c)) return candidato;
    // With "ar" and "smg" banned, an "ar" weapon becomes 105003, the sniper default. When the four
    // classes with defaults are all banned, the loop ends without a choice and `candidato` stands,
    // which may be none.
    for (const Classe& k : kClasses) {
        if (k.padrao.empty()) break; // "mg" has no default item: the four classes end here
        if (!tem(ban, k.nome)) return std::string(k.padrao);
    }
    return candidato;
}

std::optional<std::string> Regras::sp_primaria(const std::optional<Json>& regra, const Info& p,
                                               std::span<const Info> kit,
                                               const Busca& busca) const {
    // Locks alone do not get past this point: with no special rule, ban or tag the primary is
    // kept.
    if (sp.empty() && ban.empty() && tag.empty()) return std::nullopt;
    if (lista_de_slots(regra) && !tag_ok(regra, p)) {
        for (const Info& k : kit) {
            // Item 301001 lies in the melee range. The first allowed one in loadout order wins and
            // skips the special rule; if there is none, the steps below run.
            const int64_t n = k.item % 10000000;
            if (n >= 300000 && n <= 399999 && tag_ok(regra, k)) return k.id;
        }
    }
    // The special rule judges the weapon that would be carried after the bans, so the
    // replacement's item number is looked up first. If the look-up fails, the number of `p` is
    // used.
    const std::optional<std::string> r = ban_primaria(regra, p, busca);
    int64_t item = p.item;
    if (r && busca)
        if (auto f = busca(*r)) item = f->item;
    const int64_t e = item % 100000;
    // A weapon already of the wanted kind is kept: 105003 gives 5003, inside the range, so `r` is
    // returned. The knife 301001 gives 1001 and becomes 105003, so this rule overrides a
    // replacement made by a lock or a ban.
    if (sp == "sniper") return (e < 5000 || e > 5999) ? std::optional<std::string>("105003") : r;
    if (sp == "shotgun") return (e < 6000 || e > 6999) ? std::optional<std::string>("106001") : r;
    if (sp == "knuckle") return "323001";
    return r;
}

// ---- tag rules ----

namespace {

// Whether the rule's name patterns (the texts of "deny_name" and the "re" of the "allow" entries)
// fit the caps for a name of `n` characters; the first time a rule's do not, one log line.
bool padroes_cabem(const Json& r, const Info& w, size_t n) {
    size_t padroes = 0;
    uint64_t passos = 0;
    bool cabem = true;
    auto conta = [&](const Json* p) {
        if (!cabem || !p || !p->is_string()) return;
        ++padroes;
        // Cost is pattern bytes plus one, times name characters plus one: 9 bytes against 19
        // characters cost 10 * 20 = 200 steps. Bytes are an upper bound for atoms, so nothing
        // needs compiling here. Once a cap is passed, counting stops.
        passos += (p->get_ref<const std::string&>().size() + 1) * (uint64_t{n} + 1);
        cabem = padroes <= settings::tag_max_padroes && passos <= settings::tag_max_passos;
    };
    if (const Json* d = json::campo(r, "deny_name"); d && d->is_array())
        for (const Json& e : *d)
            conta(&e);
    if (const Json* a = json::campo(r, "allow"); a && a->is_array())
        for (const Json& e : *a)
            conta(json::campo(e, "re"));
    if (cabem) return true;

    // One line per rule, not one per weapon judged: the rule last refused is remembered.
    static std::mutex mu;
    // Optional, so that a rule without an id, whose key is empty, still differs from "none refused
    // yet" and gets its line. Only one key is kept: refusals in the order A, B, A log three lines.
    static std::optional<std::string> ultima;
    const std::string* id = json::texto(r, "id");
    const std::string chave = id ? id->substr(0, 64) : std::string();
    std::lock_guard lk(mu);
    if (chave == ultima) return false;
    ultima = chave;
    log("regra de tag \"{}\": padroes de nome caros demais para \"{}\" ({} caracteres): mais de "
        "{} padroes ou {} passos; nao casam",
        visivel(chave), visivel(std::string_view(w.name).substr(0, 64)), n,
        settings::tag_max_padroes, settings::tag_max_passos);
    return false;
}

} // namespace

bool tag_ok(const std::optional<Json>& regra, const Info& w) {
    if (!regra || w.item == 0) return true;
    const Json& r = *regra;
    // Item 103004 gives slot 1, and 301001 gives slot 3.
    const int64_t slot = (w.item % 10000000) / 100000;
    if (const Json* s = json::campo(r, "allow_slots"); s && s->is_array()) {
        bool achou = false;
        for (const Json& e : *s)
            if (json::inteiro(e) == slot) {
                achou = true;
                break;
            }
        if (!achou) return false;
    }
    // Built-in weapons answer to the slot list only; the name, class, damage and extension checks
    // are for catalog weapons.
    if (w.builtin) return true;
    const Texto nome = Texto::de(w.name);
    const bool padroes = padroes_cabem(r, w, nome.c.size());
    if (const Json* d = json::campo(r, "deny_name"); padroes && d && d->is_array())
        for (const Json& e : *d)
            if (e.is_string() && re(e.get_ref<const std::string&>(), nome)) return false;
    // One fitting entry is enough, but an empty list accepts nothing. An entry needs a "cls" list
    // naming the weapon's class; a missing "re" or "max" sets no condition.
    if (const Json* a = json::campo(r, "allow"); a && a->is_array()) {
        bool aceita = false;
        for (const Json& e : *a) {
            const Json* cls = json::campo(e, "cls");
            if (!cls || !cls->is_array()) continue;
            bool na_classe = false;
            for (const Json& c : *cls)
                if (c.is_string() && c.get_ref<const std::string&>() == w.className) {
                    na_classe = true;
                    break;
                }
            if (!na_classe) continue;
            const Json* p = json::campo(e, "re");
            if (p && p->is_string() && (!padroes || !re(p->get_ref<const std::string&>(), nome)))
                continue;
            const Json* m = json::campo(e, "max");
            // The negated comparison also refuses a NaN damage, which a plain "greater than" would
            // let through.
            if (m && m->is_number() && !(w.damage <= m->get<double>())) continue;
            aceita = true;
            break;
        }
        if (!aceita) return false;
    }
    // Runs last and can still refuse a weapon that "allow" accepted; one shared extension is
    // enough.
    if (!w.ext.empty())
        if (const Json* d = json::campo(r, "deny_ext"); d && d->is_array())
            for (const Json& e : *d)
                if (e.is_string() && tem(w.ext, e.get_ref<const std::string&>())) return false;
    return true;
}

std::optional<Info> info(const Json* catalogo, std::string_view key) {
    auto s = weapon::fixed(key);
    if (!s) s = weapon::kit(key);
    // Built-in records come before the catalog, so a catalog entry with the same key cannot
    // replace them. Their class name and extensions stay empty.
    if (s) return Info{std::string(key), s->name, {}, {}, s->item, s->damage, true};
    if (!catalogo) return std::nullopt;
    const Json* lista = json::campo(*catalogo, "weapons");
    if (!lista || !lista->is_array()) return std::nullopt;
    const std::string k = utf8_lower(key);
    for (const Json& e : *lista) {
        const Json* id = json::campo(e, "id");
        const Json* chave = json::campo(e, "key");
        // "id" is compared as written, so an id holding capitals is not found this way; "key" is
        // lowered first. The first entry that fits by either wins.
        const bool por_id = id && id->is_string() && id->get_ref<const std::string&>() == k;
        if (!por_id &&
            !(chave && chave->is_string() && utf8_lower(chave->get_ref<const std::string&>()) == k))
            continue;
        Info f;
        f.id = id && id->is_string() ? id->get<std::string>() : std::string(key);
        if (const Json* n = json::campo(e, "name"); n && n->is_string())
            f.name = n->get<std::string>();
        if (const Json* c = json::campo(e, "className"); c && c->is_string())
            f.className = c->get<std::string>();
        if (const Json* x = json::campo(e, "ext"); x && x->is_array())
            for (const Json& el : *x)
                if (const Json* t = json::campo(el, "Type"); t && t->is_string())
                    f.ext.push_back(t->get<std::string>());
        // A missing item number becomes 0, which `tag_ok` accepts without further checks.
        f.item = json::inteiro(e, "item").value_or(0);
        if (const Json* d = json::campo(e, "damage"); d && d->is_number())
            f.damage = d->get<double>();
        return f;
    }
    return std::nullopt;
}

} // namespace qz::sala
