// Weapons on the ground in a match: the local player's request to drop the weapon in hand, the
// dropped weapons the server announced (settled on the floor once, gone when they expire), the
// requests to pick up those within reach, and the server's answers that change the loadout
// (a class lost, a weapon received, the loadout from before the first drop given back). Only
// requests go out; nothing changes locally until the server answers. Main thread.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "app/app.h"
#include "base/clock.h"
#include "base/log.h"
#include "base/sat.h"
#include "base/settings.h"
#include "ui/i18n.h"

namespace qz::app {
namespace {

// At most this many pick-up requests leave in one frame; the others wait for a later one.
constexpr size_t picks_max = 4;
constexpr float drop_gap = 0.8f;   // seconds between two drop requests
constexpr float pick_gap = 0.5f;   // seconds between two requests for the same weapon
constexpr float pick_reach = 1.2f; // horizontal metres
constexpr float pick_height = 2.5f;
constexpr float settle_lift = 1.0f; // the settling ray starts this far above the item
constexpr float settle_reach = 6.0f;

size_t pos_chao(int32_t i) {
    return static_cast<size_t>(i);
}

// The first slot of slot class `c`, if any.
std::optional<size_t> slot_da_classe(const App& a, int64_t c) {
    for (size_t i = 0; i < a.slots.size(); ++i)
        if (a.slots[i].slot == c) return i;
    return std::nullopt;
}

// Whether the session lets weapons be dropped or picked up now: no result shown, and a mode
// that keeps its own loadout (gun game, the seasonal event) is not being played.
bool modo_permite(const online::Online& s) {
    return !s.result && s.match_mode != "gungame" && s.match_mode != "natal";
}

bool posicao_valida(glm::vec3 p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// The live ammunition of the slot in hand back into `ammo` before the loadout changes.
void guarda_municao(App& a) {
    if (a.fp && dentro(a.slot, a.ammo.size()))
        a.ammo[pos_chao(a.slot)] = {a.fp->ammo, a.fp->reserve};
}

// The first-person views follow the slots: the view in hand goes back to its slot, and the
// list takes the slots' length, new views sized for the match's arms like the first ones.
void vistas_seguem(App& a) {
    if (a.fp && dentro(a.fp_slot, a.vistas.size()))
        a.vistas[pos_chao(a.fp_slot)] = std::move(*a.fp);
    a.fp.reset();
    a.fp_slot = -1;
    const size_t antes = a.vistas.size();
    const std::shared_ptr<fp::Ligados> ligados =
        antes > 0 ? a.vistas[0].ligados : std::make_shared<fp::Ligados>();
    a.vistas.resize(a.slots.size());
    for (size_t i = antes; i < a.vistas.size(); ++i) {
        a.vistas[i].ligados = ligados;
        if (a.match.loaded && a.match.loaded->arms_model)
            a.vistas[i].prepara(*a.match.loaded->arms_model);
    }
}

// The weapon a drop event gives: its statistics and third-person model.
struct Recebida {
    weapon::WStats ws;
    std::optional<uint32_t> modelo;
};

// Weapon `w` found in the loadout from before the first drop (with its model there), else among
// the match's weapons, else in the weapon catalog; the latter two take their model from the
// loaded third-person models by item number (the default weapon's own when it has none there).
std::optional<Recebida> procura(const App& a, int64_t w) {
    if (a.wdrop_saved) {
        const PreDrop& p = *a.wdrop_saved;
        for (size_t i = 0; i < p.slots.size(); ++i)
            if (p.slots[i].item == w)
                return Recebida{p.slots[i], i < p.models.size() ? p.models[i] : std::nullopt};
    }
    std::optional<weapon::WStats> ws;
    const world::Loaded* m = a.match.loaded.get();
    if (m) {
        if (m->primary_weapon.item == w) ws = m->primary_weapon;
        for (size_t i = 0; !ws && i < m->kit_weapons.size(); ++i)
            if (m->kit_weapons[i].first.item == w) ws = m->kit_weapons[i].first;
        for (size_t i = 0; !ws && i < m->others_weapons.size(); ++i)
            if (m->others_weapons[i].first.item == w) ws = m->others_weapons[i].first;
        if (!ws && m->catalog) ws = weapon::from_catalog(*m->catalog, std::to_string(w));
    }
    if (!ws) return std::nullopt;
    Recebida r{std::move(*ws), std::nullopt};
    const std::string item = std::to_string(w);
    for (const App::Slot& s : a.model_list)
        if (s.item == item) {
            r.modelo = s.slot;
            break;
        }
    if (!r.modelo && m && m->primary_weapon.item == w) r.modelo = a.extra_slot_b;
    return r;
}

// The server took a weapon of class `c` from the local player.
void perde(App& a, int64_t c) {
    a.wdrop_orig();
    if (c == 3 && slot_da_classe(a, 3)) {
        a.melee_dropped = true; // the knife stays in the hand that drew it
        return;
    }
    const std::optional<size_t> i = slot_da_classe(a, c);
    if (!i || a.slots.size() <= 1) return;
    guarda_municao(a);
    a.slots.erase(a.slots.begin() + static_cast<ptrdiff_t>(*i));
    if (*i < a.slot_models.size())
        a.slot_models.erase(a.slot_models.begin() + static_cast<ptrdiff_t>(*i));
    if (*i < a.ammo.size()) a.ammo.erase(a.ammo.begin() + static_cast<ptrdiff_t>(*i));
    vistas_seguem(a);
    size_t novo = 0;
    for (int64_t k : {1, 2, 3})
        if (const std::optional<size_t> j = slot_da_classe(a, k)) {
            novo = *j;
            break;
        }
    a.slot = -1;
    a.switch_(static_cast<int32_t>(novo));
}

// The local player received `r` for class `c`.
void recebe(App& a, Recebida r, int64_t c) {
    r.ws.slot = static_cast<uint8_t>(c);
    const int64_t item = r.ws.item;
    a.wdrop_orig();
    guarda_municao(a);
    a.audio.warm(r.ws.fire_sound);
    a.audio.warm(r.ws.som_troca());
    if (!r.ws.reload_sound.empty()) a.audio.warm(r.ws.reload_sound);
    const Municao m = App::cheia(r.ws);
    std::string nome = r.ws.name.empty() ? r.ws.id : r.ws.name;
    size_t novo = 0;
    if (const std::optional<size_t> i = slot_da_classe(a, c)) {
        novo = *i;
        a.slots[novo] = std::move(r.ws);
        if (novo < a.slot_models.size()) a.slot_models[novo] = r.modelo;
        if (novo < a.ammo.size()) a.ammo[novo] = m;
    } else {
        novo = a.slots.size();
        for (size_t k = 0; k < a.slots.size(); ++k)
            if (a.slots[k].slot > c) {
                novo = k;
                break;
            }
        const auto em = [&](auto& v) { return v.begin() + static_cast<ptrdiff_t>(novo); };
        a.slots.insert(em(a.slots), std::move(r.ws));
        if (novo <= a.slot_models.size()) a.slot_models.insert(em(a.slot_models), r.modelo);
        if (novo <= a.ammo.size()) a.ammo.insert(em(a.ammo), m);
    }
    if (c == 3) a.melee_dropped = false;
    vistas_seguem(a);
    a.slot = -1;
    a.switch_(static_cast<int32_t>(novo));
    log("wdrop: pegou {} (classe {})", item, c);
    a.hud.notice = hud::Aviso{.text = fmt::format("{} {}", i18n::tr("Pegou").str(), nome),
                              .at = clock::mono()};
}

// The loadout from before the first drop given back (a death ends what the drops changed).
void restaura(App& a) {
    if (a.wdrop_saved) {
        PreDrop p = std::move(*a.wdrop_saved);
        a.wdrop_saved.reset();
        a.dual.reset();
        a.dual_slot = -1;
        a.slots = std::move(p.slots);
        a.slot_models = std::move(p.models);
        a.slot_models.resize(a.slots.size());
    }
    a.ammo_reset();
    vistas_seguem(a);
    a.slot = -1;
    a.switch_(0);
}

} // namespace

void App::dropped_weapons() {
    if (!online) return;
    online::Online& s = *online;
    wdrop::Wdrop& w = s.wdrop;
    const float agora = s.now();
    const bool permite = modo_permite(s);
    const bool vive = vivo();

    // Drop request: one of the weapons that can lie on the ground, a knife only once.
    const weapon::WStats* mao = na_mao();
    const int64_t classe = mao ? mao->slot : 0;
    drop_ok = permite && vive && classe >= 1 && classe <= 3 && !(classe == 3 && melee_dropped);
    input.can_drop = drop_ok;
    // The drop control's request stays in the input until this step takes it.
    if (input.req_drop && drop_ok && agora >= drop_cooldown) {
        drop_cooldown = agora + drop_gap;
        s.net.send(Json{{"t", "wdrop"}, {"s", classe}});
    }
    input.req_drop = false;

    // Ground items: a position that is no place is dropped, an expired one removed, and each
    // other settled once on what lies below it. The list is the session's; only so many are
    // looked at (the server decides how many lie about, the frame does not).
    std::erase_if(
        w.itens, [&](const wdrop::Item& i) { return !posicao_valida(i.pos) || i.expiry <= agora; });
    const size_t n = std::min(w.itens.size(), settings::wdrop_max);
    const physics::TriGrid* grade = match.loaded ? &match.loaded->scene.hero : nullptr;
    for (size_t k = 0; k < n && grade; ++k) {
        wdrop::Item& i = w.itens[k];
        if (i.flag) continue;
        i.flag = true;
        const glm::vec3 o = i.pos + glm::vec3(0, settle_lift, 0);
        if (const auto h = grade->raycast(o, {0, -1, 0}, settle_reach)) i.pos.y = o.y - h->dist;
    }

    // Pick-up requests for the weapons within reach the inventory lacks (a dropped knife may
    // come back).
    if (player && vive && permite) {
        std::array<int64_t, picks_max> pedidos{};
        size_t np = 0;
        const glm::vec3 pe = player->mover.pos;
        for (size_t k = 0; k < n && np < picks_max; ++k) {
            wdrop::Item& i = w.itens[k];
            if (i.class_ < 1 || i.class_ > 3) continue;
            if (slot_da_classe(*this, i.class_) && !(i.class_ == 3 && melee_dropped)) continue;
            if (agora < i.phase) continue;
            const float dx = i.pos.x - pe.x, dz = i.pos.z - pe.z;
            if (std::sqrt(dx * dx + dz * dz) > pick_reach) continue;
            if (std::fabs(i.pos.y - pe.y) >= pick_height) continue;
            i.phase = agora + pick_gap;
            pedidos[np++] = i.id;
        }
        for (size_t k = 0; k < np; ++k)
            s.net.send(Json{{"t", "wpick"}, {"id", pedidos[k]}});
    }

    // The server's answers, in order; a weapon whose model is still on its way waits for it
    // until its deadline.
    for (size_t k = w.avisos.size(); k > 0 && !w.avisos.empty(); --k) {
        const wdrop::Aviso e = w.avisos.front();
        w.avisos.pop_front();
        if (e.kind == 0) {
            perde(*this, e.class_);
        } else if (e.kind == 1 && (e.class_ < 1 || e.class_ > 6)) {
            // No slot holds such a class: the weapon would sit where no key reaches it.
            log("wdrop: classe {} fora de 1..6 (arma {})", e.class_, e.weapon);
        } else if (e.kind == 1) {
            std::optional<Recebida> r = procura(*this, e.weapon);
            const bool prazo = agora >= e.time;
            if (r && (r->modelo || prazo)) {
                recebe(*this, std::move(*r), e.class_);
            } else if (!prazo) {
                w.avisos.push_back(e);
            } else {
                log("wdrop: arma {} fora do catalogo", e.weapon);
            }
        } else if (e.kind == 2) {
            restaura(*this);
        }
    }
}

} // namespace qz::app
