// Particle layers: one layer definition of an effect run as a small pool of particles that are
// emitted, moved, scaled, turned, coloured and stepped through their frames, written out as one
// quad each per update. Pure steps over plain data, main thread; the only randomness is the
// shared generator the caller passes in. Knows nothing of instances, textures or drawing.
#pragma once
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>
#include <glm/vec3.hpp>

#include "media/fx_db.h"

namespace qz::fx {

// The one random source of all effects: a 32-bit xorshift whose draws are consumed in a fixed
// order, so that the same calls give the same picture.
struct Xorshift {
    uint32_t x = 0x9E3779B9u;
    uint32_t passo() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }
    // In [0, 1).
    float u() { return static_cast<float>(passo() >> 8) * 0x1p-24f; }
};

// `v` over its length; a zero or non-finite length gives the zero vector.
inline glm::vec3 unidade(glm::vec3 v) {
    const float n = glm::length(v);
    if (n == 0 || !std::isfinite(n)) return glm::vec3(0);
    return v / n;
}

// One quad: corners 0..3 take (u0, v0), (u1, v0), (u1, v1), (u0, v1).
struct Q {
    glm::vec3 c[4];
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
    float r = 1, g = 1, b = 1, a = 1;
    uint32_t tex = 0;
    uint8_t aditivo = 0, sem_prof = 0;
};

// One particle, in its instance's local space.
struct Obj {
    bool escolhido = false; // a random frame was chosen
    uint32_t quadro = 0;
    float vel[2] = {0, 0}; // speed, acceleration: the position functions' values
    float esc[2] = {0, 0}; // scale and its rate: the scale functions' values
    float idade = 0;
    glm::vec3 queda{0}; // displacement from gravity, added every update
    float massa = 0;
    glm::vec3 dir{0, 1, 0};
    glm::vec3 pos{0}, origem{0}, antes{0};
    float f_pos = 1, f_esc = 1; // this particle's multipliers of the functions
    float giro = 0;             // multiplier of the rotation function, in [-1, 1)
    float angulo = 0;
    float chave = 0; // its key into the colour tables
    float cor[3] = {255, 255, 255};
    float vagar = 0; // seconds to its next wander
    bool vivo = false, usado = false, cor_pendente = true;
};

// Where a layer's quads go and how they are placed.
struct Saida {
    glm::vec3 pos{0};
    glm::mat3 rot{1.0f};
    float escala = 1;
    glm::vec3 camera{0}; // in output space
    const std::optional<glm::vec3>* tint = nullptr;
    uint8_t sem_prof = 0;
    Xorshift* rng = nullptr;
    std::vector<Q>* out = nullptr;
    float dt = 0;
    float idade_inst = 0;
    float intensidade = 1;
};

// The most particles a layer holds.
inline constexpr size_t MAX_OBJS = 64;

struct Layer {
    std::vector<Obj> objs;      // filled once when the layer starts, never grown after
    uint32_t indice = 0;        // its definition's place in the effect
    float idade = 0, falta = 0; // age since it started; seconds to the next emission
    glm::vec3 dir{0, 1, 0}, lado1{1, 0, 0}, lado2{0, 0, 1}, up{0, 1, 0};
    bool comecou = false, parou = false;

    // A layer for `def`, its axes in the instance's space; nothing emitted yet.
    static Layer de(const LayerDef& def, uint32_t indice);
    // How many particles the layer of `def` holds.
    static size_t tamanho(const LayerDef& def);

    // (Re)starts particle `p`.
    void emit(const LayerDef& def, Obj& p, Xorshift& rng) const;
    // Advances the layer by `s.dt` and writes a quad per live particle; false once it has
    // stopped and drew nothing.
    bool update(const LayerDef& def, const Saida& s);

  private:
    void processa(const LayerDef& def, Obj& p, float t, const Saida& s) const;
};

} // namespace qz::fx
