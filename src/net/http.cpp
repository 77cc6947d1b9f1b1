#include "net/http.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "base/jobs.h"
#include "base/settings.h"
#include "base/utf8.h"
#include "net/url.h"

namespace qz::http {
namespace {

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] {
        // A job that outlived the end's wait may still be inside TLS when the process exits;
        // OpenSSL must not tear its tables down under it.
        OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr);
        curl_global_init(CURL_GLOBAL_DEFAULT);
        // A job's OpenSSL state (its error queue, its random generators) goes with its body:
        // left to the thread's exit, it could outlive a program that ends once its jobs are done.
        jobs::ao_fim_de_cada([] { OPENSSL_thread_stop(); });
    });
}

CURL* H(void* p) {
    return static_cast<CURL*>(p);
}

struct Lista {
    curl_slist* l = nullptr;
    ~Lista() { curl_slist_free_all(l); }
    bool add(const std::string& s) {
        auto n = curl_slist_append(l, s.c_str());
        if (!n) return false;
        l = n;
        return true;
    }
};

struct Corpo {
    Bytes* body;
    size_t cap;
    bool acima = false;
};

size_t escreve(char* p, size_t size, size_t n, void* ud) {
    auto* c = static_cast<Corpo*>(ud);
    size_t len = size * n; // libcurl guarantees size == 1
    if (len > c->cap - c->body->size()) {
        c->acima = true;
        return 0; // ends the transfer with a write error
    }
    c->body->insert(c->body->end(), reinterpret_cast<uint8_t*>(p),
                    reinterpret_cast<uint8_t*>(p) + len);
    return len;
}

// Adds the developer's CA file to the roots libcurl already loaded into this context's store,
// so the public roots stay trusted and every check stays on.
CURLcode ctx_ca(CURL*, void* ssl_ctx, void* ud) {
    auto* path = static_cast<const std::string*>(ud);
    X509_STORE* st = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    if (!st || X509_STORE_load_file(st, path->c_str()) != 1) return CURLE_SSL_CACERT_BADFILE;
    return CURLE_OK;
}

// Called by libcurl about once a second even while nothing arrives, and while connecting: a job
// asked to stop ends its download here instead of waiting out the stall time-out.
int progresso(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return jobs::parar() ? 1 : 0;
}

bool tem_controle(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

// An IPv6 literal goes back into brackets inside a host:port text.
std::string colchetes(const std::string& h) {
    return h.find(':') != std::string::npos ? "[" + h + "]" : h;
}

// One host field of a detour entry, up to its ':' (an IPv6 literal in brackets); moves `s` past
// the ':' that ends it unless `ultimo`.
std::optional<std::string> campo(std::string_view& s, bool ultimo) {
    std::string_view v;
    if (s.starts_with('[')) {
        size_t f = s.find(']');
        if (f == std::string_view::npos) return std::nullopt;
        v = s.substr(1, f - 1);
        s.remove_prefix(f + 1);
    } else {
        size_t f = ultimo ? s.size() : s.find(':');
        if (f == std::string_view::npos) return std::nullopt;
        v = s.substr(0, f);
        s.remove_prefix(f);
    }
    if (!ultimo) {
        if (!s.starts_with(':')) return std::nullopt;
        s.remove_prefix(1);
    } else if (!s.empty()) {
        return std::nullopt;
    }
    return std::string(v);
}

bool porta_ok(const std::string& p) {
    if (p.empty()) return true;
    if (p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos) return false;
    return std::stoul(p) <= 65535;
}

} // namespace

Limites::Limites()
    : connect_s(settings::http_connect_s), stall_s(settings::http_stall_s),
      max_body(settings::http_max_body) {}

Agent::Agent() : Agent(Limites{}) {}

Agent::Agent(Limites lim) : lim_(lim) {
    global_init();
    h_ = curl_easy_init();
    if (!h_) return;
    auto* h = H(h_);
    std::string ua(settings::user_agent);
    curl_easy_setopt(h, CURLOPT_USERAGENT, ua.c_str()); // libcurl copies option strings
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, lim_.connect_s);
    // A server that stops sending mid-body would otherwise hold a loader thread forever.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, lim_.stall_s);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, settings::http_max_redirects);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(lim_.max_body));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, escreve);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, progresso);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
}

Agent::~Agent() {
    if (h_) curl_easy_cleanup(H(h_));
}

Agent::Agent(Agent&& o) noexcept : h_(std::exchange(o.h_, nullptr)), lim_(o.lim_) {}

Agent& Agent::operator=(Agent&& o) noexcept {
    if (this != &o) {
        if (h_) curl_easy_cleanup(H(h_));
        h_ = std::exchange(o.h_, nullptr);
        lim_ = o.lim_;
    }
    return *this;
}

Res<Resposta> Agent::get(const std::string& url, const std::vector<std::string>& headers) {
    auto r = pede(url, headers);
    if (!r) return err(std::move(r.error().texto));
    return std::move(*r);
}

std::expected<Resposta, Falha> Agent::pede(const std::string& url,
                                           const std::vector<std::string>& headers) {
    auto falha = [](std::string t, long st = 0) {
        return std::unexpected(Falha{std::move(t), st});
    };
    if (!h_) return falha(fmt::format("{}: cliente http indisponivel", url));
    if (jobs::parar()) return falha(fmt::format("{}: interrompido", url));
    auto* h = H(h_);

    Lista hs;
    for (const auto& x : headers) {
        // A line break would let a header value smuggle in further headers.
        if (tem_controle(x)) return falha(fmt::format("{}: cabecalho recusado", url));
        if (!hs.add(x)) return falha(fmt::format("{}: sem memoria", url));
    }
    Lista con;
    for (const Desvio& d : desvios())
        con.add(fmt::format("{}:{}:{}:{}", colchetes(d.host), d.porta, colchetes(d.para_host),
                            d.para_porta));
    auto ca = env("QZ_CA_FILE");

    Resposta r;
    Corpo corpo{&r.body, lim_.max_body};
    char errbuf[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, hs.l);
    curl_easy_setopt(h, CURLOPT_CONNECT_TO, con.l);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &corpo);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    if (ca) {
        curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, ctx_ca);
        curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &*ca);
        // The extra CA goes into the context's store; a cached store would keep trusting it
        // after the switch is gone.
        curl_easy_setopt(h, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    } else {
        curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, nullptr);
        curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, nullptr);
        curl_easy_setopt(h, CURLOPT_CA_CACHE_TIMEOUT, 86400L);
    }

    CURLcode rc = curl_easy_perform(h);

    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // The handle outlives this call: drop every pointer into this frame.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(h, CURLOPT_CONNECT_TO, nullptr);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, nullptr);

    if (rc != CURLE_OK) {
        std::string why;
        if (rc == CURLE_ABORTED_BY_CALLBACK)
            why = "interrompido";
        else if (corpo.acima || rc == CURLE_FILESIZE_EXCEEDED)
            why = fmt::format("corpo acima de {} bytes", lim_.max_body);
        else if (errbuf[0])
            why = errbuf;
        else
            why = curl_easy_strerror(rc);
        // After a 2xx status line only the body failed; an error status is the answer by
        // itself (nobody reads error bodies); anything else never reached a final answer.
        if (status >= 200 && status < 300) return falha(fmt::format("{}: {}", url, why), status);
        if (status < 400) return falha(fmt::format("{}: {}", url, why));
        r.body.clear();
    }

    r.status = status;
    char* eff = nullptr;
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &eff);
    r.url = eff ? eff : url;
    long redirs = 0;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_COUNT, &redirs);
    if (redirs > 0) r.redirected_from = url;
    curl_header* eh = nullptr;
    if (curl_easy_header(h, "ETag", 0, CURLH_HEADER, -1, &eh) == CURLHE_OK && eh && eh->value)
        r.etag = std::string(eh->value);
    return r;
}

Res<std::string> endereco(std::string_view host, std::string_view pq) {
    if (host.empty()) return err("dominio vazio");
    for (char c : host) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '-';
        if (!ok) return err("dominio recusado");
    }
    if (pq.empty() || pq.front() != '/') return err("nome recusado: nao comeca com /");
    for (unsigned char c : pq)
        if (c < 0x20 || c == 0x7f || c == '@' || c == '\\')
            return err("nome recusado: caractere proibido");
    global_init();
    Url u;
    if (!u.u) return err("endereco: sem memoria");
    std::string full = fmt::format("https://{}{}", host, pq);
    if (!u.set(full, 0)) return err("endereco invalido");
    // Whatever the path holds, the request must go to this host over https.
    if (u.get(CURLUPART_SCHEME) != "https" || !iguais_ascii(u.get(CURLUPART_HOST), host) ||
        !u.get(CURLUPART_PORT).empty() || !u.get(CURLUPART_USER).empty())
        return err("endereco invalido");
    auto out = u.get(CURLUPART_URL);
    if (out.empty()) return err("endereco invalido");
    return out;
}

std::vector<Desvio> desvios() {
    std::vector<Desvio> out;
    auto ct = env("QZ_CONNECT_TO");
    if (!ct) return out;
    std::string_view s = *ct;
    while (!s.empty()) {
        auto v = s.find(',');
        std::string_view e = s.substr(0, v);
        s = v == std::string_view::npos ? std::string_view{} : s.substr(v + 1);
        if (e.empty() || tem_controle(e)) continue;
        auto h = campo(e, false);
        auto p = h ? campo(e, false) : std::nullopt;
        auto ph = p ? campo(e, false) : std::nullopt;
        auto pp = ph ? campo(e, true) : std::nullopt;
        if (!pp || !porta_ok(*p) || !porta_ok(*pp)) continue;
        out.push_back({std::move(*h), std::move(*p), std::move(*ph), std::move(*pp)});
    }
    return out;
}

std::pair<std::string, uint16_t> destino(const std::string& host, uint16_t porta) {
    auto igual = [](std::string_view a, std::string_view b) {
        return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) {
            return std::tolower(x) == std::tolower(y);
        });
    };
    for (const Desvio& d : desvios()) {
        if (!d.host.empty() && !igual(d.host, host)) continue;
        if (!d.porta.empty() && std::stoul(d.porta) != porta) continue;
        return {d.para_host.empty() ? host : d.para_host,
                d.para_porta.empty() ? porta : static_cast<uint16_t>(std::stoul(d.para_porta))};
    }
    return {host, porta};
}

bool raizes(void* ssl_ctx) {
    auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
    // The same bundle libcurl was built to trust, so both clients share one set of roots.
    const curl_version_info_data* v = curl_version_info(CURLVERSION_NOW);
    bool ok = false;
    if (v && (v->cainfo || v->capath))
        ok = SSL_CTX_load_verify_locations(ctx, v->cainfo, v->capath) == 1;
    if (!ok) ok = SSL_CTX_set_default_verify_paths(ctx) == 1;
    if (auto ca = env("QZ_CA_FILE")) {
        X509_STORE* st = SSL_CTX_get_cert_store(ctx);
        if (!st || X509_STORE_load_file(st, ca->c_str()) != 1) return false;
    }
    return ok;
}

std::string status_texto(const Resposta& r) {
    auto t = fmt::format("{}: status code {}", r.url, r.status);
    if (r.redirected_from) t += fmt::format(" (redirected from {})", *r.redirected_from);
    return t;
}

} // namespace qz::http
