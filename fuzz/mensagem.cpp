// A text message of the game server as the connection thread reads it (net::le_texto): what
// reaches the game, the answer to a ping, a relay request and the log line's items. The relay
// request goes on through the relay address, as the thread hands it over.
#include <string>

#include "base/json.h"
#include "fuzz.h"
#include "net/net.h"

namespace qz::fuzz {

int mensagem(const uint8_t* data, size_t size) {
    const net::Lido l = net::le_texto(texto(data, size));
    // A server text must never forge a log line.
    for (unsigned char c : l.linha)
        if (c < 0x20 || c == 0x7F) __builtin_trap();
    switch (l.tipo) {
    case net::Lido::Msg:
        if (l.msgs.size() != 1 || l.linha.empty()) __builtin_trap();
        break;
    case net::Lido::Ping: {
        // The answer is sent as it is: it must be one object of kind "po".
        const Json p = Json::parse(l.pong, nullptr, false);
        if (!p.is_object() || p.size() != 2 || p.value("t", "") != "po" || !l.linha.empty())
            __builtin_trap();
        break;
    }
    case net::Lido::Srly:
        if (l.u.empty() || l.k.empty()) __builtin_trap();
        (void)net::srly_url("wss://jogo.qz.test/ws", l.u, l.k);
        break;
    case net::Lido::Pacote:
    case net::Lido::Ignorado:
        if (!l.pong.empty() || !l.u.empty()) __builtin_trap();
        break;
    }
    return 0;
}

} // namespace qz::fuzz
