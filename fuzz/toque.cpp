// The touch layout document as start-up and the page hand-over read it (an object, or a text
// holding one), and its written form read back.
#include "store/toque.h"
#include "base/json.h"
#include "fuzz.h"

namespace qz::fuzz {

int toque(const uint8_t* data, size_t size) {
    const std::string_view t = texto(data, size);
    Json doc = Json::parse(t, nullptr, false);
    if (doc.is_discarded()) doc = Json(std::string(t));
    const toque::Lay l = toque::Lay::of(doc);
    const toque::Lay de_novo = toque::Lay::of(l.json());
    // What the core writes it must read back the same.
    if (de_novo.btn != l.btn || de_novo.hide != l.hide) __builtin_trap();
    return 0;
}

} // namespace qz::fuzz
