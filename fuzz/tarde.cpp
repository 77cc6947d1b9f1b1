// What the late loaders read: a character catalog's first-person camera offsets and the
// late-character selection over remote players; then the loaders themselves over the fixture
// content in a store that opens no connection (fuzz.h): the selected characters (the first
// four), the first remote player's arms and camera offset as the watched player's, and the
// weapons other players hold (the first four), each batch as one message with one entry per
// request in order, every model one the renderer can take. Input: the character catalog, a NUL,
// the remote players as an array of [name, team, overrides, model present], a NUL, the weapon
// catalog, a NUL, the weapon keys the others hold as an array of texts.
#include <algorithm>
#include <climits>
#include <cmath>
#include <fstream>

#include "base/chan.h"
#include "base/json.h"
#include "content/bracos.h"
#include "content/weapon/weapon.h"
#include "fuzz.h"
#include "match/tarde.h"
#include "match/world.h"
#include "store/asset.h"

namespace qz::fuzz {

namespace {

// The late characters of `pedidos` and the watched player's arms, as the frame asks for them.
void carrega_charas(const chara::Catalog& cat, std::string_view texto_cat,
                    std::vector<tarde::PedidoChara> pedidos, const tarde::Remoto* observado) {
    if (pedidos.size() > 4) pedidos.resize(4);
    // The watched player's loader reads the catalog from the store.
    std::ofstream(loja() + "/" + asset::arquivo_estatico("/static/game/charas.json"),
                  std::ios::binary | std::ios::trunc)
        .write(texto_cat.data(), static_cast<std::streamsize>(texto_cat.size()));
    sem_rede([&] {
        if (!pedidos.empty()) {
            auto [tx, rx] = chan<std::vector<tarde::LateChara>>();
            tarde::charas({loja(), pedidos, 512, cat}, std::move(tx));
            const auto lote = rx.try_recv();
            if (!lote || lote->size() != pedidos.size()) __builtin_trap();
            for (size_t i = 0; i < pedidos.size(); ++i) {
                const tarde::LateChara& c = (*lote)[i];
                if (c.chave != tarde::Chave{pedidos[i].id, pedidos[i].team,
                                            tarde::pecas_txt(pedidos[i].pecas)})
                    __builtin_trap();
                if (c.modelo) confere_modelo(*c.modelo);
            }
        }
        if (observado)
            if (auto id = world::chara_id(observado->chara)) {
                auto [tx, rx] = chan<tarde::ObservedModel>();
                tarde::observa(
                    {loja(), observado->pecas.dump(-1, ' ', false, Json::error_handler_t::replace),
                     *id, observado->team, 512},
                    std::move(tx));
                const auto o = rx.try_recv();
                if (!o) __builtin_trap();
                if (*o) {
                    confere_modelo((*o)->bracos);
                    if (!chara::segura_arma((*o)->bracos) || !finito((*o)->cam)) __builtin_trap();
                }
            }
    });
}

// The weapons other players hold, as the frame hands them to the late weapon loader.
void carrega_armas(const Json& catalogo, const Json& chaves) {
    std::vector<weapon::WStats> armas;
    if (chaves.is_array())
        for (const Json& k : chaves)
            if (k.is_string() && armas.size() < 4)
                if (auto w = weapon::from_catalog(catalogo, k.get_ref<const std::string&>()))
                    armas.push_back(std::move(*w));
    if (armas.empty()) return;
    sem_rede([&] {
        auto [tx, rx] = chan<std::vector<tarde::LateWeapon>>();
        tarde::armas({loja(), armas, 512}, std::move(tx));
        const auto lote = rx.try_recv();
        if (!lote || lote->size() != armas.size()) __builtin_trap();
        for (size_t i = 0; i < armas.size(); ++i) {
            const tarde::LateWeapon& w = (*lote)[i];
            if (w.stats.id != armas[i].id) __builtin_trap();
            if (w.modelo) confere_modelo(*w.modelo);
            if (w.segundo) confere_modelo(*w.segundo);
        }
    });
}

} // namespace

int tarde(const uint8_t* data, size_t size) {
    const auto p = partes(data, size, 4);
    auto doc = json::le(p[0]);
    if (!doc) return 0;
    const chara::Catalog cat{std::move(*doc)};

    std::vector<tarde::Remoto> remotos;
    if (p.size() > 1)
        if (auto r = json::le(p[1]); r && r->is_array())
            for (const Json& e : *r) {
                if (!e.is_array() || e.size() != 4 || !e[0].is_string() || remotos.size() >= 64)
                    continue;
                const int64_t team = json::inteiro(e[1]).value_or(0);
                remotos.push_back(
                    {e[0].get<std::string>(),
                     static_cast<int32_t>(std::clamp<int64_t>(team, INT32_MIN, INT32_MAX)), e[2],
                     e[3].is_boolean() && e[3].get<bool>()});
            }
    const auto pedidos = tarde::a_carregar(remotos, {}, {}, cat);
    if (pedidos.size() > remotos.size()) __builtin_trap();
    tarde::Chaves vistas;
    for (const tarde::PedidoChara& r : pedidos) {
        if (!r.pecas.is_object() || !cat.personagem(r.id)) __builtin_trap();
        if (!vistas.insert({r.id, r.team, tarde::pecas_txt(r.pecas)}).second) __builtin_trap();
        const glm::vec3 c = chara::camera_1pv(cat, r.id);
        if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z)) __builtin_trap();
    }
    // The next frame, with these asked for (half of them already loaded): nothing new to ask.
    tarde::Indices carregados;
    tarde::Chaves pendentes;
    for (size_t i = 0; i < pedidos.size(); ++i) {
        tarde::Chave k{pedidos[i].id, pedidos[i].team, tarde::pecas_txt(pedidos[i].pecas)};
        if (i % 2)
            pendentes.insert(std::move(k));
        else
            carregados.emplace(std::move(k), i);
    }
    if (!tarde::a_carregar(remotos, carregados, pendentes, cat).empty()) __builtin_trap();
    for (size_t i = 0; i < pedidos.size(); ++i)
        if (const tarde::Chave* k = tarde::chave_de(carregados, i);
            (k != nullptr) == (i % 2 == 1) || (k && k->id != pedidos[i].id))
            __builtin_trap();
    for (const auto& r : remotos)
        if (auto id = world::chara_id(r.chara)) {
            const glm::vec3 c = chara::camera_1pv(cat, *id);
            if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z)) __builtin_trap();
        }

    carrega_charas(cat, p[0], pedidos, remotos.empty() ? nullptr : &remotos.front());
    if (p.size() > 3)
        if (auto armas = json::le(p[2])) carrega_armas(*armas, json::le(p[3]).value_or(Json()));
    return 0;
}

} // namespace qz::fuzz
