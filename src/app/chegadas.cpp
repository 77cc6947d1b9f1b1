// Models that arrive during a match: characters of players who joined late or changed their
// outfit, and weapons the match did not load. Each frame, per kind, either the running load's
// batch is taken into the world (and its models into the renderer), or the remote players are
// looked at for what they wear that the world lacks, and one background load asks for it.
// Main thread; the loads run on the job pool (app/tarde.cpp, match/tarde.cpp).
#include <algorithm>

#include "app/app.h"
#include "base/log.h"
#include "base/utf8.h"
#include "gfx/gpu.h"
#include "sim/hitbox.h"

namespace qz::app {
namespace {

// The texture size a late load gets: the quality's, at most 512 for characters and 256 for
// weapons.
uint32_t limite(uint32_t tex, uint32_t max) {
    return std::min(tex, max);
}

// Whether `nome` (lower case) or `item` names a weapon the renderer already holds.
bool tem_modelo(std::span<const App::Slot> lista, std::string_view nome) {
    return std::ranges::any_of(
        lista, [&](const App::Slot& s) { return s.nome == nome || s.item == nome; });
}

// The running load's batch, taking the receiver with it; none while the load runs. A job that
// ended without answering (stopped) leaves nothing to wait for either.
template <class T> std::optional<T> colhe(Receiver<T>& rx) {
    if (!rx) return std::nullopt;
    std::optional<T> lote = rx.try_recv();
    if (lote || rx.disconnected()) rx = {};
    return lote;
}

} // namespace

void App::late_tick(gfx::Gpu& gpu) {
    const Sobe sobe = [&gpu](const chara::CharaData& c) { return gpu.load_chara(c); };
    chara_chegadas(sobe);
    if (!tardes.charas) chara_pedidos();
    arma_chegadas(sobe);
    if (!tardes.armas) arma_pedidos();
}

void App::chara_chegadas(const Sobe& sobe) {
    std::optional<std::vector<tarde::LateChara>> lote = colhe(tardes.charas);
    if (!lote || !match.loaded) return; // none yet, or the match it was asked for is over
    world::Loaded& w = *match.loaded;
    for (tarde::LateChara& c : *lote) {
        const tarde::Chave& k = c.chave;
        if (!c.modelo) {
            log("personagem {}: {}", k.id, visivel(c.modelo.error()));
            continue;
        }
        world::ChaveChara chave{k.id, k.team, k.pecas};
        if (w.chara_index.contains(chave)) continue;
        log("personagem {} ({}) pecas {}: chegou depois da carga", k.id,
            k.team == 0 ? "RED" : "BLUE", visivel(k.pecas));
        const Json* e = w.chara_catalog.personagem(k.id);
        const Json* f = e ? json::campo(*e, "female") : nullptr;
        const bool fem = f && f->is_boolean() && f->get<bool>();
        static const Json nada;
        const Json* taxas = e ? json::campo(*e, "dmgRate") : nullptr;
        chara::CharaData& m = *c.modelo;
        w.chara_female.push_back(fem);
        w.chara_fem_rig.push_back(m.rig_fem().value_or(fem));
        w.chara_rates.push_back(hitbox::rates_of(taxas ? *taxas : nada));
        w.chara_index.emplace(std::move(chave), w.charas.size());
        chara_slots.push_back(sobe(m));
        w.charas.push_back(std::move(m));
    }
}

void App::chara_pedidos() {
    if (!match.loaded || !online) return;
    const world::Loaded& w = *match.loaded;
    // Only players whose roster data changed since they were last looked at: a steady frame
    // builds no key.
    std::vector<tarde::Remoto> mudaram;
    for (const auto& [id, r] : online->remotes) {
        const auto it = tardes.vistos_chara.find(id);
        if (it != tardes.vistos_chara.end() && it->second.chara == r.chara &&
            it->second.team == r.team && it->second.parts == r.parts)
            continue;
        tardes.vistos_chara[id] = {.chara = r.chara, .team = r.team, .parts = r.parts};
        mudaram.push_back({.chara = r.chara, .team = r.team, .pecas = r.parts});
    }
    if (mudaram.empty()) return;
    tarde::Indices carregados;
    for (const auto& [k, i] : w.chara_index)
        carregados.emplace(tarde::Chave{std::get<0>(k), std::get<1>(k), std::get<2>(k)}, i);
    std::vector<tarde::PedidoChara> pedidos =
        tarde::a_carregar(mudaram, carregados, tardes.chara_req, w.chara_catalog);
    std::erase_if(pedidos, [&](const tarde::PedidoChara& p) {
        if (tardes.chara_req.size() < Tardes::pedidos_max) {
            tardes.chara_req.insert({p.id, p.team, tarde::pecas_txt(p.pecas)});
            return false;
        }
        if (!tardes.chara_cheio)
            log("personagens tarde: limite de {} pedidos na partida; os demais ficam com o "
                "modelo padrao",
                Tardes::pedidos_max);
        tardes.chara_cheio = true;
        return true;
    });
    if (!pedidos.empty()) chara_tarde(std::move(pedidos), limite(tex_size, 512));
}

void App::arma_chegadas(const Sobe& sobe) {
    std::optional<std::vector<tarde::LateWeapon>> lote = colhe(tardes.armas);
    if (!lote || !match.loaded) return;
    world::Loaded& w = *match.loaded;
    for (tarde::LateWeapon& a : *lote) {
        const std::string nome = utf8_lower(a.stats.id);
        const std::string item = std::to_string(a.stats.item);
        if (a.segundo) {
            auto m = std::make_shared<const chara::CharaData>(std::move(*a.segundo));
            w.left_models[nome] = m;
            w.left_models[item] = std::move(m);
        }
        if (!a.modelo) continue;
        log("arma dos outros {} ({}): chegou depois da carga", visivel(a.stats.name),
            visivel(nome));
        model_list.push_back({nome, item, sobe(*a.modelo)});
        w.others_weapons.emplace_back(std::move(a.stats), std::move(*a.modelo));
    }
}

void App::arma_pedidos() {
    if (!match.loaded || !online || !match.loaded->catalog) return;
    world::Loaded& w = *match.loaded;
    std::vector<weapon::WStats> pedidos;
    const auto pede = [&](const std::string& nome) {
        if (nome.empty() || nome == "null" || tardes.arma_req.contains(nome) ||
            tem_modelo(model_list, nome))
            return;
        if (tardes.arma_req.size() >= Tardes::pedidos_max) {
            if (!tardes.arma_cheio)
                log("armas dos outros: limite de {} pedidos na partida; as demais ficam com o "
                    "modelo padrao",
                    Tardes::pedidos_max);
            tardes.arma_cheio = true;
            return;
        }
        tardes.arma_req.insert(nome);
        std::optional<weapon::WStats> st = weapon::fixed(nome);
        if (!st) st = weapon::kit(nome);
        if (!st) st = weapon::from_catalog(*w.catalog, nome);
        if (!st) return; // nothing to load; asked once all the same
        // A weapon that looks like one already loaded (same model and skin) shows that model.
        const auto igual = std::ranges::find_if(w.others_weapons, [&](const auto& o) {
            return o.first.model == st->model && o.first.tex_swap == st->tex_swap;
        });
        if (igual != w.others_weapons.end()) {
            const auto i = static_cast<size_t>(igual - w.others_weapons.begin());
            const std::string item = std::to_string(st->item);
            const std::string base = utf8_lower(igual->first.id);
            for (const Slot& s : model_list)
                if (s.nome == base) {
                    model_list.push_back({utf8_lower(st->id), item, s.slot});
                    break;
                }
            w.aliases.push_back({utf8_lower(st->id), item, i});
            return;
        }
        pedidos.push_back(std::move(*st));
    };
    // The weapon each other player holds now (before its first snapshot named one, the
    // roster's), looked at again only when it changes.
    for (const auto& [id, r] : online->remotes) {
        const std::string& arma = r.weapon_text.empty() ? r.weapon : r.weapon_text;
        const auto it = tardes.vistos_arma.find(id);
        if (it != tardes.vistos_arma.end() && it->second.arma == arma) continue;
        tardes.vistos_arma[id].arma = arma;
        pede(utf8_lower(arma));
    }
    // The weapons lying on the ground, by item id (a short text: no allocation per frame).
    for (const wdrop::Item& item : online->wdrop.itens)
        pede(std::to_string(item.weapon));
    if (!pedidos.empty()) arma_tarde(std::move(pedidos), limite(tex_size, 256));
}

} // namespace qz::app
