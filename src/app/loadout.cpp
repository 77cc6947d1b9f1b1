// The local player's loadout: the slot in hand with its first-person view, ammunition per slot,
// dual wielding, the slots the room locks, the weapons the user owns and the copy kept before
// the dropped-weapon mode changes the loadout. Main thread; nothing here blocks.
#include <algorithm>
#include <string>
#include <string_view>

#include "app/app.h"
#include "base/lista.h"
#include "base/log.h"
#include "base/sat.h"
#include "base/utf8.h"
#include "content/itens.h"

namespace qz::app {
namespace {

// Keeps the weapon in hand and its per-slot records in step through slot switches, dual wielding
// and room locks. slots, slot_models, ammo and vistas run in parallel, indexed by slot, but may
// differ in length, so indices are checked against the vector used. While a weapon is held its
// live rounds are in fp, and switch_ writes them to ammo before loading the next slot's. Code that
// replaces a slot's contents sets slot to -1 before calling switch_, so that stale counts are not
// written over the new ones.
size_t idx(int32_t i) {
    return static_cast<size_t>(i);
}

// The statistics of slot `i`: its weapon; outside the slots the world's default weapon, and
// without a world the built-in rifle.
const weapon::WStats& atual(const App& a, int32_t i) {
    if (dentro(i, a.slots.size())) return a.slots[idx(i)];
    if (a.match.loaded) return a.match.loaded->primary_weapon;
    static const weapon::WStats rifle = *weapon::fixed("m4a1");
    return rifle;
}

// The pieces of a comma-separated list, empty ones included.
std::vector<std::string_view> pecas(std::string_view s) {
    // "a,,b" gives "a", "" and "b". The views point into the caller's text, which must outlive
    // them.
    std::vector<std::string_view> r;
    while (true) {
        const size_t v = s.find(',');
        r.push_back(s.substr(0, v));
        if (v == std::string_view::npos) return r;
        s.remove_prefix(v + 1);
    }
}

} // namespace

Municao App::cheia(const weapon::WStats& w) {
    const uint32_t extra = w.explosion ? itens::fx().pentes : 0;
    // A magazine counts as at least 1, and the sum stops at UINT32_MAX instead of wrapping: 30
    // with 2 extra gives 32.
    const uint32_t mag = std::max<uint32_t>(w.mag, 1);
    return {mag > UINT32_MAX - extra ? UINT32_MAX : mag + extra, w.reserve};
}

void App::switch_(int32_t i) {
    if (fp && dentro(slot, ammo.size())) ammo[idx(slot)] = {fp->ammo, fp->reserve};
    // Choosing the same slot again, or coming from -1, leaves prev_slot as it was.
    if (dentro(slot, slots.size()) && slot != i) prev_slot = slot;
    slot = i;
    const weapon::WStats& s = atual(*this, i);
    // The view in hand goes back to its slot; the slot's own view is made afresh on its storage.
    if (fp && dentro(fp_slot, vistas.size())) vistas[idx(fp_slot)] = std::move(*fp);
    fp::Fp v = dentro(i, vistas.size()) ? std::move(vistas[idx(i)]) : fp::Fp{};
    v.recomeca(s, match.loaded ? match.loaded->fp_kit(s.id) : fp::KitRef{});
    // The stored counts go in after recomeca, so they prevail over whatever it set.
    if (dentro(i, ammo.size())) {
        v.ammo = ammo[idx(i)].loaded;
        v.reserve = ammo[idx(i)].reserve;
    }
    fp = std::move(v);
    fp_slot = i;
    mira = Mira{};
    if (online) online->held_weapon = s.id;
    audio.play(s.som_troca(), 0.7f);
}

void App::ammo_reset() {
    // Runs before dual_ammo is cleared, because undual records the pair's rounds there.
    undual();
    dual_ammo.clear();
    ammo.clear();
    for (const auto& w : slots)
        ammo.push_back(cheia(w));
    if (fp && dentro(fp_slot, vistas.size())) vistas[idx(fp_slot)] = std::move(*fp);
    fp.reset();
    fp_slot = -1;
}

void App::undual() {
    if (!dual) return;
    Dupla d = std::move(*dual);
    dual.reset();
    const int32_t i = dual_slot;
    std::optional<Municao> usada;
    // The pair's rounds are in fp while it is in hand, otherwise in ammo.
    if (i == slot && fp)
        usada = Municao{fp->ammo, fp->reserve};
    else if (dentro(i, ammo.size()) && i != slot)
        usada = ammo[idx(i)];
    if (usada) dual_ammo[utf8_lower(d.ws.id)] = *usada;
    if (dentro(i, slots.size())) {
        slots[idx(i)] = std::move(d.ws);
        if (dentro(i, slot_models.size())) slot_models[idx(i)] = d.model;
        if (dentro(i, ammo.size())) ammo[idx(i)] = d.ammo;
    }
}

void App::toggle_dual() {
    if (dual && dual_slot == slot) {
        const int32_t d = dual_slot;
        undual();
        // Stops switch_ from writing the pair's rounds over the single weapon's, which undual has
        // just restored.
        slot = -1;
        switch_(d);
        return;
    }
    const weapon::WStats h = atual(*this, slot);
    const std::string chave = utf8_lower(h.id);
    if (!match.loaded) return;
    const auto it = match.loaded->duals.find(chave);
    if (it == match.loaded->duals.end()) return;
    if (!fp || !dentro(slot, slots.size()) || fp->busy > 0) return;
    const bool vivo = online ? !online->dead : hp > 0;
    if (!vivo) return;

    const weapon::WStats& d = it->second.first;
    Municao m = cheia(d);
    if (auto g = dual_ammo.find(chave); g != dual_ammo.end()) m = g->second;
    // An empty magazine is filled from the reserve: a magazine of 60 with 45 in reserve becomes 45
    // loaded and 0 left. With both at zero the pair is refused.
    if (m.loaded == 0 && m.reserve != 0) {
        m.loaded = std::min(std::max<uint32_t>(d.mag, 1), m.reserve);
        m.reserve -= m.loaded;
    } else if (m.loaded == 0) {
        entrada.aviso();
        return;
    }
    // One pair exists at a time, so a pair in another slot is taken apart before dual is
    // overwritten.
    undual();
    const size_t s = idx(slot);
    dual = Dupla{.model = s < slot_models.size() ? slot_models[s] : std::nullopt,
                 .ws = slots[s],
                 .ammo = {fp->ammo, fp->reserve}};
    dual_slot = slot;
    const auto dm = dual_models.find(utf8_lower(d.id));
    if (s < slot_models.size())
        slot_models[s] = dm != dual_models.end() ? std::optional(dm->second) : std::nullopt;
    slots[s] = d;
    if (s < ammo.size()) ammo[s] = m;
    const int32_t a = slot;
    // As above, -1 keeps the single weapon's rounds in fp from replacing the pair's in ammo[s].
    slot = -1;
    switch_(a);
}

void App::fill_inv() {
    const sala::Regras& r = match.rules;
    std::vector<bool> fica(slots.size(), true);
    if (r.mode != "gungame") {
        auto travado = [&](char c) { return std::ranges::find(r.lock, c) != r.lock.end(); };
        for (size_t i = 0; i < slots.size(); ++i) {
            const uint8_t k = slots[i].slot;
            fica[i] = !((k == 1 && travado('p')) || (k == 2 && travado('s')) ||
                        (k == 3 && travado('k')) || (k == 4 && travado('t')));
        }
    }
    // With nothing to remove, the weapon in hand is not drawn again.
    if (std::ranges::all_of(fica, [](bool f) { return f; })) return;
    std::vector<weapon::WStats> s;
    std::vector<std::optional<uint32_t>> m;
    std::vector<Municao> a;
    std::vector<uint32_t> tipos;
    // The vectors are compacted together so that one index still means one weapon: kinds 1, 2, 3
    // with 'p' locked leave 2 and 3 at indices 0 and 1.
    for (size_t i = 0; i < slots.size(); ++i) {
        if (!fica[i]) continue;
        s.push_back(std::move(slots[i]));
        if (i < slot_models.size()) m.push_back(slot_models[i]);
        if (i < ammo.size()) a.push_back(ammo[i]);
        tipos.push_back(s.back().slot);
    }
    slots = std::move(s);
    slot_models = std::move(m);
    ammo = std::move(a);
    log("sala: slots travados {}, ficam {}", lista(r.lock), lista(tipos));
    slot = -1;
    switch_(0);
}

void App::slots_do_mundo() {
    if (!match.loaded) return;
    const world::Loaded& w = *match.loaded;
    slots.clear();
    slot_models.clear();
    slots.push_back(w.primary_weapon);
    slot_models.push_back(extra_slot_b);
    for (size_t i = 0; i < w.kit_weapons.size(); ++i) {
        slots.push_back(w.kit_weapons[i].first);
        slot_models.push_back(i < kit_slots.size() ? kit_slots[i] : std::nullopt);
    }
    // Dropped without undual, which ammo_reset calls and which would otherwise put the old world's
    // weapon into the new slots.
    dual.reset();
    dual_slot = -1;
    ammo_reset();
}

// Account entries count by key alone, whatever their value. Contract entries skip blanks and
// repeats, while those from QZ_OWN are appended as they come.
std::vector<std::string> App::own_list() const {
    std::vector<std::string> r;
    if (account_json.is_object())
        if (auto it = account_json.find("owned"); it != account_json.end() && it->is_object())
            for (const auto& [k, v] : it->items())
                r.push_back(k);
    if (match.contract)
        if (auto own = match.contract->contrato.param("own"))
            for (std::string_view p : pecas(*own))
                if (!p.empty() && std::ranges::find(r, p) == r.end()) r.emplace_back(p);
    if (auto env_own = env("QZ_OWN"))
        for (std::string_view p : pecas(*env_own))
            r.emplace_back(p);
    return r;
}

void App::wdrop_orig() {
    // The copy must hold the single weapons, not a pair. Later calls keep the first copy.
    undual();
    if (online && !wdrop_saved) wdrop_saved = PreDrop{.slots = slots, .models = slot_models};
}

} // namespace qz::app
