#include "sim/physics/mover.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>

#include "base/sat.h"
#include "base/settings.h"

namespace qz::physics {

namespace {

constexpr float kSub = 1.0f / 60.0f;
constexpr float kAccMax = 0.25f;
constexpr float kSubMove = 0.15f;
constexpr float kColunaTopo = 1.515f;
constexpr float kColunaLen = 1.095f;
constexpr float kParede1 = 0.45f, kParede2 = 1.0f;
constexpr float kEsferas[3] = {0.875f, 0.9575f, 1.04f};
constexpr float kRaio = 0.475f;
constexpr float kSonda = 0.285f;
constexpr float kSondas[5][2] = {{0, 0}, {kSonda, 0}, {-kSonda, 0}, {0, kSonda}, {0, -kSonda}};
constexpr float kAndavel = 0.70710677f;
constexpr float kAndavelBaixo = 0.6f;
constexpr float kTopo = 0.421f;
constexpr float kFundo = -60.0f;
constexpr float kRenasce = 5.0f;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMeioPi = std::numbers::pi_v<float> / 2.0f;

bool bom(float v) {
    return std::isfinite(v) && std::fabs(v) <= settings::mover_limite;
}
bool bom(glm::vec3 v) {
    return bom(v.x) && bom(v.y) && bom(v.z);
}
void fin(float& v, float padrao) {
    if (!std::isfinite(v)) v = padrao;
}

glm::vec2 unit_or_zero(glm::vec2 v) {
    const float l = glm::length(v);
    if (!(l > 0.0f) || !std::isfinite(l)) return {};
    const glm::vec2 u = v / l;
    return std::isfinite(u.x) && std::isfinite(u.y) ? u : glm::vec2{};
}

// Column probe: something between 0.42 and 1.515 above the feet at (x, z).
bool coluna(const TriGrid& g, float x, float pe, float z) {
    return g.raycast({x, pe + kColunaTopo, z}, {0, -1, 0}, kColunaLen).has_value();
}

// Horizontal wall test at knee and chest height from a to b.
bool livre(const TriGrid& g, glm::vec2 a, glm::vec2 b, float pe) {
    const glm::vec2 d = b - a;
    const float dist = glm::length(d);
    if (!(dist >= 1e-4f)) return true;
    const glm::vec3 dir(d.x / dist, 0.0f, d.y / dist);
    if (g.raycast({a.x, pe + kParede1, a.y}, dir, dist)) return false;
    if (g.raycast({a.x, pe + kParede2, a.y}, dir, dist)) return false;
    return true;
}

// Closest point of triangle abc to p (Voronoi regions of the vertices, edges and face).
glm::vec3 mais_perto(glm::vec3 p, glm::vec3 a, glm::vec3 b, glm::vec3 c) {
    const glm::vec3 ab = b - a, ac = c - a, ap = p - a;
    const float d1 = glm::dot(ab, ap), d2 = glm::dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return a;
    const glm::vec3 bp = p - b;
    const float d3 = glm::dot(ab, bp), d4 = glm::dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return b;
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
    const glm::vec3 cp = p - c;
    const float d5 = glm::dot(ab, cp), d6 = glm::dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return c;
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const float den = 1.0f / (va + vb + vc);
    return a + ab * (vb * den) + ac * (vc * den);
}

} // namespace

void Mover::reset(glm::vec3 p) {
    std::vector<uint32_t> keep = std::move(cand);
    *this = Mover();
    cand = std::move(keep);
    cand.clear();
    pos = p;
    fall_y0 = p.y;
    air_y0 = p.y;
}

void Mover::jump(float height, float duration) {
    jump_h = height;
    jump_dur = duration;
    jump_y0 = pos.y;
    jump_t = 0;
    on_ground = false;
    vy = 0;
    air_y0 = pos.y;
    air_t = 0;
}

void Mover::salta(const Regras& regras, float extra) {
    if (!on_ground || jump_t >= 0 || ground_t < 0.06f || (sliding && !regras.royale)) return;
    const float gt = ground_t;
    const float f = gt < 0.15f ? 0.55f : gt < 0.3f ? 0.7f : gt <= 0.5f ? 1.0f : 0.85f;
    float h = extra + jump_bonus + (regras.lua ? kSaltoLua : kSalto);
    if (crouch || crouch_t < 0.5f) h *= 1.15f;
    h *= f;
    const float base =
        jump_dur_override > 0 ? jump_dur_override : (regras.lua ? kSaltoTempoLua : kSaltoTempo);
    jump(h, f * base);
}

// Bad map data or hostile item values can leave NaN or absurd numbers in the state; they are
// put back to safe values here instead of spreading through every later step.
void Mover::saneia() {
    if (!bom(pos)) {
        const bool volta = has_last && bom(last);
        if (!bom(pos.x) || !bom(pos.z)) {
            pos.x = volta ? last.x : 0.0f;
            pos.z = volta ? last.z : 0.0f;
        }
        if (!bom(pos.y)) {
            // The out-of-the-world rule: restart falling from height 5.
            vy = 0;
            jump_t = -1;
            fall_t = 0;
            fall_y0 = kRenasce;
            pos.y = kRenasce;
        }
    }
    if (!bom(vel.x) || !bom(vel.z) || vel.y != 0.0f) {
        vel = {};
        ramp = 0;
    }
    fin(vy, 0);
    fin(ramp, 0);
    fin(eff_speed, 0);
    fin(ground_t, 1.0f);
    fin(fall_t, 0);
    fin(air_t, 0);
    fin(crouch_t, 1.0f);
    fin(last_speed, 0);
    fin(prev_speed, 0);
    fin(safe_fall_extra, 0);
    fin(jump_bonus, 0);
    fin(jump_dur_override, 0);
    if (!std::isfinite(acc) || acc < 0) acc = 0;
    if (!bom(fall_y0)) fall_y0 = pos.y;
    if (!bom(air_y0)) air_y0 = pos.y;
    if (!std::isfinite(jump_t) ||
        (jump_t >= 0 && (!bom(jump_h) || !std::isfinite(jump_dur) || !bom(jump_y0)))) {
        jump_t = -1;
        jump_h = jump_dur = 0;
        jump_y0 = pos.y;
    }
    if (has_last && !bom(last)) has_last = false;
    if (steep && !(bom(steep_y) && std::isfinite(steep_nx) && std::isfinite(steep_nz)))
        steep = false;
    if (latch && !bom(latch_y)) latch = false;
}

void Mover::sub_passo(glm::vec3 wish, float speed, float rt) {
    const glm::vec2 w(wish.x, wish.z);
    const glm::vec2 d = unit_or_zero(w);
    glm::vec2 v(vel.x, vel.z);
    const float vl = glm::length(v);
    if (glm::dot(w, w) > 0.0f) {
        float c = 0;
        if (vl > 1e-4f) {
            c = glm::dot(d, v) / vl;
            ramp += c < 0 ? c / 60.0f - kSub : c / 60.0f;
        } else {
            ramp += kSub;
        }
        ramp = std::clamp(ramp, 0.0f, rt);
        if (speed != last_speed) {
            prev_speed = last_speed;
            last_speed = speed;
        }
        eff_speed = (vl > 1e-4f && c <= 0 && prev_speed > 0) ? std::min(prev_speed, speed) : speed;
        const glm::vec2 dir = vl <= 1e-4f ? d : unit_or_zero(v + d);
        v = dir * (eff_speed * std::sin(kMeioPi * ramp / rt));
    } else {
        ramp -= kSub;
        if (ramp <= 0) {
            v = {};
            ramp = 0;
        } else {
            v *= std::sin(kMeioPi * ramp / rt);
            const float l = glm::length(v);
            if (l > eff_speed) v *= (l > 0 ? eff_speed / l : 0.0f);
            if (glm::length(v) / 60.0f < 0.001f) {
                v = {};
                ramp = 0;
            }
        }
    }
    vel = {v.x, 0.0f, v.y};
}

void Mover::step(const TriGrid& g, const Regras& regras, glm::vec3 wish, float speed, float dt,
                 float rt) {
    saneia();
    if (!std::isfinite(wish.x) || !std::isfinite(wish.z)) wish = {};
    wish.y = 0;
    if (!std::isfinite(speed)) speed = 0;
    if (!std::isfinite(dt) || dt < 0) dt = 0;
    if (!std::isfinite(rt) || rt < 0.001f) rt = 0.001f;

    detecta_teleporte();
    velocidade_no_chao(wish, speed, dt, rt);
    conta_agachado(dt);
    if (g.vazio()) return;

    const glm::vec3 inicio = pos;
    const Horizontal h = anda(g, dt);
    desliza(g, dt);
    if (!bom(pos)) {
        pos = inicio;
        vel = {};
        ramp = 0;
    }
    const bool was = on_ground;
    const Vertical v = alvo_vertical(regras, h.teto, dt);
    const float fl =
        resolve_chao(g, regras, v, was, h.coluna_inicio, glm::vec2(inicio.x, inicio.z));
    const float ny = pousa(regras, v, fl, was, dt);
    fora_do_mundo(ny);
    last = pos;
}

// A move by the owner (a spawn, a teleport) is not a fall.
void Mover::detecta_teleporte() {
    if (!has_last) {
        has_last = true;
        last = pos;
    }
    const glm::vec3 dd = pos - last;
    if (glm::dot(dd, dd) > 1.0f) {
        fall_t = 0;
        air_y0 = fall_y0 = pos.y;
        air_t = 0;
        jump_t = -1;
    }
}

// Ground velocity in whole sub-steps; in the air the velocity keeps what it had.
void Mover::velocidade_no_chao(glm::vec3 wish, float speed, float dt, float rt) {
    if (on_ground && jump_t < 0) {
        acc = std::min(acc + dt, kAccMax);
        while (acc >= kSub) {
            sub_passo(wish, speed, rt);
            acc -= kSub;
        }
    } else {
        acc = 0;
    }
}

void Mover::conta_agachado(float dt) {
    if (crouch || !prev_crouch)
        crouch_t += dt;
    else
        crouch_t = 0;
    prev_crouch = crouch;
}

// The full dt of horizontal movement, in sub-moves of at most 0.15 m, each kept out of the
// walls.
Mover::Horizontal Mover::anda(const TriGrid& g, float dt) {
    auto volta = [&](glm::vec2 p) {
        pos.x = p.x;
        pos.z = p.y;
    };
    auto xz = [&] { return glm::vec2(pos.x, pos.z); };
    Horizontal r;
    const float vh = glm::length(glm::vec2(vel.x, vel.z));
    const float nf = std::ceil(dt * vh / kSubMove);
    const int n =
        nf >= 1.0f ? static_cast<int>(std::min(nf, float(settings::mover_max_passos))) : 1;
    r.coluna_inicio = coluna(g, pos.x, pos.y, pos.z);
    for (int i = 0; i < n; ++i) {
        const glm::vec2 old = xz();
        const bool pre = coluna(g, old.x, pos.y, old.y);
        pos.x += dt * vel.x / float(n);
        pos.z += dt * vel.z / float(n);
        r.teto |= depenetrate(g);
        const glm::vec2 novo = xz();
        if (pre) {
            if (!livre(g, old, novo, pos.y)) {
                volta(old);
                depenetrate(g);
                if (!livre(g, old, xz(), pos.y)) volta(old);
            }
        } else if (coluna(g, novo.x, pos.y, novo.y) || !livre(g, old, novo, pos.y)) {
            volta(old);
            depenetrate(g);
            if (coluna(g, pos.x, pos.y, pos.z))
                volta(old);
            else if (!livre(g, old, xz(), pos.y))
                volta(old);
        }
    }
    return r;
}

// Sliding down a steep contact.
void Mover::desliza(const TriGrid& g, float dt) {
    if (!sliding || !steep) return;
    pos.x += dt * steep_nx * 1.2f;
    pos.z += dt * steep_nz * 1.2f;
    depenetrate(g);
}

// Where the jump curve or the fall parabola wants the feet this frame.
Mover::Vertical Mover::alvo_vertical(const Regras& regras, bool teto, float dt) {
    const float grav = regras.lua ? kGravidadeLua : kGravidade;
    float target;
    if (jump_t >= 0) {
        jump_t += dt;
        const float f = jump_dur > 0 ? std::min(jump_t, jump_dur) / jump_dur : 1.0f;
        target = std::max(pos.y, jump_y0 + jump_h * std::sin(kMeioPi * f));
        if (teto) {
            jump_t = -1;
            vy = 0;
            fall_t = 0;
            fall_y0 = pos.y;
            target = pos.y;
        } else if (jump_t >= jump_dur) {
            jump_t = -1;
            vy = 0;
            fall_t = 0;
            fall_y0 = target;
        }
    } else if (!on_ground) {
        fall_t += dt;
        target = fall_y0 - grav * fall_t * fall_t;
        vy = -2.0f * grav * fall_t;
    } else {
        target = pos.y;
        vy = 0;
    }
    if (jump_t >= 0 || !on_ground) air_t += dt;
    const bool saltando = jump_t >= 0;
    return {target, std::max(pos.y, target), saltando};
}

bool Mover::cabe(const Vertical& v, float f, bool was) const {
    const float tol = (!v.saltando && was) ? 0.4f : 0.02f;
    return f > -kInf && !v.saltando && v.target <= f + std::max(tol, 0.02f) &&
           f >= v.target - tol && vy <= 0.5f;
}

// The floor the feet may take, after the three checks that can send the body back to where
// this step started: a steep ledge climbed by jumping at it, no headroom for a step up, a
// column at the new height.
float Mover::resolve_chao(const TriGrid& g, const Regras& regras, const Vertical& v, bool was,
                          bool p0, glm::vec2 ini) {
    auto volta = [&](glm::vec2 p) {
        pos.x = p.x;
        pos.z = p.y;
    };
    const float topo = v.alto + kTopo;
    float fl = floor(g, topo);
    // A: a steep ledge cannot be climbed by jumping against it again and again.
    if (cabe(v, fl, was)) {
        latch = false;
    } else if (steep && !regras.royale) {
        if (!latch || (v.saltando && v.target > latch_y)) {
            latch = true;
            latch_y = v.alto;
        }
        if (steep_y > v.alto + 0.02f && steep_y > latch_y + kTopo) {
            volta(ini);
            fl = floor(g, v.alto + kTopo);
        }
    } else {
        latch = false;
    }
    // B: headroom for a step up.
    if (cabe(v, fl, was) && fl > pos.y + 0.001f) {
        if (g.raycast({pos.x, pos.y + 1.0f, pos.z}, {0, 1, 0}, fl + 0.515f - pos.y)) {
            volta(ini);
            fl = floor(g, topo);
        }
    }
    // C: the column at the new height.
    if (cabe(v, fl, was) && !p0) {
        if (coluna(g, pos.x, fl, pos.z)) {
            volta(ini);
            fl = floor(g, topo);
        }
    }
    return fl;
}

// Stands, slides or stays airborne; a landing after a long drop gives fall damage. Gives the
// new feet height.
float Mover::pousa(const Regras& regras, const Vertical& v, float fl, bool was, float dt) {
    const float tol = (!v.saltando && was) ? 0.4f : 0.02f;
    sliding = false;
    float ny;
    bool apoio = false;
    if (cabe(v, fl, was) && fl <= v.alto + kTopo) {
        vy = 0;
        on_ground = true;
        ny = fl;
        apoio = true;
    } else if (!v.saltando && steep && v.target <= steep_y + 0.02f &&
               steep_y >= v.target - std::max(tol, 0.15f) && steep_y > fl) {
        ny = steep_y - 2.4f * dt;
        vy = 0;
        on_ground = true;
        sliding = true;
        apoio = true;
    } else {
        on_ground = false;
        if (!v.saltando && was) {
            fall_t = 0;
            air_y0 = fall_y0 = pos.y;
            air_t = 0;
        }
        ny = v.target;
    }
    if (apoio) {
        if (was) {
            ground_t += dt;
        } else {
            if (air_t > 0.1f) {
                const float drop = std::fabs(ny - air_y0);
                const float seguro = (regras.lua ? 999.0f : 5.8f) + safe_fall_extra;
                if (drop > seguro) {
                    const int32_t pts = sat_i32(std::trunc(double{drop} * 5.0));
                    fall_damage = pts > std::numeric_limits<int32_t>::max() - 2
                                      ? std::numeric_limits<int32_t>::max()
                                      : pts + 2;
                }
            }
            air_t = 0;
            ground_t = 0;
        }
    }
    return ny;
}

// Below the bottom of the world the body restarts falling from height 5.
void Mover::fora_do_mundo(float ny) {
    if (!(ny >= kFundo) || !bom(ny)) {
        vy = 0;
        jump_t = -1;
        fall_t = 0;
        fall_y0 = kRenasce;
        pos.y = kRenasce;
    } else {
        pos.y = ny;
    }
}

float Mover::floor(const TriGrid& g, float top) {
    steep = false;
    float best = -kInf;
    const float alcance = top - pos.y + 3.0f;
    for (const auto& o : kSondas) {
        const auto h = g.raycast({pos.x + o[0], top, pos.z + o[1]}, {0, -1, 0}, alcance);
        if (!h) continue;
        const float y = h->point.y;
        const float ny = std::fabs(h->normal.y);
        const bool andavel = ny >= kAndavel || (ny >= kAndavelBaixo && y <= pos.y + 0.02f);
        if (andavel) {
            best = std::max(best, y);
        } else if (ny > 0.05f && (!steep || y > steep_y)) {
            steep = true;
            steep_y = y;
            const float s = h->normal.y < 0 ? -1.0f : 1.0f;
            steep_nx = h->normal.x * s;
            steep_nz = h->normal.z * s;
        }
    }
    return best;
}

bool Mover::depenetrate(const TriGrid& g) {
    cand.clear();
    {
        TriGrid::Consulta q(g);
        const int64_t x0 = g.cell_of(pos.x - 0.975f), x1 = g.cell_of(pos.x + 0.975f);
        const int64_t z0 = g.cell_of(pos.z - 0.975f), z1 = g.cell_of(pos.z + 0.975f);
        for (int64_t cx = x0; cx <= x1; ++cx)
            for (int64_t cz = z0; cz <= z1; ++cz) {
                const auto* l = g.cell(static_cast<int32_t>(cx), static_cast<int32_t>(cz));
                if (!l) continue;
                for (uint32_t off : *l)
                    if (q.nova(off)) cand.push_back(off);
            }
    }
    const auto box = g.boxes();
    std::erase_if(cand, [&](uint32_t off) {
        const float* b = box.data() + size_t{off} / 9 * 6;
        return !(b[0] <= pos.x + 0.95f && b[3] >= pos.x - 0.95f && b[2] <= pos.z + 0.95f &&
                 b[5] >= pos.z - 0.95f && b[1] <= pos.y + 1.515f && b[4] >= pos.y + 0.4f);
    });
    if (cand.empty()) return false;

    const auto vs = g.verts();
    bool teto = false;
    float total = 0;
    for (int pass = 0; pass < 4; ++pass) {
        float push = 0;
        glm::vec2 dir{};
        for (float h : kEsferas) {
            const glm::vec3 c(pos.x, pos.y + h, pos.z);
            for (uint32_t off : cand) {
                const float* t = vs.data() + off;
                const glm::vec3 cp =
                    mais_perto(c, {t[0], t[1], t[2]}, {t[3], t[4], t[5]}, {t[6], t[7], t[8]});
                const glm::vec3 dv = c - cp;
                const float d2 = glm::dot(dv, dv);
                if (!(d2 < 0.225625f) || d2 < 1e-12f) continue;
                const float d = std::sqrt(d2);
                if (h > kEsferas[0] && dv.y < -0.5f * d) {
                    teto = true;
                    continue;
                }
                const float r = std::sqrt(dv.x * dv.x + dv.z * dv.z);
                if (dv.y <= 0.7f * d && r >= 1e-6f) {
                    const float p = r * (kRaio - d) / d;
                    if (p > push) {
                        push = p;
                        dir = {dv.x / r, dv.z / r};
                    }
                }
            }
        }
        if (!(push >= 1e-4f)) break;
        const float move = std::min(push + 0.001f, kRaio - total);
        if (move <= 0) break;
        pos.x += dir.x * move;
        pos.z += dir.y * move;
        total += move;
    }
    return teto;
}

} // namespace qz::physics
