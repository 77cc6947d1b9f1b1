// The fixture web server seen from a test (tests/fixtures/web/web.py, started by the CTest
// fixture "web"): a fresh host name per test, the switches that point the core at the server,
// files, scripted faults and the requests the server received. Test threads only.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qz::test {

// One scripted fault for a (host, path); a path ending in "*" matches every path it begins.
// `times` 0 keeps the fault until cleared; n > 0 applies it to the next n requests only.
struct Fault {
    std::string kind; // status, redirect, cut, stall, delay, noetag, etag, chunked, clear
    int status = 0;   // status / redirect: the status sent
    int times = 0;
    long bytes = -1;    // cut / stall: body bytes sent before the cut or the wait (-1: half)
    double seconds = 0; // stall: how long the server waits before closing; delay: before answering
    std::string value;  // redirect: Location; etag: the ETag sent

    static Fault erro(int status, int times = 0);
    static Fault redirect(std::string location, int status = 302, int times = 0);
    static Fault cut(long bytes = -1, int times = 0); // Content-Length larger than sent, then close
    static Fault stall(long bytes, double seconds,
                       int times = 0);                 // headers and part of the body, then wait
    static Fault delay(double seconds, int times = 0); // the whole answer after a wait
    static Fault sem_etag(int times = 0);
    static Fault etag(std::string value, int times = 0);
    static Fault chunked(int times = 0); // no Content-Length, the body in chunks
    static Fault clear();                // drops the faults of the path
};

// One request as the server received it; header names in lower case.
struct Pedido {
    std::string method, path, query;
    std::map<std::string, std::string> headers;
    int conexao = 0; // the server's number for the connection it came on
    std::optional<std::string> header(const std::string& lower_name) const;
};

class Web {
  public:
    // Reads the fixture's state file, makes a fresh host and sets QZ_CA_FILE and QZ_CONNECT_TO
    // (every host to the fixture's port) in this process. Throws std::runtime_error with a
    // clear message when the fixture is not running (the test was run outside CTest).
    Web();
    const std::string& host() const { return host_; }
    // Another fresh host on the same server (for tests that need several domains).
    std::string novo_host();
    int porta() const { return https_; }
    const std::string& ca() const { return ca_; }
    // The shared content folder served to every host (static files at their path, hashed assets
    // at a/<kind>/<16 hex digits>); see tests/fixtures/web/README.md.
    const std::string& content() const { return content_; }
    std::string url(std::string_view path) const { return "https://" + host_ + std::string(path); }

    // A file for one host only (overrides the content folder).
    void put(std::string_view path, std::string_view body) const { put_em(host_, path, body); }
    void put_em(const std::string& host, std::string_view path, std::string_view body) const;
    void del(std::string_view path) const;
    void fault(std::string_view path, const Fault& f) const { fault_em(host_, path, f); }
    void fault_em(const std::string& host, std::string_view path, const Fault& f) const;
    std::vector<Pedido> pedidos() const { return pedidos_de(host_); }
    std::vector<Pedido> pedidos_de(const std::string& host) const;
    // Requests for one path (query ignored).
    size_t conta(std::string_view path) const;

  private:
    std::string post(const std::string& what, const std::string& host, std::string_view path,
                     std::string_view body) const;
    std::string host_, ca_, content_;
    int https_ = 0, control_ = 0;
};

} // namespace qz::test
