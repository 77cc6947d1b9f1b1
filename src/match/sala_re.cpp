// The tag rules' small pattern language: literal characters compared by their lower case, "?"
// after an atom, "\b" word boundaries, "\s" blanks and a leading "^" anchor.
#include <utf8proc.h>

#include "match/sala.h"

namespace qz::sala {
namespace {

// Above this many (atom, position) cells a pattern counts as not found: names and patterns
// are a few dozen characters, and a tag-rule file that pairs megabyte patterns with megabyte
// names would otherwise hold the loader for minutes.
constexpr size_t kMaxCelulas = size_t{1} << 24;

// The characters of a text; a byte that starts no well-formed sequence stands for itself as
// a value no well-formed character has, so it only ever equals the same byte.
std::vector<char32_t> caracteres(std::string_view s) {
    std::vector<char32_t> r;
    r.reserve(s.size());
    while (!s.empty()) {
        utf8proc_int32_t cp;
        const auto k = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                                        static_cast<utf8proc_ssize_t>(s.size()), &cp);
        if (k > 0) {
            r.push_back(static_cast<char32_t>(cp));
            s.remove_prefix(static_cast<size_t>(k));
        } else {
            r.push_back(0x110000 + static_cast<unsigned char>(s.front()));
            s.remove_prefix(1);
        }
    }
    return r;
}

bool palavra(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

} // namespace

Texto Texto::de(std::string_view s) {
    Texto t;
    t.c = caracteres(s);
    t.min.reserve(t.c.size());
    for (char32_t c : t.c)
        t.min.push_back(minuscula(c));
    return t;
}

bool Texto::borda(size_t p) const {
    const bool antes = p > 0 && p <= c.size() && palavra(c[p - 1]);
    const bool depois = p < c.size() && palavra(c[p]);
    return antes != depois;
}

Padrao compila(std::string_view padrao) {
    Padrao r;
    const std::vector<char32_t> cs = caracteres(padrao);
    size_t i = 0;
    if (!cs.empty() && cs[0] == '^') {
        r.ancorado = true;
        i = 1;
    }
    while (i < cs.size()) {
        const char32_t c = cs[i++];
        if (c == '?') {
            if (!r.atomos.empty()) r.atomos.back().opcional = true;
        } else if (c == '\\') {
            if (i == cs.size()) break; // a trailing backslash is dropped
            const char32_t d = cs[i++];
            if (d == 'b')
                r.atomos.push_back({Atomo::Borda, false, {}});
            else if (d == 's')
                r.atomos.push_back({Atomo::Branco, false, {}});
            else
                r.atomos.push_back({Atomo::Letra, false, minuscula(d)});
        } else {
            r.atomos.push_back({Atomo::Letra, false, minuscula(c)});
        }
    }
    return r;
}

// Whether atoms [i, n) match at each position of `t`: one row per atom, built from the last
// atom back, so every (atom, position) pair is decided once. The backtracking form of the
// same rule ("skip an optional atom first, then take it") revisits pairs exponentially often
// in the number of optional atoms; the answers are the same.
std::vector<uint8_t> linha(std::span<const Atomo> atomos, size_t i, const Texto& t) {
    const size_t n = t.c.size();
    std::vector<uint8_t> prox(n + 1, 1), cur(n + 1);
    for (size_t a = atomos.size(); a-- > i;) {
        const Atomo& at = atomos[a];
        for (size_t p = 0; p <= n; ++p) {
            bool ok = false;
            switch (at.tipo) {
            case Atomo::Letra:
                ok = p < n && t.min[p] == at.letra && prox[p + 1];
                break;
            case Atomo::Branco:
                ok = p < n && t.c[p] == U' ' && prox[p + 1];
                break;
            case Atomo::Borda:
                ok = t.borda(p) && prox[p];
                break;
            }
            cur[p] = ok || (at.opcional && prox[p]);
        }
        std::swap(prox, cur);
    }
    return prox;
}

bool casa(std::span<const Atomo> atomos, size_t i, const Texto& t, size_t pos) {
    if (i >= atomos.size()) return true;
    if (pos > t.c.size()) return false;
    if ((atomos.size() - i) > kMaxCelulas / (t.c.size() + 1)) return false;
    return linha(atomos, i, t)[pos] != 0;
}

bool re(std::string_view padrao, std::string_view texto) {
    return re(padrao, Texto::de(texto));
}

bool re(std::string_view padrao, const Texto& t) {
    const Padrao p = compila(padrao);
    if (p.atomos.empty()) return true;
    if (p.atomos.size() > kMaxCelulas / (t.c.size() + 1)) return false;
    const std::vector<uint8_t> l = linha(p.atomos, 0, t);
    if (p.ancorado) return l[0] != 0;
    for (uint8_t v : l)
        if (v) return true;
    return false;
}

} // namespace qz::sala
