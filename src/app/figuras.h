// The figures of the world pass as rules that can be checked alone: which third-person model a
// weapon name shows, whether it is held like a bow, and the entries a training bot adds. Pure
// functions over the App's tables; main thread in the game. The App's `figures` step runs them.
#pragma once
#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <glm/vec4.hpp>

#include "app/app.h"
#include "gfx/figura.h"
#include "match/world.h"
#include "sim/bots/bot.h"

namespace qz::app::figuras {

// The model slot of weapon `nome` among the loaded third-person weapon models: the first entry
// whose lower-cased id or item number (decimal) is the name in lower case; else the entry
// named "m4a1"; else none.
std::optional<uint32_t> modelo_da_arma(std::span<const App::Slot> lista, std::string_view nome);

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

} // namespace qz::app::figuras
