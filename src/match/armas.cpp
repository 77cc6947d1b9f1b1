// The weapon animation tables (first-person kit states and their clips) and the world loader's
// weapon services: simple-weapon substitution, upper-body clip requests, rig clip sets, the
// clip fetch job and the left-hand model of a single-weapon load.
#include <algorithm>
#include <array>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "base/jobs.h"
#include "base/log.h"
#include "base/settings.h"
#include "base/utf8.h"
#include "content/weapon/model.h"
#include "content/weapon/weapon.h"
#include "match/world.h"
#include "store/asset.h"

namespace qz::world {
namespace {

using json::campo;
using json::texto;
bool comeca(std::string_view s, std::string_view p) {
    return s.starts_with(p);
}
// Only the bytes A to Z change, so the bytes of a multi-byte UTF-8 character pass through
// untouched and the length stays the same.
std::string ascii_minusculo(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

// An entry the kit can play: both "anim" and "pack" non-empty texts.
bool usavel(const Json& e) {
    // Code that takes entries from weapon_states dereferences these two texts without looking
    // again, so this test is what makes that valid.
    const std::string* a = texto(&e, "anim");
    const std::string* p = texto(&e, "pack");
    return a && p && !a->empty() && !p->empty();
}

// One kit state and the table names that can supply its clip, in order of preference: the first
// name with a usable entry wins.
struct EstadoKit {
    std::string_view nome;
    std::vector<std::string_view> cands;
};
// The order of the rows is also the order of the states weapon_states returns, and its late
// "reload" insertion relies on it. A row moved here has to be moved in that list of later states
// too.
const std::array<EstadoKit, 13>& kit_estados() {
    static const std::array<EstadoKit, 13> t = {{
        {"idle", {"Idle1PV", "Idle", "Idle_Right", "Idle_Male_Right"}},
        {"fire", {"Fire1PV", "Fire1PVMale", "Fire", "AttackA_Right", "AttackA_Male_Right"}},
        {"secondary", {"SecondaryFire", "AttackB_Right", "AttackB_Male_Right"}},
        {"reload",
         {"LoadMag1PV", "LoadMag1PVMale", "LoadMag1PVFemale", "LoadMag", "LoadMagMale",
          "LoadMag_Male"}},
        {"change", {"Change1PV", "Change", "Change_Right", "Change_Male_Right"}},
        {"bolt",
         {"LoadBullet1PV", "LoadBullet1PVMale", "LoadBullet1PVFemale", "LoadBullet",
          "LoadBulletMale", "LoadBullet_Male"}},
        {"fireBolt",
         {"FireBullet1PV", "FireBullet1PVMale", "FireBullet1PVFemale", "FireBullet",
          "FireBulletMale", "FireBullet_Male"}},
        {"master", {"LoadMagMaster1PV", "LoadMagMaster1PVMale", "LoadMagMaster"}},
        {"ready",
         {"LoadMag_Ready_1PV", "LoadMagReady1PVMale", "LoadMagReady1PV", "LoadMag_Ready_Male",
          "LoadMagReadyMale", "LoadMagReady"}},
        {"extOn", {"ExtensionActivate"}},
        {"extOff", {"ExtensionDeactivate"}},
        {"extFire", {"Fire_Ext", "Fire1PV_Ext"}},
        {"extReload", {"LoadMag1PV_Ext", "LoadMag_Ext"}},
    }};
    return t;
}

// "Male" and "Female" swapped, for a female character's candidates.
std::string troca_genero(std::string_view s) {
    // Both words are swapped in one pass over the text; two replacements one after the other would
    // turn the first result back. "LoadMag1PVMale" gives "LoadMag1PVFemale" and the reverse, while
    // "LoadMag1PV" comes out as it went in.
    std::string r;
    for (size_t i = 0; i < s.size();) {
        if (s.substr(i).starts_with("Female")) {
            r += "Male";
            i += 6;
        } else if (s.substr(i).starts_with("Male")) {
            r += "Female";
            i += 4;
        } else {
            r += s[i++];
        }
    }
    return r;
}

// Text without the blanks, tabs and line ends around it; a text of nothing else gives an empty
// one.
std::string apara(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(b, e - b + 1));
}

// The base and tags of a tagged ("Fire(1PV, Male)") or suffixed ("Idle_1PV") key; none for a
// plain key.
std::optional<std::pair<std::string, std::vector<std::string>>> marcas(std::string_view k) {
    // For "Fire(1PV, Male)" the bracket is at 4, so the base is "Fire" and the inner text "1PV,
    // Male" is split at the comma into "1PV" and "Male". Empty brackets give one empty tag, not an
    // empty list.
    if (const auto p = k.find('('); p != std::string_view::npos && k.ends_with(')')) {
        std::vector<std::string> tags;
        std::string_view resto = k.substr(p + 1, k.size() - p - 2);
        for (size_t i = 0;;) {
            const auto v = resto.find(',', i);
            tags.push_back(apara(resto.substr(i, v == std::string_view::npos ? v : v - i)));
            if (v == std::string_view::npos) break;
            i = v + 1;
        }
        return std::pair{std::string(k.substr(0, p)), std::move(tags)};
    }
    // Both suffixes are four characters long, which is the 4 cut from the key; the tag leaves out
    // the underscore. "Idle_1PV" gives the base "Idle" and the tag "1PV".
    for (std::string_view suf : {"_1PV", "_3PV"})
        if (k.ends_with(suf))
            return std::pair{std::string(k.substr(0, k.size() - 4)),
                             std::vector<std::string>{std::string(suf.substr(1))}};
    return std::nullopt;
}

// False for an empty text too, so a key such as "(1PV)", which has no base, adds no name.
bool letras(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
}

// Whether an "ext" element names a left-hand partner.
bool parceiro_esquerdo(const Json& x) {
    // The type is compared without regard to case and by its start, so "Dual_Left" and "DualLeft2"
    // both count, but a plain "dual" does not: that one names the whole pair and is read by
    // dual_to.
    const std::string* t = texto(&x, "Type");
    if (!t) return false;
    const std::string l = ascii_minusculo(*t);
    return l.starts_with("dual_left") || l.starts_with("dualleft");
}
// The pointer leads into `w` and holds only as long as that entry does. Null when "ext" is absent,
// is not a list or has no left-hand element.
const Json* primeiro_esquerdo(const Json& w) {
    const Json* ext = campo(&w, "ext");
    if (!ext || !ext->is_array()) return nullptr;
    for (const auto& x : *ext)
        if (parceiro_esquerdo(x)) return &x;
    return nullptr;
}

// A state table with the plain names its tagged states add: the table's names in its order, then
// each added name once, each to its entry (none copied), found by one hashed look-up whatever
// the table's size.
class Nomes {
  public:
    // Names and entries are kept as views and pointers into `states`, so the table must outlive
    // this object and must not change meanwhile. Anything but an object leaves the list empty.
    explicit Nomes(const Json& states) {
        if (!states.is_object()) return;
        lista_.reserve(states.size());
        for (const auto& [k, e] : states.items()) {
            pos_.emplace(k, lista_.size());
            lista_.emplace_back(k, &e);
        }
    }
    const Json* acha(std::string_view n) const {
        const auto it = pos_.find(n);
        return it == pos_.end() ? nullptr : lista_[it->second].second;
    }
    // `e` under the name `n`: in the place `n` has, or after every other name.
    void poe(std::string n, const Json* e) {
        // A name already present keeps its place and only its entry changes, so the order seen
        // through lista() does not move.
        if (const auto it = pos_.find(n); it != pos_.end()) {
            lista_[it->second].second = e;
            return;
        }
        // The text goes into the deque before any view of it is taken: the map and the list hold
        // only views, which would dangle if they pointed at the parameter.
        const std::string_view v = guardados_.emplace_back(std::move(n));
        pos_.emplace(v, lista_.size());
        lista_.emplace_back(v, e);
    }
    const std::vector<std::pair<std::string_view, const Json*>>& lista() const { return lista_; }

  private:
    std::deque<std::string> guardados_; // the added names (a deque never moves its elements)
    std::vector<std::pair<std::string_view, const Json*>> lista_;
    std::unordered_map<std::string_view, size_t, json::HashNome> pos_;
};

// Groups (pack, anim) pairs by pack in first-seen order, each anim once, as requests.
std::vector<PedidoClipes> agrupa(const std::vector<std::pair<std::string, std::string>>& l) {
    // With (a, x), (b, y), (a, z), (a, x) the result is a with "x,z" and then b with "y": one
    // request for each pack instead of one for each pair.
    std::vector<std::pair<std::string, std::vector<std::string>>> g;
    for (const auto& [pack, anim] : l) {
        auto it = std::ranges::find(g, pack, &decltype(g)::value_type::first);
        if (it == g.end()) it = g.insert(g.end(), {pack, {}});
        if (std::ranges::find(it->second, anim) == it->second.end()) it->second.push_back(anim);
    }
    std::vector<PedidoClipes> r;
    for (auto& [pack, anims] : g)
        r.emplace_back(pack, fmt::format("{}", fmt::join(anims, ",")));
    return r;
}

// A failed fetch and an answer that is not JSON both give an empty list, so a caller can't tell
// them from a pack in which nothing matched.
std::vector<anim::Clip> busca_clipes(asset::Assets& a, std::string_view pack,
                                     std::string_view match) {
    auto b = a.get("anims", {{"file", std::string(pack)}, {"match", std::string(match)}});
    if (!b) return {};
    auto j = json::le(*b);
    if (!j) return {};
    return anim::parse_clips(*j);
}

} // namespace

// The piece numbered `n`, from zero, of a path split at "/": in "1pv/knife/common", 1 gives
// "knife" and 3 gives none. Two slashes in a row enclose an empty piece, which counts and is
// returned as an empty text.
std::optional<std::string> peca(std::string_view path, size_t n) {
    for (size_t i = 0, k = 0;; ++k) {
        const auto v = path.find('/', i);
        if (k == n) return std::string(path.substr(i, v == std::string_view::npos ? v : v - i));
        if (v == std::string_view::npos) return std::nullopt;
        i = v + 1;
    }
}

// The states of a weapon's own "chr" set, completed for types 1 and 2 with fire and reload states
// of the weapon it is linked to. The result is a copy, so adding to it leaves `tables` as it was.
Json chr_states(const Json* catalog, const Json* tables, const Json& entry) {
    const Json* chr = campo(tables, "chr");
    const std::string* meu = texto(&entry, "chr");
    auto estados = [&](const std::string* set) {
        const Json* s = set ? campo(campo(chr, *set), "states") : nullptr;
        return s && s->is_object() ? s : nullptr;
    };
    Json r = Json::object();
    if (const Json* s = estados(meu)) r = *s;

    const auto tipo = json::inteiro(entry, "type");
    const std::string* linked = texto(&entry, "linked");
    if (!tipo || (*tipo != 1 && *tipo != 2) || !linked || linked->empty()) return r;

    // Borrowing goes by the start of the name: "Fire" also takes in "FireBullet1PV", and "LoadMag"
    // takes in "LoadMagReady". "LoadBullet" joins them only for a weapon whose "bolt" is a number
    // other than zero.
    std::vector<std::string_view> pref = {"Fire", "LoadMag"};
    if (const Json* b = campo(&entry, "bolt"); b && b->is_number() && b->get<double>() != 0)
        pref.push_back("LoadBullet");
    // A prefix the weapon's own set already starts is its own: borrowing states under it
    // would mix two weapons' animations in one action.
    std::erase_if(pref, [&](std::string_view p) {
        // If the own set has "Fire1PV" but no name starting with "LoadMag", only "LoadMag" stays
        // and only reload states are borrowed.
        for (const auto& [k, v] : r.items())
            if (comeca(k, p)) return true;
        return false;
    });
    if (pref.empty()) return r;

    const Json* armas = campo(catalog, "weapons");
    if (!armas || !armas->is_array()) return r;
    for (const auto& w : *armas) {
        const std::string* k = texto(&w, "key");
        const std::string* c = texto(&w, "chr");
        // Entries with the linked key but no set, or with the very set this weapon uses, have
        // nothing to lend, so the search goes on past them.
        if (!k || *k != *linked || !c || c->empty() || (meu && *c == *meu)) continue;
        if (const Json* s = estados(c))
            for (const auto& [nome, v] : s->items())
                if (std::ranges::any_of(pref, [&](auto p) { return comeca(nome, p); }) &&
                    !r.contains(nome))
                    r[nome] = v;
        // The first entry that passes the test above settles it, even when its set has no states;
        // later entries with the same key are not tried.
        break;
    }
    return r;
}

// Picks at most one entry for each kit state, in the order of kit_estados. Tagged keys are first
// given the plain names the candidates use, then each state takes its first usable candidate, and
// last a missing "reload" is looked for more loosely. The entries are copies, so the result does
// not depend on `states` afterwards.
Estados weapon_states(const Json& states, std::optional<std::string_view> side, bool female) {
    Nomes w(states);
    if (states.is_object())
        for (const auto& [k, e] : states.items()) {
            if (!usavel(e)) continue;
            auto m = marcas(k);
            if (!m) continue;
            const auto& [base, tags] = *m;
            // Third-person entries add no plain name, and neither do bases with digits or other
            // signs in them, such as "Fire_Ext".
            if (!letras(base) || std::ranges::find(tags, "3PV") != tags.end()) continue;
            const std::string view = std::ranges::find(tags, "1PV") != tags.end() ? "1PV" : "";
            // The first gender tag counts. Without one the added name has no gender part, and any
            // character's candidates can reach it.
            std::string gen;
            for (const auto& t : tags)
                if (t == "Female" || t == "Male") {
                    gen = t;
                    break;
                }
            // "Fire(1PV, Male)" becomes "Fire1PVMale" and also "FireMale"; "Idle_1PV" becomes just
            // "Idle1PV". The second form lets candidates without the view part find a first-person
            // entry.
            std::vector<std::string> nomes = {base + view + gen};
            if (!view.empty() && !gen.empty()) nomes.push_back(base + gen);
            for (auto& n : nomes) {
                // A usable entry that already has the name keeps it, so a tagged key never
                // displaces a plain one and the first of two tagged keys wins. An unusable entry
                // gives up its place.
                const Json* x = w.acha(n);
                if (!x || !usavel(*x)) w.poe(std::move(n), &e);
            }
        }

    Estados r;
    // Adds the entry under the kit state and reports whether it did; a name that is missing or
    // unusable lets the caller go on to the next candidate.
    auto pega = [&](std::string_view kit, std::string_view nome) {
        const Json* x = w.acha(nome);
        if (!x || !usavel(*x)) return false;
        r.emplace_back(std::string(kit), *x);
        return true;
    };
    for (const auto& k : kit_estados()) {
        std::vector<std::string> cands;
        // The names for one hand of a pair come before the general ones. With the side "Left",
        // reload tries "LoadMag1PV_DualGun_Left", then its 3PV form, then "LoadMag1PV" and the
        // rest.
        if (side) {
            if (k.nome == "reload") {
                cands.push_back(fmt::format("LoadMag1PV_DualGun_{}", *side));
                cands.push_back(fmt::format("LoadMag3PV_DualGun_{}", *side));
            } else if (k.nome == "change") {
                cands.push_back(fmt::format("Change1PV_DualGun_{}", *side));
            }
        }
        // For a female character the swap also turns the preference round: the reload row then
        // tries "LoadMag1PVFemale" before "LoadMag1PVMale". The hand names above are not swapped.
        for (auto c : k.cands)
            cands.push_back(female ? troca_genero(c) : std::string(c));
        for (const auto& c : cands)
            if (pega(k.nome, c)) break;
    }

    // Last resort for reload: the first usable name in table order that starts with "LoadMag" and
    // does not belong to a third-person, master, ready or left-hand action. It reads the extended
    // list, so names added from tagged keys count as well.
    if (std::ranges::none_of(r, [](const auto& p) { return p.first == "reload"; }))
        for (const auto& [k, pe] : w.lista()) {
            const Json& e = *pe;
            if (k.size() <= 6 || !comeca(k, "LoadMag") || !usavel(e)) continue;
            if (std::ranges::any_of(
                    std::array<std::string_view, 4>{"3PV", "Master", "Ready", "Left"},
                    [&](auto x) { return k.find(x) != std::string::npos; }))
                continue;
            Json c = e;
            // The length is dropped from the copy, so weapon_clips reports none for a reload found
            // this way.
            c.erase("len");
            // The kit's own state order keeps "reload" where the table puts it.
            auto pos = std::ranges::find_if(r, [](const auto& p) {
                // The states that follow "reload" in kit_estados. With idle, fire and change
                // found, the new entry goes in before change.
                static const std::array<std::string_view, 9> depois = {
                    "change", "bolt",   "fireBolt", "master",   "ready",
                    "extOn",  "extOff", "extFire",  "extReload"};
                return std::ranges::find(depois, p.first) != depois.end();
            });
            // When none of the later states is present, the position is the end and the entry is
            // appended.
            r.insert(pos, {"reload", std::move(c)});
            break;
        }
    return r;
}

// Only the first triple of that state is looked at: if its path is too short the answer is none,
// even if a later triple has the piece.
std::optional<std::string> segmento(const std::vector<Tripla>& t, std::string_view state,
                                    size_t n) {
    for (const auto& x : t)
        if (x.state == state) return peca(x.anim, n);
    return std::nullopt;
}

// Asks for each pack once, with the names of all the states that use it, then hands the clips back
// to the states by name. A state whose clip did not arrive has no entry in the map, and states
// that name the same animation share one clip.
ClipMap state_clips(asset::Assets& a, const std::vector<Tripla>& t) {
    std::vector<std::string> packs;
    for (const auto& x : t)
        if (!x.pack.empty() && std::ranges::find(packs, x.pack) == packs.end())
            packs.push_back(x.pack);
    ClipMap r;
    for (const auto& pack : packs) {
        std::vector<std::pair<std::string, std::string>> grupo;
        std::vector<std::string> nomes;
        for (const auto& x : t)
            if (x.pack == pack) {
                // The lower-cased path serves both as the request and as the key the answer is
                // matched by, so it has to be made the same way as the clip names below.
                grupo.emplace_back(x.state, utf8_lower(x.anim));
                if (std::ranges::find(nomes, grupo.back().second) == nomes.end())
                    nomes.push_back(grupo.back().second);
            }
        const auto clipes = anims(a, pack, fmt::format("{}", fmt::join(nomes, ",")));
        std::vector<std::string> chaves;
        for (const auto& c : clipes) {
            // Clip names may come with capitals or backslashes; without this step they would not
            // equal the lower-cased paths asked for. The keys stay in step with `clipes`, so a
            // position in one is valid in the other.
            std::string k = utf8_lower(c->name);
            std::ranges::replace(k, '\\', '/');
            chaves.push_back(std::move(k));
        }
        for (const auto& [state, anim] : grupo) {
            auto it = std::ranges::find(chaves, anim);
            if (it != chaves.end()) r[state] = clipes[static_cast<size_t>(it - chaves.begin())];
        }
    }
    return r;
}

// The clip of each kit state and, separately, the lengths the table gives. The two maps can
// differ: a length is kept even if its clip failed to load, and a state without a numeric "len"
// has none.
std::pair<ClipMap, std::unordered_map<std::string, float>>
weapon_clips(asset::Assets& a, const Json& states, std::optional<std::string_view> side,
             bool female) {
    std::vector<Tripla> t;
    std::unordered_map<std::string, float> lens;
    for (const auto& [kit, e] : weapon_states(states, side, female)) {
        // Both texts are certain to be there, because weapon_states returns usable entries only.
        t.push_back({kit, *texto(&e, "pack"), *texto(&e, "anim")});
        if (const Json* l = campo(&e, "len"))
            if (auto f = json::numero(*l)) lens[kit] = *f;
    }
    return {state_clips(a, t), std::move(lens)};
}

// Each clip is moved, not copied, into a shared constant object, so several states can hold it and
// none can change it.
std::vector<anim::ClipRef> anims(asset::Assets& a, std::string_view pack, std::string_view match) {
    std::vector<anim::ClipRef> r;
    for (auto& c : busca_clipes(a, pack, match))
        r.push_back(std::make_shared<const anim::Clip>(std::move(c)));
    return r;
}

// The item number, as text, of the pair a weapon can become. The type must be exactly "dual" in
// any case, and an element without a whole "ITEMID" is passed over for the next.
std::optional<std::string> dual_to(const Json& catalog, std::string_view id) {
    const Json* armas = campo(&catalog, "weapons");
    if (!armas || !armas->is_array()) return std::nullopt;
    for (const auto& w : *armas) {
        const std::string* i = texto(&w, "id");
        if (!i || *i != id) continue;
        const Json* ext = campo(&w, "ext");
        if (!ext || !ext->is_array()) return std::nullopt;
        for (const auto& x : *ext) {
            const std::string* t = texto(&x, "Type");
            if (!t || ascii_minusculo(*t) != "dual") continue;
            if (auto n = json::inteiro(x, "ITEMID")) return std::to_string(*n);
        }
        // Ids are taken as unique: once the weapon is found, a later entry with the same id is not
        // searched.
        return std::nullopt;
    }
    return std::nullopt;
}

// The single weapon that stands in for one listed only with a left-hand partner. It is the partner
// itself, provided it can be used alone: it is in the catalog, has a magazine, is no knife and has
// no left-hand partner of its own.
std::optional<std::string> simples_de(const Json& catalog, std::string_view id) {
    const Json* armas = campo(&catalog, "weapons");
    if (!armas || !armas->is_array()) return std::nullopt;
    const Json* w = nullptr;
    for (const auto& x : *armas)
        if (const std::string* i = texto(&x, "id"); i && *i == id) {
            w = &x;
            break;
        }
    // A weapon with a separate pair entry is already the single one, so it needs no substitute.
    if (!w || dual_to(catalog, id)) return std::nullopt;
    const std::string* cls = texto(w, "className");
    const auto tipo = json::inteiro(*w, "type");
    if ((cls && *cls == "Shield") || !tipo || (*tipo != 1 && *tipo != 2)) return std::nullopt;
    const Json* esq = primeiro_esquerdo(*w);
    if (!esq) return std::nullopt;
    const auto par = json::inteiro(*esq, "ITEMID");
    // A partner that is the weapon itself means two of the same, and there is no other weapon to
    // put in its place.
    if (!par || json::inteiro(*w, "item") == par) return std::nullopt;
    // The first entry with the partner's item number decides; if it fails the tests below, no
    // other is tried.
    for (const auto& s : *armas) {
        if (json::inteiro(s, "item") != par) continue;
        const std::string* c = texto(&s, "className");
        const auto mag = json::inteiro(s, "mag");
        if ((c && utf8_lower(*c).find("knife") != std::string::npos) || !mag || *mag <= 0 ||
            primeiro_esquerdo(s))
            return std::nullopt;
        // The id is preferred because loadouts and look-ups name weapons by it; the item number
        // serves when the entry has no text id.
        if (const std::string* sid = texto(&s, "id")) return *sid;
        return std::to_string(*par);
    }
    return std::nullopt;
}

// The clip requests for a character seen in third person at rest. An unknown rig borrows the table
// of "SWAT_Male", then that of "SWAT_Female", and a missing "AttackIdle" is replaced by
// "AttackIdle_Left". With none of them the list is empty.
std::vector<PedidoClipes> wan_pedidos(const Json& chara_anims, std::string_view rig) {
    const Json* e = campo(&chara_anims, rig);
    if (!e) e = campo(&chara_anims, "SWAT_Male");
    if (!e) e = campo(&chara_anims, "SWAT_Female");
    const Json* p3 = campo(e, "3pv");
    const Json* ai = campo(p3, "AttackIdle");
    if (!ai || !ai->is_object()) ai = campo(p3, "AttackIdle_Left");
    if (!ai || !ai->is_object()) return {};
    std::vector<std::pair<std::string, std::string>> l;
    for (const auto& [k, v] : ai->items()) {
        // A request without a pack would ask the server for nothing.
        if (!v.is_array() || v.empty() || !v[0].is_string() ||
            v[0].get_ref<const std::string&>().empty())
            continue;
        // A value is a list of pack and animation path. Without a path the pair stays, with an
        // empty name, so its pack is still requested.
        const std::string anim =
            v.size() > 1 && v[1].is_string() ? utf8_lower(v[1].get_ref<const std::string&>()) : "";
        l.emplace_back(v[0].get<std::string>(), anim);
    }
    return agrupa(l);
}

// The value under `key` is a list with the pack first and the path second, and it is the path that
// is split. A shorter list, or a second element that is not text, gives none.
std::optional<std::string> anim_segmento(const Json& o, std::string_view key, size_t n) {
    const Json* v = campo(&o, key);
    if (!v || !v->is_array() || v->size() < 2 || !(*v)[1].is_string()) return std::nullopt;
    return peca((*v)[1].get_ref<const std::string&>(), n);
}

// For the rig "SWAT_Male" the knife pack is "SWAT_Male/Chara_SWAT_Male_Knife.q8AnimPack". `match`
// narrows only the first pack; the others are narrowed by the view, as in "1pv/knife/common/", so
// that only the folders in use are fetched.
std::vector<PedidoClipes> pacotes_rig(std::string_view rig, std::string_view match,
                                      std::string_view vista) {
    auto pack = [&](std::string_view suf) { return fmt::format("{}/Chara_{}{}", rig, rig, suf); };
    const std::string_view v = vista;
    return {
        {pack("_Assault.q8AnimPack"), std::string(match)},
        {pack("_Assault3.q8AnimPack"), fmt::format("{0}/assultrifle3/common/,{0}/assultrifle3/{1}/",
                                                   v, settings::rifle_variante_pasta)},
        {pack("_HandGun.q8AnimPack"),
         fmt::format("{0}/handgun/common/,{0}/handgun/{1}/", v, settings::pistola_pasta)},
        {pack("_Knife.q8AnimPack"), fmt::format("{}/knife/common/", v)},
        {pack("_Throw.q8AnimPack"), fmt::format("{}/throw/common/", v)},
        {pack("_C4.q8AnimPack"), fmt::format("{}/c4/common/", v)},
    };
}

std::vector<anim::ClipRef> clipes_rig(asset::Assets& a, std::string_view match,
                                      std::string_view rig, std::string_view vista) {
    std::vector<anim::ClipRef> r;
    for (const auto& [pack, m] : pacotes_rig(rig, match, vista)) {
        // Looked at between packs, so a stop waits for one fetch at most. The clips gathered so
        // far are still returned, and the list may then be incomplete.
        if (jobs::parar()) break;
        auto c = anims(a, pack, m);
        r.insert(r.end(), std::make_move_iterator(c.begin()), std::make_move_iterator(c.end()));
    }
    return r;
}

// Starts the fetch and returns the end on which its one answer arrives. The job works on copies of
// the folder and the request, because the caller may be gone by then and the fallback below needs
// the originals.
Receiver<std::vector<anim::Clip>> busca(std::string cache_dir, PedidoClipes p) {
    auto [tx, rx] = chan<std::vector<anim::Clip>>();
    // A store per fetch: `Assets` is never shared between threads.
    const auto faz = [](const std::string& dir, const PedidoClipes& q,
                        const Sender<std::vector<anim::Clip>>& s) {
        asset::Assets a(dir);
        s.send(busca_clipes(a, q.first, q.second));
    };
    // A job whose thread cannot start fetches here instead: its clips are the load's all the same.
    if (!jobs::inicia(
            "clipes", [faz, cache_dir, p, tx]() { faz(cache_dir, p, tx); }, tx.sem_receptor()))
        faz(cache_dir, p, tx);
    // The name comes from a structured binding, which a return does not move by itself. After the
    // fallback the answer is already waiting in the channel.
    return std::move(rx);
}

// Null both for a weapon without a model and for a model that fails to load; only the second is
// logged. Textures are held to 512 at most: a limit of 1024 becomes 512, while 256 stays.
std::shared_ptr<const chara::CharaData> esquerda_one(asset::Assets& a, uint32_t max_tex,
                                                     const weapon::WStats& w) {
    if (w.model.empty()) return nullptr;
    auto m = weapon::load_acc(a, w.model, w.tex_swap, std::min<uint32_t>(max_tex, 512), {});
    if (!m) {
        log("dupla esquerda {}: {}", visivel(w.name), m.error());
        return nullptr;
    }
    return std::make_shared<const chara::CharaData>(std::move(*m));
}

} // namespace qz::world
