// Clip sets as the character loader reads them: the JSON document, its clips bound to the
// fixture body's skeleton, sampled and posed at a few times, alone and cross-faded.
#include <glm/gtc/type_ptr.hpp>

#include "base/json.h"
#include "content/anim.h"
#include "content/qzm.h"
#include "fuzz.h"

namespace qz::fuzz {
namespace {

// The fixture body's skeleton, read once; an empty one if the file is missing, so the harness
// still reads the clips.
const anim::Skeleton& esqueleto() {
    static const anim::Skeleton s = [] {
        anim::Skeleton e;
        const std::string b = arquivo("dados/corpo.qzm");
        auto m = qzm::parse(ByteView(reinterpret_cast<const uint8_t*>(b.data()), b.size()));
        if (m)
            for (const auto& o : m->bones) {
                const glm::mat4 inv = o.inv ? glm::make_mat4(o.inv->data()) : glm::mat4(1.f);
                (void)e.add(o.name, o.parent, glm::make_mat4(o.local.data()), inv);
            }
        return e;
    }();
    return s;
}

} // namespace

int anim(const uint8_t* data, size_t size) {
    const Json doc = Json::parse(data, data + size, nullptr, false);
    if (doc.is_discarded()) return 0;
    const anim::Skeleton& s = esqueleto();
    std::vector<anim::ClipRef> clips;
    for (auto& c : anim::parse_clips(doc))
        clips.push_back(std::make_shared<const anim::Clip>(std::move(c)));
    std::vector<glm::mat4> mats;
    anim::Layer camada;
    for (const auto& c : clips) {
        const anim::Bound b(c, s);
        for (float t : {0.f, 0.37f, c->duration, c->duration * 2.5f + 1.f})
            anim::pose(s, glm::mat4(1.f), &b, t, mats);
        camada.play(c->name, b, false, 0.2f, 1.f);
        camada.advance(0.1f);
        anim::pose_mix(s, glm::mat4(1.f), camada.srcs(), {}, {}, mats);
    }
    return 0;
}

} // namespace qz::fuzz
