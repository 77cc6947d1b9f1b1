/*
 * Turns loosely typed JSON, clock readings and weapon figures into plain values for the session
 * code. The `ler` readers take an object and a key, and a field that is absent or does not fit
 * comes back as a fallback (empty string, the caller's default, 0, false or nullopt) instead of an
 * error. Message handlers such as those in combate.cpp can therefore read a field without testing
 * it first. The functions keep no state between calls.
 */
#include "online/online.h"

#include <algorithm>
#include <cmath>

#include "base/clock.h"
#include "base/json.h"
#include "base/sat.h"

namespace qz::online {

// Slots are positional: an empty or "null" id leaves the default of that slot, so an id x followed
// by null gives x, m7, k400, 508001. Entries past the fourth are ignored.
std::array<std::string, 4> kit_slots(const Json& kit) {
    std::array<std::string, 4> s = {"k5", "m7", "k400", "508001"};
    if (!kit.is_array()) return s;
    for (size_t i = 0; i < s.size() && i < kit.size(); ++i) {
        std::string id = id_of(kit[i]);
        if (!id.empty() && id != "null") s[i] = std::move(id);
    }
    return s;
}

// Picks the sample at index floor(q * n) without interpolating: four samples at q 0.5 give the
// third smallest. At q 1 the index equals n, so the result is 0, as it is without samples.
double pct(std::vector<double> samples, double q) {
    // NaN last, so that the order is strict even over a bad sample.
    std::ranges::sort(samples,
                      [](double a, double b) { return std::isnan(b) ? !std::isnan(a) : a < b; });
    const double f = std::floor(q * static_cast<double>(samples.size()));
    const size_t i = f > 0 ? sat<size_t>(f) : 0;
    return i < samples.size() ? samples[i] : 0.0;
}

uint64_t ts_ms() {
    const double ms = std::floor(clock::wall() * 1000.0);
    return ms > 0 ? sat<uint64_t>(ms) : 0;
}

float bal_mul(std::string_view classe, float v) {
    std::string c(classe);
    std::ranges::transform(c, c.begin(), [](unsigned char ch) {
        return static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
    });
    if (c == "mg") return 0.7f;
    if (c == "smg" || c == "dualsmg") return 0.8f;
    if (c == "cic" || c == "handgun" || c == "dualhandgun" || c == "assultrifle" ||
        c == "assaultrifle" || c == "assultrifle3")
        return 0.75f;
    if (c == "shotgun" || c == "dualshotgun") return 0.6f;
    // The factor depends on `v`: 100 gives 110 / 120, about 0.92, and values up to about 91.6 are
    // capped at 1. The test on `v` keeps zero out of the division.
    if (c == "sniper" || c == "sniperrifle")
        return v > 0 ? std::min(110.0f / (v * 1.2f), 1.0f) : 1.0f;
    return 1.0f;
}

} // namespace qz::online

namespace qz::online::ler {
namespace {
const Json* de(const Json& o, std::string_view k) {
    return json::campo(o, k);
}
} // namespace

std::string id(const Json& o, std::string_view k) {
    const Json* v = de(o, k);
    return v ? id_of(*v) : std::string();
}

std::string texto(const Json& o, std::string_view k, std::string_view padrao) {
    if (const std::string* s = json::texto(o, k)) return *s;
    return std::string(padrao);
}

int64_t inteiro(const Json& o, std::string_view k, int64_t padrao) {
    const Json* v = de(o, k);
    if (!v) return padrao;
    return json::inteiro(*v).value_or(padrao);
}

uint64_t natural(const Json& o, std::string_view k) {
    const Json* v = de(o, k);
    return v ? json::natural(*v).value_or(0) : 0;
}

float numero(const Json& o, std::string_view k, float padrao) {
    const Json* v = de(o, k);
    return v ? json::numero(*v).value_or(padrao) : padrao;
}

// Only a JSON true counts; the number 1 or the string "true" reads as false.
bool flag(const Json& o, std::string_view k) {
    const Json* v = de(o, k);
    return v && v->is_boolean() && v->get<bool>();
}

std::optional<glm::vec3> vec3(const Json& o, std::string_view k) {
    const Json* v = de(o, k);
    if (!v || !v->is_array() || v->size() != 3) return std::nullopt;
    glm::vec3 r(0.0f);
    for (int i = 0; i < 3; ++i) {
        const Json& e = (*v)[static_cast<size_t>(i)];
        // An element that is not a number leaves its axis at 0, so [1, null, 3] gives (1, 0, 3). A
        // number that json::numero cannot give rejects the whole vector.
        if (!e.is_number()) continue;
        auto f = json::numero(e);
        if (!f) return std::nullopt;
        r[i] = *f;
    }
    return r;
}

} // namespace qz::online::ler
