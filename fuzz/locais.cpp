// The bomb sites of the stage configuration: at most two, every coordinate finite. The input
// is the map name, a NUL, then the document (without a NUL, the whole input is the document for
// "mapa03").
#include <cmath>

#include "fuzz.h"
#include "match/bomba.h"

namespace qz::fuzz {

int locais(const uint8_t* data, size_t size) {
    const std::vector<std::string_view> p = partes(data, size, 2);
    const std::string_view mapa = p.size() == 2 ? p[0] : std::string_view("mapa03");
    const std::string_view doc = p.size() == 2 ? p[1] : texto(data, size);
    const auto r =
        bomba::locais(ByteView(reinterpret_cast<const uint8_t*>(doc.data()), doc.size()), mapa);
    if (r.size() > 2) __builtin_trap();
    for (const glm::vec3& l : r)
        if (!std::isfinite(l.x) || !std::isfinite(l.y) || !std::isfinite(l.z)) __builtin_trap();
    return 0;
}

} // namespace qz::fuzz
