/*
 * Holds the domain list, the active domain and the data folder as one state behind a read-write
 * lock, and hands out copies so that no caller keeps a reference into it. `init` fills it from the
 * stored files; any other first access falls back to the built-in list. A separate mutex guards
 * the stored copy and is always taken before the state's lock. The remaining functions convert the
 * list to and from JSON and pick hosts out of addresses.
 */
#include "net/dominios.h"

#include <filesystem>
#include <mutex>
#include <shared_mutex>

#include "base/arquivo.h"
#include "base/json.h"
#include "base/num.h"
#include "base/settings.h"

namespace qz::dominios {
namespace {

struct Estado {
    std::optional<Lista> lista;
    std::string ativo;
    std::optional<std::string> dir;
};

std::shared_mutex mu;
Estado est;

// The stored copy ("lista.json" and the list installed from it). Taken before `mu`, never
// inside it.
std::mutex copia_mu;

// Fills a never-used state with the built-in list; caller holds the write lock.
void garante() {
    if (est.lista) return;
    est.lista = Lista::padrao();
    est.ativo = est.lista->d.front();
    est.dir.reset();
}

// A shared lock cannot be upgraded, so it is released before the write lock is taken. Another
// thread may fill the state in between, which is why `garante` checks again.
template <class F> auto ler(F f) {
    {
        std::shared_lock lk(mu);
        if (est.lista) return f();
    }
    std::unique_lock lk(mu);
    garante();
    return f();
}

// The domain list's own small files; a larger one is not ours and reads as missing.
std::optional<std::string> le_texto(const std::string& path) {
    auto t = arquivo::le_texto(path, settings::arquivo_local_max);
    if (!t) return std::nullopt;
    return std::move(*t);
}

std::vector<std::string> textos(const Json& a) {
    std::vector<std::string> out;
    for (const auto& e : a)
        if (e.is_string()) out.push_back(e.get<std::string>());
    return out;
}

// Same folder when the paths name the same components (the root counts as one); repeated
// separators, "." parts and a trailing separator make no difference.
bool mesma_pasta(const std::string& a, const std::string& b) {
    auto partes = [](const std::string& p) {
        std::vector<std::filesystem::path> out;
        for (const auto& c : std::filesystem::path(p))
            if (!c.empty() && c != ".") out.push_back(c);
        return out;
    };
    auto pa = partes(a);
    // An empty path names no folder, so two empty paths do not match.
    return !pa.empty() && pa == partes(b);
}

} // namespace

Lista Lista::padrao() {
    Lista l;
    for (auto d : settings::dominios)
        l.d.emplace_back(d);
    l.apk = settings::apk_padrao;
    return l;
}

std::optional<Lista> lista_de(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    Lista l;
    auto d = j.find("d");
    if (d == j.end() || !d->is_array()) return std::nullopt;
    l.d = textos(*d);
    // Entries that are not strings were dropped, so the list can end up empty here; `init` and
    // `garante` rely on a first domain.
    if (l.d.empty()) return std::nullopt;
    auto v = j.find("v");
    if (v == j.end() || !json::natural(*v)) return std::nullopt;
    l.v = v->get<uint64_t>();
    auto mn = j.find("min");
    l.min = (mn != j.end() && json::natural(*mn)) ? mn->get<uint64_t>() : 0;
    auto apk = j.find("apk");
    l.apk = (apk != j.end() && apk->is_string()) ? apk->get<std::string>()
                                                 : std::string(settings::apk_padrao);
    auto m = j.find("m");
    if (m != j.end() && m->is_array()) l.m = textos(*m);
    return l;
}

std::string texto(const Lista& l) {
    Json j;
    j["v"] = l.v;
    j["min"] = l.min;
    j["apk"] = l.apk;
    j["d"] = l.d;
    j["m"] = l.m;
    return j.dump();
}

std::optional<Lista> le(const std::string& dir) {
    auto t = le_texto(dir + "/lista.json");
    if (!t) return std::nullopt;
    auto j = json::le(*t);
    if (!j) return std::nullopt;
    return lista_de(*j);
}

// The caller must keep the returned lock in a variable; a discarded one unlocks at once.
std::unique_lock<std::mutex> trava_copia() {
    return std::unique_lock(copia_mu);
}

void init(const std::string& dir) {
    // Read and installed under the copy's lock: a synchronisation storing a newer list in
    // between would otherwise be undone by this older read.
    const auto copia = trava_copia();
    Lista l = le(dir).value_or(Lista::padrao());
    std::string quer(apara(le_texto(dir + "/ativo.txt").value_or("")));
    std::string a = l.d.front();
    // The stored choice counts only while the list still has it; otherwise the first domain is
    // active.
    for (const auto& d : l.d)
        if (d == quer) a = d;
    std::unique_lock lk(mu);
    est.lista = std::move(l);
    est.ativo = std::move(a);
    est.dir = dir;
}

std::string ativo() {
    return ler([] { return est.ativo; });
}

Lista lista() {
    return ler([] { return *est.lista; });
}

std::optional<std::string> dir() {
    return ler([] { return est.dir; });
}

void com(const std::string& host) {
    std::unique_lock lk(mu);
    garante();
    est.ativo = host;
}

void instala(Lista l, std::string a) {
    std::unique_lock lk(mu);
    garante();
    est.lista = std::move(l);
    est.ativo = std::move(a);
}

bool troca_lista(const std::string& d, Lista l) {
    std::unique_lock lk(mu);
    garante();
    // Before `init` there is no folder, so nothing is replaced.
    if (!est.dir || !mesma_pasta(*est.dir, d)) return false;
    est.lista = std::move(l);
    return true;
}

std::optional<std::string> host_de(std::string_view url) {
    constexpr std::string_view pre = "https://";
    if (!url.starts_with(pre)) return std::nullopt;
    url.remove_prefix(pre.size());
    auto fim = url.find_first_of("/?#");
    std::string_view h = url.substr(0, fim);
    // Checked before the port is cut: in "user:pw@host" the first colon would leave "user" as the
    // host.
    if (h.find('@') != std::string_view::npos) return std::nullopt;
    // Without a colon `find` gives npos, and the whole text stays.
    h = h.substr(0, h.find(':'));
    if (h.empty()) return std::nullopt;
    return std::string(h);
}

std::optional<std::string> dominio_de(std::string_view host, const std::vector<std::string>& ds) {
    std::string h(host);
    for (auto& c : h)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const auto& d : ds) {
        if (h == d) return d;
        // The dot keeps whole labels: for "b.c", "x.b.c" matches and "xb.c" does not. The length
        // test keeps the index from wrapping below zero.
        if (h.size() > d.size() && h.ends_with(d) && h[h.size() - d.size() - 1] == '.') return d;
    }
    return std::nullopt;
}

void reset_para_teste() {
    std::unique_lock lk(mu);
    est = Estado{};
}

} // namespace qz::dominios
