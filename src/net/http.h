// The core's HTTPS client: one libcurl easy handle per `Agent`, used by one thread at a time
// (each loader thread builds its own). Talks https only, checks certificates and host names
// always; knows nothing of caches, domains or what the bodies mean.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "base/res.h"

namespace qz::http {

struct Resposta {
    long status = 0;                            // HTTP status of the final response
    std::optional<std::string> etag;            // ETag header (case-insensitive look-up), if any
    qz::Bytes body;                             // whole body (capped: settings::http_max_body)
    std::string url;                            // final address
    std::optional<std::string> redirected_from; // first address when redirects were followed
};

// A failed GET. `status` is the status line already received when the body was the part that
// failed (cut, stalled, over the cap); 0 when the server was never reached or never answered.
struct Falha {
    std::string texto;
    long status = 0;
};

// The client's limits; the defaults come from settings.h. Tests shorten them.
struct Limites {
    long connect_s;
    long stall_s; // no byte for this many seconds ends the request
    size_t max_body;
    Limites();
};

// User agent "QZMobileNativo/0.1", connect and stall time-outs, up to 5 redirects (https only,
// never a downgrade), body cap, the system's public roots. Developer switches, read on every
// request: QZ_CA_FILE (an extra trusted CA file added to the roots) and QZ_CONNECT_TO
// (host:port:address:port entries separated by commas). Neither turns off any check.
// Connections are kept for reuse within one Agent.
class Agent {
  public:
    Agent();
    explicit Agent(Limites lim);
    ~Agent();
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;
    Agent(Agent&& o) noexcept;
    Agent& operator=(Agent&& o) noexcept;

    // A transport failure is an error text; any HTTP status (also >= 400) is a Resposta.
    qz::Res<Resposta> get(const std::string& url, const std::vector<std::string>& headers = {});

    // Like get, but a body that failed after a 2xx status line is told apart (Falha::status)
    // from a server that could not be reached. Under an error status (>= 400) a failed body
    // is dropped and the status given back: nobody reads error bodies.
    std::expected<Resposta, Falha> pede(const std::string& url,
                                        const std::vector<std::string>& headers = {});

    // False once moved from, or when libcurl could not make a handle.
    bool pronto() const { return h_ != nullptr; }

  private:
    void* h_ = nullptr; // CURL*
    Limites lim_;
};

// "https://" + host + path-and-query, built and checked with libcurl's URL API; refuses a
// path that does not begin with "/" or holds "@", "\\", control characters or NUL.
qz::Res<std::string> endereco(std::string_view host, std::string_view path_and_query);

// One entry of QZ_CONNECT_TO, "host:port:to-host:to-port" (IPv6 hosts in brackets): a
// connection to host:port goes to to-host:to-port instead. An empty host or port matches any;
// an empty to-host or to-port keeps the original.
struct Desvio {
    std::string host, porta, para_host, para_porta;
};
// The well-formed entries of QZ_CONNECT_TO (comma separated), in order. The one reader of the
// switch: the HTTP client and the game-server connection both take their detours from here.
std::vector<Desvio> desvios();
// Where a connection to host:port goes: the first matching entry, else host:port itself. Hosts
// are given and returned without brackets.
std::pair<std::string, uint16_t> destino(const std::string& host, uint16_t porta);

// Loads the public roots that the HTTP client trusts, and the file QZ_CA_FILE names, into an
// OpenSSL SSL_CTX (passed as void* to keep OpenSSL out of this header). False when the roots
// could not be loaded.
bool raizes(void* ssl_ctx);

// "<address>: status code <n>", plus " (redirected from <first address>)" after redirects: the
// text a caller gives for an error status.
std::string status_texto(const Resposta& r);

} // namespace qz::http
