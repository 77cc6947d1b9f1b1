// The watch over a contract game's session while it joins: one fallback from a failed battle
// server to the main server, and the end of the game when the match is not found or the
// session fails for good. Main thread; only with a contract and no finish pending.
#include <cmath>
#include <string>
#include <utility>

#include "app/app.h"
#include "base/log.h"

namespace qz::app {
namespace {

using P = online::SessionPhase;

constexpr double entrada_max = 40.0; // whole seconds a join may take
constexpr double fim_espera = 4.0;   // seconds the reason is shown before the game ends

void encerra(Ficha& f, double agora, std::string texto) {
    log("hibrido: {}", net::limpo(texto));
    f.finish_msg = std::move(texto);
    f.finish_at = agora + fim_espera;
}

} // namespace

void App::hib_tick(double agora) {
    if (!match.contract || match.contract->finish_at || !online) return;
    Ficha& f = *match.contract;
    online::Online& s = *online;
    switch (s.phase.kind) {
    case P::Resuming:
    case P::Rejoining: {
        if (match.loaded || match.carregando()) return;
        const double passados = std::floor(agora - f.link_start);
        if (passados >= entrada_max)
            encerra(f, agora, "Partida não encontrada.");
        else if (s.phase.kind == P::Rejoining && s.sid != f.contrato.sid)
            encerra(f, agora, "Partida não encontrada.");
        return;
    }
    case P::Failed: {
        std::string err = s.phase.text;
        if (!match.loaded && !f.hybrid_done && f.contrato.destino().second) {
            f.hybrid_done = true;
            std::string principal = partida::Contrato::principal(f.contrato.edge);
            log("hibrido: batalha falhou ({}), indo pelo principal {}", net::limpo(err),
                online::para_log(principal));
            s.reconnect(std::move(principal), std::nullopt);
            return;
        }
        encerra(f, agora, std::move(err));
        return;
    }
    default:
        return;
    }
}

} // namespace qz::app
