// The loadout menu's loader job: every changed weapon of a confirmed choice with its
// statistics, model and first-person kit, and its dual-wield version, sent as one batch. Runs on
// a job of its own with its own store; a weapon that fails is left out or loses only its model.
#include <algorithm>

#include "base/jobs.h"
#include "base/log.h"
#include "base/utf8.h"
#include "match/kit.h"
#include "match/world.h"
#include "store/asset.h"
#include "ui/troca.h"

namespace qz::troca {
namespace {

struct Docs {
    std::optional<Json> cat, tabelas, recuo;
};

// Statistics, model and kit of one weapon; `erro` names the log line of a failed model.
Segundo monta_arma(asset::Assets& a, const Carga& c, const Docs& d, weapon::WStats st,
                   std::string_view erro) {
    if (d.recuo) st.apply_extra(*d.recuo);
    std::optional<chara::CharaData> modelo;
    if (auto m = st.load_eu(a, std::min<uint32_t>(c.max_tex, 512)))
        modelo = std::move(*m);
    else
        log("{} {}: {}", erro, visivel(st.name), m.error());
    const Json* cat = d.cat ? &*d.cat : nullptr;
    const Json* tab = d.tabelas ? &*d.tabelas : nullptr;
    auto kit = std::make_shared<const fp::Kit>(world::fp_kit(
        a, cat, tab, st, modelo ? &*modelo : nullptr, nullptr, c.clips_fp, c.clips_3p, c.braco));
    return Segundo{.stats = std::move(st),
                   .model = std::move(modelo),
                   .kit = std::move(kit),
                   .shared = nullptr};
}

} // namespace

Lote carrega(const Carga& c) {
    asset::Assets a(c.dir);
    Lote r;
    for (const auto& [slot, key] : c.pares) {
        if (jobs::parar()) break;
        Docs d{documento(a, "/static/game/weapons.json"),
               documento(a, "/static/game/weapon_anims.json"),
               documento(a, "/static/game/recoil_extra.json")};
        std::string nome = key;
        bool trocou = false;
        if (d.cat)
            if (auto s = world::simples_de(*d.cat, key)) {
                nome = *s;
                trocou = true;
            }
        std::optional<weapon::WStats> st = weapon::fixed(nome);
        if (!st) st = weapon::kit(nome);
        if (!st && d.cat) st = weapon::from_catalog(*d.cat, nome);
        if (!st) continue;
        const uint8_t n_slot = st->slot;
        Segundo base = monta_arma(a, c, d, std::move(*st), "troca");
        LoadoutEntry e{.category = slot,
                       .stats = std::move(base.stats),
                       .model = std::move(base.model),
                       .kit = std::move(base.kit),
                       .shared = nullptr,
                       .second = std::nullopt};
        if ((n_slot == 1 || n_slot == 2) && d.cat) {
            std::optional<std::string> chave2 = world::dual_to(*d.cat, utf8_lower(e.stats.id));
            if (!chave2 && trocou) chave2 = utf8_lower(key);
            if (chave2)
                if (auto st2 = weapon::from_catalog(*d.cat, *chave2)) {
                    weapon::herda_skin(*st2, e.stats);
                    e.second = monta_arma(a, c, d, std::move(*st2), "dupla");
                }
        }
        r.push_back(std::move(e));
    }
    return r;
}

void Troca::carregar(Carga c, Sender<Lote> tx) {
    if (c.pares.empty()) return;
    const auto desiste = tx.sem_receptor();
    auto corpo = [c = std::move(c), tx]() { tx.send(carrega(c)); };
    if (!jobs::inicia("troca_armas", std::move(corpo), desiste)) log("troca: carga nao iniciou");
}

} // namespace qz::troca
