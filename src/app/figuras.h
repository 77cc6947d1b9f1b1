// The figures of the world pass as rules that can be checked alone: which third-person model a
// weapon name shows, whether it is held like a bow, and the entries a training bot adds. Pure
// functions over the App's tables; main thread in the game. The App's `figures` step runs them.
#pragma once
#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "app/app.h"
#include "content/wdrop.h"
#include "gfx/figura.h"
#include "match/world.h"
#include "online/remote.h"
#include "sim/bots/bot.h"

namespace qz::app::figuras {

// The model slot of weapon `nome` among the loaded third-person weapon models: the first entry
// whose lower-cased id or item number (decimal) is the name in lower case; else the entry
// named "m4a1"; else none.
std::optional<uint32_t> modelo_da_arma(std::span<const App::Slot> lista, std::string_view nome);

// The model slot of weapon `nome` by its id or item number alone: no stand-in.
std::optional<uint32_t> modelo_exato(std::span<const App::Slot> lista, std::string_view nome);

// The model a remote player's weapon `nome` of upper-body class `classe` shows: its own; else,
// for a knife, a throwing weapon or a handgun, the local player's first weapon of that class
// (`inventario` and `modelos` are parallel), or none when that has no model; else the entry
// named "m4a1", when there is one.
std::optional<uint32_t> arma_do_remoto(std::string_view nome, std::string_view classe,
                                       std::span<const App::Slot> lista,
                                       std::span<const weapon::WStats> inventario,
                                       std::span<const std::optional<uint32_t>> modelos);

// Whether weapon `nome` is held like a bow (in the left hand): the world's default weapon or
// one of its loaded weapons, in that order, whose model lies under "Bow/" and whose id is the
// name ignoring ASCII case, or whose item number in decimal is the name. Nothing is a bow
// without a world.
bool arco(const world::Loaded* w, std::string_view nome);

// The entries of bot `b` appended to `out`: nothing for a bot without a pose or whose
// 2 x 2 x 2 box around its feet lies outside `planos`; else its body (when its character has a
// slot) and its weapon's model at its right hand, or its left for a bow.
void bot(const bots::Bot& b, std::span<const uint32_t> chara_slots,
         std::span<const App::Slot> armas, const world::Loaded* w,
         const std::array<glm::vec4, 6>& planos, std::vector<gfx::Figura>& out);

// What a remote player's figures are drawn from: the App's tables and the frame's view.
struct Mesa {
    std::span<const uint32_t> chara_slots;
    std::span<const App::Slot> armas;
    std::span<const weapon::WStats> inventario;
    std::span<const std::optional<uint32_t>> modelos;
    const world::Loaded* w = nullptr;
    const std::array<glm::vec4, 6>* planos = nullptr;
};

// The entries of remote player `r` at session time `agora` appended to `out`: nothing for a
// player without a state or a pose, while its spawn protection blinks it out (odd eighths of
// a second), or when its 2 x 2 x 2 box lies outside the view; else its body (when its model
// has a slot) and, unless it is a creature, its weapon's model at its right hand, or its left
// for a bow.
void remoto(const online::Remote& r, float agora, const Mesa& m, std::vector<gfx::Figura>& out);

// The model a grenade of slot `slot` is drawn with: the first throwing weapon of the inventory
// of that slot kind, when it has a model; else the first throwing weapon of any kind, when it
// has one; else none (not drawn).
std::optional<uint32_t> modelo_granada(std::span<const weapon::WStats> inventario,
                                       std::span<const std::optional<uint32_t>> modelos,
                                       uint8_t slot);

// A weapon lying on the ground at session time `agora`: the model whose item number (decimal)
// is the weapon's (no stand-in: a weapon the match has no model for is not drawn) and its
// matrix: on its side, raised 0.06 above its place and turned about the vertical by
// (id x 2.399) mod 2 pi. None while it blinks out: in its last 5 s, odd eighths of a second.
struct Largada {
    uint32_t slot = 0;
    glm::mat4 matriz{1.0f};
};
std::optional<Largada> largada(const wdrop::Item& i, float agora, std::span<const App::Slot> lista);

} // namespace qz::app::figuras
