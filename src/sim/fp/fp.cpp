// Making a view, attaching a kit, the weapon state of an action and the pickers of the older
// clip layout.
#include "sim/fp/fp.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "base/num.h"
#include "base/utf8.h"
#include "content/chara.h"

namespace qz::fp {
namespace {

// Folds only ASCII capitals, byte by byte and whatever the locale, so the multi-byte sequences of
// a UTF-8 name pass through unchanged.
std::string minusculo(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

// The last '/'-separated component.
std::string_view ultimo(std::string_view s) {
    // The result is a view into the caller's text. A name without a slash comes back whole, and
    // one that ends in a slash gives an empty view.
    const auto p = s.rfind('/');
    return p == std::string_view::npos ? s : s.substr(p + 1);
}

// The first clip whose lower-cased name ends with "<class>/<cand>", else the first whose
// lower-cased name contains "/<cand>".
anim::ClipRef por_nome(std::span<const anim::ClipRef> clips, std::string_view classe,
                       std::string_view cand) {
    // The candidate is folded as well, so its capitals don't matter: class "handgun" with
    // "Common/Attack.q8a" looks for the ending "handgun/common/attack.q8a". The whole list is
    // searched this way first, so a clip of the right class wins over a looser match that stands
    // earlier.
    const std::string fim = minusculo(fmt::format("{}/{}", classe, cand));
    for (const auto& c : clips)
        if (c && minusculo(c->name).ends_with(fim)) return c;
    // Here the text may stand anywhere in the name, so a candidate without an extension, such as
    // "X/Reload", also finds ".../x/reload_b.q8a".
    const std::string meio = minusculo(fmt::format("/{}", cand));
    for (const auto& c : clips)
        if (c && minusculo(c->name).find(meio) != std::string::npos) return c;
    return nullptr;
}

// Splits at the first colon: "reload:0.5" gives the action "reload" at 0.5 seconds. A missing or
// unreadable number counts as 0, and a value that is not valid UTF-8 is ignored as if the variable
// were unset.
std::optional<std::pair<std::string, float>> le_dev() {
    const char* v = std::getenv("QZ_FP");
    if (!v || !utf8_ok(v)) return std::nullopt;
    const std::string_view s(v);
    const auto p = s.find(':');
    if (p == std::string_view::npos) return std::pair{std::string(s), 0.f};
    return std::pair{std::string(s.substr(0, p)), real<float>(s.substr(p + 1)).value_or(0.f)};
}

} // namespace

// The pointer leads into the kit's own list, so it may be used only while the kit is held.
const Kit::Sons* Kit::som(std::string_view estado) const {
    for (const auto& [nome, s] : sounds)
        if (nome == estado) return &s;
    return nullptr;
}

// The result views a string literal, so it can be kept without owning it. Actions without a row,
// such as "move" or "jump", leave the weapon in "idle".
std::string_view wstate(std::string_view a) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> t = {{
        {"bolt", "bolt"},
        {"fire", "fire"},
        {"fireB", "fire"},
        {"stab", "secondary"},
        {"ready", "ready"},
        {"extOn", "extOn"},
        {"extOff", "extOff"},
        {"change", "change"},
        {"master", "master"},
        {"reload", "reload"},
        {"fireBolt", "fireBolt"},
    }};
    for (const auto& [k, v] : t)
        if (k == a) return v;
    return "idle";
}

// Each row lists its candidates in order of preference and the first that finds a clip fills the
// action. An action that finds none gets no entry, so callers must expect gaps in the map.
Clipes legacy_arms(const weapon::WStats& ws, std::span<const anim::ClipRef> clips) {
    const std::string& f = ws.anim_set;
    const bool arremesso = ws.class_ == "throw";
    std::vector<std::pair<std::string_view, std::vector<std::string>>> linhas = {
        {"idle", {"Common/AttackIdle.q8a"}},
        {"move", {"Common/Move_AttackIdle.q8a"}},
        {"fire", {}},
        {"stab", {"Common/Attack_Stab.q8a"}},
        {"fireB", {"Common/Attack_B.q8a"}},
        {"reload",
         {fmt::format("{}/Reload.q8a", f), fmt::format("{}/Reload_A.q8a", f),
          fmt::format("{}/Reload", f)}},
        {"change", {}},
        {"jump", {"Common/JumpStart_AttackIdle.q8a"}},
    };
    // Rows are reached by position, 2 for "fire" and 6 for "change"; a row inserted before them
    // shifts both indices.
    auto& fire = linhas[2].second;
    if (ws.melee)
        fire = {"Common/Attack_A.q8a"};
    else if (arremesso)
        fire = {"Common/AttackC.q8a"};
    else
        fire = {fmt::format("{}/Attack_Semi.q8a", f), fmt::format("{}/Attack.q8a", f),
                "Common/Attack.q8a"};
    const bool troca_propria = ws.class_ == "handgun" || ws.class_.starts_with("assultrifle");
    linhas[6].second = {troca_propria ? fmt::format("{}/Change.q8a", f)
                                      : std::string("Common/Change.q8a")};
    // Adding a row can move the others in memory, so the reference `fire` must not be used after
    // this.
    if (arremesso) linhas.push_back({"pin", {"Common/AttackA.q8a"}});

    Clipes r;
    for (const auto& [acao, cands] : linhas)
        for (const auto& c : cands)
            if (auto clip = por_nome(clips, ws.class_, c)) {
                r.emplace(std::string(acao), std::move(clip));
                break;
            }
    return r;
}

// Unlike the arm clips, the last name component must equal the candidate exactly, folded to lower
// case, so the candidates have to be written in lower case.
Clipes legacy_weapon(std::span<const anim::ClipRef> clips, bool female) {
    const std::array<std::pair<std::string_view, std::vector<std::string_view>>, 4> linhas = {{
        {"idle", {"idle.q8a", "idle_closed.q8a"}},
        {"fire", {"attack.q8a", "attack_closed.q8a"}},
        {"secondary", {"attack_chop.q8a"}},
        {"reload",
         {female ? "reload_closed_female_1pv.q8a" : "reload_closed_male_1pv.q8a", "reload.q8a",
          "reload_master_1pv.q8a", "reload_1pv.q8a"}},
    }};
    Clipes r;
    for (const auto& [estado, cands] : linhas) {
        anim::ClipRef achado;
        for (std::string_view c : cands) {
            for (const auto& clip : clips)
                if (clip && minusculo(ultimo(clip->name)) == c) {
                    achado = clip;
                    break;
                }
            // The break above leaves only the clip loop. This one keeps a later, less preferred
            // candidate from replacing the find.
            if (achado) break;
        }
        if (achado) r.emplace(std::string(estado), std::move(achado));
    }
    return r;
}

// Entries are matched by the addresses of clip and skeleton. One whose track table differs in size
// from the skeleton's bone count is passed over and a new binding is appended.
const anim::Bound& Ligados::liga(const anim::ClipRef& c, const anim::Skeleton& s) {
    for (const Entrada& e : v_)
        if (e.clip == c.get() && e.skel == &s && e.bound.track_of.size() == s.size())
            return e.bound;
    v_.push_back({c.get(), &s, anim::Bound(c, s)});
    return v_.back().bound;
}

// A weapon without a skeleton has its clips skipped, so their state names don't count towards the
// result, which is 0 when nothing was bound.
size_t Ligados::prepara(const Kit& kit, const anim::Skeleton& arms) {
    size_t nome = 0;
    const auto todos = [&](const Clipes& m, const anim::Skeleton* s) {
        if (!s) return;
        for (const auto& [estado, c] : m)
            if (c) {
                liga(c, *s);
                nome = std::max(nome, estado.size());
            }
    };
    todos(kit.arms, &arms);
    todos(kit.arms_ext, &arms);
    todos(kit.left_arms, &arms);
    todos(kit.weapon, kit.weapon_skel.get());
    todos(kit.left_weapon, kit.left_skel.get());
    return nome;
}

void Fp::inicia_(const weapon::WStats& w) {
    dev = le_dev();
    fx = itens::fx();
    const uint32_t extra = w.explosion ? fx.pentes : 0;
    mag = std::max<uint32_t>(w.mag, 1);
    // The test comes before the sum because unsigned addition would wrap; too large a total stops
    // at the maximum. An explosive with a magazine of 1 and an effect bonus of 2 starts with 3
    // rounds, while `mag` stays 1.
    ammo = mag > UINT32_MAX - extra ? UINT32_MAX : mag + extra;
    reserve = w.reserve;
    // NaN needs its own test: std::max with NaN as first argument returns NaN, since the
    // comparison is false.
    interval = std::isnan(w.delay) ? 0.01f : std::max(w.delay, 0.01f);
    auto_ = w.auto_;
    ws = w;
}

// The queues must be emptied before `kit` is assigned, as that may free the old kit and the texts
// they view. With the same kit, queued sounds stay.
void Fp::lista_sons_(KitRef k) {
    if (k != kit) {
        // They view the texts of the kit that goes.
        snd_queue.clear();
        snd_due.clear();
    }
    snd_names.clear();
    if (k)
        for (const auto& [estado, s] : k->sounds)
            for (const auto& [t, nome] : s.second)
                snd_names.push_back(nome);
    kit = std::move(k);
}

Fp Fp::novo(const weapon::WStats& ws) {
    Fp v;
    v.inicia_(ws);
    return v;
}

Fp Fp::with_kit(Fp v, KitRef kit) {
    v.lista_sons_(std::move(kit));
    return v;
}

// Whatever is not handed to `v` below returns to its default, clocks and latched flags included.
// The kits are compared first, while `kit` still holds the old one.
void Fp::recomeca(const weapon::WStats& w, KitRef k) {
    const bool mesmo_kit = k == kit;
    Fp v;
    // The storage goes over, emptied: a layer gives its clip records back to its spares.
    const auto camada = [](anim::Layer& de, anim::Layer& para) {
        de.stop();
        de.fade_elapsed = 0.f;
        de.fade_len = 0.f;
        para = std::move(de);
    };
    camada(arms_layer, v.arms_layer);
    camada(weapon_layer, v.weapon_layer);
    camada(left_layer, v.left_layer);
    camada(lweapon_layer, v.lweapon_layer);
    const auto lista = [](auto& de, auto& para) {
        de.clear();
        para = std::move(de);
    };
    lista(arms_skin, v.arms_skin);
    lista(weapon_skin, v.weapon_skin);
    lista(left_skin, v.left_skin);
    lista(arms_pose, v.arms_pose);
    lista(weapon_pose, v.weapon_pose);
    lista(left_pose, v.left_pose);
    lista(snd_queue, v.snd_queue);
    lista(snd_due, v.snd_due);
    // Moved in before `inicia_` so that its copy of `w` can reuse the text buffers. `w` must
    // therefore be a separate object from this view's own `ws`.
    v.ws = std::move(ws);
    v.ligados = std::move(ligados);
    v.inicia_(w);
    if (mesmo_kit) {
        v.snd_names = std::move(snd_names);
        v.kit = std::move(k);
    } else {
        // Handed over although the names are about to be replaced: the clear in `lista_sons_`
        // keeps the list's storage.
        v.snd_names = std::move(snd_names);
        v.lista_sons_(std::move(k));
    }
    *this = std::move(v);
}

void Fp::prepara(const chara::CharaData& arms) {
    // To share bindings between views, set `ligados` before this call; otherwise the view gets a
    // set of its own.
    if (!ligados) ligados = std::make_shared<Ligados>();
    const anim::Skeleton& sk = arms.skeleton;
    size_t nome = 16;
    size_t sons = 0;
    if (kit) {
        nome = std::max(nome, ligados->prepara(*kit, sk));
        for (const auto& [estado, s] : kit->sounds)
            sons = std::max(sons, s.second.size());
    }
    // Two records playing or fading, and spares to take over without waiting for them.
    arms_layer.reserva(sk, 4, nome);
    left_layer.reserva(sk, 4, nome);
    const size_t n_arma = kit && kit->weapon_skel ? kit->weapon_skel->size() : 0;
    const size_t n_esq = kit && kit->left_skel ? kit->left_skel->size() : 0;
    if (kit && kit->weapon_skel) weapon_layer.reserva(*kit->weapon_skel, 4, nome);
    if (kit && kit->left_skel) lweapon_layer.reserva(*kit->left_skel, 4, nome);
    arms_skin.reserve(sk.size());
    arms_pose.reserve(sk.size());
    weapon_skin.reserve(n_arma);
    weapon_pose.reserve(n_arma);
    left_skin.reserve(n_esq);
    left_pose.reserve(n_esq);
    snd_queue.reserve(sons);
    // Room for two full states of sounds and four more: with at most 3 sounds in a state, 10
    // entries.
    snd_due.reserve(2 * sons + 4);
}

} // namespace qz::fp
