// The frame camera's rules: the projection's depth terms, the aspect of an empty drawable, the
// death orbit's choice of angle, its distance near walls and its end, the camera shake's bound
// and length, and the health drops that start the hurt shake.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>

#include <glm/gtc/matrix_transform.hpp>

#include "app/camera.h"
#include "support/sessao_falsa.h"

using namespace qz;
using app::camera::Raio;

namespace {

constexpr float kPi = 3.14159265f;

// The probe index of a death-orbit direction (probes are i / 24 of a turn).
int sonda(glm::vec3 d) {
    float a = std::atan2(d.z, d.x);
    if (a < 0) a += 2 * kPi;
    return static_cast<int>(std::lround(a / (2 * kPi) * 24)) % 24;
}

// A map seen by the orbit: walls at a distance per probe index; every other probe is free.
Raio paredes(std::map<int, float> por_sonda) {
    return [por_sonda](glm::vec3, glm::vec3 d, float max) -> std::optional<float> {
        const auto it = por_sonda.find(sonda(d));
        if (it == por_sonda.end() || it->second > max) return std::nullopt;
        return it->second;
    };
}

TEST(Camera, ProjectionDepthTermsAndAspect) {
    const glm::mat4 p = app::camera::projecao(0.5f, 16.0f / 9.0f);
    EXPECT_FLOAT_EQ(p[2][2], -1.0001f);
    EXPECT_FLOAT_EQ(p[3][2], -0.20001f);
    EXPECT_FLOAT_EQ(p[2][3], -1.0f);
    EXPECT_FLOAT_EQ(p[3][3], 0.0f);
    EXPECT_FLOAT_EQ(p[1][1], 1.0f / std::tan(0.5f));
    EXPECT_FLOAT_EQ(p[0][0], p[1][1] * 9.0f / 16.0f);
    // A point on the near plane maps to depth -1, one on the far plane to +1.
    for (auto [z, ndc] : {std::pair{-0.1f, -1.0f}, std::pair{-2000.0f, 1.0f}}) {
        const glm::vec4 c = p * glm::vec4(0, 0, z, 1);
        EXPECT_NEAR(c.z / c.w, ndc, 1e-3) << z;
    }
    const glm::mat4 q = app::camera::projecao_1p(0.5f, 1.0f);
    EXPECT_FLOAT_EQ(q[2][2], -1.002f);
    EXPECT_FLOAT_EQ(q[3][2], -0.02002f);

    struct Caso {
        uint32_t w, h;
        float aspecto;
    } casos[] = {{0, 0, 1.0f}, {640, 0, 640.0f}, {0, 360, 1.0f / 360}, {640, 360, 640.0f / 360}};
    for (const Caso& c : casos)
        EXPECT_FLOAT_EQ(app::camera::aspecto(c.w, c.h), c.aspecto) << c.w << "x" << c.h;
}

TEST(Camera, ViewOfABrokenDirectionLooksAlongMinusZ) {
    const glm::mat4 certo = glm::lookAt(glm::vec3(1, 2, 3), glm::vec3(1, 2, 2), glm::vec3(0, 1, 0));
    for (glm::vec3 d : {glm::vec3(0.0f), glm::vec3(NAN, 0, 0), glm::vec3(0, 1, 0)}) {
        const glm::mat4 v = app::camera::olhar(glm::vec3(1, 2, 3), d);
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                EXPECT_FLOAT_EQ(v[c][r], certo[c][r]);
    }
}

TEST(Camera, OrbitAngleTakesTheFreestProbeAndTheEarliestOfEqualOnes) {
    struct Caso {
        const char* nome;
        std::map<int, float> paredes;
        int esperada;
    } casos[] = {
        {"everything free: the first", {}, 0},
        // Probe 0 meets a wall at 7.5 and so scores as free: it keeps the choice.
        {"a wall at 7.5 counts as free", {{0, 7.5f}}, 0},
        {"farther than 7.5 too", {{0, 8.0f}}, 0},
        // Probes 0 to 4 are blocked near; probe 5 stops at 7.5, later ones are free.
        {"the first of the best", {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 7.5f}}, 5},
        {"the farthest wall when all are walled",
         [] {
             std::map<int, float> m;
             for (int i = 0; i < 24; ++i)
                 m[i] = i == 17 ? 6.0f : 2.0f;
             return m;
         }(),
         17},
    };
    for (const Caso& c : casos) {
        const float a = app::camera::orbita_angulo(glm::vec3(0, 1.3f, 0), paredes(c.paredes));
        EXPECT_FLOAT_EQ(a, static_cast<float>(c.esperada) / 24 * 2 * kPi) << c.nome;
    }
}

TEST(Camera, OrbitDistanceElevationAndNearWalls) {
    const glm::vec3 morto(4, 0, -2);
    const glm::vec3 pivo = morto + glm::vec3(0, 1.3f, 0);
    struct Caso {
        const char* nome;
        float tau;
        std::optional<float> parede; // along the orbit's direction
        float distancia, elevacao;
    } casos[] = {
        {"start, free", 0.0f, std::nullopt, 7.5f, 0.38f},
        {"end, free", 5.5f, std::nullopt, 6.675f, 0.314f},
        {"a wall 1 away: never nearer than 2.5", 0.0f, 1.0f, 2.5f, 0.38f},
        {"a wall 5 away: half a unit before it", 0.0f, 5.0f, 4.5f, 0.38f},
        {"a wall at the full distance is not nearer", 0.0f, 7.5f, 7.5f, 0.38f},
    };
    for (const Caso& c : casos) {
        online::DeathView dv{.state = 0, .angle = 0, .centre = morto, .start = 0};
        const Raio raio = [&](glm::vec3 o, glm::vec3, float max) -> std::optional<float> {
            EXPECT_EQ(o, pivo);
            // The angle choice casts 8.5 far; the orbit's own ray goes as far as the camera.
            if (max > 8.0f || !c.parede || *c.parede > max) return std::nullopt;
            return c.parede;
        };
        const app::camera::Olho o = app::camera::orbita(dv, c.tau, raio);
        EXPECT_EQ(dv.state, 1u) << c.nome;
        const glm::vec3 d = o.pos - pivo;
        EXPECT_NEAR(glm::length(d), c.distancia, 1e-4) << c.nome;
        EXPECT_NEAR(std::asin(d.y / glm::length(d)), c.elevacao, 1e-4) << c.nome;
        // It looks at a point 0.9 over the pivot.
        const glm::vec3 alvo = glm::normalize(pivo + glm::vec3(0, 0.9f, 0) - o.pos);
        EXPECT_NEAR(glm::length(o.dir - alvo), 0.0f, 1e-5) << c.nome;
    }
}

// The orbit runs through τ = 5.5 over the view the earlier steps left, and after it that view
// is the camera's again; the angle is chosen once.
TEST(Camera, OrbitEndsAfterFiveAndAHalfSeconds) {
    test::SessaoFalsa f;
    app::App& a = *f.app;
    a.match.loaded = std::make_unique<world::Loaded>();
    a.online->phase.kind = online::SessionPhase::Playing;
    a.online->death_view = {.state = 0, .angle = 0, .centre = {0, 0, 0}, .start = a.online->now()};
    const glm::vec3 olho(10, 1.6f, 10), frente(0, 0, -1);

    a.camera_pos = olho;
    a.look_dir = frente;
    a.camera_tick(640, 360, true, 1.0f / 60);
    EXPECT_TRUE(a.camera_on);
    EXPECT_EQ(a.online->death_view.state, 1u);
    EXPECT_NEAR(glm::length(a.camera_pos - glm::vec3(0, 1.3f, 0)), 7.5f, 1e-3);

    f.relogio.anda(5.5);
    a.camera_pos = olho;
    a.camera_tick(640, 360, true, 1.0f / 60);
    EXPECT_NEAR(glm::length(a.camera_pos - glm::vec3(0, 1.3f, 0)), 6.675f, 1e-3);

    f.relogio.anda(0.01);
    a.camera_pos = olho;
    a.look_dir = frente;
    a.camera_tick(640, 360, true, 1.0f / 60);
    EXPECT_EQ(a.camera_pos, olho);
    EXPECT_EQ(a.look_dir, frente);
    const glm::mat4 v = glm::lookAt(olho, olho + frente, glm::vec3(0, 1, 0));
    EXPECT_EQ(a.view_proj, a.proj * v);

    // Off the match: no camera, the eye at (0, 2, 0), the options' field of view.
    a.camera_tick(0, 0, false, 1.0f / 60);
    EXPECT_FALSE(a.camera_on);
    EXPECT_EQ(a.camera_pos, glm::vec3(0, 2, 0));
    EXPECT_FLOAT_EQ(a.aspect, 1.0f);
    EXPECT_FLOAT_EQ(a.half_fov, a.web_opt().fov * app::camera::grau * 0.5f);
}

// The angle between two views' orientations, in degrees.
float giro(const glm::mat4& a, const glm::mat4& b) {
    const glm::mat3 r = glm::mat3(a) * glm::transpose(glm::mat3(b));
    const float c = std::clamp((r[0][0] + r[1][1] + r[2][2] - 1) / 2, -1.0f, 1.0f);
    return std::acos(c) / app::camera::grau;
}

TEST(Camera, ShakeTiltsAtMostItsAmplitudeAndEndsWithItsDuration) {
    const glm::mat4 base = glm::lookAt(glm::vec3(1, 2, 3), glm::vec3(4, 2, -1), glm::vec3(0, 1, 0));
    app::Tremor t{
        .active = 1, .amplitude = 2, .frequency = 2, .phase = 0, .duration = 0.1f, .elapsed = 0};
    // A frame without time leaves it as it is.
    glm::mat4 v = base;
    t.aplica(v, 0.0f);
    EXPECT_EQ(v, base);
    EXPECT_EQ(t.active, 1u);
    EXPECT_EQ(t.elapsed, 0.0f);

    float maior = 0, primeiro = 0;
    int quadros = 0;
    while (t.active && quadros < 100) {
        v = base;
        t.aplica(v, 1.0f / 60);
        const float g = giro(v, base);
        if (quadros == 0) primeiro = g;
        maior = std::max(maior, g);
        ++quadros;
    }
    EXPECT_NEAR(primeiro, 2.0f, 1e-2) << "the first frame tilts by the whole amplitude";
    EXPECT_LE(maior, 2.0f + 1e-2);
    // It ends with the frame that reaches 0.1 s of frame time, not before.
    EXPECT_GE(t.elapsed, 0.1f);
    EXPECT_LT(t.elapsed - 1.0f / 60, 0.1f);
    EXPECT_GE(quadros, 6);
    v = base;
    t.aplica(v, 1.0f / 60);
    EXPECT_EQ(v, base) << "ended";

    // A shake without a length ends at its first frame instead of dividing by zero.
    app::Tremor z{
        .active = 1, .amplitude = 2, .frequency = 2, .phase = 0, .duration = 0, .elapsed = 0};
    v = base;
    z.aplica(v, 1.0f / 60);
    EXPECT_EQ(z.active, 0u);
    EXPECT_EQ(v, base);
}

TEST(Camera, HealthDropsThatStartTheHurtShake) {
    struct Caso {
        float antes, depois;
        bool treme;
    } casos[] = {
        {100, 99.6f, false}, {100, 99, true}, {100, 0, true},    {0, 0, false},
        {0, 100, false},     {50, 80, false}, {100, 100, false},
    };
    for (const Caso& c : casos) {
        float ultimo = c.antes;
        app::Tremor t;
        EXPECT_EQ(app::camera::dano(ultimo, c.depois, t), c.treme) << c.antes << " -> " << c.depois;
        EXPECT_EQ(t.active, c.treme ? 1u : 0u);
        EXPECT_EQ(ultimo, c.depois);
        if (c.treme) {
            EXPECT_FLOAT_EQ(t.amplitude, 2.0f);
            EXPECT_FLOAT_EQ(t.frequency, 2.0f);
            EXPECT_FLOAT_EQ(t.duration, 0.1f);
        }
    }
    // Through the camera step: a drop to 0 shakes once; the next frame, from 0, does not.
    test::SessaoFalsa f;
    app::App& a = *f.app;
    a.online.reset();
    a.hp = 100;
    a.camera_tick(640, 360, true, 1.0f / 60);
    EXPECT_EQ(a.camera_shake.active, 0u);
    a.hp = 0;
    a.camera_tick(640, 360, true, 1.0f / 60);
    EXPECT_EQ(a.camera_shake.active, 1u);
    a.camera_shake = {};
    a.camera_tick(640, 360, true, 1.0f / 60);
    EXPECT_EQ(a.camera_shake.active, 0u);
    // Online the session's health counts.
    a.online = online::Online::novo(f.raiz.path(), conta::Account{}, net::Net{});
    a.online->hp = 40;
    a.camera_tick(640, 360, true, 1.0f / 60);
    EXPECT_EQ(a.camera_shake.active, 0u) << "from 0";
    a.online->hp = 30;
    a.camera_tick(640, 360, true, 1.0f / 60);
    EXPECT_EQ(a.camera_shake.active, 1u);
}

} // namespace
