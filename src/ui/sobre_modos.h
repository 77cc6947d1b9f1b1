// The overlays of the bomb and escape modes and the banner pair they share, as plain functions
// of what one frame shows: the caller reads the mode states and the world (the wall test of the
// bomb marker is its) and these draw into the 2D layer. Main thread; nothing is kept.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace qz::ui {
struct Ui;
}

namespace qz::modos {

// First banner: centred at 0.22 H, alarm red when `alarme`, else light; shown while
// inicio <= t < fim (without a start, while t < fim).
struct Faixa1 {
    std::string_view text;
    std::optional<float> inicio;
    float fim = 0;
    bool alarme = false;
};
// Second banner: centred at 0.3 H, hint gold when `ouro`, else warning red; while t < fim.
struct Faixa2 {
    std::string_view text;
    bool ouro = false;
    float fim = 0;
};
void faixas(ui::Ui& u, const Faixa1* a, const Faixa2* b, float t);

// Whether the planted bomb's marker shows at `t` with the explosion at `explode_at`: it blinks
// at 0.5 s, faster in four steps as the explosion nears, every 0.1 s in its last 1.0625 s.
bool bomba_acesa(float t, float explode_at);

// One frame of the bomb overlay.
struct BombaVista {
    float t = 0;
    bool planted = false;
    glm::vec3 bomb{0.0f};
    float explode_at = 0;
    float progress = 0; // seconds of the running action
    uint8_t acao = 2;   // 0 planting, 1 defusing, 2 none
    bool carrying = false;
    int64_t team = 0;
    bool dead = false;
    glm::vec3 pos{0.0f}; // the local player's feet
    glm::mat4 vp{1.0f};
    bool escondida = false; // a wall lies between the eye and the bomb
    std::span<const glm::vec3> sites;
    std::optional<Faixa1> faixa1;
    std::optional<Faixa2> faixa2;
};
// The point the bomb marker sits on.
inline glm::vec3 ponto_bomba(glm::vec3 bomb) {
    return bomb + glm::vec3(0, 0.06f, 0);
}
void bomba(ui::Ui& u, const BombaVista& b);

// A dinosaur kind as the escape overlay names it: display name and its two attacks.
struct Especie {
    std::string_view nome, a, b;
};

// The intro's line for a dinosaur whose kind index lies outside the table.
inline constexpr std::string_view especie_desconhecida = "Dinossauro desconhecido";

// One frame of the escape overlay. A kind index outside the table reads as an unknown kind.
struct FugaVista {
    std::span<const Especie> especies;
    float t = 0;
    bool intro = false;
    float c = 0;                 // the round clock value the countdown runs from
    bool time_dino = false;      // the local player is on the dinosaur team
    bool escolhido = false;      // the local player is the round's chosen one
    std::optional<uint8_t> tipo; // the local dinosaur kind, when known
    uint8_t proximo = 0;         // the kind chosen for the next respawn
    float janela = 0;            // end of the choice window
    bool dead = false;
    std::optional<Faixa1> faixa1;
    std::optional<Faixa2> faixa2;
};
void fuga(ui::Ui& u, const FugaVista& f);

} // namespace qz::modos
