// The in-match escape menu and the options window: what they show and which tap ids they
// register, built from the options window's model as values (the window's view and its touch
// page), and drawn over the match. Main thread. The window's taps are botoes.cpp's.
#pragma once
#include <string_view>
#include <vector>

#include "base/json.h"
#include "store/opcoes.h"
#include "ui/telas/gui.h"

namespace qz::ui {
struct Ui;
}
namespace qz::hud {
struct Hud;
}

namespace qz::app {

// The escape menu over a `w` x `h` screen on the 1024 x 768 design canvas (scale h / 768,
// centred): the dim, the "Editar HUD" button, the panel with its caption, and the options, exit
// and cancel pictures with their regions (the report picture has none).
void menu_esc(ui::Ui& u, hud::Hud& hud, float w, float h);

// The options window's view of model `j`; `toque`: the ninth tab is the touch page.
gui::View vista_opcoes(const opcoes::Janela& j, bool toque);

// The touch page's primitives for the touch settings `t` (a JSON object being edited).
std::vector<gui::Prim> pagina_toque(const Json& t);

// The window's check boxes: element, model key, and the value when the key is missing or not
// a boolean. Drawn here, toggled by the window's taps (botoes.cpp).
struct CaixaOpcao {
    std::string_view id, key;
    bool padrao;
};
inline constexpr CaixaOpcao caixas_opcoes[10] = {
    {"opPlayBlood", "blood", true},
    {"opPlayHit", "hitEffect", false},
    {"opControlReverse", "invert", false},
    {"opInterfaceNickname", "allyName", true},
    {"opCapacityBulletSmoke", "bulletSmoke", true},
    {"opCapacityBullet", "bulletTrace", true},
    {"opCapacityTerrain", "terrainFx", true},
    {"opSoundBgm", "bgmOn", true},
    {"opSoundEffect", "sfxOn", true},
    {"opCapacityDepth", "showFps", false},
};

// The gyroscope modes and the key list the window shows.
inline constexpr std::string_view giro_modos[3] = {"Desligado", "Só mirando", "Sempre"};
struct Tecla {
    std::string_view acao, tecla;
};
inline constexpr Tecla teclas[22] = {
    {"Frente", "W"},          {"Trás", "S"},        {"Esquerda", "A"},
    {"Direita", "D"},         {"Pular", "Espaço"},  {"Agachar", "Ctrl"},
    {"Andar", "Shift"},       {"Recarregar", "R"},  {"Arma primária", "1"},
    {"Arma secundária", "2"}, {"Arma branca", "3"}, {"Granada", "4"},
    {"Item especial", "5"},   {"Última arma", "Q"}, {"Trocar armas", "T"},
    {"Virar de costas", "F"}, {"Silenciador", "B"}, {"Ação / bomba", "E"},
    {"Placar", "Tab"},        {"Rádio: time", "Z"}, {"Rádio: pedido", "X"},
    {"Rádio: resposta", "C"},
};

} // namespace qz::app
