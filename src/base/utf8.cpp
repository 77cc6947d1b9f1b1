#include "base/utf8.h"

#include <algorithm>
#include <iterator>

#include <utf8proc.h>

namespace qz {
namespace {

// Length of the well-formed sequence at the start of `s`, or 0 when there is none.
size_t seq(std::string_view s, utf8proc_int32_t* cp) {
    auto k = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                              static_cast<utf8proc_ssize_t>(s.size()), cp);
    return k > 0 ? static_cast<size_t>(k) : 0;
}
size_t seq(std::string_view s) {
    utf8proc_int32_t cp;
    return seq(s, &cp);
}

void anexa(std::string& out, char32_t c) {
    utf8proc_uint8_t b[4];
    const auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), b);
    out.append(reinterpret_cast<const char*>(b), static_cast<size_t>(n));
}

// Unicode's Cased and Case_Ignorable properties, as far as utf8proc's tables tell them: letters
// with a case or a case mapping; marks, format characters, modifiers and the apostrophes and
// dots that may sit inside a word.
bool com_caixa(utf8proc_int32_t c) {
    const auto cat = utf8proc_category(c);
    return cat == UTF8PROC_CATEGORY_LU || cat == UTF8PROC_CATEGORY_LL ||
           cat == UTF8PROC_CATEGORY_LT || utf8proc_tolower(c) != c || utf8proc_toupper(c) != c;
}
// Apostrophes, dots and colons that may sit inside a word.
constexpr utf8proc_int32_t kNaPalavra[] = {0x27,   0x2E,   0x3A,   0xB7,   0x387,  0x55F,
                                           0x5F4,  0x2018, 0x2019, 0x2024, 0x2027, 0xFE13,
                                           0xFE52, 0xFE55, 0xFF07, 0xFF0E, 0xFF1A};
bool ignora_caixa(utf8proc_int32_t c) {
    const auto cat = utf8proc_category(c);
    return cat == UTF8PROC_CATEGORY_MN || cat == UTF8PROC_CATEGORY_ME ||
           cat == UTF8PROC_CATEGORY_CF || cat == UTF8PROC_CATEGORY_LM ||
           cat == UTF8PROC_CATEGORY_SK ||
           std::find(std::begin(kNaPalavra), std::end(kNaPalavra), c) != std::end(kNaPalavra);
}

// The character that ends just before byte `fim`, or -1 when none does (start, malformed).
utf8proc_int32_t anterior(std::string_view s, size_t& fim) {
    for (size_t k = 1; k <= 4 && k <= fim; ++k) {
        if ((static_cast<unsigned char>(s[fim - k]) & 0xC0) == 0x80) continue;
        utf8proc_int32_t cp;
        if (seq(s.substr(fim - k), &cp) != k) return -1;
        fim -= k;
        return cp;
    }
    return -1;
}

// A capital sigma at [ini, fim) ends a word: a cased letter comes before it and none after,
// skipping case-ignorable characters on both sides.
bool sigma_final(std::string_view s, size_t ini, size_t fim) {
    bool antes = false;
    for (size_t p = ini;;) {
        const utf8proc_int32_t c = anterior(s, p);
        if (c < 0) break;
        if (ignora_caixa(c)) continue;
        antes = com_caixa(c);
        break;
    }
    if (!antes) return false;
    for (size_t p = fim; p < s.size();) {
        utf8proc_int32_t c;
        const size_t k = seq(s.substr(p), &c);
        if (k == 0) return true;
        if (ignora_caixa(c)) {
            p += k;
            continue;
        }
        return !com_caixa(c);
    }
    return true;
}

} // namespace

bool utf8_ok(std::string_view s) {
    while (!s.empty()) {
        size_t k = seq(s);
        if (k == 0) return false;
        s.remove_prefix(k);
    }
    return true;
}

std::string utf8_lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    while (!s.empty()) {
        size_t k = seq(s);
        if (k == 0) {
            out += "\xEF\xBF\xBD";
            k = 1;
        } else {
            out.append(s.substr(0, k));
        }
        s.remove_prefix(k);
    }
    return out;
}

Minuscula minuscula(char32_t c) {
    if (c == 0x130) return {{U'i', 0x307}, 2};
    if (c > 0x10FFFF) return {{c, 0}, 1};
    return {{static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))), 0}, 1};
}

std::string utf8_lower(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out += (b >= 'A' && b <= 'Z') ? static_cast<char>(b - 'A' + 'a') : static_cast<char>(b);
            ++i;
            continue;
        }
        utf8proc_int32_t cp;
        const size_t k = seq(s.substr(i), &cp);
        if (k == 0) {
            out += s[i++];
            continue;
        }
        if (cp == 0x3A3 && sigma_final(s, i, i + k)) {
            anexa(out, 0x3C2);
        } else {
            const Minuscula m = minuscula(static_cast<char32_t>(cp));
            for (uint8_t j = 0; j < m.n; ++j)
                anexa(out, m.c[j]);
        }
        i += k;
    }
    return out;
}

std::string_view utf8_inicio(std::string_view s, size_t max) {
    size_t i = 0;
    for (size_t n = 0; n < max && i < s.size(); ++n)
        utf8_passo(s, i);
    return s.substr(0, i);
}

char32_t utf8_passo(std::string_view s, size_t& i) {
    utf8proc_int32_t cp = -1;
    const auto k = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                                    static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    if (k <= 0 || cp < 0) {
        ++i;
        return U'\uFFFD';
    }
    i += static_cast<size_t>(k);
    return static_cast<char32_t>(cp);
}

bool iguais_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    const auto baixa = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    for (size_t i = 0; i < a.size(); ++i)
        if (baixa(a[i]) != baixa(b[i])) return false;
    return true;
}

} // namespace qz
