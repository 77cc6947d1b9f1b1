/*
 * Builds everything one match needs and sends it back through the request's channel as a single
 * Loaded value or an error. A background job filters the active items, loads the map side by side
 * with the catalogs, characters, weapons and clips, then stores the player's equipment effects.
 * The steps of that second half run in a fixed order, because later ones read what earlier ones
 * left in Carga and Loaded. A load number under a mutex keeps an older load from overwriting the
 * item effects of a newer one.
 */
#include "match/world.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <mutex>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/jobs.h"
#include "base/log.h"
#include "base/num.h"
#include "base/par.h"
#include "base/settings.h"
#include "base/utf8.h"
#include "content/bracos.h"
#include "content/weapon/model.h"
#include "match/arsenal.h"
#include "match/quatro.h"
#include "match/tronco.h"
#include "sim/fp/fp.h"
#include "sim/hitbox.h"
#include "store/asset.h"

namespace qz::world {
namespace {

// A static catalog through the capped reader; a missing or refused one is logged and absent.
std::optional<Json> json_estatico(asset::Assets& a, std::string_view nome) {
    auto b = a.get_static(nome);
    if (!b) return std::nullopt;
    auto j = json::le(*b);
    if (!j) {
        log("catalogo: {}: {}", nome, visivel(j.error()));
        return std::nullopt;
    }
    return std::move(*j);
}

// Lists and maps in the log lines' bracketed form: [1, 2], {"a": 0.5}.
std::string lista_txt(const std::vector<int64_t>& l) {
    return fmt::format("[{}]", fmt::join(l, ", "));
}
std::string num_txt(float f) {
    std::string s = fmt::format("{}", f);
    // A whole number may print as "2", so ".0" is added to show it as a float. Text with an 'e'
    // such as 1e+20, infinities and NaN are left as they are.
    if (std::isfinite(f) && s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}
std::string mapa_txt(const itens::Mapa& m) {
    std::string s = "{";
    for (const auto& [k, v] : m) {
        if (s.size() > 1) s += ", ";
        // Dumping the key as JSON adds the quotes and escapes special characters in it.
        s += Json(k).dump() + ": " + num_txt(v);
    }
    return s + "}";
}

// Steps of the assembly in their order.

// What the steps hand on to the later ones within one load.
struct Carga {
    asset::Assets& a;
    // This pointer and the next are borrowed from the caller and are null when their file did not
    // load, so what takes them must cope with null.
    const Json* catalog = nullptr;
    const Json* tabelas = nullptr;
    std::vector<std::string> lista; // the match weapon list
    Loadout loadout;
    // Set by passo_bracos and read by passo_camera_1pv, which therefore has to run later.
    int64_t braco_id = 601001; // the character whose arms the player sees
};

// The built-in pair heads every character list and supplies the default damage rates.
constexpr int64_t masculino_id = 601001, feminino_id = 602002;

std::string nomes_de(const Kit::Clipes& m) {
    std::vector<std::string> n;
    for (const auto& [k, v] : m)
        n.push_back(k);
    return nomes_txt(n);
}

const Json& dmg_rate(const chara::Catalog& cat, int64_t id) {
    // The static null value stands in for a missing character or missing rates, so the returned
    // reference stays valid after the call.
    static const Json nada;
    const Json* e = cat.personagem(id);
    const Json* r = e ? json::campo(*e, "dmgRate") : nullptr;
    return r ? *r : nada;
}

// Anything but a JSON true counts as not female, including a character the catalog lacks.
bool feminino(const chara::Catalog& cat, int64_t id) {
    const Json* e = cat.personagem(id);
    const Json* f = e ? json::campo(*e, "female") : nullptr;
    return f && f->is_boolean() && f->get<bool>();
}

// The third-person animation step and the step for the other players' weapons both work from this
// list.
void passo_lista_de_armas(Carga& c, const std::vector<std::string>& weapons) {
    c.lista = lista_de_armas(weapons, c.catalog);
}
// charas, chara_female, chara_fem_rig and chara_rates grow together, so one index serves all four.
// A character that fails to load is skipped in each of them, which keeps them aligned.
void passo_personagens(Carga& c, Loaded& w, const std::vector<CharaReq>& others, const CharaReq& me,
                       uint32_t max_tex) {
    const auto lista = lista_personagens(w.chara_catalog, me, others);
    const uint32_t limite = std::min<uint32_t>(max_tex, 512);
    const chara::Catalog& cat = w.chara_catalog;
    // The lambda loads through the store it is handed and not through c.a. Results match `lista`
    // by position, which is how the loop below finds each request again.
    auto modelos = quatro(c.a.dir(), lista, [&cat, limite](asset::Assets& a, const Personagem& p) {
        return chara::load(a, cat, p.id, p.team, limite, "1", p.parts);
    });
    for (size_t i = 0; i < modelos.size(); ++i) {
        const Personagem& p = lista[i];
        if (!modelos[i]) {
            log("personagem {}: {}", p.id, modelos[i].error());
            continue;
        }
        chara::CharaData& m = *modelos[i];
        log("personagem {} ({}) pecas {}: {} ossos, {} pedacos", p.id, p.team ? "BLUE" : "RED",
            visivel(p.parts.dump()), m.skeleton.size(), m.chunks.size());
        // The size is read before the push_back at the end of the loop body, so it is the place
        // this model is about to take.
        w.chara_index[{p.id, p.team, texto_pecas(p.parts)}] = w.charas.size();
        const bool f = feminino(cat, p.id);
        w.chara_female.push_back(f);
        // The model's own answer about its rig wins; the catalog flag is used only when the model
        // gives none.
        w.chara_fem_rig.push_back(m.rig_fem().value_or(f));
        w.chara_rates.push_back(hitbox::rates_of(dmg_rate(cat, p.id)));
        w.charas.push_back(std::move(m));
    }
}

// These come from the catalog alone, so they are set even if the models of the built-in pair
// failed to load.
void passo_taxas_de_dano(Loaded& w) {
    w.rates_male = hitbox::rates_of(dmg_rate(w.chara_catalog, masculino_id));
    w.rates_female = hitbox::rates_of(dmg_rate(w.chara_catalog, feminino_id));
}

void passo_clipes_3pv(Carga& c, Loaded& w) {
    clipes_3pv(c.a, w);
}

void passo_animacoes_de_armas(Carga& c, Loaded& w, const std::optional<Json>& tabelas) {
    animacoes_3pv(c.a, c.catalog, tabelas, c.lista, w);
}

// The primary weapon, kit and dual steps all read the loadout made here, so this step has to come
// before them.
void passo_regras_da_sala(Carga& c, const std::optional<std::string>& primary,
                          const std::vector<std::string>& kit_names, const sala::Regras& rules,
                          const std::optional<Json>& regra) {
    c.loadout = loadout(c.catalog, primary, kit_names, rules, regra);
}

void passo_arma_primaria(Carga& c, Loaded& w, const Json& recuo) {
    w.primary_weapon = primaria(c.catalog, c.loadout.primaria, recuo, c.loadout.primaria_mudou);
}

// Three tries: the player's own character when it can hold a weapon, the same without its
// whole-body skin, the built-in male.
void passo_bracos(Carga& c, Loaded& w, const CharaReq& me) {
    const chara::Catalog& cat = w.chara_catalog;
    const auto id = chara_id(me.code);
    // An unreadable code, or an id the catalog lacks, becomes the built-in male. The model
    // fallbacks below leave braco_id as it is.
    c.braco_id = id && cat.personagem(*id) ? *id : masculino_id;
    w.arms_female = feminino(cat, c.braco_id);

    auto r = chara::load(c.a, cat, c.braco_id, me.team, 512, "0", me.parts);
    if (!r || !chara::segura_arma(*r)) {
        Json sem_pele = me.parts;
        // Only the copy is changed, because the attachments and the log line still need the parts
        // as the player sent them.
        if (sem_pele.is_object()) sem_pele["Skin"] = 0;
        // This second result is not tested for holding a weapon: the built-in male is tried only
        // when loading fails outright.
        r = chara::load(c.a, cat, c.braco_id, me.team, 512, "0", sem_pele);
    }
    if (!r) r = chara::load(c.a, cat, masculino_id, 0, 512, "0", Json());
    if (r)
        w.arms_model = std::move(*r);
    else
        log("bracos: {}", r.error());

    const std::optional<bool> rig = w.arms_model ? w.arms_model->rig_fem() : std::nullopt;
    // The rig follows the model that was really loaded, and the catalog flag decides only when
    // there is no model or it gives no answer. The clip, kit and camera steps read w.body, so it
    // must be settled before them.
    w.body = rig.value_or(w.arms_female) ? corpo_feminino : corpo_masculino;
    log("bracos: personagem {} time {} {} pecas {}", c.braco_id, me.team, w.body,
        visivel(me.parts.dump()));
}

// The player's equipment for the weapon loaders that fit attachments (`WStats::load_eu`).
void passo_acessorios(const Json& parts) {
    // This is state shared with the weapon code. It has to be set before the first load_eu of this
    // load, which is the primary weapon's, or that weapon would be fitted with earlier equipment.
    weapon::MEUS_ACC.com([&](std::optional<Json>& v) { v = parts; });
}

void passo_modelo_primario(Carga& c, Loaded& w) {
    if (auto m = w.primary_weapon.load_eu(c.a, 512)) {
        w.primary_model = std::move(*m);
        return;
    }
    // A fixed rifle model fills in when the primary weapon's own cannot be loaded; primary_weapon
    // itself is not changed. If this fails too, primary_model stays empty and the kit step passes
    // null on.
    auto m = weapon::load_acc(c.a, "Weapon/M4A1_Non_Ex/M4_Non_Ext.Q8S", {}, 512, {});
    if (m)
        w.primary_model = std::move(*m);
    else
        log("arma: {}", m.error());
}

void passo_clipes_1pv(Carga& c, Loaded& w) {
    // Needs w.body from passo_bracos. The first-person kits, the duals and the bomb all take their
    // arm clips from this set.
    w.fp_clips = clipes_rig(c.a, braco_assalto, w.body, "1pv");
}

void passo_kit(Carga& c, Loaded& w, const Json& recuo) {
    // A weapon whose model fails still joins kit_weapons, with an empty model, so the player keeps
    // the slot. Other players' weapons are dropped in the same case.
    for (auto& k : kit_de(c.catalog, c.loadout, recuo)) {
        std::optional<chara::CharaData> modelo;
        if (auto m = k.load_eu(c.a, 512))
            modelo = std::move(*m);
        else
            log("arma {}: {}", visivel(k.name), m.error());
        log("kit: {} (slot {}, {})", visivel(k.name), k.slot, k.melee ? "faca" : "tiro");
        // The move comes last because the load and both log lines still read k.
        w.kit_weapons.emplace_back(std::move(k), std::move(modelo));
    }
}

void passo_armas_dos_outros(Carga& c, Loaded& w, const sala::Regras& rules,
                            const std::optional<Json>& regra, uint32_t max_tex) {
    Outros o = outros_de(c.catalog, c.lista, rules, regra);
    w.replacements = std::move(o.replacements);
    w.fire_sounds = std::move(o.fire_sounds);
    const uint32_t limite = std::min<uint32_t>(max_tex, 256);
    auto modelos = quatro(c.a.dir(), o.armas, [limite](asset::Assets& a, const weapon::WStats& s) {
        return weapon::load_acc(a, s.model, s.tex_swap, limite, {});
    });
    // A weapon whose model failed is left out, and so are the aliases that point at it.
    std::vector<std::optional<size_t>> novo(o.armas.size());
    // `novo` maps old positions to new ones. If the second of three models fails it holds 0, none,
    // 1: an alias to index 2 is rewritten to 1 and an alias to index 1 is dropped.
    for (size_t i = 0; i < modelos.size(); ++i)
        if (modelos[i]) {
            novo[i] = w.others_weapons.size();
            w.others_weapons.emplace_back(std::move(o.armas[i]), std::move(*modelos[i]));
        }
    for (auto& al : o.aliases)
        if (novo[al.index]) {
            al.index = *novo[al.index];
            w.aliases.push_back(std::move(al));
        }
    log("armas dos outros: {}", w.others_weapons.size());
}

void passo_camera_1pv(Carga& c, Loaded& w) {
    // Relies on passo_bracos for both braco_id and w.body.
    w.fps_cam = fps_cam_de(w.chara_catalog, c.braco_id, w.body == corpo_feminino);
}

// The dual-left companion's model of `s`, shared through `w.left_models` under the weapon's
// item and lower-cased id; a failure stores nothing, so the next weapon naming it tries again.
std::shared_ptr<const chara::CharaData> esquerda(Carga& c, Loaded& w, const weapon::WStats& s,
                                                 uint32_t limite) {
    if (!s.dual_left) return nullptr;
    const std::string id = utf8_lower(s.id);
    // A stored model is returned whatever `limite` is, so the texture size of the first successful
    // call stays for later ones.
    if (auto it = w.left_models.find(id); it != w.left_models.end()) return it->second;
    auto m = weapon::load_acc(c.a, s.dual_left->model, s.dual_left->tex_swap, limite, {});
    if (!m) {
        log("dupla {}: {}", visivel(s.name), m.error());
        return nullptr;
    }
    auto p = std::make_shared<const chara::CharaData>(std::move(*m));
    // Both keys share one model. The lookup above goes by the lower-cased id only; the item number
    // is an extra way in for readers of left_models.
    w.left_models[std::to_string(s.item)] = p;
    w.left_models[id] = p;
    return p;
}

KitRef kit_de_arma(Carga& c, Loaded& w, const weapon::WStats& s,
                   const std::optional<chara::CharaData>& modelo, uint32_t limite) {
    // fp_kit takes a bare pointer, so the left model is held here for the length of that call.
    const auto esq = esquerda(c, w, s, limite);
    return std::make_shared<const Kit>(fp_kit(c.a, c.catalog, c.tabelas, s,
                                              modelo ? &*modelo : nullptr, esq.get(), w.fp_clips,
                                              w.clips_male.up, w.body));
}

void passo_kits_1pv(Carga& c, Loaded& w, uint32_t max_tex) {
    // The weapons that get a kit: the local ones (each replaces a kit of its id), then each other
    // player's weapon whose id has none yet. Their dual-left companions first, one after another
    // (they are shared through `w.left_models`), then the kits on four workers: each asks for
    // its clips one after another, a round trip each.
    struct Pedido {
        // `s` and `modelo` point into the weapon lists and models of `w`, so none of those may
        // grow or move until the kits are built.
        const weapon::WStats* s;
        const chara::CharaData* modelo;
        bool local;
        std::shared_ptr<const chara::CharaData> esq;
    };
    const auto ou_nada = [](const std::optional<chara::CharaData>& m) { return m ? &*m : nullptr; };
    std::vector<Pedido> lista{{&w.primary_weapon, ou_nada(w.primary_model), true, nullptr}};
    std::set<std::string> ids{utf8_lower(w.primary_weapon.id)};
    for (const auto& [s, m] : w.kit_weapons) {
        lista.push_back({&s, ou_nada(m), true, nullptr});
        ids.insert(utf8_lower(s.id));
    }
    const uint32_t limite = std::min<uint32_t>(max_tex, 256);
    // insert() reports true only for a new id. Another player's weapon that shares its id with a
    // local weapon, or with one earlier in the list, therefore gets no second kit.
    for (const auto& [s, m] : w.others_weapons)
        if (ids.insert(utf8_lower(s.id)).second) lista.push_back({&s, &m, false, nullptr});
    for (Pedido& p : lista) {
        // A stop request ends the step before any kit is built.
        if (jobs::parar()) return;
        p.esq = esquerda(c, w, *p.s, p.local ? 512 : limite);
    }
    // Workers only read `c` and `w` here, and each asks through its own store `a`. Anything that
    // writes to `w` has to stay out of this lambda.
    const auto kits = quatro(c.a.dir(), lista, [&](asset::Assets& a, const Pedido& p) {
        return std::make_shared<const Kit>(fp_kit(a, c.catalog, c.tabelas, *p.s, p.modelo,
                                                  p.esq.get(), w.fp_clips, w.clips_male.up,
                                                  w.body));
    });
    for (size_t i = 0; i < kits.size(); ++i) {
        const weapon::WStats& s = *lista[i].s;
        if (lista[i].local)
            log("1pv {}: bracos {}, arma {}", visivel(s.name), nomes_de(kits[i]->arms),
                nomes_de(kits[i]->weapon));
        w.kits.insert_or_assign(utf8_lower(s.id), kits[i]);
    }
    // After a stop, or when fewer kits came back than were asked for, the bomb's kit is not
    // started, since it loads files of its own.
    if (jobs::parar() || kits.size() < lista.size()) return;
    const auto c4 = weapon::kit("c4");
    auto k = std::make_shared<const Kit>(kit_bomba(c.a, w.fp_clips, w.body == corpo_feminino));
    log("1pv C4: bracos {}", nomes_de(k->arms));
    w.kits.insert_or_assign(c4 ? c4->id : "c4", std::move(k));
}

void passo_duplas(Carga& c, Loaded& w, const Json& recuo) {
    if (!c.catalog) return;
    std::vector<weapon::WStats> kit;
    // Only the stats are copied; the models that sit beside them in kit_weapons are not needed to
    // find the duals.
    for (const auto& [k, m] : w.kit_weapons)
        kit.push_back(k);
    for (auto& [base, d] : duplas_de(*c.catalog, w.primary_weapon, kit, c.loadout.simples, recuo)) {
        std::optional<chara::CharaData> modelo;
        if (auto m = d.load_eu(c.a, 512))
            modelo = std::move(*m);
        else
            log("dupla {}: {}", visivel(d.name), m.error());
        auto k = kit_de_arma(c, w, d, modelo, 512);
        // `nb` serves the log line only: it starts as the base id and becomes the readable name if
        // the primary or a kit weapon has that id.
        std::string nb = base;
        if (utf8_lower(w.primary_weapon.id) == base)
            nb = w.primary_weapon.name;
        else
            for (const auto& [s, m] : w.kit_weapons)
                if (utf8_lower(s.id) == base) {
                    nb = s.name;
                    break;
                }
        log("dupla de {}: {} (1pv {})", visivel(nb), visivel(d.name), nomes_de(k->arms));
        w.kits.insert_or_assign(utf8_lower(d.id), std::move(k));
        // The dual is filed under its base weapon's id, while its kit above is filed under the
        // dual's own id. `d` and `modelo` are moved here, after their last use.
        w.duals.insert_or_assign(base, ArmaLocal{std::move(d), std::move(modelo)});
    }
}

void passo_esquerdas(Carga& c, Loaded& w, uint32_t limite) {
    // A companion already in left_models costs one lookup. A request is made only for those that
    // failed earlier or were not asked for yet.
    for (const auto& [s, m] : w.others_weapons) {
        if (jobs::parar()) return;
        esquerda(c, w, s, limite);
    }
}

// The escape mode's kinds, one scoped worker each, with stores over the loader's cache.
void passo_dinossauros(Loaded& w, const std::string& cache_dir, uint32_t max_tex) {
    w.dinos = dino::carrega_todos(cache_dir, max_tex);
}

std::mutex g_geracao_mu;
// Guarded by g_geracao_mu. It starts at 0 and the first load gets 1.
uint64_t g_geracao = 0;

// Runs `f` (a write to the item-effect table) only while `g` is the newest load; the check and
// the write hold one lock so a newer load cannot start in between.
template <class F> void se_atual(uint64_t g, F&& f) {
    // `f` runs with the lock held, so it should be short and must not call nova_geracao, which
    // takes the same mutex and would deadlock.
    std::lock_guard lk(g_geracao_mu);
    if (g == g_geracao) f();
}

// The position here is the bit in the quick-reload mask that carrega builds: "Assault" is bit 0
// and "Pistol" bit 5. Reordering the list changes what the mask means.
constexpr std::string_view classes[] = {"Assault", "SMG", "Sniper", "SG", "MG", "Pistol"};

} // namespace

int64_t boina_de(const Json& parts) {
    if (!parts.is_object()) return 0;
    auto b = parts.find("Beret");
    if (b == parts.end()) return 0;
    if (b->is_number_integer()) {
        // An unsigned value above INT64_MAX would not fit the signed result, so it counts as no
        // beret.
        if (b->is_number_unsigned() && b->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
            return 0;
        return b->get<int64_t>();
    }
    if (b->is_string()) {
        std::string_view s = b->get_ref<const std::string&>();
        // Takes the part before the first colon: "1234:5" gives 1234. Without a colon find returns
        // npos and the whole text is read; text that is no number gives 0.
        return decimal<int64_t>(s.substr(0, s.find(':'))).value_or(0);
    }
    return 0;
}

// This text is part of the key of chara_index, so whoever fills or searches that index has to
// build it here. Anything but an object gives an empty text, which makes null and a missing set of
// parts equal.
std::string texto_pecas(const Json& parts) {
    return parts.is_object() ? parts.dump() : std::string();
}

std::vector<Personagem> lista_personagens(const chara::Catalog& cat, const CharaReq& me,
                                          const std::vector<CharaReq>& others) {
    // Male for team 0 and female for team 1, in that order: Loaded::chara_of falls back to the
    // team number as an index.
    std::vector<Personagem> l = {{masculino_id, 0, Json()}, {feminino_id, 1, Json()}};
    auto pede = [&](const CharaReq& r) {
        const auto id = chara_id(r.code);
        if (!id) return;
        const std::string t = texto_pecas(r.parts);
        // Compares id, team and parts text, the same three as the key of chara_index, so that no
        // key is loaded twice.
        for (const auto& p : l)
            if (p.id == *id && p.team == r.team && texto_pecas(p.parts) == t) return;
        if (!cat.personagem(*id)) return;
        l.push_back({*id, r.team, r.parts});
    };
    // The player's own request goes in before the others, which places it ahead of them when the
    // list is cut below.
    pede(me);
    for (const auto& r : others)
        pede(r);
    // From the thirteenth entry on, only requests with a parts object stay. After an erase `i`
    // does not advance, because the next entry has moved into its place.
    for (size_t i = 12; i < l.size();)
        if (!l[i].parts.is_object())
            l.erase(l.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    if (l.size() > settings::personagens_max) {
        log("personagens: {} pedidos, so os primeiros {} vao", l.size(), settings::personagens_max);
        // Cutting the tail spares the front, where the built-in pair and the player's own
        // character stand.
        l.resize(settings::personagens_max);
    }
    return l;
}

glm::vec3 fps_cam_de(const chara::Catalog& cat, int64_t id, bool female) {
    const glm::vec3 padrao(0.006f, female ? 0.088f : 0.139f, -0.029f);
    const Json* e = cat.personagem(id);
    const Json* cam = e ? json::campo(*e, "fpsCam") : nullptr;
    if (!cam || !cam->is_array() || cam->size() != 3) return padrao;
    const auto y = json::numero((*cam)[1]);
    // The height must suit the rig: below 0.11 for a female one, 0.11 or more for a male one. A
    // catalog height of 0.139 with a female rig is refused and the whole default (0.006, 0.088,
    // -0.029) is used. A bad x or z is replaced singly.
    if (!y || (female ? *y >= 0.11f : *y < 0.11f)) return padrao;
    return {json::numero((*cam)[0]).value_or(0.006f), *y,
            json::numero((*cam)[2]).value_or(-0.029f)};
}

Kit kit_bomba(asset::Assets& a, const std::vector<anim::ClipRef>& fp_clips, bool female) {
    Kit k;
    k.female = female;
    const auto c4 = weapon::kit("c4");
    if (c4)
        if (auto m = weapon::load_acc(a, c4->model, {}, 256, {})) {
            // The skeleton is cloned into the kit because `m` ends with this block.
            k.weapon_skel = std::make_shared<const anim::Skeleton>(m->skeleton.clone());
            k.weapon = fp::legacy_weapon(anims(a, "Weapon/C4/C4.q8AnimPack", ""), female);
        }
    // Arm clips are filled in even when the bomb's model did not load, and a clip that is not
    // found leaves its state out of the map.
    for (auto [estado, x] : {std::pair{"idle", "Idle"},
                             {"move", "Move"},
                             {"fire", "Install"},
                             {"change", "Change"},
                             {"jump", "JumpStart"}})
        if (auto clip = bots::Clips::find(fp_clips, fmt::format("c4/Common/{}.q8a", x)))
            k.arms[estado] = std::move(clip);
    return k;
}

KitRef Loaded::fp_kit(std::string_view name) const {
    // Kits are stored under lower-cased ids, so the letter case of `name` does not matter. An
    // unknown name gives null.
    auto it = kits.find(utf8_lower(name));
    return it == kits.end() ? nullptr : it->second;
}

size_t Loaded::chara_of(std::string_view code, int32_t team, const Json& parts) const {
    if (auto id = chara_id(code))
        if (auto it = chara_index.find({*id, team, texto_pecas(parts)}); it != chara_index.end())
            return it->second;
    // With no characters the upper bound below would be -1, which std::clamp does not allow. A
    // result of 0 is therefore no proof that a character exists.
    if (charas.empty()) return 0;
    // Without an exact match the team picks the place: with two characters, team 5 gives 1 and
    // team -1 gives 0.
    return static_cast<size_t>(
        std::clamp<int64_t>(team, 0, static_cast<int64_t>(charas.size()) - 1));
}

std::optional<int64_t> chara_id(std::string_view code) {
    // Named codes come first; other text must be a decimal number, or there is no id.
    for (const auto& c : settings::chara_codigos)
        if (c.nome == code) return c.id;
    return decimal<int64_t>(code);
}

itens::Valores valores_de(const std::vector<int64_t>& ativos) {
    auto tem = [&](int64_t id) { return std::ranges::find(ativos, id) != ativos.end(); };
    itens::Valores v;
    v.troca = tem(26) ? 0.5f : 0.0f;
    v.recarga = tem(27) ? 0.25f : 0.0f;
    // The first match wins, so 7 and 77 together give 0.3 and not 0.5. The 209 and 208 pair below
    // works the same way.
    v.v3 = tem(7) ? 0.3f : tem(77) ? 0.2f : 0.0f;
    v.pentes = tem(35) ? 1 : 0;
    v.v5 = tem(29) || tem(167) ? 1.0f : 0.0f;
    // These add up per entry, so a repeated id counts again, unlike in the tests above: 31 with
    // 170 gives 0.2 for v6 and v7, and 31 with 32 cancels out.
    for (int64_t id : ativos) {
        switch (id) {
        case 31:
        case 170:
            v.v6 += 0.1f;
            v.v7 += 0.1f;
            break;
        case 32:
        case 169:
            v.v6 -= 0.1f;
            v.v7 -= 0.1f;
            break;
        case 78:
            v.v6 -= 0.1f;
            v.v7 += 0.1f;
            break;
        case 36:
            v.v6 -= 0.05f;
            v.v7 += 0.05f;
            break;
        default:
            break;
        }
    }
    // Item 36 acts twice: here, and on v6 and v7 in the loop.
    v.mov = tem(36) ? -0.1f : 0.0f;
    v.v9 = tem(209) ? 0.99f : tem(208) ? 0.5f : 0.0f;
    return v;
}

namespace {

// Everything of a match but its map.
Res<Loaded>
load_resto(asset::Assets& assets, uint32_t max_tex, const std::optional<std::string>& primary,
           const std::vector<CharaReq>& others, const std::vector<std::string>& kit_names,
           const std::vector<std::string>& weapons, const CharaReq& me, const sala::Regras& rules) {
    auto cat = chara::load_catalog(assets);
    // The character catalog is the one file here whose absence fails the load; the steps below log
    // their failures and go on.
    if (!cat) return err(std::move(cat.error()));

    // The scene stays empty until load_all moves the map in, once both halves are done.
    Loaded w{{}, std::move(*cat), nullptr};

    if (auto b = assets.get_static("/static/game/weapons.json"); !b) {
        log("catalogo: weapons.json {}", b.error());
    } else {
        if (auto j = json::le(*b))
            w.catalog = std::make_shared<const Json>(std::move(*j));
        else
            log("catalogo: weapons.json nao abriu ({} bytes): {}", b->size(), visivel(j.error()));
    }
    const std::optional<Json> tabelas = json_estatico(assets, "/static/game/weapon_anims.json");
    // Carga borrows from w.catalog and `tabelas`, so neither may be replaced while the steps run.
    Carga c{assets, w.catalog.get(), tabelas ? &*tabelas : nullptr, {}, {}};

    passo_lista_de_armas(c, weapons);
    passo_personagens(c, w, others, me, max_tex);
    passo_taxas_de_dano(w);
    passo_clipes_3pv(c, w);
    passo_animacoes_de_armas(c, w, tabelas);

    const Json recuo = json_estatico(assets, "/static/game/recoil_extra.json").value_or(Json());
    std::optional<Json> regra;
    if (!rules.tag.empty())
        if (auto doc = json_estatico(assets, "/static/game/tagrules.json"))
            regra = sala::tag_rule(*doc, rules.tag);

    // From here the order carries data: this step picks the weapons, passo_bracos the body rig and
    // passo_acessorios the attachments, and the model, clip and kit steps after them read all
    // three.
    passo_regras_da_sala(c, primary, kit_names, rules, regra);
    passo_arma_primaria(c, w, recuo);
    passo_bracos(c, w, me);
    passo_acessorios(me.parts);
    passo_modelo_primario(c, w);
    passo_clipes_1pv(c, w);
    passo_kit(c, w, recuo);
    passo_armas_dos_outros(c, w, rules, regra, max_tex);
    passo_camera_1pv(c, w);
    // Comes after the steps that fill the weapon lists, because it keeps pointers into them.
    passo_kits_1pv(c, w, max_tex);
    passo_duplas(c, w, recuo);
    passo_esquerdas(c, w, std::min<uint32_t>(max_tex, 256));
    return w;
}

} // namespace

Res<Loaded> load_all(asset::Assets& assets, const std::string& map, uint32_t max_tex,
                     const std::optional<std::string>& primary, const std::vector<CharaReq>& others,
                     const std::vector<std::string>& kit_names,
                     const std::vector<std::string>& weapons, const CharaReq& me,
                     const sala::Regras& rules) {
    // The map, and the rest (catalogs, characters, weapons, clips), ask for different files and
    // neither needs the other: they load side by side, the map through a store of its own, so
    // that the answers the rest waits for one after another (each a round trip to the server)
    // are not added to the map's. The rest begins once the map's document has been read: a map
    // that does not exist fails the load after one request, as before.
    std::promise<bool> doc_lido;
    std::shared_future<bool> doc = doc_lido.get_future().share();
    std::optional<Res<scene::SceneData>> cena;
    std::optional<Res<Loaded>> resto;
    par(
        std::vector<int>{0, 1},
        [&] {
            return [&](int k) {
                if (k == 0) {
                    asset::Assets propria(assets.dir());
                    bool dito = false;
                    cena = scene::load(propria, map, max_tex, [&](bool ok) {
                        dito = true;
                        doc_lido.set_value(ok);
                    });
                    // If the map load returns without reporting on its document, the promise still
                    // has to be set, or the other worker would wait in doc.get() for good. `dito`
                    // prevents a second set_value, which would throw.
                    if (!dito) doc_lido.set_value(false);
                } else if (doc.get()) {
                    resto =
                        load_resto(assets, max_tex, primary, others, kit_names, weapons, me, rules);
                }
                return 0;
            };
        },
        2);
    if (!cena) return err("carga interrompida");
    // The map's error is looked at before `resto`, because a map whose document failed leaves
    // `resto` empty too and would otherwise be reported as an interruption.
    if (!*cena) return err(std::move(cena->error()));
    if (!resto) return err("carga interrompida");
    if (!*resto) return err(std::move(resto->error()));
    (*resto)->scene = std::move(**cena);
    return std::move(*resto);
}

uint64_t nova_geracao() {
    // From this increment on, writes that older loads attempt through se_atual are dropped.
    std::lock_guard lk(g_geracao_mu);
    return ++g_geracao;
}

void carrega(Pedido p) {
    asset::Assets assets(p.cache_dir);
    const double t0 = clock::mono();

    std::vector<int64_t> off;
    if (!p.rules.tag.empty())
        if (auto doc = json_estatico(assets, "/static/game/tagrules.json"))
            if (auto r = sala::tag_rule(*doc, p.rules.tag))
                if (auto io = r->find("items_off"); io != r->end()) off = itens::da_json(*io);
    std::vector<int64_t> ativos;
    // Items the room switches off are taken out before the values are computed, so the stored list
    // and the stored values agree.
    for (int64_t id : p.items)
        if (std::ranges::find(off, id) == off.end()) ativos.push_back(id);
    if (!p.items.empty())
        log("itens: {} pedidos, valem (items_off da sala descontado) {}", lista_txt(p.items),
            lista_txt(ativos));
    const itens::Valores vals = valores_de(ativos);
    // The load number is tested here and again after the long load, since a newer load may have
    // started in between.
    se_atual(p.geracao, [&] { itens::grava_itens(ativos, vals); });

    std::vector<CharaReq> outros;
    // The other players' entries hold only a code and parts, so each is requested for team 0.
    for (auto& [code, parts] : p.others)
        outros.push_back({code, 0, parts});
    const CharaReq eu{p.chara, p.team, p.parts};
    auto r = load_all(assets, p.map, p.tex_size, p.weapon, outros, p.slots, p.extras, eu, p.rules);

    // These defaults are stored as they are when the load fails, which clears the equipment
    // effects of an earlier match.
    itens::Mapa zab;
    int64_t boina = 0;
    uint8_t mascara = 0;
    if (r) {
        if (p.escape) passo_dinossauros(*r, p.cache_dir, p.tex_size);
        const int64_t id = chara_id(p.chara).value_or(0);
        zab = chara::zab(r->chara_catalog, chara::equip_of(r->chara_catalog, id, p.parts));
        boina = boina_de(p.parts);
        if (!zab.empty()) {
            log("pecas: {} boina {}", mapa_txt(zab), boina);
            for (size_t i = 0; i < std::size(classes); ++i) {
                auto it = zab.find("FastReload_" + std::string(classes[i]));
                // A nonzero "FastReload_SMG" sets bit 1 and "FastReload_Pistol" bit 5, which
                // together make 2 + 32 = 34.
                if (it != zab.end() && it->second != 0) mascara |= static_cast<uint8_t>(1u << i);
            }
        }
    }
    se_atual(p.geracao, [&] { itens::grava_equip(std::move(zab), boina, mascara); });
    log("\tcarga de {}: {:.1f} s", visivel(p.map), clock::mono() - t0);

    // One answer is sent on either outcome, and only after the equipment write above, so that
    // table is settled by the time the world arrives.
    if (r)
        p.tx.send(std::make_unique<Loaded>(std::move(*r)));
    else
        p.tx.send(err(std::move(r.error())));
}

void inicia(Pedido p) {
    // The loader stops early once nobody waits for its world: the App that asked was dropped
    // (the game ended) or a newer load replaced its receiver.
    auto desiste = p.tx.sem_receptor();
    // The request is moved into the job here, so `desiste` has to be taken from p.tx before this
    // call. The lambda is mutable because it moves the request on into carrega.
    jobs::inicia(
        "mundo", [p = std::move(p)]() mutable { carrega(std::move(p)); }, std::move(desiste));
}

} // namespace qz::world
