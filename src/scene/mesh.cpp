/*
 * Turns asset names into parsed models and decoded images through a caller-supplied fetch. A model
 * request steps down through simpler parameter lists until one body parses; a texture request
 * steps down once, and only when the fetch itself fails. The list passes give `par` a factory that
 * calls `fonte`, so the fetch is made inside the worker that will use it.
 */
#include "scene/mesh.h"

#include <algorithm>
#include <cstdint>

#include "base/par.h"
#include "content/imagem.h"

namespace qz::scene {

Res<qzm::Qzm> mesh(const Fetch& get, const std::string& name, const Params& extra) {
    std::vector<Params> variantes;
    Params v1{{"path", name}, {"rs", "1"}};
    v1.insert(v1.end(), extra.begin(), extra.end());
    variantes.push_back(std::move(v1));
    // With the one extra (cv, 2) from `modelo`, the attempts are path+rs+cv, path+cv, then path
    // alone.
    if (!extra.empty()) variantes.push_back({{"path", name}, extra.front()});
    variantes.push_back({{"path", name}});

    std::string ultimo;
    for (const auto& params : variantes) {
        auto body = get("mesh", params);
        if (!body) {
            ultimo = std::move(body.error());
            continue;
        }
        auto q = qzm::parse(*body);
        if (q) return q;
        ultimo = std::move(q.error());
    }
    return err(std::move(ultimo));
}

Res<qzm::Qzm> modelo(const Fetch& get, const std::string& name) {
    return mesh(get, name, {{"cv", "2"}});
}

Res<Img> imagem(const Fetch& get, const std::string& name, bool lux, uint32_t size,
                imagem::Orcamento* orc) {
    if (lux && size > 511) size = 512;
    // A server answering a sized request with a far larger picture would make us decode (and
    // hold) what we said we could not use. A size of 0 asks for no particular size.
    const uint64_t dobro = uint64_t{size} * 2;
    imagem::Limite pedido{.orcamento = orc, .nome = name};
    if (size > 0) {
        // Doubling in 64 bits keeps a huge size from wrapping to a small limit, and the min can
        // only lower the default. Size 512 allows at most 1024 per side.
        pedido.max_w = static_cast<uint32_t>(std::min<uint64_t>(dobro, pedido.max_w));
        pedido.max_h = static_cast<uint32_t>(std::min<uint64_t>(dobro, pedido.max_h));
    }
    // A body that arrives but fails to decode ends here with its error; the plain request is not
    // tried.
    if (auto body = get("tex", {{"path", name}, {"s", std::to_string(size)}}))
        return imagem::decode(*body, pedido);
    auto body = get("tex", {{"path", name}});
    if (!body) return err(std::move(body.error()));
    return imagem::decode(*body, {.orcamento = orc, .nome = name});
}

std::vector<Res<qzm::Qzm>> modelos(const Fonte& fonte, const std::vector<std::string>& names) {
    return par(names,
               [&] { return [get = fonte()](const std::string& n) { return modelo(get, n); }; });
}

std::vector<Res<Img>> imagens(const Fonte& fonte, const std::vector<Tex>& texs, uint32_t size,
                              imagem::Orcamento* orc) {
    return par(texs, [&] {
        return [get = fonte(), size, orc](const Tex& t) {
            return imagem(get, t.first, t.second, size, orc);
        };
    });
}

} // namespace qz::scene
