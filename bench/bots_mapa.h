// Bots on the fixture map "teste" for the benchmarks of a training frame: the fixture body and
// its clips read straight from the generated content folder, the bots placed in rows on the
// open floor and posed once. Benchmark threads only.
#pragma once
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/clock.h"
#include "base/json.h"
#include "content/anim.h"
#include "content/chara.h"
#include "content/qzm.h"
#include "scene/load.h"

namespace qz::bench {

inline Res<std::vector<anim::ClipRef>> pacote(const scene::Fetch& get, const std::string& file,
                                              const std::string& match) {
    auto bytes = get("anims", {{"file", file}, {"match", match}});
    if (!bytes) return err("{}: {}", file, bytes.error());
    const Json doc = Json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (doc.is_discarded()) return err("{}: json", file);
    std::vector<anim::ClipRef> out;
    for (anim::Clip& c : anim::parse_clips(doc))
        out.push_back(std::make_shared<const anim::Clip>(std::move(c)));
    return out;
}

// `n` bots (fifteen fill it) on the open floor, posed once by their own animation so that they
// carry hit capsules, as the training match's walk leaves them in a frame.
inline std::string poe_bots(app::App& a, const scene::Fetch& get, int n) {
    auto bytes = get("skinned", {{"path", "modelos/corpo.qzm"}, {"lod", ""}});
    if (!bytes) return "corpo: " + bytes.error();
    auto m = qzm::parse(*bytes);
    if (!m) return "corpo: " + m.error();
    auto e = chara::esqueleto(std::span(&*m, 1));
    if (!e) return "corpo: " + e.error();
    const std::string base = "SWAT_Male/Chara_SWAT_Male";
    auto low = pacote(get, base + "_Common.q8AnimPack", "3pv/common/low_");
    auto death = pacote(get, base + "_Common.q8AnimPack", "3pv/common/death/stand_");
    // The upper-body pack as a match asks for it: the rifle set's folders in one request.
    auto up = pacote(
        get, base + "_Assault.q8AnimPack",
        "3pv/assultrifle/common/,3pv/assultrifle/m4a1/,3pv/assultrifle/k2/,3pv/assultrifle/ak47/");
    for (const auto* r : {&low, &death, &up})
        if (!*r) return "clipes do corpo: " + r->error();
    bots::Clips c{.low = std::move(*low), .up = std::move(*up), .death = std::move(*death)};
    clock::seed(15);
    for (int i = 0; i < n; ++i) {
        const float x = -7.f + 3.5f * static_cast<float>(i % 5);
        const float z = i < 5 ? -8.5f : i < 10 ? -2.5f : 2.5f;
        bots::Bot& b = a.wander_bots.emplace_back(glm::vec3(x, 0.f, z));
        b.stand_still = true;
        b.update(a.match.loaded->scene.hero, {}, c, e->skel, true, 1.f / 60.f, 5.f);
    }
    return "";
}

} // namespace qz::bench
