/*
 * Drives the fixture game server over its HTTP control port and turns its connection records into
 * values a test can inspect. Construction reads the ports, then makes a host, whose name keys the
 * scripts posted and the records fetched. Traffic from the core reaches the server through
 * environment variables set here, so a host must be mapped before the core connects to it. Records
 * are fetched afresh on each query; nothing is cached.
 */
#include "support/game.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "support/fixture.h"

namespace qz::test {
namespace {

using fixture::esc;

// Plain HTTP to the fixture's control port on loopback.
std::string controle_jogo(int port, const std::string& method, const std::string& path,
                          std::string_view body) {
    return fixture::controle("game", port, method, path, body);
}

// Two digits make one byte, so "0aff" gives 10, 255.
Bytes hex(std::string_view h) {
    Bytes b;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        b.push_back(static_cast<uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
    return b;
}

} // namespace

std::vector<std::string> Conexao::textos() const {
    std::vector<std::string> v;
    for (const Json& m : msgs)
        if (m.contains("text")) v.push_back(m["text"].get<std::string>());
    return v;
}

std::vector<Bytes> Conexao::bins() const {
    std::vector<Bytes> v;
    for (const Json& m : msgs)
        if (m.contains("bin")) v.push_back(hex(m["bin"].get<std::string>()));
    return v;
}

Game::Game() {
    const Json j = fixture::estado("game", {"ws", "wss", "control"});
    ws_ = j["ws"].get<int>();
    wss_ = j["wss"].get<int>();
    control_ = j["control"].get<int>();
    // Fails here, before the environment is touched, if the control port does not answer.
    controle_jogo(control_, "GET", "/ping", {});
    ::setenv("QZ_CA_FILE", j.value("ca", std::string()).c_str(), 1);
    host_ = novo_host();
}

std::string Game::novo_host() {
    // Shared by all instances, so hosts stay distinct within the process; the pid separates
    // concurrent processes.
    static std::atomic<unsigned> n{0};
    std::string h = fmt::format("g{}-{}.qz.test", static_cast<long>(::getpid()), n++);
    controle_jogo(control_, "POST", "/reset?host=" + esc(h), {});
    mapeia(h);
    return h;
}

// Needs ws_ and wss_ already read. The variable is rebuilt from mapas_ alone, so earlier hosts of
// this instance stay mapped but entries added by others are replaced.
void Game::mapeia(const std::string& host) {
    mapas_.push_back(fmt::format("{}:443:127.0.0.1:{}", host, wss_));
    mapas_.push_back(fmt::format("{}:80:127.0.0.1:{}", host, ws_));
    std::string v;
    for (const auto& m : mapas_)
        v += (v.empty() ? "" : ",") + m;
    ::setenv("QZ_CONNECT_TO", v.c_str(), 1);
}

void Game::script_em(const std::string& host, std::string_view path, const Json& s) const {
    // A lone script {"a": 1} is sent as {"conns": [{"a": 1}]}.
    Json corpo = s.contains("conns") ? s : Json{{"conns", Json::array({s})}};
    controle_jogo(control_, "POST", fmt::format("/script?host={}&path={}", esc(host), esc(path)),
                  corpo.dump());
}

std::vector<Conexao> Game::conns_de(const std::string& host) const {
    auto j =
        Json::parse(controle_jogo(control_, "GET", "/conns?host=" + esc(host), {}), nullptr, false);
    // Parsing without exceptions yields a discarded value on malformed text, which is not an array
    // either, so both cases throw here.
    if (!j.is_array()) throw std::runtime_error("game fixture: bad connection list");
    std::vector<Conexao> out;
    for (const auto& r : j) {
        Conexao c;
        c.path = r.value("path", "");
        c.query = r.value("query", "");
        if (r.contains("headers") && r["headers"].is_object())
            for (const auto& [k, v] : r["headers"].items())
                if (v.is_string()) c.headers[k] = v.get<std::string>();
        c.msgs = r.value("msgs", Json::array());
        c.end = r.value("end", Json());
        c.t0 = r.value("t0", 0.0);
        // -1 means no such time was recorded, since 0 could be a real one.
        c.junk_end = r.value("junk_end", -1.0);
        c.estado = r.value("estado", Json());
        c.resumo = r.value("resumo", "");
        out.push_back(std::move(c));
    }
    return out;
}

bool Game::espera(const std::function<bool(const std::vector<Conexao>&)>& ok,
                  std::chrono::milliseconds limite) const {
    const auto fim = std::chrono::steady_clock::now() + limite;
    for (;;) {
        // Tested before the deadline, so even a zero limit gets one try.
        if (ok(conns())) return true;
        if (std::chrono::steady_clock::now() > fim) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace qz::test
