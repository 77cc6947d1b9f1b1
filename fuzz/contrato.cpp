// The match contract (partida.json) as start-up reads it: the document, the link's parameters
// with their percent-decoding, where the match connects, the room rules of the link and the bots
// of a local match; the same decoding, address and bot-count checks on the raw input as text.
#include "base/settings.h"
#include "fuzz.h"
#include "match/partida.h"
#include "match/sala.h"

namespace qz::fuzz {

namespace {

// A local match has 1 to 15 bots, whatever the link says.
void bots(std::string_view v) {
    if (auto n = partida::bots_de(v); n && (*n < 1 || *n > 15)) __builtin_trap();
}

} // namespace

int contrato(const uint8_t* data, size_t size) {
    const std::string_view t = texto(data, size);
    (void)partida::pct(t);
    (void)partida::wss_ok(t, false);
    (void)partida::wss_ok(t, true);
    bots(t);
    if (size > settings::partida_max_bytes) return 0; // start-up reads no more than that
    auto c = partida::Contrato::parse(t);
    if (!c) return 0;
    for (const char* k : {"map", "mode", "net", "weapon", "bots", "chara", "items"})
        (void)c->param(k);
    for (const char* k : {"blue", "bots"})
        if (auto v = c->param(k)) bots(*v);
    (void)partida::modo_ok(c->param("mode"));
    (void)c->destino();
    (void)sala::Regras::da_url(*c);
    return 0;
}

} // namespace qz::fuzz
