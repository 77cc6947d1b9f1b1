// One match's data: `load_all` assembles it (map, catalogs, the match's weapons and their
// third-person clips) and `carrega` is the world loader thread's body around it (tag rule, item
// and equipment effects, delivery over a channel). Both run on the loader thread; nothing here
// touches GL or the App. The weapon steps' rules are in arsenal.h, the clip sets' in tronco.h.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <glm/vec3.hpp>

#include "base/chan.h"
#include "base/json.h"
#include "base/res.h"
#include "content/anim.h"
#include "content/chara.h"
#include "content/itens.h"
#include "content/weapon/weapon.h"
#include "match/kit.h"
#include "match/sala.h"
#include "scene/load.h"
#include "sim/bots/body.h"
#include "sim/dino/dino.h"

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

// The third-person animation names of one weapon: the folders its clips sit in within the
// animation packs, and the kind of upper-body pose it takes.
struct WAn {
    std::string class_dir;
    std::string variant_dir = "Common";
    std::string_view kind = "assultrifle"; // "assultrifle", "handgun", "knife" or "throw"
    bool operator==(const WAn&) const = default;
};

// A weapon of another player that shares a loaded weapon's model and skin.
struct Alias {
    std::string key;  // the weapon's id, lower-cased
    std::string item; // its item number in decimal
    size_t index = 0; // into `others_weapons`
    bool operator==(const Alias&) const = default;
};

using ArmaLocal = std::pair<weapon::WStats, std::optional<chara::CharaData>>;

// A loaded character's key: (id, team, the parts' compact JSON text when they are an object,
// else empty).
using ChaveChara = std::tuple<int64_t, int32_t, std::string>;
std::string texto_pecas(const Json& parts);

using Taxas = std::array<float, 6>; // damage rates: head, body, arm, hand, leg, foot

// Everything one match needs before it can be shown.
struct Loaded {
    scene::SceneData scene;
    chara::Catalog chara_catalog;
    std::shared_ptr<const Json> catalog; // the weapon catalog, when it loaded
    // The escape mode's dinosaur kinds by kind index; null for a kind that failed, and all
    // null outside the escape mode.
    std::array<std::shared_ptr<const dino::Asset>, dino::n_tipos> dinos;

    // The characters that loaded, the two built-in ones first, in request order.
    std::vector<chara::CharaData> charas;
    std::map<ChaveChara, size_t> chara_index;
    // Parallel to `charas`: the catalog's "female" flag, the model's rig (the flag when the
    // model does not tell), the damage rates.
    std::vector<bool> chara_female;
    std::vector<bool> chara_fem_rig;
    std::vector<Taxas> chara_rates;
    Taxas rates_male{}, rates_female{}; // of the built-in male and female characters
    bots::Clips clips_male;
    std::optional<bots::Clips> clips_female; // only when a loaded character has a female rig
    // Filled by later loads during the match; a fresh world has none.
    std::vector<std::pair<bots::Clips, std::vector<anim::ClipRef>>> extra_clips;

    // First person: the arms' clips, model and body, the camera offset, the kits by lower-cased
    // weapon id (the bomb's under its id as it is) and the dual-left companions' models by item
    // and by lower-cased id.
    std::vector<anim::ClipRef> fp_clips;
    std::optional<chara::CharaData> arms_model;
    std::string_view body = "SWAT_Male";
    bool arms_female = false;
    glm::vec3 fps_cam{0.006f, 0.139f, -0.029f};
    std::map<std::string, KitRef> kits;
    std::map<std::string, std::shared_ptr<const chara::CharaData>> left_models;

    weapon::WStats primary_weapon;
    std::optional<chara::CharaData> primary_model;
    std::vector<ArmaLocal> kit_weapons; // at most four
    // Only weapons whose model loaded.
    std::vector<std::pair<weapon::WStats, chara::CharaData>> others_weapons;
    std::vector<Alias> aliases;
    std::map<std::string, WAn> wan;                  // by weapon key
    std::map<std::string, ArmaLocal> duals;          // by the base weapon's lower-cased id
    std::map<std::string, std::string> replacements; // another player's weapon -> its stand-in
    std::map<std::string, std::string> fire_sounds;  // weapon key -> fire sound
    // Weapon-skin effects (read by wfx): the effects document, when there is one, and the
    // effect choices of the match's items by item id.
    std::shared_ptr<const Json> weffects;
    std::shared_ptr<const std::unordered_map<int64_t, Json>> wfx_itens;

    // The kit of weapon `name` (looked up lower-cased), or null.
    KitRef fp_kit(std::string_view name) const;
    // The index into `charas` of a player's character; without a loaded one, the team number
    // clamped to the list (teams 0 and 1 fall back to the built-in characters). 0 for no
    // characters at all.
    size_t chara_of(std::string_view code, int32_t team, const Json& parts) const;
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

// The item id of the beret a player's parts wear ("Beret": an integer, or a decimal text up to
// its first ':'); 0 for none or for anything else.
int64_t boina_de(const Json& parts);

// ---- Characters and first person (world.cpp) ----

// A character to load, its code resolved.
struct Personagem {
    int64_t id = 0;
    int32_t team = 0;
    Json parts;
};
// The characters a match loads: the built-in male (601001, team 0) and female (602002, team 1),
// then `me` and `others` in order, each once per (id, team, parts text) and only when the
// catalog has it; from position 12 on only entries whose parts are an object, and at most
// settings::personagens_max (one log line when cut).
std::vector<Personagem> lista_personagens(const chara::Catalog& cat, const CharaReq& me,
                                          const std::vector<CharaReq>& others);

// The first-person camera offset for the arms of catalog character `id` and their body: its
// "fpsCam" when its y suits the body (at least 0.11 for the male, below for the female), the
// body's default otherwise.
glm::vec3 fps_cam_de(const chara::Catalog& cat, int64_t id, bool female);

// The bomb's first-person kit: its model's skeleton and weapon clips through the legacy picker,
// its arm states from the arms' first-person clips. Built without the weapon tables.
Kit kit_bomba(asset::Assets& a, const std::vector<anim::ClipRef>& fp_clips, bool female);

// ---- Weapon animation tables and the loader's weapon services (armas.cpp) ----
// Loader threads; each call that fetches blocks on the caller's `Assets`.

// The n-th piece (from 0) of a clip path split at "/"; none past the end. Serves every folder
// name the loaders read out of a clip path.
std::optional<std::string> peca(std::string_view path, size_t n);

// A weapon's first-person state table: its own set's "states" (tables "chr" -> entry "chr"),
// and for a type 1 or 2 weapon with a "linked" weapon of another set, that set's states under
// the prefixes "Fire", "LoadMag" (and "LoadBullet" with a non-zero "bolt") that no own state
// name begins with. Never fails; missing parts give an empty object.
Json chr_states(const Json* catalog, const Json* tables, const Json& entry);

// (kit state, animation entry) in kit order; `side` is "Right" or "Left" for one hand of a pair.
using Estados = std::vector<std::pair<std::string, Json>>;
Estados weapon_states(const Json& states, std::optional<std::string_view> side, bool female);

// The state path segment: piece n of `state`'s anim path; none without that state.
std::optional<std::string> segmento(const std::vector<Tripla>& t, std::string_view state, size_t n);

using ClipMap = std::unordered_map<std::string, anim::ClipRef>;
// One "anims" request per pack naming each needed clip once; a state gets the first fetched
// clip whose name (lower case, "\\" as "/") is its anim.
ClipMap state_clips(asset::Assets& a, const std::vector<Tripla>& t);
std::pair<ClipMap, std::unordered_map<std::string, float>>
weapon_clips(asset::Assets& a, const Json& states, std::optional<std::string_view> side,
             bool female);

// The clips of `pack` whose names the comma-separated `match` lists; empty on any failure.
std::vector<anim::ClipRef> anims(asset::Assets& a, std::string_view pack, std::string_view match);

// The weapon's dual-wield version ("ext" element of "Type" "dual"), as its item id in decimal.
std::optional<std::string> dual_to(const Json& catalog, std::string_view id);
// The single weapon to load in place of a dual-wield weapon `id`, or none.
std::optional<std::string> simples_de(const Json& catalog, std::string_view id);

// A clip request: (pack, comma-separated clip names).
using PedidoClipes = std::pair<std::string, std::string>;
// The upper-body requests of a rig from one animation set of "charaAnims" (the rig's entry, else
// the male's, else the female's): its "3pv" "AttackIdle" (else "AttackIdle_Left") entries with a
// pack grouped by pack in first-seen order, each anim once, lower-cased.
std::vector<PedidoClipes> wan_pedidos(const Json& chara_anims, std::string_view rig);
// Piece n of the anim path (second element) of the array under `key` in `o`.
std::optional<std::string> anim_segmento(const Json& o, std::string_view key, size_t n);

// The six weapon-class packs of a rig for view `vista` ("3pv" or "1pv"), in order; `match` is
// the assault pack's list.
std::vector<PedidoClipes> pacotes_rig(std::string_view rig, std::string_view match,
                                      std::string_view vista);
std::vector<anim::ClipRef> clipes_rig(asset::Assets& a, std::string_view match,
                                      std::string_view rig, std::string_view vista);

// Fetches one request on a job of its own with its own store over `cache_dir` (on the calling
// thread when no thread can be started for it); the receiver gets the clips (empty on any
// failure) once, or nothing when the job was stopped.
Receiver<std::vector<anim::Clip>> busca(std::string cache_dir, PedidoClipes p);

// The left-hand model of a dual pair for a single-weapon load (texture size capped at 512);
// a failure is logged as "dupla esquerda {}: {}".
std::shared_ptr<const chara::CharaData> esquerda_one(asset::Assets& a, uint32_t max_tex,
                                                     const weapon::WStats& w);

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
