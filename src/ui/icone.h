// The icons of the on-screen controls: built-in vector drawings in a 24 x 24 unit box (paths in
// a small subset of the SVG path language, circles, rectangles), rasterised into 96 x 96 white
// images whose alpha is the coverage of round-capped strokes two units wide. Pure functions,
// any thread (the HUD's resource thread makes them).
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "ui/hud_lista.h"

namespace qz::hud {

inline constexpr uint32_t lado_icone = 96;

// The icons in the order the resource thread makes them.
inline constexpr std::array<std::string_view, 20> nomes_icones = {
    "fire", "aim", "jump",  "crouch", "reload", "nade", "kit",   "knife", "swap", "c4",
    "ext",  "use", "board", "menu",   "run",    "chat", "radio", "hand",  "arms", "drop"};

using Linha = std::vector<Ponto>;

// The polylines of one path (M, L, H, V, C, A, Z, upper case absolute, lower case relative;
// other letters ignored with their numbers); only polylines of two points or more. An arc with
// a zero radius or equal end points is a straight line to its end.
std::vector<Linha> raster_icon(std::string_view path);

struct Circulo {
    float cx = 0, cy = 0, r = 0;
    uint32_t cheio = 0;
};
struct Caixa {
    float x = 0, y = 0, w = 0, h = 0;
};

// 96 x 96 RGBA8, white, alpha the strokes' coverage of the paths, the circles' and rectangles'
// outlines and the filled circles.
Bytes rasteriza(std::span<const std::string_view> paths, std::span<const Circulo> circulos,
                std::span<const Caixa> caixas);
// The icon of a control by name ("fireL" is drawn with "fire"); an unknown name is empty
// (transparent).
Bytes icone(std::string_view nome);

} // namespace qz::hud
