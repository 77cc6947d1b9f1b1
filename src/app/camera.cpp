// The frame camera: the eye and view direction the earlier steps left (or the death orbit over
// them), the projection, the view with its shake, the view-projection and the frustum planes
// the rest of the frame culls with; then the hurt shake. Main thread; no GL here.
#include "app/camera.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "gfx/gpu.h"

namespace qz::app {
namespace camera {
namespace {

glm::mat4 perspectiva(float meia, float aspecto, float z2, float z3) {
    const float f = 1.0f / std::tan(meia);
    glm::mat4 m(0.0f);
    m[0][0] = f / aspecto;
    m[1][1] = f;
    m[2][2] = z2;
    m[2][3] = -1.0f;
    m[3][2] = z3;
    return m;
}

glm::vec4 linha(const glm::mat4& m, int i) {
    return glm::vec4(m[0][i], m[1][i], m[2][i], m[3][i]);
}

// A unit vector, or none when `v` has no usable length.
std::optional<glm::vec3> unitario(glm::vec3 v) {
    const float n = glm::length(v);
    if (!std::isfinite(n) || n <= 0.0f) return std::nullopt;
    return v / n;
}

} // namespace

float aspecto(uint32_t w, uint32_t h) {
    return static_cast<float>(std::max(w, 1u)) / static_cast<float>(std::max(h, 1u));
}

glm::mat4 projecao(float meia, float a) {
    return perspectiva(meia, a, -1.0001f, -0.20001f);
}

glm::mat4 projecao_1p(float meia, float a) {
    return perspectiva(meia, a, -1.002f, -0.02002f);
}

glm::mat4 olhar(glm::vec3 pos, glm::vec3 dir) {
    glm::vec3 d = unitario(dir).value_or(glm::vec3(0, 0, -1));
    // Straight up or down has no side to build the view from.
    if (std::abs(d.y) > 0.99999f) d = glm::vec3(0, 0, -1);
    if (!std::isfinite(pos.x) || !std::isfinite(pos.y) || !std::isfinite(pos.z))
        pos = glm::vec3(0.0f);
    return glm::lookAt(pos, pos + d, glm::vec3(0, 1, 0));
}

std::array<glm::vec4, 6> planos(const glm::mat4& vp) {
    const glm::vec4 r4 = linha(vp, 3);
    return {r4 + linha(vp, 0), r4 - linha(vp, 0), r4 + linha(vp, 1),
            r4 - linha(vp, 1), r4 + linha(vp, 2), r4 - linha(vp, 2)};
}

std::array<glm::vec4, 6> planos_laterais(const glm::mat4& vp) {
    std::array<glm::vec4, 6> p = planos(vp);
    p[4] = p[5] = glm::vec4(0, 0, 0, 1);
    return p;
}

float orbita_angulo(glm::vec3 pivo, const Raio& raio) {
    float melhor = -1.0f, angulo = 0.0f;
    const float c = std::cos(0.33f), s = std::sin(0.33f);
    for (int i = 0; i < 24; ++i) {
        const float a = static_cast<float>(i) / 24.0f * glm::two_pi<float>();
        const glm::vec3 d(c * std::cos(a), s, c * std::sin(a));
        const std::optional<float> t = raio(pivo, d, 8.5f);
        const float nota = t ? 2.0f * std::min(*t, 7.5f) : 15.0f;
        if (nota > melhor) {
            melhor = nota;
            angulo = a;
        }
    }
    return angulo;
}

Olho orbita(online::DeathView& dv, float tau, const Raio& raio) {
    const glm::vec3 pivo = dv.centre + glm::vec3(0, 1.3f, 0);
    if (dv.state == 0) {
        dv.angle = orbita_angulo(pivo, raio);
        dv.state = 1;
    }
    const float a = dv.angle + 0.22f * std::sin(0.45f * tau);
    const float e = 0.38f - 0.012f * tau;
    const float D = 7.5f - 0.15f * tau;
    const glm::vec3 d(std::cos(e) * std::cos(a), std::sin(e), std::cos(e) * std::sin(a));
    float dist = D;
    if (const std::optional<float> t = raio(pivo, d, D); t && *t < D)
        dist = std::max(*t - 0.5f, 2.5f);
    Olho o;
    o.pos = pivo + d * dist;
    o.dir = unitario(pivo + glm::vec3(0, 0.9f, 0) - o.pos).value_or(glm::vec3(0.0f));
    return o;
}

bool dano(float& ultimo, float hp, Tremor& t) {
    const bool comeca = ultimo > 0 && hp < ultimo - 0.5f;
    if (comeca)
        t = Tremor{.active = 1,
                   .amplitude = 2.0f,
                   .frequency = 2.0f,
                   .phase = 0,
                   .duration = 0.1f,
                   .elapsed = 0};
    ultimo = hp;
    return comeca;
}

} // namespace camera

void Tremor::aplica(glm::mat4& view, float dt) {
    if (active == 0 || !std::isfinite(dt) || dt <= 0) return;
    // A shake without a length has nothing to fade over: it ends untilted.
    if (!(duration > 0) || !std::isfinite(duration)) {
        active = 0;
        return;
    }
    const float el = elapsed;
    const float theta = el * glm::pi<float>() * frequency + phase;
    const float A = amplitude * (duration - el) / duration * camera::grau;
    elapsed += dt;
    if (elapsed >= duration) active = 0;
    if (!std::isfinite(A)) return;
    const glm::mat4 rx = glm::rotate(glm::mat4(1.0f), -std::cos(2 * theta) * A, glm::vec3(1, 0, 0));
    const glm::mat4 rz = glm::rotate(glm::mat4(1.0f), A * std::sin(-5 * theta), glm::vec3(0, 0, 1));
    view = rx * rz * view;
}

void App::camera_tick(uint32_t w, uint32_t h, bool em_jogo, float dt) {
    camera_on = false;
    if (!em_jogo) {
        camera_pos = glm::vec3(0, 2, 0);
        look_dir = glm::vec3(0, 0, -1);
    } else {
        // A kill-cam replay's view is the killer's recorded eye; else the death orbit replaces
        // the view the earlier steps left, for its few seconds.
        if (replay.olho && replay.direcao) {
            camera_pos = *replay.olho;
            look_dir = *replay.direcao;
        } else if (online && match.loaded && online->death_view.state != 2) {
            const float tau = online->now() - online->death_view.start;
            if (tau <= camera::orbita_dura) {
                const physics::TriGrid& g = match.loaded->scene.shot;
                const camera::Olho o = camera::orbita(
                    online->death_view, tau,
                    [&g](glm::vec3 p, glm::vec3 d, float max) -> std::optional<float> {
                        const auto r = g.raycast(p, d, max);
                        if (!r) return std::nullopt;
                        return r->dist;
                    });
                camera_pos = o.pos;
                look_dir = o.dir;
            }
        }
        camera_on = true;
    }

    aspect = camera::aspecto(w, h);
    // The spectator's third-person view has a fixed, narrower field.
    const bool terceira = camera_on && espect.spect_active && espect.spect_third &&
                          espect.spect_valid != 0 && !replay.olho;
    const float fov = terceira ? 45.0f : camera_on ? fov_current : web_opt().fov;
    half_fov = fov * camera::grau * 0.5f;
    proj = camera::projecao(half_fov, aspect);
    view_mat = camera::olhar(camera_pos, look_dir);
    if (camera_on) camera_shake.aplica(view_mat, dt);
    view_proj = proj * view_mat;
    frustum = camera::planos(view_proj);
    laser_tick();

    // The hurt shake: the session's health online, the training health offline.
    if (camera_on)
        camera::dano(last_hp, online ? static_cast<float>(online->hp) : hp, camera_shake);
}

const partida::WebOpt& App::web_opt() {
    if (!web_opt_) {
        // The options model is built once per change: the upkeep's display settings too.
        const Json o = opts();
        web_opt_ = partida::WebOpt::of(o, touch_opts());
        upkeep.ajustes = ajustes_de(o);
    }
    return *web_opt_;
}

} // namespace qz::app
