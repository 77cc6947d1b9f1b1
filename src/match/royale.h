// Battle-royale state kept in the session while a royale match runs (zones, loot, placement), and
// the loot weapons every royale match loads. Main thread. The state stays empty until the mode
// itself is built.
#pragma once
#include <array>
#include <string_view>

namespace qz::royale {

struct Royale {};

// The loot weapon ids, in the order the world loader takes them (after the default primary).
inline constexpr std::array<std::string_view, 32> armas() {
    return {"103059", "103015", "103060", "103094", "103236", "104004", "104010", "104011",
            "104043", "105068", "105072", "105002", "106003", "106005", "202002", "202007",
            "202011", "103036", "103249", "104134", "105030", "104075", "104026", "105144",
            "103037", "104136", "105132", "104794", "104792", "301080", "407001", "508001"};
}

} // namespace qz::royale
