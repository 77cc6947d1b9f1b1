// One match's data: `load_all` assembles it (map, catalogs) and `carrega` is the world loader
// thread's body around it (tag rule, item and equipment effects, delivery over a channel).
// Both run on the loader thread; nothing here touches GL or the App.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/chan.h"
#include "base/json.h"
#include "base/res.h"
#include "content/chara.h"
#include "content/itens.h"
#include "match/sala.h"
#include "scene/load.h"

namespace qz::asset {
class Assets;
}

namespace qz::world {

// A character to load: code name or decimal id, team, the player's equipment JSON.
struct CharaReq {
    std::string code;
    int32_t team = 0;
    Json parts;
};

// Everything one match needs before it can be shown. Characters, weapons, clip sets and kits
// join it as their loaders arrive.
struct Loaded {
    scene::SceneData scene;
    chara::Catalog chara_catalog;
    std::shared_ptr<const Json> catalog; // the weapon catalog, when it loaded
};

// Assembles one match. Only the map and the character catalog can fail it; everything else
// missing is logged or left out.
Res<Loaded> load_all(asset::Assets& assets, const std::string& map, uint32_t max_tex,
                     const std::optional<std::string>& primary, const std::vector<CharaReq>& others,
                     const std::vector<std::string>& kit_names,
                     const std::vector<std::string>& weapons, const CharaReq& me,
                     const sala::Regras& rules);

// The character id of a code: a name of the content table, or a signed decimal number.
std::optional<int64_t> chara_id(std::string_view code);

// The item-effect values of a match from its effective item list.
itens::Valores valores_de(const std::vector<int64_t>& ativos);

using Resultado = Res<std::unique_ptr<Loaded>>;

// The loader thread's input, moved in whole.
struct Pedido {
    Sender<Resultado> tx;
    std::string cache_dir;
    sala::Regras rules;
    std::vector<int64_t> items;
    std::string map;
    std::vector<std::pair<std::string, Json>> others; // (character code, parts)
    std::vector<std::string> slots;                   // slot weapons
    std::vector<std::string> extras;                  // extra weapons
    std::string chara;
    std::optional<std::string> weapon;
    Json parts;
    uint32_t tex_size = 512;
    int32_t team = 0;
    bool escape = false;
    uint64_t geracao = 0; // from nova_geracao(): only the newest load writes the item table
};

// A new load generation. Called on the main thread when a load starts; from then on, older
// loads still running leave the process-wide item-effect table alone.
uint64_t nova_geracao();

// The thread body: runs the whole load and sends the result (dropped when nobody listens).
void carrega(Pedido p);
// Starts `carrega` as a job of the pool (base/jobs.h) that stops once the receiver of `p.tx` is
// dropped.
void inicia(Pedido p);

} // namespace qz::world
