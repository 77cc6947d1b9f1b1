// Third-person clip sets of the match's bodies (`corpo`), the weapons' third-person animation
// names (`wan_of`) and the extra upper-body clips that the weapon tables ask for, fetched six
// requests at a time and merged in request order (`busca_em_lotes`, `mescla`). World loader
// thread; each fetch of a batch runs as a job of the pool. The loader's steps call these.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "content/anim.h"
#include "match/world.h"
#include "sim/bots/body.h"

namespace qz::asset {
class Assets;
}

namespace qz::world {

inline constexpr std::string_view corpo_masculino = "SWAT_Male";
inline constexpr std::string_view corpo_feminino = "SWAT_Female";

// The assault pack's match list of a body's upper-body set.
inline constexpr std::string_view tronco_assalto =
    "3pv/assultrifle/common/,3pv/assultrifle/m4a1/,3pv/assultrifle/k2/,3pv/assultrifle/ak47/";
// The same for the arms' first-person set.
inline constexpr std::string_view braco_assalto =
    "1pv/assultrifle/common/,1pv/assultrifle/m4a1/,1pv/assultrifle/k2/,1pv/assultrifle/ak47/";

// An extra upper-body clip request of one body. Equal requests are fetched once.
struct PedidoTronco {
    std::string pack;
    bool female = false;
    std::string match;
    bool operator==(const PedidoTronco&) const = default;
};

// The loader's step of the body clip sets: the male body's, then the female body's only when a
// loaded character has a female rig (`w.chara_fem_rig`); a female body without death clips
// takes the male's.
void clipes_3pv(asset::Assets& a, Loaded& w);

// The loader's step of the weapons' third-person names: `wan` for every name of the match weapon
// list `lista` (nothing without both the catalog and the tables), then their upper-body requests
// fetched and merged into the bodies' upper-body lists; a female request without female sets is
// dropped. Logs "tronco 3pv: ..." and "animacoes: ...".
void animacoes_3pv(asset::Assets& a, const Json* catalog, const std::optional<Json>& tabelas,
                   const std::vector<std::string>& lista, Loaded& w);
// Its first half: `w.wan` and the requests, at most settings::tronco_max_pedidos (one log line
// when the list is cut).
std::vector<PedidoTronco> pedidos_3pv(const Json* catalog, const std::optional<Json>& tabelas,
                                      const std::vector<std::string>& lista, Loaded& w);

// A body's three clip lists: lower body, upper body (the six weapon-class packs in order) and
// death, each from its pack; a pack that fails gives no clips.
bots::Clips corpo(asset::Assets& a, std::string_view corpo);

// The third-person names of weapon `nome` into `wan` (under every key that names it: the name
// lower-cased, the entry's id, its "key" and "res" lower-cased) and its upper-body requests into
// `pedidos` (the female body's only when `feminino`), each new request once. A weapon without an
// animation set in the tables falls back to the built-in records, under its lower-cased name
// only. `catalog` and `tables` are the parsed weapon catalog and animation tables.
void wan_of(const Json& catalog, const Json& tables, std::string_view nome, bool feminino,
            std::map<std::string, WAn>& wan, std::vector<PedidoTronco>& pedidos);

// The clips of every request, in request order, fetched by batches of six jobs (over stores of
// their own on `cache_dir`) whose answers are taken in order; a failed fetch gives none. Once the
// loader is asked to stop, the requests not answered yet give none.
std::vector<std::vector<anim::Clip>> busca_em_lotes(const std::string& cache_dir,
                                                    const std::vector<PedidoTronco>& pedidos);

// Appends `clipes` to `alvo` in order, each shared, except a clip whose name a clip already in
// `alvo` has: the first clip of a name wins.
void mescla(std::vector<anim::ClipRef>& alvo, std::vector<anim::Clip> clipes);

} // namespace qz::world
