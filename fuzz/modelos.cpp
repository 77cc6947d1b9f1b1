// Models as the character and weapon loaders read them. Input starting with "glTF": a
// glTF-binary file opened, every accessor read (up to a cap, and one index past the list) and
// every image held in a buffer view decoded and brought to power-of-two sides; then built as a
// skinned model (every chunk within the palette and 16-bit indices, its indices, material and
// vertices sound) and posed by each of its animations at a few instants, one past the list too.
// Anything else: a compressed weapon model built with its own header's "texSwap" as skin and
// itself fitted twice as attachment (front and side), in both qualities; no vertex may hold a
// number that is not finite, every index, palette bone and material must name something that
// exists, and the emissive parameters of a material (the skin's "euv:" text, as the renderer
// reads it) are finite numbers.
#include <cmath>
#include <cstring>

#include "base/json.h"
#include "content/glb.h"
#include "content/glb_model.h"
#include "content/weapon/model.h"
#include "fuzz.h"
#include "gfx/gpu.h"

namespace qz::fuzz {
namespace {

void modelo_glb(ByteView b) {
    auto g = glb::carrega(b, "f", 64, 0.5f);
    if (!g) return;
    const chara::CharaData& cd = g->model;
    for (const chara::Chunk& c : cd.chunks) {
        const size_t nv = c.vertices.size() / chara::floats_vertice;
        if (c.vertices.size() % chara::floats_vertice || nv > 65535 ||
            c.batch >= cd.batches.size() || c.bones.empty() || c.bones.size() > chara::max_ossos ||
            c.indices.size() % 3)
            __builtin_trap();
        for (float f : c.vertices)
            if (!std::isfinite(f)) __builtin_trap();
        for (uint16_t i : c.indices)
            if (i >= nv) __builtin_trap();
    }
    const size_t juntas = g->skin ? g->skin->joints.size() : 1;
    for (size_t a = 0; a <= std::min<size_t>(g->animations.size(), 4); ++a)
        for (const float t : {-1.f, 0.f, 0.37f, 1e9f})
            if (g->pose(a, t).size() != juntas) __builtin_trap();
}

void glb_(ByteView b) {
    modelo_glb(b);
    auto g = glb::abre(b);
    if (!g) return;
    const Json& doc = g->doc;
    const auto lista = [&](const char* k) -> const Json* {
        const auto it = doc.is_object() ? doc.find(k) : doc.end();
        return it != doc.end() && it->is_array() ? &*it : nullptr;
    };
    const Json* accs = lista("accessors");
    const uint64_t n = accs ? accs->size() : 0;
    for (uint64_t i = 0; i <= std::min<uint64_t>(n, 64); ++i)
        (void)glb::acc(doc, g->bin, i);
    (void)glb::acc(doc, g->bin, UINT64_MAX);
    const Json* imgs = lista("images");
    const Json* views = lista("bufferViews");
    if (!imgs || !views) return;
    size_t feitas = 0;
    for (const Json& im : *imgs) {
        if (feitas++ == 4) break;
        const auto bv = im.is_object() ? im.find("bufferView") : im.end();
        if (bv == im.end() || !bv->is_number_unsigned() || bv->get<uint64_t>() >= views->size())
            continue;
        const Json& v = (*views)[bv->get<size_t>()];
        auto nat = [&](const char* k) -> uint64_t {
            const auto it = v.is_object() ? v.find(k) : v.end();
            return it != v.end() && it->is_number_unsigned() ? it->get<uint64_t>() : 0;
        };
        const uint64_t off = nat("byteOffset"), len = nat("byteLength");
        if (off > g->bin.size() || len > g->bin.size() - off) continue;
        (void)glb::img(g->bin.subspan(off, len), 64);
    }
}

void arma(ByteView b) {
    auto m = qzm::parse(b);
    if (!m) return;
    const weapon::Swaps skin = weapon::swap_of(*m->header);
    std::vector<weapon::Montado> acc;
    acc.push_back({{.path = "f",
                    .swaps = skin,
                    .offset = {0.1f, 0, 0},
                    .rot = {30, 45, 60},
                    .scale = {2, 2, 2},
                    .front = true},
                   *m});
    acc.push_back(
        {{.path = "l", .offset = {0, 0.2f, 0}, .rot = {0, 0, 90}, .scale = {2, 1, 1}}, *m});
    for (const bool leve : {false, true}) {
        const chara::CharaData cd = weapon::monta(*m, skin, acc, leve);
        for (const chara::Chunk& c : cd.chunks) {
            const size_t nv = c.vertices.size() / chara::floats_vertice;
            if (c.vertices.size() % chara::floats_vertice || c.batch >= cd.batches.size() ||
                c.bones.size() != 1 || c.bones[0] >= cd.skeleton.size())
                __builtin_trap();
            for (float f : c.vertices)
                if (!std::isfinite(f)) __builtin_trap();
            for (uint16_t i : c.indices)
                if (i >= nv) __builtin_trap();
        }
        for (const glm::mat4& i : cd.skeleton.inv_binds)
            for (int k = 0; k < 16; ++k)
                if (!std::isfinite(i[k / 4][k % 4])) __builtin_trap();
        for (const scene::MatKey& k : cd.batches)
            if (k.pair)
                for (float f : gfx::emissao(k.pair->second))
                    if (!std::isfinite(f)) __builtin_trap();
    }
}

} // namespace

int modelos(const uint8_t* data, size_t size) {
    const ByteView b(data, size);
    if (size >= 4 && std::memcmp(data, "glTF", 4) == 0)
        glb_(b);
    else
        arma(b);
    return 0;
}

} // namespace qz::fuzz
