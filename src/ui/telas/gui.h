// Per-frame overrides of a layout screen (`View`) and the screen primitives drawn beside one
// (`Prim`): plain values that the screens and the options window build each frame. Any thread;
// drawing them is the layout engine's.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qz::gui {

// A text and its style words ("c" centred, "lbl" a label, "ov", "y" ...).
struct Texto {
    std::string text, style;
    bool operator==(const Texto&) const = default;
};

template <class V> using Mapa = std::map<std::string, V, std::less<>>;
using Conjunto = std::set<std::string, std::less<>>;

struct View {
    Mapa<Texto> textos;    // element -> text and style
    Mapa<bool> mostra;     // element -> visible
    Conjunto ligados;      // elements shown as on
    Mapa<uint32_t> formas; // element -> shape index
    Mapa<float> larguras;  // element -> bar width (design pixels)
    Mapa<float> rolagens;  // element -> scroll fraction
    Conjunto toques;       // elements that get a hit region
    Conjunto desligados;   // greyed elements, never acting

    void text(std::string_view el, std::string_view t, std::string_view style = {}) {
        textos.insert_or_assign(std::string(el), Texto{std::string(t), std::string(style)});
    }
    void show(std::string_view el, bool v) { mostra.insert_or_assign(std::string(el), v); }
    void on(std::string_view el, bool v) {
        if (v)
            ligados.emplace(el);
        else if (auto it = ligados.find(el); it != ligados.end())
            ligados.erase(it);
    }
    void shape(std::string_view el, uint32_t i) { formas.insert_or_assign(std::string(el), i); }
};

// A primitive on the 1024 x 768 design space: a button (id, label, style code) or a text
// (style words).
struct Prim {
    enum Tipo : uint8_t { Btn, Txt };
    Tipo tipo = Txt;
    std::string id, texto, estilo;
    int32_t estilo_botao = 0;
    float x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Prim&) const = default;
};

} // namespace qz::gui
