/*
 * Loads models away from the frame and chooses which characters need it. Each `inicia` moves its
 * input into a pool job, whose body opens its own asset store, loads, and sends one message to the
 * returned receiver. `a_carregar` and `charas` both build a `Chave` through `pecas_txt`, so an
 * arriving character carries the same key its request was chosen by.
 */
#include "match/tarde.h"

#include <functional>

#include "base/jobs.h"
#include "base/log.h"
#include "content/bracos.h"
#include "content/weapon/model.h"
#include "match/world.h"
#include "store/asset.h"

namespace qz::tarde {
namespace {

// A job that answers on `tx` and stops once nobody listens.
template <class T, class F> Receiver<T> job(const char* nome, F corpo) {
    auto [tx, rx] = chan<T>();
    // Taken before `tx` moves into the closure below; afterwards `tx` is an emptied sender. The
    // closure gives its sender away when it runs, so it can run only once.
    auto desiste = tx.sem_receptor();
    jobs::inicia(
        nome, [corpo = std::move(corpo), tx = std::move(tx)]() mutable { corpo(std::move(tx)); },
        std::move(desiste));
    return std::move(rx);
}

} // namespace

// Uses the same three fields that `Chave` compares, so equal keys hash alike. A field left out of
// the comparison must stay out of here too.
size_t ChaveHash::operator()(const Chave& k) const {
    size_t h = std::hash<int64_t>{}(k.id);
    h ^= std::hash<int32_t>{}(k.team) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    h ^= std::hash<std::string>{}(k.pecas) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h;
}

// Keys compare this text byte for byte. An empty object gives "{}", which differs from the empty
// text of a value that is not an object.
std::string pecas_txt(const Json& overrides) {
    if (!overrides.is_object()) return {};
    // Replacing bad UTF-8 keeps a key from a document that bypassed the reader from throwing.
    return overrides.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void armas(Armas p, Sender<std::vector<LateWeapon>> tx) {
    asset::Assets a(p.cache_dir);
    std::vector<LateWeapon> lote;
    lote.reserve(p.armas.size());
    for (weapon::WStats& w : p.armas) {
        LateWeapon l;
        // A failed load leaves `modelo` empty but the weapon still joins the batch, so the batch
        // keeps the order and length of the request.
        if (auto m = weapon::load_acc(a, w.model, w.tex_swap, p.max_tex, {}))
            l.modelo = std::move(*m);
        else
            log("arma dos outros {}: {}", visivel(w.name), visivel(m.error()));
        if (w.dual_left && !w.dual_left->model.empty())
            if (auto m =
                    weapon::load_acc(a, w.dual_left->model, w.dual_left->tex_swap, p.max_tex, {}))
                l.segundo = std::move(*m);
        // Moved last, because both loads and the log line above read from `w`.
        l.stats = std::move(w);
        lote.push_back(std::move(l));
    }
    tx.send(std::move(lote));
}

Receiver<std::vector<LateWeapon>> inicia(Armas p) {
    return job<std::vector<LateWeapon>>(
        "armas tarde", [p = std::move(p)](Sender<std::vector<LateWeapon>> tx) mutable {
            armas(std::move(p), std::move(tx));
        });
}

void charas(Charas p, Sender<std::vector<LateChara>> tx) {
    asset::Assets a(p.cache_dir);
    std::vector<LateChara> lote;
    lote.reserve(p.pedidos.size());
    // A failed character also takes its place in the batch, with its key, so the receiver can tell
    // which request failed.
    for (const PedidoChara& r : p.pedidos)
        lote.push_back({{r.id, r.team, pecas_txt(r.pecas)},
                        chara::load(a, p.catalogo, r.id, r.team, p.max_tex, "1", r.pecas)});
    tx.send(std::move(lote));
}

Receiver<std::vector<LateChara>> inicia(Charas p) {
    return job<std::vector<LateChara>>(
        "personagens tarde", [p = std::move(p)](Sender<std::vector<LateChara>> tx) mutable {
            charas(std::move(p), std::move(tx));
        });
}

void observa(Observar p, Sender<ObservedModel> tx) {
    asset::Assets a(p.cache_dir);
    const Json pecas = json::le(p.pecas).value_or(Json());
    auto cat = chara::load_catalog(a);
    // Failures send an explicit "nothing", so the receiver gets an answer and need not infer one
    // from a closed channel.
    if (!cat) {
        tx.send(std::nullopt);
        return;
    }
    auto b = chara::bracos(a, *cat, p.id, p.team, p.max_tex, pecas);
    if (!b) {
        tx.send(std::nullopt);
        return;
    }
    tx.send(Observado{std::move(*b), chara::camera_1pv(*cat, p.id)});
}

Receiver<ObservedModel> inicia(Observar p) {
    return job<ObservedModel>("observado", [p = std::move(p)](Sender<ObservedModel> tx) mutable {
        observa(std::move(p), std::move(tx));
    });
}

std::vector<PedidoChara> a_carregar(std::span<const Remoto> remotos, const Indices& carregados,
                                    const Chaves& pedidos, const chara::Catalog& catalogo) {
    std::vector<PedidoChara> r;
    // Catches repeats within this call, since `pedidos` is read-only here. The caller must record
    // the returned keys there, or the next call returns the same players again.
    Chaves agora;
    for (const Remoto& p : remotos) {
        if (!p.pecas.is_object() || p.tem_modelo) continue;
        const auto id = world::chara_id(p.chara);
        if (!id) continue;
        Chave k{*id, p.team, pecas_txt(p.pecas)};
        if (carregados.contains(k) || pedidos.contains(k) || agora.contains(k)) continue;
        // An id the catalog lacks is not remembered, so such a player is examined again on each
        // call.
        if (!catalogo.personagem(*id)) continue;
        r.push_back({*id, p.team, p.pecas});
        agora.insert(std::move(k));
    }
    return r;
}

// The map runs from key to index, so this is a linear search. The pointer refers to the map's own
// key and stays valid until that entry is erased.
const Chave* chave_de(const Indices& carregados, size_t indice) {
    for (const auto& [k, i] : carregados)
        if (i == indice) return &k;
    return nullptr;
}

} // namespace qz::tarde
