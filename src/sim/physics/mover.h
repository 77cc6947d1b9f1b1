// The kinematic body of a walking character (the local player and locally simulated bots):
// sine-ramped ground speed in fixed 1/60 s sub-steps, wall probes and sphere push-out against
// a TriGrid, a scripted jump curve or a fall parabola, feet snapped to the highest walkable
// floor. Main thread only (it runs grid queries). Pure logic: no input, drawing or networking.
#pragma once
#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "sim/physics/regras.h"
#include "sim/physics/trigrid.h"

namespace qz::physics {

// Body constants that owners need too. A plain jump rises `kSalto` metres in `kSaltoTempo`
// seconds; under low gravity `kSaltoLua` in `kSaltoTempoLua`. Falls use the gravity of the
// same curve, height / time².
inline constexpr float kSalto = 1.05f, kSaltoTempo = 0.275f;
inline constexpr float kSaltoLua = 2.73f, kSaltoTempoLua = 0.44f;
inline constexpr float kGravidade = 1.05f / 0.075625f;
inline constexpr float kGravidadeLua = 2.73f / 0.1936f;

// One walking body. Y is up; `pos` is the point between the feet. Owners write `crouch`,
// `safe_fall_extra`, `jump_bonus` and `jump_dur_override` before a step, start jumps with
// `jump`, and read `pos`, `vel`, `on_ground`, `sliding` and `fall_damage` (which they set back
// to 0 after applying it). Everything else is the body's own state.
struct Mover {
    // Scratch list of triangle offsets for depenetrate, reused to avoid allocating.
    std::vector<uint32_t> cand;

    // Highest unwalkable surface under the last floor probe: height and the horizontal part
    // of its normal, turned so that the normal points up.
    bool steep = false;
    float steep_y = 0, steep_nx = 0, steep_nz = 0;
    // Position at the end of the previous step.
    bool has_last = false;
    glm::vec3 last{};
    // Height where the body first met a steep contact without a floor under it.
    bool latch = false;
    float latch_y = 0;

    glm::vec3 pos{};
    float vy = 0;    // -2 g t while falling, else 0
    glm::vec3 vel{}; // horizontal ground velocity (y stays 0)
    float ramp = 0;  // acceleration ramp time, 0 .. ramp time argument
    float eff_speed = 0;
    float jump_t = -1; // -1 when not jumping, else seconds since the jump started
    float ground_t = 1.0f;
    float fall_t = 0;
    float fall_y0 = 0;
    float air_t = 0;
    float air_y0 = 0;      // feet height when the body last left the ground (fall damage reference)
    float crouch_t = 1.0f; // seconds since crouch was released
    int32_t fall_damage = 0;
    float last_speed = 0, prev_speed = 0;
    float acc = 0; // unspent sub-step time, at most 0.25
    float safe_fall_extra = 0;
    float jump_bonus = 0;
    float jump_dur_override = 0;
    float jump_h = 0, jump_dur = 0, jump_y0 = 0;
    bool on_ground = false;
    bool crouch = false, prev_crouch = false;
    bool sliding = false;

    Mover() = default;
    // A fresh body standing (not yet grounded) at p.
    // A body placed at `p`, with room for the triangles near a body (`kCandidatos`), so that
    // walking into new walls does not grow the candidate list frame after frame.
    explicit Mover(glm::vec3 p) {
        cand.reserve(kCandidatos);
        reset(p);
    }
    static constexpr size_t kCandidatos = 512;
    // Back to the fresh state at p, keeping the scratch list's storage.
    void reset(glm::vec3 p);

    // One frame of dt seconds. `wish` is the desired horizontal direction (length ignored,
    // y ignored, zero for no input); `speed` in m/s; `ramp_time` (>= 0.001) is how long the
    // sine ramp takes to full speed. A non-finite or lost state (beyond settings::mover_limite)
    // is put back: a lost height restarts at y = 5 falling, a lost x or z returns to the last
    // good position.
    // `regras` are the match's rules (low gravity, battle royale).
    // The grid is a `TriGrid` (mover_grade.h says what another grid type must answer).
    template <class G>
    void step(const G& g, const Regras& regras, glm::vec3 wish, float speed, float dt,
              float ramp_time);

    // Highest walkable floor under the five probes from height `top` (-infinity for none);
    // refreshes the steep contact.
    template <class G> float floor(const G& g, float top);

    // Pushes the body's three spheres horizontally out of nearby triangles; true when a
    // ceiling touched the upper spheres. Never changes the height.
    template <class G> bool depenetrate(const G& g);

    // Starts a jump from the current height (the owner decides whether one may start).
    void jump(float height, float duration);

    // The standard jump start of a walking body, when it may jump: on the ground and not
    // jumping, grounded for 0.06 s, and not sliding (sliding bodies jump only in battle royale).
    // The height is `extra` (item effects) + `jump_bonus` + the rules' jump height, 15 % more
    // while crouching or just after; height and time shrink for a jump taken too soon or late.
    void salta(const Regras& regras, float extra = 0);

  private:
    struct Horizontal {
        bool teto = false;          // a ceiling touched the upper spheres
        bool coluna_inicio = false; // something stood in the column at the step's start
    };
    struct Vertical {
        float target = 0; // where the jump or fall wants the feet
        float alto = 0;   // the higher of the feet and the target
        bool saltando = false;
    };

    void saneia();
    void sub_passo(glm::vec3 wish, float speed, float ramp_time);
    void detecta_teleporte();
    void velocidade_no_chao(glm::vec3 wish, float speed, float dt, float ramp_time);
    void conta_agachado(float dt);
    template <class G> Horizontal anda(const G& g, float dt);
    template <class G> void desliza(const G& g, float dt);
    Vertical alvo_vertical(const Regras& regras, bool teto, float dt);
    bool cabe(const Vertical& v, float floor_y, bool was) const;
    template <class G>
    float resolve_chao(const G& g, const Regras& regras, const Vertical& v, bool was, bool p0,
                       glm::vec2 ini);
    float pousa(const Regras& regras, const Vertical& v, float floor_y, bool was, float dt);
    void fora_do_mundo(float ny);
};

// Built once, in the mover's own file.
extern template void Mover::step<TriGrid>(const TriGrid&, const Regras&, glm::vec3, float, float,
                                          float);
extern template float Mover::floor<TriGrid>(const TriGrid&, float);
extern template bool Mover::depenetrate<TriGrid>(const TriGrid&);

} // namespace qz::physics
