#include "diario.h"

#include <unistd.h>
#include <utf8proc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <system_error>

#include <fmt/format.h>

namespace qz::host {

namespace fs = std::filesystem;

namespace {

// Whole seconds, saturating: a rate from a driver may be anything, NaN included.
int64_t inteiro(double v) {
    if (!std::isfinite(v)) return std::isnan(v) ? 0 : (v > 0 ? INT64_MAX : INT64_MIN);
    if (v >= 9.2e18) return INT64_MAX;
    if (v <= -9.2e18) return INT64_MIN;
    return static_cast<int64_t>(v);
}

// The log as the host wrote it; nothing when it is missing, unreadable or not UTF-8. An
// oversized file is read from its last bytes, cut at a character start.
std::optional<std::string> le(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    if (!f) return std::nullopt;
    std::error_code ec;
    const uintmax_t tam = fs::file_size(p, ec);
    if (ec) return std::nullopt;
    const uintmax_t n = std::min(tam, diario_leitura_max);
    if (tam > n) f.seekg(static_cast<std::streamoff>(tam - n));
    std::string s(static_cast<size_t>(n), '\0');
    f.read(s.data(), static_cast<std::streamsize>(n));
    s.resize(static_cast<size_t>(f.gcount()));
    if (tam > n) {
        size_t i = 0;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
            ++i;
        s.erase(0, i);
    }
    if (utf8_valido(s) != s) return std::nullopt;
    return s;
}

// The byte offset where the last `max` grapheme clusters of valid UTF-8 text `s` begin.
size_t inicio_dos_ultimos(std::string_view s, size_t max) {
    std::vector<size_t> inicios; // byte offset of every cluster start
    utf8proc_int32_t estado = 0, antes = -1;
    size_t i = 0;
    const auto* b = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
    while (i < s.size()) {
        utf8proc_int32_t c = 0;
        const auto n = utf8proc_iterate(b + i, static_cast<utf8proc_ssize_t>(s.size() - i), &c);
        if (n <= 0) break; // cannot happen on valid text
        if (antes < 0 || utf8proc_grapheme_break_stateful(antes, c, &estado)) inicios.push_back(i);
        antes = c;
        i += static_cast<size_t>(n);
    }
    if (inicios.size() <= max) return 0;
    return inicios[inicios.size() - max];
}

// Written beside the target and renamed over it, so a crash never leaves half a log.
void grava(const fs::path& p, std::string_view texto) {
    static std::mt19937_64 rng{std::random_device{}()};
    const fs::path tmp = p.parent_path() / fmt::format(".{}.{:x}.{}", p.filename().string(), rng(),
                                                       static_cast<long>(getpid()));
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f) return;
        f.write(texto.data(), static_cast<std::streamsize>(texto.size()));
        f.flush();
        if (!f) {
            f.close();
            std::error_code ec;
            fs::remove(tmp, ec);
            return;
        }
    }
    std::error_code ec;
    fs::rename(tmp, p, ec);
    if (ec) fs::remove(tmp, ec);
}

} // namespace

fs::path dados_padrao() {
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/') return fs::path(x) / "qz";
    if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h) / ".local/share/qz";
    return fs::path("qz");
}

void prepara_dados(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir / "cache", ec);
}

void anota(const fs::path& dados, std::string_view linha) {
    const fs::path p = dados / diario_nome;
    std::string texto = le(p).value_or(std::string{});
    texto.erase(0, inicio_dos_ultimos(texto, diario_max));
    texto += utf8_valido(linha);
    texto += '\n';
    grava(p, texto);
}

std::string utf8_valido(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    const auto* b = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
    size_t i = 0;
    while (i < s.size()) {
        utf8proc_int32_t c = 0;
        const auto n = utf8proc_iterate(b + i, static_cast<utf8proc_ssize_t>(s.size() - i), &c);
        if (n <= 0) {
            r += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        r.append(s.substr(i, static_cast<size_t>(n)));
        i += static_cast<size_t>(n);
    }
    return r;
}

std::string som_estado(const Som& s, const std::optional<ErroSom>& erro) {
    std::string rota;
    for (const auto& r : s.rota) {
        if (!rota.empty()) rota += '+';
        rota += r;
    }
    if (rota.empty()) rota = "nenhuma";
    std::string t = fmt::format(
        "cat={} op={} modo={} outro={} silenciar={} vol={:.2f} hz={} rota={}", s.categoria,
        s.opcoes, s.modo, s.outro, s.silenciar, s.volume, inteiro(s.hz), rota);
    if (erro) t += fmt::format(" ERRO {} {}", erro->dominio, erro->codigo);
    return utf8_valido(t);
}

} // namespace qz::host
