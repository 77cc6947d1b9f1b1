// The minimap description: a map directory's picture name and calibration, or a refusal; an
// accepted name is always one safe path component. The input is the directory name, a NUL,
// then the document (without a NUL, the whole input is the document for "teste").
#include "base/arquivo.h"
#include "fuzz.h"
#include "ui/hud.h"

namespace qz::fuzz {

int minfo(const uint8_t* data, size_t size) {
    const std::vector<std::string_view> p = partes(data, size, 2);
    const std::string_view dir = p.size() == 2 ? p[0] : std::string_view("teste");
    const std::string_view doc = p.size() == 2 ? p[1] : texto(data, size);
    const auto r =
        hud::minimapa(ByteView(reinterpret_cast<const uint8_t*>(doc.data()), doc.size()), dir);
    if (!r) {
        if (r.error().empty()) __builtin_trap();
        return 0;
    }
    if (!arquivo::componente(r->img)) __builtin_trap();
    return 0;
}

} // namespace qz::fuzz
