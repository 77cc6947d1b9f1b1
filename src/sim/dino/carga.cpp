// Loading the dinosaur kinds: model, anchors, textures and clips of each kind on a worker of the
// world loader, each with its own asset store.
#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "base/json.h"
#include "base/log.h"
#include "base/par.h"
#include "base/settings.h"
#include "content/qzm.h"
#include "sim/dino/dino.h"
#include "store/asset.h"

namespace qz::dino {

namespace {

glm::mat4 mat(const qzm::M16& m) {
    return glm::make_mat4(m.data());
}

std::string minusculas(std::string_view s) {
    std::string r(s);
    std::ranges::transform(r, r.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return r;
}

// The models are authored z-up: a quarter turn about x stands them in the y-up world.
const glm::mat4& em_pe() {
    static const glm::mat4 m = glm::rotate(glm::mat4(1.f), glm::radians(-90.f), glm::vec3(1, 0, 0));
    return m;
}

} // namespace

std::vector<anim::ClipRef> clips_de(asset::Assets& a, std::string_view pacote,
                                    std::string_view prefixo) {
    std::vector<anim::ClipRef> r;
    auto b = a.get("anims", {{"file", std::string(pacote)}, {"match", std::string(prefixo)}});
    if (!b) return r;
    auto j = json::le(*b);
    if (!j) return r;
    for (anim::Clip& c : anim::parse_clips(*j))
        r.push_back(std::make_shared<const anim::Clip>(std::move(c)));
    return r;
}

std::optional<Asset> carregar(asset::Assets& a, uint8_t k, uint32_t max_tex) {
    const auto& c = settings::dinos[std::min<size_t>(k, n_tipos - 1)];
    auto bytes = a.get("skinned", {{"path", std::string(c.modelo)}, {"lod", "1"}});
    auto m = bytes ? qzm::parse(*bytes) : Res<qzm::Qzm>(err(std::move(bytes.error())));
    if (!m) {
        log("dino {}: {}", c.nome, m.error());
        return std::nullopt;
    }
    Asset d;
    d.tipo = k;
    anim::Skeleton& s = d.modelo.skeleton;
    for (const qzm::QzmBone& b : m->bones) {
        // The renderer's palettes hold 16-bit bone numbers.
        if (s.size() >= size_t{UINT16_MAX}) {
            log("dino {}: {}", c.nome, "esqueleto: ossos demais");
            return std::nullopt;
        }
        auto r = s.add(b.name, b.parent, mat(b.local), b.inv ? mat(*b.inv) : glm::mat4(1.f));
        if (!r) {
            log("dino {}: {}", c.nome, r.error());
            return std::nullopt;
        }
    }
    chara::Build build;
    for (const qzm::Part& p : m->parts)
        if (!p.collision) build.add(p, chara::Remap::identidade());
    for (const qzm::QzmBoneRef& r : m->refs) {
        // The bone by name, else by number; -1 for none. (A plain index: GCC 12 at -Os took an
        // optional assigned on one path for one that may be read uninitialised.)
        int32_t osso = -1;
        if (r.bone_name)
            if (const std::optional<int32_t> o = s.find(*r.bone_name)) osso = *o;
        // A numeric bone beyond the skeleton names nothing: the anchor would hang on a bone
        // that every pose lacks.
        if (osso < 0 && r.bone && *r.bone < s.size()) osso = static_cast<int32_t>(*r.bone);
        if (osso < 0) continue;
        s.anchors[r.name] = {osso, r.offset ? mat(*r.offset) : glm::mat4(1.f)};
    }
    d.modelo.images = chara::textures(a, build.batches, "red", std::min<uint32_t>(max_tex, 512));
    d.modelo.chunks = std::move(build.chunks);
    d.modelo.batches = std::move(build.batches);
    d.clipes3.up = clips_de(a, c.pacote, "3pv/");
    d.clipes1 = clips_de(a, c.pacote, "1pv/");
    return d;
}

void prepara(Asset& d) {
    std::vector<anim::ClipRef> todos = std::move(d.clipes3.up);
    d.clipes3 = {};
    for (anim::ClipRef& c : todos) {
        if (!c) continue;
        const std::string n = minusculas(c->name);
        const bool low = n.find("/low_") != std::string::npos;
        const bool morte = n.find("death") != std::string::npos;
        if (low) d.clipes3.low.push_back(c);
        if (!low && !morte) d.clipes3.up.push_back(c);
        if (morte) d.clipes3.death.push_back(c);
    }
    d.olho = tipo(d.tipo).camera;
    if (const auto b = d.modelo.skeleton.find("Pivot_Camera")) {
        std::vector<glm::mat4> mundo;
        anim::pose(d.modelo.skeleton, em_pe(), nullptr, 0.f, mundo);
        const float y = mundo[static_cast<size_t>(*b)][3].y;
        if (std::isfinite(y)) d.olho = y;
    }
}

std::array<std::shared_ptr<const Asset>, n_tipos> carrega_todos(const std::string& cache_dir,
                                                                uint32_t max_tex) {
    std::vector<uint8_t> tipos(n_tipos);
    for (size_t i = 0; i < n_tipos; ++i)
        tipos[i] = static_cast<uint8_t>(i);
    auto feitos = par(tipos, [&] {
        return [a = std::make_unique<asset::Assets>(cache_dir), max_tex](uint8_t k) {
            auto d = carregar(*a, k, max_tex);
            if (d) prepara(*d);
            return d;
        };
    });
    std::array<std::shared_ptr<const Asset>, n_tipos> r;
    for (size_t i = 0; i < feitos.size(); ++i) {
        auto& d = feitos[i];
        if (!d) continue;
        size_t pedacos = 0;
        for (const chara::Chunk& ch : d->modelo.chunks)
            pedacos += ch.indices.empty() ? 0 : 1;
        log("dino {}: {} ossos, {} pedacos, anims 3pv {}/{}/{} 1pv {}, olho {:.2f}",
            settings::dinos[i].nome, d->modelo.skeleton.size(), pedacos, d->clipes3.low.size(),
            d->clipes3.up.size(), d->clipes3.death.size(), d->clipes1.size(), d->olho);
        r[i] = std::make_shared<const Asset>(std::move(*d));
    }
    return r;
}

} // namespace qz::dino
