#include "store/asset.h"
#include "base/utf8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "base/arquivo.h"
#include "base/clock.h"
#include "base/jobs.h"
#include "base/json.h"
#include "base/log.h"
#include "base/settings.h"
#include "content/qzm.h"
#include "net/dominios.h"

namespace qz::asset {
namespace {

namespace fs = std::filesystem;

std::atomic<uint32_t> pegos_n{0};

// Seconds a cache entry stays fresh: an entry older than 599 whole seconds is revalidated.
constexpr double fresco_s = 600.0;
// Largest ETag file read back (a real one is a few dozen bytes).
constexpr size_t etag_max = 4096;

// The whole cached file, or nothing when it cannot be read or is larger than `cap`.
std::optional<Bytes> le(const std::string& path, size_t cap) {
    auto b = arquivo::le(path, cap);
    if (!b) return std::nullopt;
    return std::move(*b);
}

// Cache files are fetched again when lost: a failed write changes nothing else.
void grava(const std::string& path, ByteView b) {
    (void)arquivo::grava(path, b);
}

// Modification time in seconds since the epoch, or nothing.
std::optional<double> mtime(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) * 1e-9;
}

bool existe(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool termina(std::string_view s, std::string_view fim) {
    return s.size() >= fim.size() && s.substr(s.size() - fim.size()) == fim;
}

bool espaco(uint8_t c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

std::string_view apara(std::string_view s) {
    while (!s.empty() && espaco(static_cast<uint8_t>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && espaco(static_cast<uint8_t>(s.back())))
        s.remove_suffix(1);
    return s;
}

// A cached or downloaded JSON file must at least be one whole array or object.
bool colchetes(ByteView b) {
    std::string_view s(reinterpret_cast<const char*>(b.data()), b.size());
    s = apara(s);
    if (s.size() < 2) return false;
    return (s.front() == '[' && s.back() == ']') || (s.front() == '{' && s.back() == '}');
}

// Debugging form of one text: in double quotes, with quotes, backslashes and control
// characters escaped.
void cita(std::string& out, std::string_view s) {
    out += '"';
    for (unsigned char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7f)
                out += fmt::format("\\u{{{:x}}}", c);
            else
                out += static_cast<char>(c);
        }
    }
    out += '"';
}

// [("path", "a.png"), ("lod", "1")]
std::string lista_texto(const Params& ps) {
    std::string out = "[";
    for (size_t i = 0; i < ps.size(); ++i) {
        if (i) out += ", ";
        out += '(';
        cita(out, ps[i].first);
        out += ", ";
        cita(out, ps[i].second);
        out += ')';
    }
    out += ']';
    return out;
}

// Kinds name cache files and address segments: short lower-case words only.
bool tipo_ok(std::string_view k) {
    if (k.empty() || k.size() > 32) return false;
    return std::all_of(k.begin(), k.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

void manifesto(std::string_view kind, const std::string& url, size_t len) {
    const char* m = std::getenv("QZ_MANIFEST");
    if (!m || !*m || !utf8_ok(m)) return;
    int fd = ::open(m, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    // One write per line, so lines from several threads never interleave.
    std::string line = fmt::format("{}\t{}\t{}\n", kind, url, len);
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
}

// Counts one finished get on every way out.
struct Conta {
    ~Conta() { pegos_n.fetch_add(1, std::memory_order_relaxed); }
};

std::string hex16(uint32_t a, uint32_t b) {
    return fmt::format("{:08x}{:08x}", a, b);
}

bool sucesso(long st) {
    return st >= 200 && st < 300;
}

// The developer switches a client's connections were made under. A connection is trusted as
// it was verified when it opened: one made while QZ_CA_FILE named an extra CA must not serve a
// store after the switch changed, nor one routed by QZ_CONNECT_TO after the route changed.
std::string chave_das_chaves() {
    const char* ca = std::getenv("QZ_CA_FILE");
    const char* para = std::getenv("QZ_CONNECT_TO");
    return fmt::format("{}\n{}", ca ? ca : "", para ? para : "");
}

// Idle clients left by stores that ended. Setting up a verified TLS connection costs far more
// than a request on an open one, and a load makes a store per worker for each of its fan-outs.
struct Ocioso {
    http::Agent agente;
    std::string chave;
};
struct Ociosos {
    std::mutex mu;
    std::vector<Ocioso> v;
};
// Never destroyed: a job that outlived the end's wait may still hand its client back.
Ociosos& ociosos() {
    static auto* o = new Ociosos;
    return *o;
}

http::Agent agente(const std::string& chave) {
    Ociosos& o = ociosos();
    std::lock_guard lk(o.mu);
    // Clients left under other switches are of no use any more.
    std::erase_if(o.v, [&](const Ocioso& x) { return x.chave != chave; });
    if (o.v.empty()) return http::Agent();
    http::Agent a = std::move(o.v.back().agente);
    o.v.pop_back();
    return a;
}

} // namespace

Assets::Assets(std::string cache_dir)
    : dir_(std::move(cache_dir)), chaves_(chave_das_chaves()), web_(agente(chaves_)) {
    std::error_code ec;
    fs::create_directories(dir_, ec);
}

Assets::~Assets() {
    // A client whose switches changed while it served may hold connections of either setting.
    if (!web_.pronto() || misturado_ || chaves_ != chave_das_chaves()) return;
    Ociosos& o = ociosos();
    std::lock_guard lk(o.mu);
    if (o.v.size() < settings::asset_agentes_ociosos) o.v.push_back({std::move(web_), chaves_});
}

Res<Bytes> Assets::get_static(std::string_view name) {
    confere_chaves();
    // A refused name sends nothing and touches no file.
    auto url = http::endereco(dominios::ativo(), name);
    if (!url) return err("{}: {}", visivel(name), url.error());

    const std::string corpo = dir_ + "/" + arquivo_estatico(name);
    const std::string etag = corpo + ".etag";
    const bool json = termina(name, ".json");

    const std::string falta = corpo + ".404";
    const double agora = clock::wall();
    auto recente = [agora](std::optional<double> t) {
        return t && *t <= agora && agora - *t < fresco_s;
    };
    const bool fresco = recente(existe(etag) ? mtime(etag) : mtime(corpo));

    auto cache = le(corpo, settings::http_max_body);
    if (cache && (cache->empty() || (json && !colchetes(*cache)))) cache.reset();
    if (cache && fresco) return std::move(*cache);
    // A file the server said it lacks is not asked for again while that answer is fresh: every
    // loader of a match asks for the same files.
    if (!cache && recente(mtime(falta))) return err("{}: 404 (cache)", visivel(name));

    std::vector<std::string> hs;
    if (cache) {
        if (auto e = le(etag, etag_max))
            if (auto h = se_nao(*e)) hs.push_back(std::move(*h));
    }

    auto r = web_.pede(*url, hs);
    auto cai = [&](std::string why) -> Res<Bytes> {
        if (cache) return std::move(*cache);
        return err("{}: {}", visivel(name), why);
    };
    if (!r) {
        if (sucesso(r.error().status)) return cai("download cortado");
        return cai(std::move(r.error().texto));
    }
    if (r->status == 404 && !cache) {
        // An empty marker beside the cache file; writing it again renews its time stamp.
        grava(falta, ByteView{});
        return err("{}: {}", visivel(name), http::status_texto(*r));
    }
    if (r->status >= 400) return cai(http::status_texto(*r));
    if (r->status == 304) {
        if (!cache) return err("{}: 304 sem arquivo", visivel(name));
        // Writing the same bytes back renews the time stamp: fresh for another 600 s.
        if (auto e = le(etag, etag_max))
            grava(etag, *e);
        else
            grava(corpo, *cache);
        return std::move(*cache);
    }
    Bytes& b = r->body;
    if (b.empty() || (json && (!colchetes(b) || !Json::accept(b.begin(), b.end()))))
        return cai("download cortado");
    grava(corpo, b);
    ::unlink(falta.c_str());
    if (r->etag) {
        grava(etag, ByteView(reinterpret_cast<const uint8_t*>(r->etag->data()), r->etag->size()));
    } else {
        ::unlink(etag.c_str());
    }
    return std::move(b);
}

Res<Bytes> Assets::get(std::string_view kind, const Params& params) {
    Conta conta;
    confere_chaves();
    const std::string lista = lista_texto(params);
    if (!tipo_ok(kind)) return err("{} {}: tipo recusado", visivel(kind), lista);

    const std::string q = consulta(kind, params);
    const std::string texto = std::string(kind) + "?" + q;
    const std::string h = hex16(fnv16(texto, 0x811c9dc5u), fnv16(texto, settings::hash_base2));
    auto url = http::endereco(dominios::ativo(), fmt::format("/a/{}/{}?{}&f=2", kind, h, q));
    if (!url) return err("{} {}: {}", kind, lista, url.error());
    const std::string corpo = fmt::format("{}/{}_{}", dir_, kind, h);
    const std::string marca = corpo + ".404";

    if (auto c = le(corpo, settings::http_max_body)) {
        if (qzm::completo(*c)) {
            manifesto(kind, *url, c->size());
            return std::move(*c);
        }
        ::unlink(corpo.c_str()); // a cut model: fetch it again
    }
    if (existe(marca)) return err("{} {}: 404 (cache)", kind, lista);

    std::string ultimo;
    for (int tentativa = 0; tentativa < 3; ++tentativa) {
        // A job asked to stop makes no new attempt (its download was cut for the same reason).
        if (tentativa > 0 && jobs::parar()) break;
        auto r = web_.pede(*url);
        if (!r) {
            ultimo = sucesso(r.error().status) ? "leitura: " + r.error().texto : r.error().texto;
        } else if (r->status == 404) {
            int fd = ::open(marca.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
            if (fd >= 0) ::close(fd);
            return err("{} {}: 404", kind, lista);
        } else if (!sucesso(r->status)) {
            ultimo = http::status_texto(*r);
        } else if (!qzm::completo(r->body)) {
            ultimo = fmt::format("cortado ({} bytes)", r->body.size());
        } else {
            grava(corpo, r->body);
            manifesto(kind, *url, r->body.size());
            return std::move(r->body);
        }
        log("asset {} {}: {}", kind, lista, ultimo);
    }
    return err("{} {}: {}", kind, lista, ultimo);
}

void Assets::confere_chaves() {
    if (!misturado_ && chave_das_chaves() != chaves_) misturado_ = true;
}

std::string arquivo_estatico(std::string_view name) {
    std::string arq = "st_" + std::string(name);
    std::replace(arq.begin(), arq.end(), '/', '_');
    std::replace(arq.begin(), arq.end(), '?', '_');
    return arq;
}

std::optional<std::string> se_nao(ByteView etag) {
    std::string_view s(reinterpret_cast<const char*>(etag.data()), etag.size());
    s = apara(s);
    // A stored value with a line break inside would smuggle headers into the request.
    if (s.empty() || !utf8_ok(s) || visivel(s) != s) return std::nullopt;
    return fmt::format("If-None-Match: {}", s);
}

std::string enc(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '*' || c == '-' || c == '.' || c == '_') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

uint32_t pegos() {
    return pegos_n.load(std::memory_order_relaxed);
}

std::string consulta(std::string_view kind, const Params& params) {
    Params ps = params;
    std::string juntos;
    for (size_t i = 0; i < ps.size(); ++i) {
        if (i) juntos += ' ';
        for (char c : ps[i].second)
            juntos += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    for (const auto& mv : settings::mapa_versoes) {
        if (!mv.fragmento.empty() && juntos.find(mv.fragmento) != std::string::npos) {
            ps.emplace_back("mv", std::string(mv.tag));
            break;
        }
    }
    if (kind == "tex") {
        auto it = std::find_if(params.begin(), params.end(),
                               [](const auto& p) { return p.first == "path"; });
        if (it != params.end() && std::find(settings::tex_cv2.begin(), settings::tex_cv2.end(),
                                            it->second) != settings::tex_cv2.end())
            ps.emplace_back("cv", "2");
    }
    ps.emplace_back("v", "1");
    // std::string compares bytes as unsigned values: the order the server uses.
    std::stable_sort(ps.begin(), ps.end());
    std::string q;
    for (size_t i = 0; i < ps.size(); ++i) {
        if (i) q += '&';
        q += enc(ps[i].first);
        q += '=';
        q += enc(ps[i].second);
    }
    return q;
}

uint32_t fnv16(std::string_view text, uint32_t basis) {
    uint32_t h = basis;
    auto passo = [&h](uint32_t u) { h = (h ^ u) * 16777619u; };
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = utf8_passo(text, i);
        if (cp > 0xFFFF) {
            cp -= 0x10000;
            passo(0xD800 + (cp >> 10));
            passo(0xDC00 + (cp & 0x3FF));
        } else {
            passo(cp);
        }
    }
    return h;
}

} // namespace qz::asset
