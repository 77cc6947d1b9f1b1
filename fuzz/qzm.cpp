// Compressed models as the asset store and the map loader read them: the completeness test
// that decides whether a download is whole, the reader, and a skinned model's bones turned into
// a skeleton and posed the way the character loader does.
#include <glm/gtc/type_ptr.hpp>

#include "content/anim.h"
#include "content/qzm.h"
#include "fuzz.h"

namespace qz::fuzz {

int qzm(const uint8_t* data, size_t size) {
    const ByteView b(data, size);
    const bool inteiro = qzm::completo(b);
    auto m = qzm::parse(b);
    // The asset store keeps what completo calls whole; the reader must then find every blob.
    if (m && !inteiro) __builtin_trap();
    if (!m) return 0;
    anim::Skeleton s;
    for (const auto& o : m->bones) {
        const glm::mat4 inv = o.inv ? glm::make_mat4(o.inv->data()) : glm::mat4(1.f);
        (void)s.add(o.name, o.parent, glm::make_mat4(o.local.data()), inv);
    }
    std::vector<glm::mat4> mats;
    anim::pose(s, glm::mat4(1.f), nullptr, 0.f, mats);
    return 0;
}

} // namespace qz::fuzz
