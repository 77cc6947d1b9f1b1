// The fixture game server seen from a test (tests/fixtures/game/game.py, started by the CTest
// fixture "game"): a fresh host per test, the switches that point the core at it, scripts per
// host and path, and what each connection received. Test threads only.
#pragma once
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/json.h"

namespace qz::test {

// One connection as the server saw it.
struct Conexao {
    std::string path, query;
    std::map<std::string, std::string> headers; // lower-case names
    Json msgs;     // [{"text": ...} or {"bin": hex}, with "at" (seconds after the opening)]
    Json end;      // null while open; {"close": code or null, "reason"} / {"drop"} / {"refused"}
    double t0 = 0; // server clock at the opening (seconds)
    double junk_end = -1; // when a "junk" action finished (seconds after the opening)
    // A scripted match's reading of the player's own state frames: the counts ({"frames",
    // "own", "bad", "off", "drift", "z"}; null before the first) and the server's summary line.
    Json estado;
    std::string resumo;

    std::vector<std::string> textos() const;
    std::vector<Bytes> bins() const;
};

class Game {
  public:
    // Reads the fixture's state file, makes a fresh host and points wss://<host> and
    // ws://<host> at the fixture (QZ_CONNECT_TO, port 443 to the wss port and 80 to the ws
    // port) with the run's CA trusted (QZ_CA_FILE). Throws when the fixture is not running.
    Game();
    const std::string& host() const { return host_; }
    std::string wss(std::string_view path) const { return "wss://" + host_ + std::string(path); }
    std::string ws(std::string_view path) const { return "ws://" + host_ + std::string(path); }
    // Another fresh host, also mapped; any name may be mapped (a name the certificate does not
    // cover fails the TLS check).
    std::string novo_host();
    void mapeia(const std::string& host);

    // The script of (host, path): {"conns": [...]} or one script for every connection.
    void script(std::string_view path, const Json& s) const { script_em(host_, path, s); }
    void script_em(const std::string& host, std::string_view path, const Json& s) const;

    std::vector<Conexao> conns() const { return conns_de(host_); }
    std::vector<Conexao> conns_de(const std::string& host) const;
    // Polls the records until `ok` holds; false after `limite`.
    bool espera(const std::function<bool(const std::vector<Conexao>&)>& ok,
                std::chrono::milliseconds limite = std::chrono::seconds(10)) const;

  private:
    std::string host_;
    int ws_ = 0, wss_ = 0, control_ = 0;
    std::vector<std::string> mapas_;
};

} // namespace qz::test
