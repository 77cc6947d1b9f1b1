// The touch-control editor's rows and panel, and the layout changes of its style presets. Pure
// data over a touch layout; the App applies them and draws them (editor.cpp). Main thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "store/toque.h"

namespace qz::app {

// One button of an editor row: its label (translated when drawn), its tap id ("ed:" and the
// command), whether it shows as switched on, and its share of the row's width.
struct EdButton {
    std::string label;
    std::string id;
    bool on = false;
    float weight = 1.0f;
};
using EdLinha = std::vector<EdButton>;

// The rows of tab `tab` for layout `lay`, touch settings `touch` (their "sens", "adsSens" and
// "scopeSens"), and whether the selected control is hidden. Every tab above 2 lists tab 3's.
std::vector<EdLinha> linhas_editor(const toque::Lay& lay, const Json& touch, uint32_t tab,
                                   bool oculto);

// The panel's rectangle in pixels for a drawable of `w` x `h` and `n` rows of the tab.
struct EdPainel {
    float x = 0, y = 0, w = 0, h = 0;
};
EdPainel painel_editor(float w, float h, size_t n, bool topo);

// Style preset `nome` ("qz", "ads", "hip"; any other name is "qz") applied to `lay`: the
// gyroscope, transparency and gyroscope sensitivity stay, everything else is the preset's.
void preset_editor(toque::Lay& lay, std::string_view nome);

// The tab of a "tab" command's rest: empty gives 0, a decimal number up to 255 itself, and
// anything else 0.
uint8_t aba_editor(std::string_view resto);

// A touch sensitivity one step (+1 or -1 tenth) from `atual`, to a tenth and within 0.3..10.
double passo_sens(double atual, int sinal);

} // namespace qz::app
