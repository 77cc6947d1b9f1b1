// Server messages through the session's one entry (online::Online::on_msg: the general table,
// then the mode groups), several in a row on one session: the first byte picks the phase the
// session is in, the mode it falls back on without a room (bits 3 to 5) and whether it was
// resumed, the rest are messages cut at NUL bytes. The session's connection leads to a
// channel that nobody reads, and its account goes to this process's temporary folder.
#include <array>
#include <string>

#include "base/chan.h"
#include "base/json.h"
#include "base/settings.h"
#include "fuzz.h"
#include "match/partida.h"
#include "net/net.h"
#include "online/online.h"

namespace qz::fuzz {

int sessao(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    auto [tx, rx] = chan<net::Out>();
    auto [itx, irx] = chan<net::In>();
    online::Online s = online::Online::novo(
        pasta_temporaria(), {.nick = "n", .tok = "t", .dev = "d"}, net::Net{tx, std::move(irx)});
    s.phase.kind = static_cast<online::SessionPhase::Kind>(data[0] % 7);
    s.resumed = (data[0] & 0x80) != 0;
    constexpr std::array<const char*, 6> modos = {"dm",     "zombie", "royale",
                                                  "escape", "ffa",    "bomb"};
    s.mode_override = modos[((data[0] >> 3) & 7) % modos.size()];
    for (std::string_view m : partes(data + 1, size - 1, 32)) {
        auto j = json::le(m);
        if (!j) continue;
        const online::MsgOutcome o = s.on_msg(std::move(*j));
        if (const auto* c = std::get_if<online::MsgOutcome::Connect>(&o.v)) {
            // Only the default server or an address in the game server's form.
            if (c->url != net::server() && !partida::wss_ok(c->url, true) &&
                !partida::wss_ok(c->url, false))
                __builtin_trap();
        }
        if (s.chat.size() > 8 || s.feed.size() > 6 || s.hops > 2 ||
            s.lobby_queue.size() > settings::lobby_fila_max)
            __builtin_trap();
        // The roster's tables and the weapons to load keep their caps.
        const size_t n = settings::partida_max_jogadores;
        if (s.remotes.size() > n || s.kd.size() > n || s.bot_weapons.size() > n ||
            s.owned_bots.size() > n || s.modos.tags.size() > n ||
            s.weapon_loads.size() > settings::partida_max_armas ||
            s.pending_results.size() > settings::partida_max_resultados ||
            s.modos.zones.size() > settings::partida_max_zonas)
            __builtin_trap();
        // The mode states keep theirs too.
        if (s.royale.bombas.size() > settings::royale_max_bombas ||
            s.royale.itens.size() > settings::royale_max_itens || s.royale.alive.size() > n ||
            s.royale.pegas.size() > settings::sessao_max_eventos ||
            s.wdrop.avisos.size() > settings::sessao_max_eventos || s.wdrop.jogadores.size() > n ||
            s.zumbi.infected.size() > n || s.zumbi.kept.size() > n)
            __builtin_trap();
        while (rx.try_recv()) {
        }
    }
    return 0;
}

} // namespace qz::fuzz
