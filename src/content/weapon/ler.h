// The lenient reading rules of catalog values, shared by every field of the weapon records:
// a missing, null or mistyped value gives nothing and the caller's default applies. Used by the
// weapon module and by the attachment reader of the weapon models (weapon_model, acc.cpp).
#pragma once
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/utf8.h"

namespace qz::weapon::ler {

// The member `k` of an object, or nothing (not an object, or no such member).
inline const Json* campo(const Json* o, std::string_view k) {
    return json::campo(o, k);
}
inline const Json* campo(const Json& o, std::string_view k) {
    return campo(&o, k);
}

// Any JSON number as the nearest f32. A number whose nearest f32 is infinite counts as not a
// number: the catalog's figures all fit, and an infinity would poison every sum it enters.
inline std::optional<float> numero(const Json* v) {
    if (!v || !v->is_number()) return std::nullopt;
    const float f = static_cast<float>(v->get<double>());
    if (!std::isfinite(f)) return std::nullopt;
    return f;
}

// A number used only when, as f32, it is above 0.
inline std::optional<float> positivo(const Json* v) {
    auto f = numero(v);
    if (f && *f > 0) return f;
    return std::nullopt;
}

// A JSON integer that fits a signed 64-bit integer; floating-point values never count.
inline std::optional<int64_t> inteiro(const Json* v) {
    return v ? json::inteiro(*v) : std::nullopt;
}

// A JSON integer of 0 or more, reduced to its low 32 bits (4294967297 gives 1).
inline std::optional<uint32_t> contagem(const Json* v) {
    if (!v) return std::nullopt;
    if (v->is_number_unsigned()) return static_cast<uint32_t>(v->get<uint64_t>());
    if (v->is_number_integer()) {
        const int64_t i = v->get<int64_t>();
        if (i < 0) return std::nullopt;
        return static_cast<uint32_t>(static_cast<uint64_t>(i));
    }
    return std::nullopt;
}

// A non-zero integer or the JSON value true.
inline bool flag(const Json* v) {
    if (auto i = inteiro(v)) return *i != 0;
    return v && v->is_boolean() && v->get<bool>();
}

inline bool e_texto(const Json* v) {
    return v && v->is_string();
}

inline std::string texto(const Json* v) {
    return e_texto(v) ? v->get_ref<const std::string&>() : std::string();
}

inline std::string minusculo(const Json* v) {
    return e_texto(v) ? utf8_lower(v->get_ref<const std::string&>()) : std::string();
}

// Whether the value is the text `s`, byte for byte.
inline bool igual(const Json* v, std::string_view s) {
    return e_texto(v) && v->get_ref<const std::string&>() == s;
}

// Whether the value is a text whose lower case is `minusc` (already lower-cased). ASCII texts,
// nearly every key, compare in place without building the lower-cased copy.
inline bool igual_minusculo(const Json* v, std::string_view minusc) {
    if (!e_texto(v)) return false;
    const std::string& s = v->get_ref<const std::string&>();
    bool ascii = true;
    for (unsigned char c : s)
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    if (!ascii) return utf8_lower(s) == minusc;
    if (s.size() != minusc.size()) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = (s[i] >= 'A' && s[i] <= 'Z') ? static_cast<char>(s[i] - 'A' + 'a') : s[i];
        if (c != minusc[i]) return false;
    }
    return true;
}

} // namespace qz::weapon::ler
