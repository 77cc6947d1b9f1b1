// The match contract (partida.json) as start-up reads it: the document, the link's parameters
// with their percent-decoding, where the match connects, and the room rules of the link; the same
// decoding and address checks on the raw input as text.
#include "base/settings.h"
#include "fuzz.h"
#include "match/partida.h"
#include "match/sala.h"

namespace qz::fuzz {

int contrato(const uint8_t* data, size_t size) {
    const std::string_view t = texto(data, size);
    (void)partida::pct(t);
    (void)partida::wss_ok(t, false);
    (void)partida::wss_ok(t, true);
    if (size > settings::partida_max_bytes) return 0; // start-up reads no more than that
    auto c = partida::Contrato::parse(t);
    if (!c) return 0;
    for (const char* k : {"map", "mode", "net", "weapon", "bots", "chara", "items"})
        (void)c->param(k);
    (void)partida::modo_ok(c->param("mode"));
    (void)c->destino();
    (void)sala::Regras::da_url(*c);
    return 0;
}

} // namespace qz::fuzz
