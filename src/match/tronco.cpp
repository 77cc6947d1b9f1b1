/*
 * Fills a `Loaded` with third-person animation data in two steps that share it. The bodies' clip
 * sets must come first, because the second step looks at `w.clips_female` to decide whether to
 * make requests for the female body. That step turns the listed weapon names into entries of
 * `w.wan` and a list of distinct requests, cuts the list, fetches it in batches and merges each
 * answer into its body's upper-body clips. Requests and answers are paired by index, so neither
 * list may be reordered in between.
 */
#include "match/tronco.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <unordered_set>

#include <fmt/format.h>

#include "base/chan.h"
#include "base/jobs.h"
#include "base/log.h"
#include "base/settings.h"
#include "base/utf8.h"
#include "content/weapon/weapon.h"
#include "store/asset.h"

namespace qz::world {
namespace {

// The clip path (second element) of the array under `key` in `o`, when it is one.
const std::string* caminho(const Json* o, std::string_view key) {
    // The result points into the parsed tables and is valid only while they are.
    const Json* v = o ? json::campo(*o, key) : nullptr;
    if (!v || !v->is_array() || v->size() < 2 || !(*v)[1].is_string()) return nullptr;
    return &(*v)[1].get_ref<const std::string&>();
}

// `n` must already be lower-case. The first entry that matches by any of the three fields wins,
// even over a later one whose id is an exact match.
const Json* primeira_entrada(const Json& catalog, std::string_view n) {
    const Json* armas = json::campo(catalog, "weapons");
    if (!armas || !armas->is_array()) return nullptr;
    for (const auto& e : *armas) {
        if (const std::string* id = json::texto(e, "id"); id && *id == n) return &e;
        if (const std::string* k = json::texto(e, "key"); k && utf8_lower(*k) == n) return &e;
        if (const std::string* r = json::texto(e, "res"); r && utf8_lower(*r) == n) return &e;
    }
    return nullptr;
}

// A missing or unreadable type counts as 1. The throwing test comes first, so an entry of type 2
// whose class is "Throwing" is "throw", not "handgun".
std::string_view tipo_de(const Json& e) {
    const Json* t = json::campo(e, "type");
    const int64_t tipo = t ? json::inteiro(*t).value_or(1) : 1;
    const std::string* cls = json::texto(e, "className");
    if (tipo > 3 || (cls && *cls == "Throwing")) return "throw";
    if (tipo == 2) return "handgun";
    if (tipo == 3) return "knife";
    return "assultrifle";
}

// Waits for one fetch job's clips while the loader is not asked to stop.
std::vector<anim::Clip> espera(Receiver<std::vector<anim::Clip>>& rx) {
    // Waiting in slices of 100 ms lets a stop request be noticed while an answer is pending. A
    // disconnected channel means that no answer will come.
    while (!jobs::parar()) {
        if (auto v = rx.recv_timeout(std::chrono::milliseconds(100))) return std::move(*v);
        if (rx.disconnected()) return {};
    }
    return {};
}

} // namespace

void clipes_3pv(asset::Assets& a, Loaded& w) {
    w.clips_male = corpo(a, corpo_masculino);
    if (std::ranges::find(w.chara_fem_rig, true) == w.chara_fem_rig.end()) return;
    w.clips_female = corpo(a, corpo_feminino);
    if (w.clips_female->death.empty()) w.clips_female->death = w.clips_male.death;
}

std::vector<PedidoTronco> pedidos_3pv(const Json* catalog, const std::optional<Json>& tabelas,
                                      const std::vector<std::string>& lista, Loaded& w) {
    std::vector<PedidoTronco> pedidos;
    if (catalog && tabelas)
        for (const auto& n : lista)
            wan_of(*catalog, *tabelas, n, w.clips_female.has_value(), w.wan, pedidos);
    if (pedidos.size() > settings::tronco_max_pedidos) {
        log("tronco 3pv: {} pedidos, so os primeiros {} vao", pedidos.size(),
            settings::tronco_max_pedidos);
        // Only requests are dropped: `w.wan` keeps the names of every weapon handled above.
        pedidos.resize(settings::tronco_max_pedidos);
    }
    return pedidos;
}

void animacoes_3pv(asset::Assets& a, const Json* catalog, const std::optional<Json>& tabelas,
                   const std::vector<std::string>& lista, Loaded& w) {
    const auto pedidos = pedidos_3pv(catalog, tabelas, lista, w);
    auto clipes = busca_em_lotes(a.dir(), pedidos);
    for (size_t i = 0; i < pedidos.size(); ++i) {
        // Null for a female request when there is no female set, and its clips are then discarded.
        auto* alvo = !pedidos[i].female ? &w.clips_male.up
                     : w.clips_female   ? &w.clips_female->up
                                        : nullptr;
        if (alvo) mescla(*alvo, std::move(clipes[i]));
    }
    log("tronco 3pv: {} armas, {} pedidos", w.wan.size(), pedidos.size());
    log("animacoes: {} de pernas, {} de tronco", w.clips_male.low.size(), w.clips_male.up.size());
}

bots::Clips corpo(asset::Assets& a, std::string_view b) {
    const std::string comum = fmt::format("{}/Chara_{}_Common.q8AnimPack", b, b);
    bots::Clips c;
    c.low = anims(a, comum, "3pv/common/low_");
    c.up = clipes_rig(a, tronco_assalto, b, "3pv");
    c.death = anims(a, comum, "3pv/common/death/stand_");
    return c;
}

void wan_of(const Json& catalog, const Json& tables, std::string_view nome, bool feminino,
            std::map<std::string, WAn>& wan, std::vector<PedidoTronco>& pedidos) {
    const std::string n = utf8_lower(nome);
    const Json* e = primeira_entrada(catalog, n);
    const std::string* conjunto = e ? json::texto(*e, "anims") : nullptr;
    const Json* ca = json::campo(tables, "charaAnims");
    const Json* set = conjunto && ca ? json::campo(*ca, *conjunto) : nullptr;
    if (!set || !set->is_object() || set->empty()) {
        // The built-in records are asked with the name as given, while the entry is stored
        // lower-cased.
        if (auto f = weapon::fixed(nome)) wan[n] = {f->class_, f->anim_set, "assultrifle"};
        return;
    }

    // Starts with the name itself; `chave` skips repeats, so an entry whose id equals its
    // lower-cased key is stored once.
    std::vector<std::string> chaves = {n};
    auto chave = [&](std::string k) {
        if (std::ranges::find(chaves, k) == chaves.end()) chaves.push_back(std::move(k));
    };
    if (const std::string* id = json::texto(*e, "id")) chave(*id);
    if (const std::string* k = json::texto(*e, "key")) chave(utf8_lower(*k));
    if (const std::string* r = json::texto(*e, "res")) chave(utf8_lower(*r));

    // The first body's first-person idle table names the folders.
    const Json* p1 = json::campo(set->begin().value(), "1pv");
    const Json* s = p1 ? json::campo(*p1, "AttackIdle") : nullptr;
    // Sets without an "AttackIdle" table are read from the left-hand one. If that is missing too,
    // `s` is null and `caminho` finds nothing.
    if ((!s || !s->is_object()) && p1) s = json::campo(*p1, "AttackIdle_Left");

    WAn w;
    auto seg = [&](std::string_view st, size_t k) -> std::optional<std::string> {
        const std::string* c = caminho(s, st);
        return c ? peca(*c, k) : std::nullopt;
    };
    if (auto c = seg("Idle", 3))
        w.class_dir = *c;
    else if (auto r = seg("RightIdle", 3))
        w.class_dir = *r;
    else if (const std::string* cls = json::texto(*e, "className"))
        w.class_dir = utf8_lower(*cls);
    // The first state that has a clip decides, even when its path lacks the piece, which then
    // gives "Common". With none of them `variant_dir` keeps its default.
    for (std::string_view st : {"LoadMagazine", "Attack", "RightAttack"})
        if (caminho(s, st)) {
            w.variant_dir = seg(st, 4).value_or("Common");
            break;
        }
    w.kind = tipo_de(*e);
    for (const auto& k : chaves)
        wan[k] = w;

    for (std::string_view b : {corpo_masculino, corpo_feminino}) {
        const bool f = b == corpo_feminino;
        if (f && !feminino) continue;
        for (auto& [pack, match] : wan_pedidos(*set, b)) {
            PedidoTronco p{std::move(pack), f, std::move(match)};
            // The comparison covers pack, body and match, so the same clips wanted for both bodies
            // stay two requests.
            if (std::ranges::find(pedidos, p) == pedidos.end()) pedidos.push_back(std::move(p));
        }
    }
}

std::vector<std::vector<anim::Clip>> busca_em_lotes(const std::string& cache_dir,
                                                    const std::vector<PedidoTronco>& pedidos) {
    constexpr size_t lote = 6;
    // Sized up front so that requests skipped by a stop leave empty lists and the indexes still
    // match `pedidos`.
    std::vector<std::vector<anim::Clip>> r(pedidos.size());
    for (size_t i = 0; i < pedidos.size() && !jobs::parar(); i += lote) {
        const size_t fim = std::min(pedidos.size(), i + lote);
        // The whole batch is started before the first wait, so its jobs can run side by side; 14
        // requests make batches of 6, 6 and 2.
        std::vector<Receiver<std::vector<anim::Clip>>> rx;
        for (size_t k = i; k < fim; ++k)
            rx.push_back(busca(cache_dir, {pedidos[k].pack, pedidos[k].match}));
        for (size_t k = i; k < fim; ++k)
            r[k] = espera(rx[k - i]);
    }
    return r;
}

void mescla(std::vector<anim::ClipRef>& alvo, std::vector<anim::Clip> clipes) {
    std::unordered_set<std::string> nomes;
    for (const auto& c : alvo)
        nomes.insert(c->name);
    // Names join the set as clips are added, so a repeat within `clipes` is dropped as well. The
    // set stores its own copy of the name, which is taken before the clip is moved from.
    for (auto& c : clipes)
        if (nomes.insert(c.name).second)
            alvo.push_back(std::make_shared<const anim::Clip>(std::move(c)));
}

} // namespace qz::world
