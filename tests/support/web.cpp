/*
 * Drives the fixture web server through its control port, while the code under test reaches it
 * over HTTPS. The constructor reads the ports from the fixture's state, checks that the server
 * answers, takes a fresh host and then sets the environment. Files, faults and request lists are
 * all kept per host, so tests sharing one server stay apart by name. Changes go through post, and
 * request lists come back as JSON.
 */
#include "support/web.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>

#include <fmt/format.h>

#include "base/json.h"
#include "support/fixture.h"

namespace qz::test {
namespace {

using fixture::esc;

// Plain HTTP to the fixture's control port on loopback.
std::string controle_web(int port, const std::string& method, const std::string& path,
                         std::string_view body) {
    return fixture::controle("web", port, method, path, body);
}

std::string fresh_label() {
    // The process id separates test programs running at once and the counter separates hosts
    // within one: process 4242 gets t4242-0, then t4242-1.
    static std::atomic<unsigned> n{0};
    return fmt::format("t{}-{}", static_cast<long>(::getpid()), n++);
}

} // namespace

Fault Fault::erro(int status, int times) {
    // Fields a factory does not name keep the defaults of Fault, so bytes stays -1 here.
    return {.kind = "status", .status = status, .times = times};
}
Fault Fault::redirect(std::string location, int status, int times) {
    return {.kind = "redirect", .status = status, .times = times, .value = std::move(location)};
}
Fault Fault::cut(long bytes, int times) {
    return {.kind = "cut", .times = times, .bytes = bytes};
}
Fault Fault::stall(long bytes, double seconds, int times) {
    return {.kind = "stall", .times = times, .bytes = bytes, .seconds = seconds};
}
Fault Fault::delay(double seconds, int times) {
    return {.kind = "delay", .times = times, .seconds = seconds};
}
Fault Fault::sem_etag(int times) {
    return {.kind = "noetag", .times = times};
}
Fault Fault::etag(std::string value, int times) {
    return {.kind = "etag", .times = times, .value = std::move(value)};
}
Fault Fault::chunked(int times) {
    return {.kind = "chunked", .times = times};
}
Fault Fault::clear() {
    return {.kind = "clear"};
}

// The lookup is exact, so a name with capitals finds nothing, and an absent header gives nullopt
// rather than an empty string.
std::optional<std::string> Pedido::header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    if (it == headers.end()) return std::nullopt;
    return it->second;
}

Web::Web() {
    const Json j = fixture::estado("web", {"https", "control", "ca"});
    https_ = j["https"].get<int>();
    control_ = j["control"].get<int>();
    ca_ = j["ca"].get<std::string>();
    // Unlike the three keys above, this one may be absent, which leaves the path empty.
    content_ = j.value("content", std::string());
    try {
        // A state file can outlive its server, so one request here turns that case into a clear
        // message before any test step runs.
        controle_web(control_, "GET", "/ping", {});
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("web fixture not answering (stale state file?): ") +
                                 e.what());
    }
    // Needs control_ already set, because making a host sends a reset to the control port.
    host_ = novo_host();
    ::setenv("QZ_CA_FILE", ca_.c_str(), 1);
    ::setenv("QZ_CONNECT_TO", fmt::format("::127.0.0.1:{}", https_).c_str(), 1);
}

std::string Web::novo_host() {
    std::string h = fresh_label() + ".qz.test";
    // A host left over from an earlier run with the same pid starts clean.
    controle_web(control_, "POST", "/reset?host=" + esc(h), {});
    return h;
}

std::string Web::post(const std::string& what, const std::string& host, std::string_view path,
                      std::string_view body) const {
    // Host and path travel inside a query string, so both are escaped to keep a character such as
    // & from splitting them.
    return controle_web(control_, "POST",
                        fmt::format("/{}?host={}&path={}", what, esc(host), esc(path)), body);
}

void Web::put_em(const std::string& host, std::string_view path, std::string_view body) const {
    post("put", host, path, body);
}

void Web::del(std::string_view path) const {
    post("del", host_, path, {});
}

void Web::fault_em(const std::string& host, std::string_view path, const Fault& f) const {
    // Every field is sent whatever the kind, with unused ones at their defaults.
    Json j = {{"kind", f.kind},   {"status", f.status},   {"times", f.times},
              {"bytes", f.bytes}, {"seconds", f.seconds}, {"value", f.value}};
    post("fault", host, path, j.dump());
}

std::vector<Pedido> Web::pedidos_de(const std::string& host) const {
    // With exceptions turned off, a malformed answer parses to a discarded value, which is not an
    // array and so ends in the throw below.
    auto j = Json::parse(controle_web(control_, "GET", "/requests?host=" + esc(host), {}), nullptr,
                         false);
    std::vector<Pedido> out;
    if (!j.is_array()) throw std::runtime_error("web fixture: bad request list");
    for (const auto& r : j) {
        Pedido p;
        // A missing field falls back to empty or 0 instead of failing the whole list.
        p.method = r.value("method", "");
        p.path = r.value("path", "");
        p.query = r.value("query", "");
        p.conexao = r.value("conn", 0);
        if (r.contains("headers") && r["headers"].is_object())
            for (const auto& [k, v] : r["headers"].items())
                if (v.is_string()) p.headers[k] = v.get<std::string>();
        out.push_back(std::move(p));
    }
    return out;
}

size_t Web::conta(std::string_view path) const {
    size_t n = 0;
    // Fetches the list anew at each call, and only for this object's first host; requests to hosts
    // from a later novo_host are not counted.
    for (const auto& p : pedidos())
        if (p.path == path) ++n;
    return n;
}

} // namespace qz::test
