// The weapon loadout menu in the match: opening it (the held weapon of each slot list, the owned
// weapons, the catalogue job), confirming a choice (use counts saved, the server told, the
// changed weapons loaded in the background), the arms control and the owned list's changes,
// and the loaded batch waiting for its moment. Main thread.
#include <algorithm>

#include "app/app.h"
#include "base/clock.h"
#include "base/log.h"
#include "base/utf8.h"
#include "gfx/gpu.h"

namespace qz::app {
namespace {

constexpr std::string_view aviso_gungame = "Gun Game: a arma é a do seu nível";
constexpr std::string_view aviso_troca = "A arma será trocada no próximo respawn";

// The held weapon of each slot list: the default weapon, then the last loadout weapon of each
// slot kind 2 to 5 that is not the bomb.
troca::Atuais atuais(const world::Loaded& w) {
    troca::Atuais r;
    r[0] = w.primary_weapon.id;
    for (const auto& [st, modelo] : w.kit_weapons)
        if (st.slot >= 2 && st.slot <= 5 && st.class_ != "c4") r[st.slot - 1] = st.id;
    return r;
}

} // namespace

void App::troca_abrir() {
    troca::Troca& t = menus.troca;
    if (t.aberta) return;
    if (online && online->match_mode == "gungame") {
        hud.notice = hud::Aviso{.text = std::string(aviso_gungame), .at = clock::mono()};
        return;
    }
    if (!match.loaded) return;
    troca::Atuais atual = atuais(*match.loaded);
    std::vector<std::string> own = own_list();
    if (online) online->net.send(Json{{"t", "acct"}});
    t.n_own = static_cast<uint32_t>(std::min<size_t>(own.size(), UINT32_MAX));
    t.conta = account_json;

    const sala::Regras& r = match.rules;
    t.aberta = true;
    t.listas.reset();
    t.atual = atual;
    t.tem_regras = !r.lock.empty() || !r.sp.empty() || !r.ban.empty() || !r.tag.empty();
    t.dir = cache_dir;
    auto [tx, rx] = chan<troca::Opcoes>();
    t.rx_opcoes = std::move(rx);
    troca::Troca::abrir(troca::Pedido{.dir = cache_dir,
                                      .sub = r.sp,
                                      .ban = r.ban,
                                      .tag = r.tag,
                                      .tem_regras = t.tem_regras,
                                      .own = std::move(own),
                                      .atual = std::move(atual)},
                        std::move(tx));
    // Fingers down now would act on the window: they are let go.
    view.tap_start.clear();
    input.solta();
}

void App::troca_ok() {
    troca::Troca& t = menus.troca;
    if (t.listas) {
        const troca::Escolha picks = t.escolhas();
        std::array<bool, troca::n_listas> mudou{};
        std::vector<Json> equip;
        for (size_t k = 0; k < troca::n_listas; ++k) {
            if (!picks[k]) continue;
            mudou[k] = !t.atual[k] || !troca::mesma(*t.atual[k], picks[k]->key);
            if (mudou[k]) equip.push_back(Json{{"t", "equip"}, {"item", picks[k]->identidade()}});
        }
        for (const auto& p : picks)
            if (p) troca::hist_usa(t.hist, p->key);
        troca::hist_grava(t.dir, t.hist);
        const bool algum = std::ranges::any_of(mudou, [](bool b) { return b; });
        t.aplicada = algum ? std::optional(picks) : std::nullopt;
        t.fecha();
        if (online)
            for (const Json& j : equip)
                online->net.send(j);
        if (algum) hud.notice = hud::Aviso{.text = std::string(aviso_troca), .at = clock::mono()};
        if (algum && front == Frente::Treino) t.troca_apply = true;
    } else {
        t.fecha();
    }

    // The changed weapons load in the background; a load still running is given up.
    if (!match.loaded) return;
    t.rx_armas.close();
    t.troca_batch.reset();
    auto pares = t.pares(match.rules.sp);
    if (pares.empty()) return;
    const world::Loaded& w = *match.loaded;
    auto [tx, rx] = chan<troca::Lote>();
    t.rx_armas = std::move(rx);
    troca::Troca::carregar(troca::Carga{.dir = cache_dir,
                                        .pares = std::move(pares),
                                        .clips_fp = w.fp_clips,
                                        .clips_3p = w.clips_male.up,
                                        .braco = std::string(w.body),
                                        .max_tex = tex_size},
                           std::move(tx));
}

void App::troca_upkeep() {
    troca::Troca& t = menus.troca;
    // The owned weapons changed while the window is open (the account document came back): it
    // opens again with the new list. Within a match only the account document changes them, so
    // the list is counted again only when that document differs (a steady frame allocates
    // nothing).
    if (t.aberta && account_json != t.conta) {
        t.conta = account_json;
        if (own_list().size() != t.n_own) {
            t.fecha();
            troca_abrir();
        }
    }
    // The arms control: the window opens in a match with the in-match menu closed.
    const bool pedido = input.req_arms;
    input.req_arms = false;
    if (pedido && match.loaded && em_partida() && !menu_esc) troca_abrir();
}

void App::exchange_tick(gfx::Gpu& gpu) {
    troca_passo([&gpu](const chara::CharaData& c) { return gpu.load_chara(c); });
}

void App::troca_passo(const SobeModelo& sobe) {
    troca::Troca& t = menus.troca;
    // 1. A batch that arrived waits, replacing an older one.
    if (t.rx_armas) {
        if (auto lote = t.rx_armas.try_recv()) {
            t.troca_batch = std::move(*lote);
            t.rx_armas.close();
        }
    }
    // 2. It is applied when asked for and no load is running; the choice is spent either way.
    if (!t.troca_apply || t.rx_armas) return;
    t.troca_apply = false;
    t.aplicada.reset();
    std::optional<troca::Lote> lote = std::move(t.troca_batch);
    t.troca_batch.reset();
    if (!lote) return;
    // 3. Modes whose weapons are fixed keep them.
    if (online && (online->match_mode == "gungame" || online->match_mode == "royale" ||
                   online->match_mode == "escape"))
        return;
    troca_aplica(std::move(*lote), sobe);
}

void App::troca_aplica(troca::Lote lote, const SobeModelo& sobe) {
    if (!match.loaded) return;
    world::Loaded& w = *match.loaded;
    undual();
    // The models of the other players' copies of a weapon, by lower-cased id and item text.
    auto outro = [&](const weapon::WStats& st, const std::shared_ptr<const chara::CharaData>& m) {
        if (!m) return;
        const uint32_t s = sobe(*m);
        const std::string nome = utf8_lower(st.id), item = std::to_string(st.item);
        std::erase_if(model_list, [&](const Slot& e) { return e.nome == nome || e.item == item; });
        model_list.push_back({nome, item, s});
    };
    for (troca::LoadoutEntry& e : lote) {
        if (e.category > 2 && e.stats.class_ != "throw") continue;
        e.stats.slot = static_cast<uint8_t>(std::min<size_t>(e.category + 1, 6));
        const std::string nome = utf8_lower(e.stats.id);
        if (e.kit) w.kits.insert_or_assign(nome, e.kit);
        const std::optional<uint32_t> modelo =
            e.model ? std::optional(sobe(*e.model)) : std::nullopt;
        outro(e.stats, e.shared);
        if (e.second) {
            troca::Segundo& d = *e.second;
            outro(d.stats, d.shared);
            const std::string nome2 = utf8_lower(d.stats.id);
            if (d.model) dual_models[nome2] = sobe(*d.model);
            if (d.kit) w.kits.insert_or_assign(nome2, d.kit);
            w.duals.insert_or_assign(nome, world::ArmaLocal{d.stats, std::move(d.model)});
        }
        if (e.category == 0) {
            w.primary_weapon = std::move(e.stats);
            w.primary_model = std::move(e.model);
            extra_slot_b = modelo;
            continue;
        }
        // The first loadout weapon of the slot kind is replaced; without one the weapon joins
        // in slot-kind order (equal kinds keep theirs).
        kit_slots.resize(w.kit_weapons.size());
        const uint8_t tipo = e.stats.slot;
        auto it = std::ranges::find_if(
            w.kit_weapons, [&](const world::ArmaLocal& a) { return a.first.slot == tipo; });
        if (it != w.kit_weapons.end()) {
            kit_slots[static_cast<size_t>(it - w.kit_weapons.begin())] = modelo;
            *it = {std::move(e.stats), std::move(e.model)};
            continue;
        }
        const auto pos = std::ranges::upper_bound(
            w.kit_weapons, tipo, {}, [](const world::ArmaLocal& a) { return a.first.slot; });
        const auto i = pos - w.kit_weapons.begin();
        w.kit_weapons.insert(pos, {std::move(e.stats), std::move(e.model)});
        kit_slots.insert(kit_slots.begin() + i, modelo);
    }

    // The slots afresh, as at the match start.
    slots_do_mundo();
    fill_inv();
    // Every slot keeps a view of its own, bound with the others' clips as at the start.
    const auto ligados =
        !vistas.empty() && vistas[0].ligados ? vistas[0].ligados : std::make_shared<fp::Ligados>();
    vistas.resize(slots.size());
    for (size_t i = 0; i < slots.size(); ++i) {
        vistas[i].ligados = ligados;
        vistas[i].recomeca(slots[i], w.fp_kit(slots[i].id));
        if (w.arms_model) vistas[i].prepara(*w.arms_model);
    }
    if (audio.com_saida()) {
        auto aquece = [this](const weapon::WStats& st) {
            audio.warm(st.fire_sound);
            audio.warm(st.som_troca());
            if (!st.reload_sound.empty()) audio.warm(st.reload_sound);
        };
        for (const auto& st : slots)
            aquece(st);
        for (const auto& [base, arma] : w.duals)
            aquece(arma.first);
        for (const auto& p : hud::ann_files())
            audio.warm(p);
    }
    slot = -1;
    switch_(0);
}

} // namespace qz::app
