// A character's model assembled from the catalog as the world loader and the late loaders do
// (`chara::load`): the equipment with the player's overrides and team colours, the part files by
// skin and level of detail, heads and head-worn items on their bones, a whole-body glTF-binary
// model laid over the parts, the team textures; and the first-person arms (`chara::bracos`).
// The files come from the fixture content in a store that opens no connection (fuzz.h), so the
// catalog and the overrides decide what is assembled; the input's own glTF-binary body is served
// as "/static/chara/fuzz.glb". Whatever they hold, a model that loads is one the renderer can
// take. Input: the character catalog, a NUL, the overrides, a NUL, [id, team, level of detail],
// a NUL, the glTF-binary body.
#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>

#include "base/json.h"
#include "content/bracos.h"
#include "content/chara.h"
#include "fuzz.h"
#include "store/asset.h"

namespace qz::fuzz {

int personagem(const uint8_t* data, size_t size) {
    const auto p = partes(data, size, 4);
    auto doc = json::le(p[0]);
    if (!doc) return 0;
    const chara::Catalog cat{std::move(*doc)};
    const Json pecas = p.size() > 1 ? json::le(p[1]).value_or(Json()) : Json();
    const Json sel = p.size() > 2 ? json::le(p[2]).value_or(Json()) : Json();
    auto membro = [&](size_t i) -> const Json* {
        return sel.is_array() && i < sel.size() ? &sel[i] : nullptr;
    };
    const Json* id_j = membro(0);
    const Json* team_j = membro(1);
    const Json* lod_j = membro(2);
    const int64_t id = id_j ? json::inteiro(*id_j).value_or(601001) : 601001;
    const int64_t t = team_j ? json::inteiro(*team_j).value_or(0) : 0;
    const int32_t team = static_cast<int32_t>(std::clamp<int64_t>(t, INT32_MIN, INT32_MAX));
    const bool bracos = lod_j && lod_j->is_string() && lod_j->get_ref<const std::string&>() == "0";

    // Present only while its input has one, so that every input reads the same.
    const std::string corpo = loja() + "/" + asset::arquivo_estatico("/static/chara/fuzz.glb");
    if (p.size() > 3) {
        std::ofstream(corpo, std::ios::binary | std::ios::trunc)
            .write(p[3].data(), static_cast<std::streamsize>(p[3].size()));
    } else {
        std::error_code ec;
        std::filesystem::remove(corpo, ec);
    }

    sem_rede([&] {
        asset::Assets a(loja());
        if (auto m = chara::load(a, cat, id, team, 512, bracos ? "0" : "1", pecas)) {
            confere_modelo(*m);
            (void)m->rig_fem();
        }
        if (bracos)
            if (auto m = chara::bracos(a, cat, id, team, 512, pecas)) {
                confere_modelo(*m);
                if (!chara::segura_arma(*m)) __builtin_trap(); // accepted only with the anchor
            }
    });
    return 0;
}

} // namespace qz::fuzz
