// The loadout menu's catalogue job: the held and owned weapons resolved into options (built-in
// weapons first, else the weapons catalogue), sorted into the five slot lists under the room
// rules, and the local history's first-seen marks. Runs on a job of its own with its own store.
#include <algorithm>
#include <cmath>

#include "base/clock.h"
#include "base/jobs.h"
#include "base/log.h"
#include "base/utf8.h"
#include "match/sala.h"
#include "store/asset.h"
#include "ui/troca.h"

namespace qz::troca {
namespace {

// The first catalogue entry whose "id" is `baixo` or whose "key" lower-cases to it.
const Json* entrada(const Json* catalogo, const std::string& baixo) {
    const Json* ws = json::campo(catalogo, "weapons");
    if (!ws || !ws->is_array()) return nullptr;
    for (const Json& e : *ws) {
        // Both fields are tested entry by entry, so an earlier entry's "key" wins over a later
        // entry's "id". The "id" is compared as written and matches only when it is lower case
        // already.
        if (const std::string* id = json::texto(e, "id"); id && *id == baixo) return &e;
        if (const std::string* k = json::texto(e, "key"); k && utf8_lower(*k) == baixo) return &e;
    }
    return nullptr;
}

// Returns literals, not views into the catalogue: Opt::class_ is a view and goes to the main
// thread after the job's document is gone.
std::string_view classe_do_nome(const std::string* c) {
    if (!c) return "ar";
    if (*c == "MG") return "mg";
    if (*c == "SMG") return "smg";
    if (*c == "ShotGun") return "shotgun";
    if (*c == "SniperRifle") return "sniper";
    return "ar";
}

uint64_t agora_ms() {
    const double s = clock::wall();
    // Written as a negation so that NaN is caught along with zero and negative times.
    if (!(s > 0) || !std::isfinite(s)) return 0;
    // The cap lies just under 2^64, about 1.845e19; converting a larger double to uint64_t would
    // be undefined.
    return static_cast<uint64_t>(std::min(s * 1000.0, 1.8e19));
}

} // namespace

std::optional<Json> documento(asset::Assets& a, std::string_view nome) {
    auto b = a.get_static(nome);
    if (!b) return std::nullopt;
    auto j = json::le(ByteView(*b));
    if (!j) return std::nullopt;
    return std::move(*j);
}

std::optional<std::pair<size_t, Opt>> opcao_de(const Json* catalogo, std::string_view nome) {
    const std::string baixo = utf8_lower(nome);
    if (baixo == "c4") return std::nullopt;
    // Built-in weapons come before the catalogue, in the same order carrega looks them up. One of
    // class "c4" is not taken from here and falls through to the catalogue.
    std::optional<weapon::WStats> st = weapon::fixed(baixo);
    if (!st) st = weapon::kit(baixo);
    if (st && st->class_ != "c4") {
        Opt o{.key = st->id, .name = st->name, .class_ = "ar", .item = st->item};
        o.class_ = classe_do_item(st->item).value_or("ar");
        // Weapon slots count from 1 and lists from 0: slot 2 goes to list 1, slot 0 to list 0, and
        // slot 7 to list 4.
        const size_t lista = std::clamp<size_t>(st->slot, 1, n_listas) - 1;
        return std::pair{lista, std::move(o)};
    }
    const Json* e = entrada(catalogo, baixo);
    if (!e) return std::nullopt;
    const int64_t tipo = json::inteiro(*e, "type").value_or(0);
    // Types 1 to 4 map to lists 0 to 3; 9 is clamped to list 3 and a missing type means the
    // primary list. List 4 is reached only through the throwing test below.
    size_t lista =
        json::inteiro(*e, "type") ? static_cast<size_t>(std::clamp<int64_t>(tipo, 1, 4) - 1) : 0;
    const std::string* nm = json::texto(*e, "name");
    const std::string* cls = json::texto(*e, "className");
    if (cls && *cls == "Throwing") {
        const std::string* meta = json::texto(*e, "meta");
        // The space between the two texts keeps a word from matching across the end of one and the
        // start of the other.
        const std::string t = (meta ? *meta : std::string()) + " " + (nm ? *nm : std::string());
        for (std::string_view w : {"Smoke", "Flash", "WPSmoke", "MedicalKit"})
            if (t.find(w) != std::string::npos) lista = 4;
    }
    Opt o;
    o.item = json::inteiro(*e, "item").value_or(0);
    const std::string* id = json::texto(*e, "id");
    o.key = id ? *id : std::string(nome);
    o.name = nm ? *nm : std::string(nome);
    // The item number decides the class when it has one; "className" is only the fallback.
    o.class_ = classe_do_item(o.item).value_or(classe_do_nome(cls));
    return std::pair{lista, std::move(o)};
}

Listas monta(const Pedido& p, const Json* catalogo, const std::optional<Json>& regra) {
    // Views into p, which must outlive them. Held weapons come first, so they lead their lists and
    // win over an owned weapon of the same identity.
    std::vector<std::string_view> nomes;
    for (const auto& a : p.atual)
        if (a) nomes.push_back(*a);
    for (const std::string& o : p.own)
        nomes.push_back(o);
    Listas r;
    for (std::string_view nome : nomes) {
        auto op = opcao_de(catalogo, nome);
        if (!op) continue;
        auto& [lista, o] = *op;
        if (const std::optional<sala::Info> f = sala::info(catalogo, nome)) {
            // Class bans and the "sniper" and "shotgun" rules touch the primary list only. An item
            // without a class passes the bans but fails those two rules, while the tag rule below
            // applies to all five lists.
            if (lista == 0) {
                const auto c = classe_do_item(f->item);
                if (c && std::ranges::find(p.ban, *c) != p.ban.end()) continue;
                if ((p.sub == "sniper" || p.sub == "shotgun") && (!c || *c != p.sub)) continue;
            }
            if (!sala::tag_ok(regra, *f)) continue;
        }
        std::vector<Opt>& l = r[lista];
        // Two names for the same shop item become one option, even with different keys; without an
        // item number the keys themselves are compared, case included.
        const std::string ident = o.identidade();
        if (std::ranges::any_of(l, [&](const Opt& x) { return x.identidade() == ident; })) continue;
        l.push_back(std::move(o));
    }
    return r;
}

void Troca::abrir(Pedido p, Sender<Opcoes> tx) {
    auto corpo = [p = std::move(p), tx]() mutable {
        asset::Assets a(p.dir);
        const std::optional<Json> cat = documento(a, "/static/game/weapons.json");
        // Stays none without a tag or when the rules document cannot be read, and monta then runs
        // with no tag rule.
        std::optional<Json> regra;
        if (!p.tag.empty())
            if (const auto doc = documento(a, "/static/game/tagrules.json"))
                regra = sala::tag_rule(*doc, p.tag);
        Opcoes m{.listas = monta(p, cat ? &*cat : nullptr, regra), .hist = hist_le(p.dir)};
        if (!p.tem_regras) {
            std::vector<std::string> keys;
            for (const auto& l : m.listas)
                for (const Opt& o : l)
                    keys.push_back(o.key);
            // Marked before sending, so weapons stamped just now already appear in the new tab of
            // this opening. The file is written first, but a failed write is only logged and the
            // message still goes out.
            hist_marca(m.hist, keys, agora_ms());
            hist_grava(p.dir, m.hist);
        }
        tx.send(std::move(m));
    };
    const auto desiste = tx.sem_receptor();
    // If the job does not start, no message is ever sent and recebe keeps returning false.
    if (!jobs::inicia("troca", std::move(corpo), desiste)) log("troca: catalogo nao iniciou");
}

} // namespace qz::troca
