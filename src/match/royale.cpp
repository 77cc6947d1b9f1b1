/*
 * Keeps the royale state that messages from the server change, and queues the pick-up requests
 * going back. carrega resets the round's state, add places loot parsed by item_de, and pega puts
 * requests into `saida`, with `pedidos` holding back repeats. bombardeio turns one message into a
 * full strike list drawn from sorteio, so the same message and time give the same strikes. Times
 * are session seconds passed in by the caller.
 */
#include "match/royale.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/settings.h"
#include "net/net.h"

namespace qz::royale {

void Royale::carrega(const Json& br, std::string_view mapa, std::string_view eu) {
    active = true;
    round = br;
    map = mapa;
    me = eu;
    itens.clear();
    pegas.clear();
    saida.clear(); // asks about the last round's ground
    pedidos.clear();
    bombas.clear();
    red = false;
    colocacao.reset();
    armadura = {0, 0};
}

void Royale::add(const Json& j) {
    if (!j.is_object()) return;
    Item i = item_de(j);
    // A full ground refuses new ids only; an item already there can still be updated.
    if (!itens.contains(i.id) && itens.size() >= settings::royale_max_itens) return;
    itens.insert_or_assign(i.id, std::move(i));
}

void Royale::say(std::string text, float now) {
    fala = Banner{std::move(text), now + 4};
}

void Royale::pega(std::string_view id, float now) {
    std::string chave(id);
    // An ask at 10.0 holds the same id back until 11.5.
    if (const auto it = pedidos.find(chave); it != pedidos.end() && now < it->second) return;
    // Ids come from the ground and from taps: the table keeps only the asks still held back,
    // and never more than the ground can hold.
    if (pedidos.size() >= settings::royale_max_itens) {
        std::erase_if(pedidos, [now](const auto& p) { return !(now < p.second); });
        // If every entry is still held back, the table is emptied; the cost is that those items
        // may be asked for again early.
        if (pedidos.size() >= settings::royale_max_itens) pedidos.clear();
    }
    pedidos[chave] = now + 1.5f;
    Json j = Json::object();
    j["t"] = "brpick";
    j["id"] = std::move(chave);
    saida.push_back(std::move(j));
}

void Royale::bombardeio(const Json& m, float now) {
    float cx = 0, cz = 0;
    if (const Json* c = json::campo(m, "c"); c && c->is_array()) {
        if (c->size() > 0) cx = json::numero((*c)[0]).value_or(0.0f);
        if (c->size() > 1) cz = json::numero((*c)[1]).value_or(0.0f);
    }
    auto num = [&](std::string_view k, float padrao) {
        const Json* v = json::campo(m, k);
        return v ? json::numero(*v).value_or(padrao) : padrao;
    };
    const float r = num("r", 50), d = num("in", 7);
    const Json* sv = json::campo(m, "seed");
    const auto s = sv ? json::natural(*sv) : std::nullopt;
    // Only the low 32 bits of the seed count; a missing or unreadable seed gives 1.
    const uint32_t seed = s ? static_cast<uint32_t>(*s & 0xFFFFFFFFu) : 1u;
    const Json* nv = json::campo(m, "n");
    const auto nn = nv ? json::natural(*nv) : std::nullopt;
    // A count from the server is work and memory every frame until the strikes fall.
    const uint64_t n = std::min<uint64_t>(nn.value_or(25), settings::royale_max_bombas);
    bombas.clear();
    for (uint64_t i = 0; i < n; ++i) {
        // Strike `i` takes three numbers of its own: 1 to 3 for the first, 4 to 6 for the second.
        // The square root spreads strikes evenly over the disc's area: a draw of 0.25 lands at
        // half the radius. Falls are spread over 8 seconds after the delay, so 7 to 15 seconds
        // from now by default.
        const double a = 6.2831855 * sorteio(seed, 3 * i + 1);
        const double q = double{r} * std::sqrt(sorteio(seed, 3 * i + 2));
        const double t = double{now} + double{d} + 8.0 * sorteio(seed, 3 * i + 3);
        bombas.push_back({static_cast<float>(t), static_cast<float>(cx + q * std::cos(a)),
                          static_cast<float>(cz + q * std::sin(a))});
    }
    red_c = {cx, cz};
    red_r = r;
    red = true;
}

Item item_de(const Json& j) {
    Item i;
    auto texto = [&](std::string_view k) {
        const Json* v = json::campo(j, k);
        return v ? net::id_of(*v) : std::string();
    };
    i.id = texto("id");
    i.v = texto("v");
    // Only the first letter counts; without one the item stays a weapon.
    if (const std::string* k = json::texto(j, "k"); k && !k->empty()) i.k = (*k)[0];
    if (const Json* p = json::campo(j, "p"); p && p->is_array())
        for (size_t e = 0; e < 3 && e < p->size(); ++e)
            i.pos[static_cast<int>(e)] = json::numero((*p)[e]).value_or(0.0f);
    if (const Json* g = json::campo(j, "g")) i.dropped = json::inteiro(*g).value_or(0) != 0;
    return i;
}

std::string nome(const Item& i) {
    switch (i.k) {
    case 'a': {
        const std::string_view c = i.v == "ar"    ? "Rifle"
                                   : i.v == "smg" ? "SMG"
                                   : i.v == "sr"  ? "Sniper"
                                   : i.v == "sg"  ? "Shotgun"
                                                  : "Pistola";
        return fmt::format("Munição {}", c);
    }
    case 'g':
        return "Granada";
    case 's':
        return "Smoke";
    case 'h':
        return fmt::format("Capacete Militar Lv{}", i.v);
    case 'v':
        return fmt::format("Colete Militar Lv{}", i.v);
    case 'w':
        return "Arma";
    // Any letter not listed above gets this name too, not just 'm'.
    default:
        return "Kit Médico";
    }
}

double sorteio(uint32_t seed, uint64_t k) {
    // Jumps straight to the k-th state of the mulberry32 generator, so numbers can be drawn in any
    // order. The arithmetic relies on unsigned 32-bit wrap-around, and dividing by 2^32 keeps the
    // result below 1.
    uint32_t t = seed + static_cast<uint32_t>(k) * 0x6D2B79F5u;
    t = (t ^ (t >> 15)) * (t | 1u);
    t ^= t + (t ^ (t >> 7)) * (t | 61u);
    return static_cast<double>(t ^ (t >> 14)) / 4294967296.0;
}

} // namespace qz::royale
