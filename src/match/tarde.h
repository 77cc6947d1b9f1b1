// The late model loaders: models that a running match needs but its load did not know (weapons
// other players pick up, characters of players who join later, the watched player's arms),
// each loaded by a short-lived job of the pool with its own store, answering with one message.
// Also the pure selection steps the frame runs around them. The jobs touch nothing of the App;
// the frame starts them, polls their receivers and uploads what arrives.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <glm/vec3.hpp>

#include "base/chan.h"
#include "base/json.h"
#include "base/res.h"
#include "content/chara.h"
#include "content/weapon/weapon.h"

namespace qz::tarde {

// ---- Messages ----

// One weapon of a late weapon batch: the statistics it was asked for, its model and its
// left-hand companion's model; a model that failed to load is absent.
struct LateWeapon {
    weapon::WStats stats;
    std::optional<chara::CharaData> modelo;
    std::optional<chara::CharaData> segundo;
};

// Which character model a player wears: character id, team, and the player's overrides as
// compact JSON text (empty when they are not an object).
struct Chave {
    int64_t id = 0;
    int32_t team = 0;
    std::string pecas;
    bool operator==(const Chave&) const = default;
};
struct ChaveHash {
    size_t operator()(const Chave& k) const;
};
using Chaves = std::unordered_set<Chave, ChaveHash>;
// Key -> index of the character model in the match's list.
using Indices = std::unordered_map<Chave, size_t, ChaveHash>;

// The key text of a player's overrides: compact JSON of an object, else empty.
std::string pecas_txt(const Json& overrides);

// One character of a late character batch: its key and the loader's result as it came.
struct LateChara {
    Chave chave;
    Res<chara::CharaData> modelo;
};

// The watched player's arms and first-person camera offset.
struct Observado {
    chara::CharaData bracos;
    glm::vec3 cam{0.0f};
};
// Nothing when no arms could be loaded.
using ObservedModel = std::optional<Observado>;

// ---- Inputs, moved into the job ----

struct Armas {
    std::string cache_dir;
    std::vector<weapon::WStats> armas;
    uint32_t max_tex = 256;
};

struct PedidoChara {
    int64_t id = 0;
    int32_t team = 0;
    Json pecas; // the player's overrides
};
struct Charas {
    std::string cache_dir;
    std::vector<PedidoChara> pedidos;
    uint32_t max_tex = 512;
    chara::Catalog catalogo; // the job's own copy
};

struct Observar {
    std::string cache_dir;
    std::string pecas; // the watched player's overrides as JSON text
    int64_t id = 0;
    int32_t team = 0;
    uint32_t max_tex = 512;
};

// ---- The loaders ----
// Each body runs its loads one after another on the calling thread with a store of its own and
// sends once, as its last act; a dropped receiver makes that send fail quietly. `inicia` runs
// the body as a job of the pool that stops early once the receiver is dropped.

// Per weapon in order: its model (a failure is logged as "arma dos outros <name>: <error>"),
// then its left-hand companion's (a failure is silent).
void armas(Armas p, Sender<std::vector<LateWeapon>> tx);
Receiver<std::vector<LateWeapon>> inicia(Armas p);

// Per request in order: the third-person body ("1"); errors travel in the batch, unlogged.
void charas(Charas p, Sender<std::vector<LateChara>> tx);
Receiver<std::vector<LateChara>> inicia(Charas p);

// The watched player's arms (chara::bracos) and camera offset (chara::camera_1pv); nothing when
// the catalog or the arms fail. Overrides that are not JSON count as null.
void observa(Observar p, Sender<ObservedModel> tx);
Receiver<ObservedModel> inicia(Observar p);

// ---- Selection steps of the frame ----

// A remote player as the character selection sees it.
struct Remoto {
    std::string chara; // character code name or decimal id
    int32_t team = 0;
    Json pecas;
    bool tem_modelo = false; // its model is already marked as present
};

// The characters to load late, in player order: players with overrides that are an object and
// no model, whose character name gives an id (world::chara_id) that the catalog's "charas"
// lists, and whose key is neither loaded nor requested. Two players with one key give one
// request.
std::vector<PedidoChara> a_carregar(std::span<const Remoto> remotos, const Indices& carregados,
                                    const Chaves& pedidos, const chara::Catalog& catalogo);

// The key of the character model at `indice`; none when no key maps there.
const Chave* chave_de(const Indices& carregados, size_t indice);

} // namespace qz::tarde
