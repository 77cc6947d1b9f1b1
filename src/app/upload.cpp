// The loaded world handed to the renderer, and leaving a match. Main thread; the renderer's
// upload makes the GL objects.
#include <cstdio>

#include "app/app.h"
#include "base/clock.h"
#include "base/utf8.h"
#include "gfx/gpu.h"

namespace qz::app {

gfx::Subida App::subida(const world::Loaded* mundo) {
    gfx::Subida s{.fonte = font ? &*font : nullptr};
    chara_slots.clear();
    extra_slot_a.reset();
    vig = {}; // the watched players' fetched arms are the old world's
    extra_slot_b.reset();
    kit_slots.clear();
    model_list.clear();
    dual_models.clear();
    if (mundo) {
        const world::Loaded& w = *mundo;
        const scene::SceneData& sd = w.scene;
        s.mapa = gfx::Mapa{
            .imagens = &sd.textures, .mats = sd.mats, .batches = sd.batches, .sky = sd.sky};
        // The renderer gives model i of the list slot i.
        std::vector<const chara::CharaData*> m;
        auto poe = [&](const chara::CharaData& c) {
            m.push_back(&c);
            return static_cast<uint32_t>(m.size() - 1);
        };
        for (const auto& c : w.charas)
            chara_slots.push_back(poe(c));
        if (w.arms_model) extra_slot_a = poe(*w.arms_model);
        if (w.primary_model) extra_slot_b = poe(*w.primary_model);
        for (const auto& [st, mod] : w.kit_weapons)
            kit_slots.push_back(mod ? std::optional(poe(*mod)) : std::nullopt);
        for (const auto& [st, mod] : w.others_weapons)
            model_list.push_back({utf8_lower(st.id), std::to_string(st.item), poe(mod)});
        const size_t n = model_list.size();
        for (const auto& a : w.aliases)
            if (a.index < n) model_list.push_back({a.key, a.item, model_list[a.index].slot});
        // After every other model, so that adding them moved no slot the list above gives.
        for (const auto& [base, arma] : w.duals)
            if (arma.second) dual_models[utf8_lower(arma.first.id)] = poe(*arma.second);
        s.modelos = std::move(m);
    }
    return s;
}

void App::upload(gfx::Gpu& gpu) {
    gpu.sobe(subida(match.loaded.get()));
    renova_hud();
}

void App::renova_hud() {
    // The new HUD makes its textures again; the old one's go with its first upload, so a
    // session of matches does not pile them up.
    std::vector<uint32_t> velhas = hud.indices();
    // The skins are fetched again once after each new world; the old ones go with the HUD's.
    if (peles.tex) velhas.insert(velhas.end(), peles.tex->begin(), peles.tex->end());
    peles = {};
    hud = hud::Hud::novo(cache_dir);
    hud.soltas = std::move(velhas);
    // A streak of the last match must not announce in the next one.
    anunciador.limpa();
}

void Partida::terminar() {
    if (!contract) return;
    const double fim = clock::mono() + 0.3;
    if (!contract->finish_at || *contract->finish_at > fim) contract->finish_at = fim;
}

bool Partida::acabou(double agora) const {
    if (!contract || !contract->finish_at || agora < *contract->finish_at) return false;
    if (contract->delete_contract) std::remove(contract->contract_path.c_str());
    return true;
}

void App::terminar() {
    match.terminar();
}

void App::back_to_lobby() {
    if (match.contract) {
        match.terminar();
        return;
    }
    match.loaded.reset();
    match.chegando.reset();
    match.load_error.reset();
    match.quebras.clear();
    wander_bots.clear();
    if (!online) return;
    online::Online& s = *online;
    s.remotes.clear();
    s.clocks.clear();
    s.room.reset();
    s.hops = 0;
    // The result shown leads back here: kept, it would lead back again every frame.
    s.result.reset();
    s.result_kept.reset();
    s.drop_text.reset();
    // A fresh resume on the main server, without the ticket of the battle just left; a reconnect
    // scheduled for the old connection must not take the session back there.
    s.url.clear();
    s.battle_key.reset();
    s.reconnect_pending = false;
    s.resumed = false;
    s.phase = {online::SessionPhase::Connecting, {}};
    s.retoma(net::server());
}

} // namespace qz::app
