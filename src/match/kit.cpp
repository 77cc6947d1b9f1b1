/*
 * Builds a weapon's first-person kit in two steps: a plan drawn from the documents alone, then the
 * clip fetches the plan calls for. `plano_kit` finds the catalog entry and its arm set and settles
 * the layout, folders, states and sounds; `fp_kit` then follows `from_tables` into the table
 * branch or the legacy one. For a dual weapon the right hand fills the main fields and the left
 * hand has fields of its own. The plan is moved from while the kit is filled, so it serves one
 * kit.
 */
#include "match/kit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/utf8.h"
#include "match/world.h"
#include "sim/bots/body.h"
#include "sim/fp/fp.h"

namespace qz::world {
namespace {

std::string texto_ou_vazio(const Json& a, size_t i) {
    return a.is_array() && i < a.size() && a[i].is_string() ? a[i].get<std::string>() : "";
}

// An arm set's members, in document order, as (set state, pack, clip path).
std::vector<Tripla> itens_de(const Json* set) {
    std::vector<Tripla> r;
    if (!set || !set->is_object()) return r;
    for (const auto& [k, v] : set->items())
        r.push_back({k, texto_ou_vazio(v, 0), texto_ou_vazio(v, 1)});
    return r;
}

// "reload" takes the "LoadMagazine" clip when the map has one and "LoadBullet" otherwise, while
// "bolt" looks up "LoadBullet" too, so one clip can serve two states. A state with no clip found
// gets no key.
Kit::Clipes arm_states(const ClipMap& m) {
    Kit::Clipes r;
    for (const auto& e : estados_braco())
        for (auto n : e.nomes)
            if (auto it = m.find(std::string(n)); it != m.end()) {
                r[std::string(e.estado)] = it->second;
                break;
            }
    return r;
}

template <class M> Kit::Clipes ordenado(M&& m) {
    return Kit::Clipes(std::make_move_iterator(m.begin()), std::make_move_iterator(m.end()));
}

// Ids are compared exactly, so the caller lower-cases first, and the first match wins when an id
// repeats. The pointer leads into `catalog` and lasts no longer than that document.
const Json* entrada_de(const Json* catalog, const std::string& id) {
    const Json* armas = json::campo(catalog, "weapons");
    if (!armas || !armas->is_array()) return nullptr;
    for (const auto& e : *armas)
        if (const std::string* i = json::texto(e, "id"); i && *i == id) return &e;
    return nullptr;
}

// The catalog entry whose states the left-hand weapon plays: the one its first "dual_left"
// extension names by item, else the weapon's own.
const Json& entrada_esquerda(const Json& catalog, const Json& entry) {
    const Json* ext = json::campo(entry, "ext");
    if (!ext || !ext->is_array()) return entry;
    for (const auto& x : *ext) {
        const std::string* t = json::texto(x, "Type");
        if (!t) continue;
        const std::string tipo = utf8_lower(*t);
        if (!tipo.starts_with("dual_left") && !tipo.starts_with("dualleft")) continue;
        const Json* iid = json::campo(x, "ITEMID");
        const auto par = iid ? json::inteiro(*iid) : std::nullopt;
        // The first left-hand extension decides alone: without an integer "ITEMID" the weapon's
        // own entry is used and later extensions are not read.
        if (!par) return entry;
        if (const Json* it = json::campo(entry, "item"); it && json::inteiro(*it) == par)
            return entry;
        if (const Json* armas = json::campo(catalog, "weapons"); armas && armas->is_array())
            for (const auto& e : *armas)
                if (const Json* it = json::campo(e, "item"); it && json::inteiro(*it) == par)
                    return e;
        return entry;
    }
    return entry;
}

// In the states' order, which the view keeps for its sound names; a later state of the same
// name replaces the earlier one in its place.
std::vector<std::pair<std::string, Kit::Sons>> sons_de(const Estados& estados) {
    std::vector<std::pair<std::string, Kit::Sons>> r;
    for (const auto& [nome, e] : estados) {
        const Json* snd = json::campo(e, "snd");
        if (!snd || !snd->is_array()) continue;
        std::vector<std::pair<float, std::string>> pares;
        for (const auto& x : *snd) {
            if (!x.is_array() || x.size() < 2 || !x[1].is_string()) continue;
            const auto t = json::numero(x[0]);
            if (!t) continue;
            pares.emplace_back(*t, utf8_lower(x[1].get_ref<const std::string&>()));
        }
        // A state left with no usable row is skipped before the lookup, so it cannot replace an
        // earlier state of the same name.
        if (pares.empty()) continue;
        const Json* len = json::campo(e, "len");
        Kit::Sons sons{len ? json::numero(*len).value_or(0.0f) : 0.0f, std::move(pares)};
        const auto it = std::ranges::find(r, nome, &std::pair<std::string, Kit::Sons>::first);
        if (it != r.end())
            it->second = std::move(sons);
        else
            r.emplace_back(nome, std::move(sons));
    }
    return r;
}

} // namespace

const std::vector<EstadoBraco>& estados_braco() {
    static const std::vector<EstadoBraco> t = {
        {"idle", {"Idle", "RightIdle"}},
        {"move", {"Move", "RightMove"}},
        {"fire", {"Attack", "RightAttack"}},
        {"fireB", {"Attack2", "LeftAttack"}},
        {"stab", {"SecondaryAttack"}},
        {"reload", {"LoadMagazine", "LoadBullet"}},
        {"bolt", {"LoadBullet"}},
        {"fireBolt", {"FireBullet"}},
        {"change", {"Change"}},
        {"jump", {"JumpStart", "RightJumpStart"}},
        {"ready", {"LoadMagazineReady"}},
        {"master", {"LoadMagMaster"}},
        {"pin", {"AttackReady"}},
        {"extOn", {"ExtensionActivate"}},
        {"extOff", {"ExtensionDeactivate"}},
    };
    return t;
}

glm::vec3 centro(const chara::CharaData& m) {
    constexpr float big = std::numeric_limits<float>::max();
    glm::vec3 lo(big), hi(-big);
    // A vertex's position is its first three floats, and the step jumps over the rest of its data.
    // The bound asks only for those three, so a last vertex cut short after its position still
    // counts.
    for (const auto& c : m.chunks)
        for (size_t v = 0; v + 3 <= c.vertices.size(); v += chara::floats_vertice)
            for (int k = 0; k < 3; ++k) {
                const float x = c.vertices[v + static_cast<size_t>(k)];
                if (std::isnan(x)) continue;
                lo[k] = std::min(lo[k], x);
                hi[k] = std::max(hi[k], x);
            }
    // With no x read, lo.x is still the largest float and hi.x its negative, so the test fails and
    // the origin is returned.
    if (!(lo.x <= hi.x)) return glm::vec3(0.0f);
    return (lo + hi) * 0.5f;
}

std::string pacote_legado(std::string_view model) {
    constexpr std::string_view fim = ".q8s";
    // The size test comes first because the subtraction would wrap on a path shorter than the
    // ending. "a/B.Q8S" becomes "a/B.q8AnimPack": lower-casing serves the comparison only, and the
    // stem keeps its case.
    if (model.size() >= fim.size() && utf8_lower(model.substr(model.size() - fim.size())) == fim)
        return std::string(model.substr(0, model.size() - fim.size())) + ".q8AnimPack";
    return std::string(model);
}

PlanoKit plano_kit(const Json* catalog, const Json* tables, const weapon::WStats& stats,
                   bool left_model, std::string_view arms_name) {
    PlanoKit p;
    const bool female = arms_name == "SWAT_Female";
    const Json* entry = entrada_de(catalog, utf8_lower(stats.id));
    const Json* set = nullptr;
    if (entry && tables) {
        const Json* a = json::campo(*entry, "anims");
        const std::string nome = a && a->is_string() ? a->get<std::string>() : "";
        set = json::campo(json::campo(tables, "charaAnims"), nome);
    }
    // One missing piece is enough to choose the legacy layout; the plan then carries only
    // `legacy_pack`, and its other fields keep their defaults.
    if (!entry || !set || !set->is_object() || stats.anims.empty()) {
        p.legacy_pack = pacote_legado(stats.model);
        return p;
    }
    p.from_tables = true;
    const Json* braco = json::campo(*set, arms_name);
    if (!braco) braco = json::campo(*set, "SWAT_Male");
    if (!braco) braco = json::campo(*set, "SWAT_Female");
    const Json* p1 = json::campo(braco, "1pv");
    const Json* ai = json::campo(p1, "AttackIdle");
    if (!ai || !ai->is_object()) ai = json::campo(p1, "AttackIdle_Left");
    p.arm_items = itens_de(ai);
    if (stats.ext && stats.ext->arms) p.ext_items = itens_de(json::campo(p1, *stats.ext->arms));

    // The folder in the idle clip's own path is preferred; the catalog's class name is used only
    // when neither idle state yields one, and without that the folder stays empty.
    if (auto c = segmento(p.arm_items, "Idle", 3))
        p.class_dir = *c;
    else if (auto r = segmento(p.arm_items, "RightIdle", 3))
        p.class_dir = *r;
    else if (const std::string* cls = json::texto(*entry, "className"))
        p.class_dir = utf8_lower(*cls);
    p.variant_dir = "Common";
    // The first of these states that the arm set has settles the folder. If "LoadMagazine" is
    // there but its path gives no such segment, the result is "Common" even when "Attack" would
    // have given one.
    for (std::string_view st : {"LoadMagazine", "Attack", "RightAttack"})
        if (std::ranges::any_of(p.arm_items, [&](const Tripla& t) { return t.state == st; })) {
            p.variant_dir = segmento(p.arm_items, st, 4).value_or("Common");
            break;
        }

    p.states = chr_states(catalog, tables, *entry);
    // Read from the weapon's states, not the arm items, and set only for a pump weapon without a
    // state whose name starts with "FireBullet".
    p.no_fire_bolt = stats.pump && std::ranges::none_of(p.states.items(), [](const auto& e) {
                         return e.key().starts_with("FireBullet");
                     });
    const bool dupla = stats.dual_left.has_value();
    // Set before the sounds are gathered, since `weapon_states` takes the hand; a single weapon
    // passes none.
    if (dupla) p.hand = "Right";
    p.sounds = sons_de(weapon_states(p.states, p.hand, female));
    if (dupla && left_model)
        p.left_states = chr_states(catalog, tables, entrada_esquerda(*catalog, *entry));
    return p;
}

Kit fp_kit(asset::Assets& assets, const Json* catalog, const Json* tables,
           const weapon::WStats& stats, const chara::CharaData* model,
           const chara::CharaData* left_model, const std::vector<anim::ClipRef>& legacy_clips,
           const std::vector<anim::ClipRef>& third_person_clips, std::string_view arms_name) {
    Kit k;
    if (model) k.weapon_skel = std::make_shared<const anim::Skeleton>(model->skeleton.clone());
    if (left_model)
        k.left_skel = std::make_shared<const anim::Skeleton>(left_model->skeleton.clone());
    k.female = arms_name == "SWAT_Female";
    if (model) k.center = centro(*model);

    PlanoKit p = plano_kit(catalog, tables, stats, left_model != nullptr, arms_name);
    k.from_tables = p.from_tables;
    if (!p.from_tables) {
        k.arms = fp::legacy_arms(stats, legacy_clips);
        // Without a model the pack is not fetched and the weapon clips stay empty, while the arms
        // above are still filled.
        if (model) k.weapon = fp::legacy_weapon(anims(assets, p.legacy_pack, ""), k.female);
    } else {
        const ClipMap m = state_clips(assets, p.arm_items);
        k.arms = arm_states(m);
        if (stats.dual_left) {
            if (!m.empty())
                for (auto [de, para] : {std::pair{"LeftIdle", "idle"},
                                        {"LeftMove", "move"},
                                        {"LeftAttack", "fire"},
                                        {"LeftJumpStart", "jump"}})
                    if (auto it = m.find(de); it != m.end()) k.left_arms[para] = it->second;
            // `arm_states` may have filled "fireB" from "LeftAttack", the clip that the left arms
            // now hold as "fire". Erasing it keeps the second attack out of the right-hand set,
            // including one taken from "Attack2".
            k.arms.erase("fireB");
        }
        if (stats.ext && stats.ext->arms) k.arms_ext = arm_states(state_clips(assets, p.ext_items));
        k.class_dir = std::move(p.class_dir);
        k.variant_dir = std::move(p.variant_dir);
        k.no_fire_bolt = p.no_fire_bolt;
        k.sounds = std::move(p.sounds);
        auto [clipes, lens] = weapon_clips(assets, p.states, p.hand, k.female);
        k.weapon = ordenado(std::move(clipes));
        k.weapon_len = {lens.begin(), lens.end()};
        if (p.left_states) {
            auto [lc, ll] = weapon_clips(assets, *p.left_states, "Left", k.female);
            k.left_weapon = ordenado(std::move(lc));
            k.left_len = {ll.begin(), ll.end()};
        }
    }
    // Placed after both branches so that a melee weapon gets its stab length in either layout;
    // when the clip is not found, the kit's default length stands.
    if (stats.melee)
        if (auto c = bots::Clips::find(third_person_clips, "knife/Common/Up_Attack.q8a"))
            k.stab_len = c->duration;
    return k;
}

} // namespace qz::world
