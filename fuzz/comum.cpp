/*
 * Shared ground for the fuzz harnesses: it cuts an input into parts and JSON documents, reads
 * fixture files, and traps when a built model breaks its own bounds. The temporary folder is made
 * on first request and removed at normal exit, and the fixture store is copied into it once, so
 * later callers in the process share the same copy. Set-up failures there abort, while a bad
 * document or an absent fixture file comes back as an empty value.
 */
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/chan.h"
#include "base/jobs.h"
#include "base/json.h"
#include "content/chara.h"
#include "fuzz.h"

#ifndef QZ_FUZZ_DIR
#error "QZ_FUZZ_DIR names the fuzz folder of the source tree"
#endif

namespace qz::fuzz {

std::string_view texto(const uint8_t* data, size_t size) {
    return size ? std::string_view(reinterpret_cast<const char*>(data), size) : std::string_view();
}

// The last part keeps any further NULs: with max 3, "a", "b", "c", "d" joined by NULs give "a",
// "b" and "c\0d". At least one part is returned, even for empty input, so p[0] is valid. The views
// point into data and must not outlive it.
std::vector<std::string_view> partes(const uint8_t* data, size_t size, size_t max) {
    std::vector<std::string_view> out;
    std::string_view s = texto(data, size);
    while (out.size() + 1 < max) {
        const size_t nul = s.find('\0');
        if (nul == std::string_view::npos) break;
        out.push_back(s.substr(0, nul));
        s.remove_prefix(nul + 1);
    }
    out.push_back(s);
    return out;
}

// An absent part and unparsable text both give a null Json; parsing does not throw.
Json documento(const std::vector<std::string_view>& p, size_t i) {
    if (i >= p.size()) return Json();
    Json j = Json::parse(p[i], nullptr, false);
    return j.is_discarded() ? Json() : j;
}

std::string arquivo(std::string_view relativo) {
    std::ifstream f(std::string(QZ_FUZZ_DIR) + "/" + std::string(relativo), std::ios::binary);
    if (!f) return {};
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

namespace {
// Never destroyed, so the clean-up at exit can still read it.
const std::string* g_pasta = nullptr;

void apaga_pasta() {
    // The error_code overload keeps a failed removal from throwing inside an exit handler.
    std::error_code ec;
    std::filesystem::remove_all(*g_pasta, ec);
}
} // namespace

const std::string& pasta_temporaria() {
    static const bool feita = [] {
        std::error_code ec;
        auto base = std::filesystem::temp_directory_path(ec);
        if (ec) base = "/tmp";
        std::string modelo = (base / "qz_fuzz_XXXXXX").string();
        // mkdtemp writes the final name over the X's in place, so modelo holds the real path
        // afterwards.
        if (!::mkdtemp(modelo.data())) std::abort(); // nothing to fuzz without it
        g_pasta = new std::string(modelo);
        // Registered only once g_pasta is set, since the handler dereferences it.
        std::atexit(apaga_pasta);
        return true;
    }();
    (void)feita;
    return *g_pasta;
}

const std::string& loja() {
    static const std::string pasta = [] {
        const std::string p = pasta_temporaria() + "/loja";
        std::error_code ec;
        std::filesystem::create_directories(p, ec);
        std::filesystem::copy(std::string(QZ_FUZZ_DIR) + "/dados/loja", p,
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing,
                              ec);
        if (ec) std::abort(); // the loader harnesses need their store
        return p;
    }();
    return pasta;
}

void sem_rede(std::function<void()> f) {
    auto [tx, rx] = chan<bool>();
    const bool foi = jobs::inicia(
        "fuzz sem rede",
        [&f, tx = std::move(tx)]() mutable {
            f();
            tx.send(true);
        },
        [] { return true; });
    if (!foi) std::abort(); // nothing to fuzz without it
    (void)rx.recv();
}

void confere_modelo(const chara::CharaData& m) {
    for (const chara::Chunk& c : m.chunks) {
        // With no vertices nv is 0, so a single index traps.
        const size_t nv = c.vertices.size() / chara::floats_vertice;
        if (c.vertices.size() % chara::floats_vertice || c.indices.size() % 3 ||
            c.batch >= m.batches.size() || c.bones.size() > chara::max_ossos)
            __builtin_trap();
        for (uint16_t b : c.bones)
            if (b >= m.skeleton.size()) __builtin_trap();
        for (float f : c.vertices)
            if (!std::isfinite(f)) __builtin_trap();
        for (uint16_t i : c.indices)
            if (i >= nv) __builtin_trap();
    }
}

bool finito(const glm::vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool finito(const glm::mat4& m) {
    // glm stores columns: the vec3 takes three rows and m[c][3] covers the fourth.
    for (int c = 0; c < 4; ++c)
        if (!finito(glm::vec3(m[c])) || !std::isfinite(m[c][3])) return false;
    return true;
}

} // namespace qz::fuzz
