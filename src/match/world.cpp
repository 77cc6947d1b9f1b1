#include "match/world.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/jobs.h"
#include "base/log.h"
#include "base/num.h"
#include "base/settings.h"
#include "store/asset.h"

namespace qz::world {
namespace {

// A static catalog through the capped reader; a missing or refused one is logged and absent.
std::optional<Json> json_estatico(asset::Assets& a, std::string_view nome) {
    auto b = a.get_static(nome);
    if (!b) return std::nullopt;
    auto j = json::le(*b);
    if (!j) {
        log("catalogo: {}: {}", nome, j.error());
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
    if (std::isfinite(f) && s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}
std::string mapa_txt(const itens::Mapa& m) {
    std::string s = "{";
    for (const auto& [k, v] : m) {
        if (s.size() > 1) s += ", ";
        s += Json(k).dump() + ": " + num_txt(v);
    }
    return s + "}";
}

// Steps of the assembly whose services arrive with the character, weapon, clip-set, kit and
// room-rule loaders. Each keeps its place in the order; none yields anything yet.
void passo_lista_de_armas(const std::vector<std::string>&) {}
void passo_personagens(Loaded&, const std::vector<CharaReq>&, const CharaReq&, uint32_t) {}
void passo_taxas_de_dano(Loaded&) {}
void passo_clipes_3pv(Loaded&) {}
void passo_animacoes_de_armas(Loaded&, const std::optional<Json>&) {}
void passo_regras_da_sala(Loaded&, const sala::Regras&, const std::optional<Json>&) {}
void passo_arma_primaria(Loaded&, const std::optional<std::string>&, const Json&) {}
void passo_bracos(Loaded&, const CharaReq&) {}
void passo_acessorios(const Json&) {}
void passo_modelo_primario(Loaded&) {}
void passo_clipes_1pv(Loaded&) {}
void passo_kit(Loaded&, const std::vector<std::string>&) {}
void passo_armas_dos_outros(Loaded&, const std::vector<std::string>&, uint32_t) {}
void passo_camera_1pv(Loaded&) {}
void passo_kits_1pv(Loaded&) {}
void passo_duplas(Loaded&) {}
void passo_esquerdas(Loaded&, uint32_t) {}

// The escape mode's kinds, one scoped worker each, with stores over the loader's cache.
void passo_dinossauros(Loaded& w, const std::string& cache_dir, uint32_t max_tex) {
    w.dinos = dino::carrega_todos(cache_dir, max_tex);
}

std::mutex g_geracao_mu;
uint64_t g_geracao = 0;

// Runs `f` (a write to the item-effect table) only while `g` is the newest load; the check and
// the write hold one lock so a newer load cannot start in between.
template <class F> void se_atual(uint64_t g, F&& f) {
    std::lock_guard lk(g_geracao_mu);
    if (g == g_geracao) f();
}

constexpr std::string_view classes[] = {"Assault", "SMG", "Sniper", "SG", "MG", "Pistol"};

int64_t boina_de(const Json& parts) {
    if (!parts.is_object()) return 0;
    auto b = parts.find("Beret");
    if (b == parts.end()) return 0;
    if (b->is_number_integer()) {
        if (b->is_number_unsigned() && b->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
            return 0;
        return b->get<int64_t>();
    }
    if (b->is_string()) {
        std::string_view s = b->get_ref<const std::string&>();
        return decimal<int64_t>(s.substr(0, s.find(':'))).value_or(0);
    }
    return 0;
}

} // namespace

std::optional<int64_t> chara_id(std::string_view code) {
    for (const auto& c : settings::chara_codigos)
        if (c.nome == code) return c.id;
    return decimal<int64_t>(code);
}

itens::Valores valores_de(const std::vector<int64_t>& ativos) {
    auto tem = [&](int64_t id) { return std::ranges::find(ativos, id) != ativos.end(); };
    itens::Valores v;
    v.troca = tem(26) ? 0.5f : 0.0f;
    v.recarga = tem(27) ? 0.25f : 0.0f;
    v.v3 = tem(7) ? 0.3f : tem(77) ? 0.2f : 0.0f;
    v.pentes = tem(35) ? 1 : 0;
    v.v5 = tem(29) || tem(167) ? 1.0f : 0.0f;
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
    v.mov = tem(36) ? -0.1f : 0.0f;
    v.v9 = tem(209) ? 0.99f : tem(208) ? 0.5f : 0.0f;
    return v;
}

Res<Loaded> load_all(asset::Assets& assets, const std::string& map, uint32_t max_tex,
                     const std::optional<std::string>& primary, const std::vector<CharaReq>& others,
                     const std::vector<std::string>& kit_names,
                     const std::vector<std::string>& weapons, const CharaReq& me,
                     const sala::Regras& rules) {
    auto cena = scene::load(assets, map, max_tex);
    if (!cena) return err(std::move(cena.error()));
    auto cat = chara::load_catalog(assets);
    if (!cat) return err(std::move(cat.error()));

    Loaded w{std::move(*cena), std::move(*cat), nullptr};

    if (auto b = assets.get_static("/static/game/weapons.json"); !b) {
        log("catalogo: weapons.json {}", b.error());
    } else {
        if (auto j = json::le(*b))
            w.catalog = std::make_shared<const Json>(std::move(*j));
        else
            log("catalogo: weapons.json nao abriu ({} bytes): {}", b->size(), j.error());
    }
    const std::optional<Json> tabelas = json_estatico(assets, "/static/game/weapon_anims.json");

    passo_lista_de_armas(weapons);
    passo_personagens(w, others, me, max_tex);
    passo_taxas_de_dano(w);
    passo_clipes_3pv(w);
    passo_animacoes_de_armas(w, tabelas);

    const Json recuo = json_estatico(assets, "/static/game/recoil_extra.json").value_or(Json());
    std::optional<Json> regra;
    if (!rules.tag.empty())
        if (auto doc = json_estatico(assets, "/static/game/tagrules.json"))
            regra = sala::tag_rule(*doc, rules.tag);

    passo_regras_da_sala(w, rules, regra);
    passo_arma_primaria(w, primary, recuo);
    passo_bracos(w, me);
    passo_acessorios(me.parts);
    passo_modelo_primario(w);
    passo_clipes_1pv(w);
    passo_kit(w, kit_names);
    passo_armas_dos_outros(w, weapons, max_tex);
    passo_camera_1pv(w);
    passo_kits_1pv(w);
    passo_duplas(w);
    passo_esquerdas(w, std::min<uint32_t>(max_tex, 256));
    return w;
}

uint64_t nova_geracao() {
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
    for (int64_t id : p.items)
        if (std::ranges::find(off, id) == off.end()) ativos.push_back(id);
    if (!p.items.empty())
        log("itens: {} pedidos, valem (items_off da sala descontado) {}", lista_txt(p.items),
            lista_txt(ativos));
    const itens::Valores vals = valores_de(ativos);
    se_atual(p.geracao, [&] { itens::grava_itens(ativos, vals); });

    std::vector<CharaReq> outros;
    for (auto& [code, parts] : p.others)
        outros.push_back({code, 0, parts});
    const CharaReq eu{p.chara, p.team, p.parts};
    auto r = load_all(assets, p.map, p.tex_size, p.weapon, outros, p.slots, p.extras, eu, p.rules);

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
                if (it != zab.end() && it->second != 0) mascara |= static_cast<uint8_t>(1u << i);
            }
        }
    }
    se_atual(p.geracao, [&] { itens::grava_equip(std::move(zab), boina, mascara); });
    log("\tcarga de {}: {:.1f} s", visivel(p.map), clock::mono() - t0);

    if (r)
        p.tx.send(std::make_unique<Loaded>(std::move(*r)));
    else
        p.tx.send(err(std::move(r.error())));
}

void inicia(Pedido p) {
    // The loader stops early once nobody waits for its world: the App that asked was dropped
    // (the game ended) or a newer load replaced its receiver.
    auto desiste = p.tx.sem_receptor();
    jobs::inicia(
        "mundo", [p = std::move(p)]() mutable { carrega(std::move(p)); }, std::move(desiste));
}

} // namespace qz::world
