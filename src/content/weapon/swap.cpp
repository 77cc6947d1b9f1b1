#include "base/json.h"
#include "base/utf8.h"
#include "content/weapon/weapon.h"

namespace qz::weapon {

Swaps swap_of(const Json& entry) {
    Swaps r;
    if (!entry.is_object()) return r;
    auto ts = entry.find("texSwap");
    if (ts == entry.end() || !ts->is_object()) return r;
    for (const auto& [k, v] : ts->items())
        if (v.is_string()) r.emplace_back(utf8_lower(k), v.get<std::string>());
    return r;
}

} // namespace qz::weapon
