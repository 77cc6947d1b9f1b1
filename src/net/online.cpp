/*
 * Turns loosely typed server JSON into ids and loadout slots, and works out a percentile, a
 * wall-clock stamp and a damage factor. The functions share no state; `kit_slots` reads its
 * elements through `id_of`. A kit that is no array or an unknown class gives a default, not an
 * error.
 */
#include "net/online.h"

#include <algorithm>
#include <cmath>

#include "base/clock.h"
#include "base/json.h"
#include "base/sat.h"

namespace qz::online {

std::string id_of(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return {};
    // Strings inside arrays or objects may hold any bytes; replace keeps the dump from
    // throwing on text that is not UTF-8.
    return v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::array<std::string, 4> kit_slots(const Json& kit) {
    std::array<std::string, 4> s = {"k5", "m7", "k400", "508001"};
    if (!kit.is_array()) return s;
    for (size_t i = 0; i < s.size() && i < kit.size(); ++i) {
        std::string id = id_of(kit[i]);
        // JSON null already came back empty; the comparison catches the string "null".
        if (!id.empty() && id != "null") s[i] = std::move(id);
    }
    return s;
}

double pct(std::vector<double> samples, double q) {
    // NaN last, so that the order is strict even over a bad sample.
    std::ranges::sort(samples,
                      [](double a, double b) { return std::isnan(b) ? !std::isnan(a) : a < b; });
    // With q = 0.5 and 5 samples, 2.5 floors to index 2, the median; a negative or NaN product
    // takes index 0.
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
    // Caps v times the factor near 91.7 (110 / 1.2): 200 gives about 0.46, 80 stays at 1.
    if (c == "sniper" || c == "sniperrifle")
        return v > 0 ? std::min(110.0f / (v * 1.2f), 1.0f) : 1.0f;
    return 1.0f;
}

} // namespace qz::online
