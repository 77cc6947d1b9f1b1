/*
 * Turns a layer definition into camera-ready quads, one update at a time. `Layer::de` fixes the
 * layer's axes, then `update` waits out the start delay, creates the pool, and on each call ages
 * it, decides whether emission is open and walks the slots. Live particles go through `processa`,
 * which moves, scales, turns and colours them in the instance's local space and converts only the
 * finished corners to output space. Pool slots are reused in place, so `emit` must restore the
 * state that a new particle relies on. Every random choice draws from the one shared generator, so
 * reordering draws changes the picture that follows.
 */
#include "media/fx_layer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

namespace qz::fx {
namespace {

constexpr float PI = std::numbers::pi_v<float>;

// The rotation by `a` radians about `eixo` (right-hand rule). A zero axis leaves vectors as they
// are: the data's concern, not guarded.
glm::vec3 gira(glm::vec3 v, glm::vec3 eixo, float a) {
    // A quaternion holds half the turn, hence `a / 2`. The axis must have length 1 or 0, because
    // any other length would distort the vector, so callers pass axes through `unidade` first.
    const glm::quat q(std::cos(a / 2), eixo * std::sin(a / 2));
    return q * v;
}

float rad(float graus) {
    return graus * PI / 180.0f;
}

// A position or scale function's value at normalised age `t`, before the particle's factor.
float funcao(int32_t f, float i, float k, const std::optional<Tab>& tab, bool interp, float t,
             Xorshift& rng) {
    // Functions 2 and 3 follow a quarter wave over the life: 2 climbs from 0 to `k`, 3 falls from
    // `k` to 0. Function 4 ignores both parameters and draws a fresh value in [-1, 1) on each
    // call.
    switch (f) {
    case 1:
        return i;
    case 2:
        return k * std::sin(t * PI / 2);
    case 3:
        return k * std::cos(t * PI / 2);
    case 4:
        return 2 * rng.u() - 1;
    case 5:
        return key(tab, interp, t);
    default:
        return 0;
    }
}

// A particle's position or scale functions into its two slots (value and rate): the second
// function when there is one, integrated into the first slot, else the first; style bit 1
// interpolates the tables, bit 2 clamps the first slot to [lo, max(lo, hi)]. False without a
// function.
bool funcoes(const int32_t (&f)[2], const float (&i)[2], const float (&k)[2],
             const std::optional<Tab> (&tab)[2], int32_t estilo, float lo, float hi, float fator,
             float t, float dt, float (&slot)[2], Xorshift& rng) {
    // The second function wins when both are set, and the first is then not evaluated at all.
    const int n = f[1] != 0 ? 1 : f[0] != 0 ? 0 : -1;
    if (n < 0) return false;
    const float v = funcao(f[n], i[n], k[n], tab[n], (estilo & 2) != 0, t, rng) * fator;
    slot[n] = v;
    // Here slot 0 keeps its emission value as the starting point and accumulates. With slot 0 at
    // 2, a second function giving 3 and `dt` 0.1, it becomes 2.3.
    if (n == 1) slot[0] += dt * v;
    // `std::clamp` is undefined when the upper bound is below the lower, so the upper one is
    // raised to at least `lo`.
    if (estilo & 4) slot[0] = std::clamp(slot[0], lo, std::max(lo, hi));
    return true;
}

// The shortest turn from +Z onto `d`.
glm::quat de_z(glm::vec3 d) {
    const float c = d.z;
    // The general formula needs a cross product that vanishes when `d` is parallel to Z. Straight
    // ahead is the identity, and straight back is a half turn about Y, chosen because any
    // perpendicular axis would do. `d` must be a unit vector.
    if (c > 0.99999976f) return glm::quat(1, 0, 0, 0);
    if (c < -0.99999976f) return glm::quat(0, 0, 1, 0);
    return glm::normalize(glm::quat(1 + c, glm::cross(glm::vec3(0, 0, 1), d)));
}

} // namespace

size_t Layer::tamanho(const LayerDef& def) {
    // An explicit maximum wins; otherwise the pool fits the larger of the initial burst and one
    // emission. The cap is applied in 64 bits before narrowing, so a huge count gives 64 slots,
    // and 0 gives one.
    const uint64_t m =
        def.max_count != 0 ? def.max_count : std::max(def.init_count, def.emit_count);
    if (m == 0) return 1;
    return static_cast<size_t>(std::min<uint64_t>(m, MAX_OBJS));
}

Layer Layer::de(const LayerDef& def, uint32_t indice) {
    Layer l;
    l.indice = indice;
    l.dir = glm::dot(def.ed, def.ed) < 1e-8f ? glm::vec3(0, 1, 0) : unidade(def.ed);
    // The helper axis must not be nearly parallel to `dir`, or the cross product would collapse to
    // zero. For `dir` = +Y the helper is X, giving `lado1` = +Z and `lado2` = +X.
    const glm::vec3 h = std::fabs(l.dir.x) > 0.9f ? glm::vec3(0, 0, 1) : glm::vec3(1, 0, 0);
    l.lado1 = unidade(glm::cross(h, l.dir));
    l.lado2 = unidade(glm::cross(l.dir, l.lado1));
    l.up = glm::dot(def.up, def.up) < 1e-8f ? l.dir : def.up;
    return l;
}

void Layer::emit(const LayerDef& def, Obj& p, Xorshift& rng) const {
    p.vivo = true;
    p.idade = 0;
    p.queda = glm::vec3(0);
    p.massa = def.mass_min + (def.mass_max - def.mass_min) * rng.u();
    p.dir = dir;
    p.pos = def.ep;
    const float ang = def.emit_angle;
    switch (def.emit_type) {
    // Tilts the direction by up to `emit_angle` degrees either way about each side axis.
    case 0: {
        const float a1 = (2 * rng.u() - 1) * ang;
        const float a2 = (2 * rng.u() - 1) * ang;
        p.dir = gira(gira(p.dir, lado1, rad(a1)), lado2, rad(a2));
        break;
    }
    case 1: {
        // Drawn into named variables because the evaluation order of function arguments is
        // unspecified, which would make the picture depend on the compiler.
        const float x = 2 * rng.u() - 1;
        const float y = 2 * rng.u() - 1;
        const float z = 2 * rng.u() - 1;
        p.dir = unidade(glm::vec3(x, y, z));
        break;
    }
    case 2: {
        // Tilts away from `dir`, then spins a full random turn about `up`; with `up` equal to
        // `dir` this fills a cone.
        const float a1 = (2 * rng.u() - 1) * ang;
        p.dir = gira(p.dir, lado1, rad(a1));
        p.dir = gira(p.dir, unidade(up), rng.u() * 2 * PI);
        break;
    }
    case 3: {
        // Here `emit_angle` is a length, not an angle: the start point spreads over a square of
        // that side, so 2 gives offsets from -1 to 1 along each axis.
        const float a = rng.u() - 0.5f;
        const float b = rng.u() - 0.5f;
        p.pos += lado1 * a * ang + lado2 * b * ang;
        break;
    }
    case 4: {
        // Again a length: the start point lies within radius `emit_angle`, turned about `up`.
        const float r = rng.u();
        p.pos += gira(lado1 * r * ang, unidade(up), rng.u() * 2 * PI);
        break;
    }
    default:
        break;
    }
    p.origem = p.antes = p.pos;
    p.vel[0] = def.pi[0];
    p.vel[1] = def.pi[1];
    p.esc[0] = def.si[0];
    p.esc[1] = def.si[1];
    // The random range is centred on 1, so `pos_init_rnd` 0.4 gives factors from 0.8 to 1.2.
    p.f_pos = 1 + def.pos_init_rnd * (rng.u() - 0.5f);
    p.f_esc = 1 + def.scale_init_rnd * (rng.u() - 0.5f);
    p.giro = 2 * rng.u() - 1;
    p.angulo = def.rot_init + def.rot_rnd * (2 * rng.u() - 1);
    p.cor_pendente = true;
    p.chave = rng.u();
}

bool Layer::update(const LayerDef& def, const Saida& s) {
    Xorshift& rng = *s.rng;
    // Before the start time it returns true, so a waiting layer is not taken for a finished one.
    // The initial burst ignores the emission interval, whose countdown begins now.
    if (!comecou) {
        if (s.idade_inst < def.start) return true;
        comecou = true;
        falta = def.emit_interval;
        const size_t n = tamanho(def);
        objs.assign(n, Obj{});
        const size_t ini = static_cast<size_t>(std::min<uint64_t>(def.init_count, n));
        for (size_t i = 0; i < ini; ++i) {
            emit(def, objs[i], rng);
            objs[i].usado = true;
        }
    }
    idade += s.dt;
    // Stopping only ends emission and is never undone; particles already alive play out their own
    // life.
    if (def.life > 0 && idade > def.life) parou = true;
    bool aberta = false;
    if (def.dur > 0 && idade > def.dur) {
        parou = true;
    } else {
        falta -= s.dt;
        // At most one emission opens per update, and the countdown restarts in full. With an
        // interval of 0.1 and `dt` 0.25 it opens once, not twice; an interval of 0 opens on every
        // update.
        if (!(falta > 0) && !parou) {
            aberta = true;
            falta = def.emit_interval;
        }
    }

    const float vida = std::max(def.obj_life, 0.0001f);
    // The budget covers the whole pool for this update, shared by empty slots and by expired ones
    // that restart.
    uint64_t verba = def.emit_count;
    const size_t antes = s.out->size();
    for (Obj& p : objs) {
        if (!p.vivo) {
            // A `volatil` layer uses each slot once, so it goes quiet after the pool has been
            // spent.
            if (!aberta || verba == 0 || (def.volatil && p.usado)) continue;
            emit(def, p, rng);
            p.usado = true;
            --verba;
        }
        p.idade += s.dt;
        float t = p.idade / vida;
        if (t >= 1) {
            // An expired particle restarts in place at age 0 and is drawn in this same update,
            // leaving no gap; otherwise it dies without a quad.
            if (aberta && verba > 0 && !def.volatil) {
                emit(def, p, rng);
                --verba;
                t = 0;
            } else {
                p.vivo = false;
                continue;
            }
        }
        processa(def, p, t, s);
    }
    // `out` may already hold other quads, so growth is measured from its size before the loop.
    return !parou || s.out->size() > antes;
}

void Layer::processa(const LayerDef& def, Obj& p, float t, const Saida& s) const {
    Xorshift& rng = *s.rng;
    const float dt = s.dt;

    // 1. Motion along the particle's direction.
    if (!funcoes(def.pf, def.pi, def.pk, def.pt, def.pos_style, def.pos_min, def.pos_max, p.f_pos,
                 t, dt, p.vel, rng))
        p.vel[0] = 0;
    // Saved before any movement, so shape 2 can stretch over everything this update adds, gravity
    // and wander included.
    p.antes = p.pos;
    p.pos += p.dir * dt * p.vel[0];

    // 2. Gravity, 3. wander.
    if (def.pos_style & 16) {
        // `queda` is the step per update and keeps growing. With mass 1 and `dt` 0.1 the steps are
        // -0.98, then -1.96, a fall of 2.94 after two updates.
        p.queda.y += p.massa * -98.0f * dt * dt;
        p.pos += p.queda;
    }
    if ((def.pos_style & 1) && def.pos_rnd_interval > 0) {
        p.vagar -= dt;
        // The countdown of a fresh slot is 0, so its first jump comes on its first update.
        if (!(p.vagar > 0)) {
            p.vagar = def.pos_rnd_interval;
            const float x = def.pr.x * (2 * rng.u() - 1);
            const float y = def.pr.y * (2 * rng.u() - 1);
            const float z = def.pr.z * (2 * rng.u() - 1);
            p.pos += glm::vec3(x, y, z);
        }
    }

    // 4. Scale; without a function it keeps the emission's.
    funcoes(def.sf, def.si, def.sk, def.st, def.scale_style, def.scale_min, def.scale_max, p.f_esc,
            t, dt, p.esc, rng);
    const float esc = p.esc[0];

    // 5. Rotation: only turning shapes spin.
    if (def.type < 0 && def.rot_func != 0) {
        float r = 0;
        switch (def.rot_func) {
        case 1:
            r = dt * def.rot_init;
            break;
        case 2:
            r = def.rot_factor * std::sin(t * PI / 2);
            break;
        case 3:
            r = def.rot_factor * std::cos(t * PI / 2);
            break;
        case 4:
            r = 2 * rng.u() - 1;
            break;
        case 5:
            r = key(def.rot_table, true, t);
            break;
        default:
            break;
        }
        p.angulo += r * p.giro;
    }

    // 6. Colour, 7. alpha, 8. tint.
    const bool interp = (def.color_style & 2) != 0;
    // With style bit 1 the colour is settled once after each emission and then held, taken from
    // the tables at the particle's random `chave` instead of its age.
    if (!((def.color_style & 1) && !p.cor_pendente)) {
        if (def.rgb_func == 1) {
            // For example 0x204080 gives red 128, green 64 and blue 32.
            const auto c = static_cast<uint32_t>(def.rgb_init);
            p.cor[0] = static_cast<float>(c & 0xFF);
            p.cor[1] = static_cast<float>((c >> 8) & 0xFF);
            p.cor[2] = static_cast<float>((c >> 16) & 0xFF);
        } else if (def.rgb_func == 5) {
            const float x = (def.color_style & 1) ? p.chave : t;
            p.cor[0] = key(def.r_t, interp, x);
            p.cor[1] = key(def.g_t, interp, x);
            p.cor[2] = key(def.b_t, interp, x);
        } else {
            p.cor[0] = p.cor[1] = p.cor[2] = 255;
        }
    }
    p.cor_pendente = false;
    float A = 255;
    switch (def.alpha_func) {
    case 1:
        A = def.alpha_init;
        break;
    case 2:
        A = 255 * std::sin(t * PI / 2);
        break;
    case 3:
        A = 255 * std::cos(t * PI / 2);
        break;
    case 5:
        A = key(def.a_t, interp, t);
        break;
    default:
        break;
    }
    const float a = std::clamp(A / 255, 0.0f, 1.0f);
    glm::vec3 cor;
    // A tint replaces the hue, and the brightest channel survives as brightness: (51, 102, 204)
    // scales the tint by 0.8.
    if (s.tint && *s.tint)
        cor = **s.tint * (std::max({p.cor[0], p.cor[1], p.cor[2]}) / 255);
    else
        cor = glm::vec3(p.cor[0], p.cor[1], p.cor[2]) / 255.0f;

    // 9. Frame of the sequence.
    Q q;
    if (def.seq) {
        const uint32_t nf = std::max(def.frames, 1u), cols = std::max(def.cols, 1u);
        uint32_t quadro;
        if (def.seq_style & 4) {
            if ((def.seq_style & 8) && p.escolhido) {
                quadro = p.quadro;
            } else {
                // The remainder keeps the index in range should the float product round up to
                // `nf`.
                quadro = static_cast<uint32_t>(rng.u() * static_cast<float>(nf)) % nf;
                p.quadro = quadro;
                p.escolhido = true;
            }
        } else {
            // Style bit 1 loops the sequence; without it the last frame holds. With 4 frames of
            // 0.1 s, age 0.55 shows frame 1 when looping and frame 3 otherwise.
            float f = p.idade;
            if (def.seq_style & 1)
                f = std::fmod(f, std::max(def.interval * static_cast<float>(nf), 0.0001f));
            const float k = std::floor(f / std::max(def.interval, 0.0001f));
            quadro = k >= static_cast<float>(nf - 1) ? nf - 1 : static_cast<uint32_t>(k);
        }
        // Frames run along each row, then down: index 5 with 4 columns is column 1, row 1.
        const uint32_t n = quadro + def.first;
        q.u0 = static_cast<float>(n % cols) * def.frame_u;
        q.v0 = static_cast<float>(n / cols) * def.frame_v;
        q.u1 = q.u0 + def.frame_u;
        q.v1 = q.v0 + def.frame_v;
    }

    // 10, 11. Size and corners in local space.
    const float w = def.smx * esc, h = def.smy * esc;
    // The transpose undoes the rotation, bringing the camera into local space, where the facing
    // below is worked out.
    const glm::vec3 cam =
        glm::transpose(s.rot) * (s.camera - s.pos) / std::max(s.escala, 0.000001f);
    const int forma = def.type & 0xFF;
    glm::vec3 c[4];
    if (forma == 2 || forma == 4) {
        // The streak is anchored at its tail, so extra length from `billboard` reaches past the
        // particle: a move of 2 with `billboard` 0.5 draws 3.
        const glm::vec3 p0 = forma == 2 ? p.antes : p.origem;
        float L = glm::length(p.pos - p0);
        if (forma == 2) L *= def.billboard + 1;
        glm::vec3 eixo = unidade(p.pos - p0);
        // A particle that has not moved gives no axis, so its direction and height stand in.
        if (L < 0.00001f) {
            eixo = unidade(p.dir);
            L = std::max(h, 0.001f);
        }
        const glm::vec3 lado = unidade(glm::cross(eixo, unidade(cam - p.pos)));
        const float W = w != 0 ? w : h;
        const glm::vec3 M = p0 + eixo * (L / 2), Ah = eixo * (L / 2), S = lado * (W / 2);
        c[0] = M - S + Ah;
        c[1] = M + S + Ah;
        c[2] = M + S - Ah;
        c[3] = M - S - Ah;
    } else {
        glm::vec3 R, U;
        if (forma == 5) {
            // Shape 5 lies flat across the layer's own `dir` and does not turn to the camera.
            const glm::quat qz = de_z(dir);
            R = (qz * glm::vec3(1, 0, 0)) * w;
            U = (qz * glm::vec3(0, 1, 0)) * (h != 0 ? h : w);
        } else {
            const glm::vec3 vista = unidade(cam - p.pos);
            // Looking almost straight up or down, Y would be parallel to the view, so X takes its
            // place.
            const glm::vec3 e =
                std::fabs(vista.y) > 0.99f ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0);
            glm::vec3 dir_r = unidade(glm::cross(e, vista));
            glm::vec3 dir_u = glm::cross(vista, dir_r);
            if (def.type < 0 && p.angulo != 0) {
                dir_r = gira(dir_r, vista, p.angulo);
                dir_u = gira(dir_u, vista, p.angulo);
            }
            R = dir_r * w;
            U = dir_u * (h != 0 ? h : w);
        }
        c[0] = p.pos - R / 2.0f + U / 2.0f;
        c[1] = p.pos + R / 2.0f + U / 2.0f;
        c[2] = p.pos + R / 2.0f - U / 2.0f;
        c[3] = p.pos - R / 2.0f - U / 2.0f;
    }

    // 12. Out, in the instance's place.
    for (int i = 0; i < 4; ++i)
        q.c[i] = s.pos + s.rot * (c[i] * s.escala);
    // Intensity scales the colour alone; alpha stays as clamped above.
    q.r = cor.r * s.intensidade;
    q.g = cor.g * s.intensidade;
    q.b = cor.b * s.intensidade;
    q.a = a;
    q.tex = def.tex;
    q.aditivo = def.additive ? 1 : 0;
    q.sem_prof = s.sem_prof;
    s.out->push_back(q);
}

} // namespace qz::fx
