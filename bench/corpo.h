// The fixture body for the benchmarks of bots: its skeleton from the skinned model and its
// walking, death and rifle clips, through any fetch of the content (the asset store's, or the
// generated content folder read straight). Benchmark threads only.
#pragma once
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/json.h"
#include "content/anim.h"
#include "content/chara.h"
#include "content/qzm.h"
#include "scene/mesh.h"
#include "sim/bots/bot.h"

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

// The fixture body: its skeleton from the skinned model, and its walking, death and rifle clips.
struct Corpo {
    anim::Skeleton skel;
    bots::Clips clips;
};

inline Res<Corpo> corpo(const scene::Fetch& get) {
    auto bytes = get("skinned", {{"path", "modelos/corpo.qzm"}, {"lod", ""}});
    if (!bytes) return err("corpo: {}", bytes.error());
    auto m = qzm::parse(*bytes);
    if (!m) return err("corpo: {}", m.error());
    auto e = chara::esqueleto(std::span(&*m, 1));
    if (!e) return err("corpo: {}", e.error());
    const std::string base = "SWAT_Male/Chara_SWAT_Male";
    auto low = pacote(get, base + "_Common.q8AnimPack", "3pv/common/low_");
    auto death = pacote(get, base + "_Common.q8AnimPack", "3pv/common/death/stand_");
    // The upper-body pack as a match asks for it: the rifle set's folders in one request.
    auto up = pacote(
        get, base + "_Assault.q8AnimPack",
        "3pv/assultrifle/common/,3pv/assultrifle/m4a1/,3pv/assultrifle/k2/,3pv/assultrifle/ak47/");
    for (const auto* r : {&low, &death, &up})
        if (!*r) return err("clipes do corpo: {}", r->error());
    return Corpo{
        .skel = std::move(e->skel),
        .clips = {.low = std::move(*low), .up = std::move(*up), .death = std::move(*death)}};
}

} // namespace qz::bench
