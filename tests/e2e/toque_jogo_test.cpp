// End to end: the headless host's scripted touches reach the local player of a training match on
// the fixture map. A finger pushes the on-screen stick upward while another drags across the
// right of the screen; two seconds later the player stands ahead of its spawn point and has
// turned by the drag's angle. The core runs in-process through its entry points so that the
// test can look at the player between frames.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "app/app.h"
#include "base/jobs.h"
#include "common/diario.h"
#include "common/nucleo.h"
#include "headless/runner.h"
#include "ios/qz_ios.h"
#include "support/instalado.h"
#include "support/tmpdir.h"
#include "support/web.h"

using namespace qz;

namespace {

namespace fs = std::filesystem;

} // namespace

TEST(ToqueJogo, StickForwardAndARightDragWalkAndTurnThePlayer) {
    test::Web web;
    test::TmpDir tmp;
    host::Roteiro r;
    r.dados = fs::path(tmp.path()) / "dados";
    r.saida = fs::path(tmp.path()) / "fotos";
    host::prepara_dados(r.dados);
    test::write_file(r.dados / "lista.json",
                     R"({"v":1,"min":0,"apk":"","d":[")" + web.host() + R"("],"m":[]})");
    test::write_file(r.dados / "partida.json",
                     R"({"url":"https://)" + web.host() +
                         R"(/jogo?map=teste&bots=0","lang":"pt","dev":"teste"})");
    r.tamanho = {640, 360};
    r.escala = 1;
    r.quadros = 60 * 120; // a bound: the observer ends the script once it has seen enough

    // The world arrives on its loader's time, so the observer places the touches once it is in:
    // the stick pushed 30 px upward (inside its radius, well past its dead zone), and a look drag
    // of 80 px to the right in four steps on the right of the screen, at a quarter of its height.
    constexpr int64_t espera = 30, dois_segundos = 120;
    constexpr float arrasto = 80;
    std::optional<int64_t> chegou;
    glm::vec3 p0{0.0f}, frente0{0.0f};
    float yaw0 = 0;
    struct Fim {
        glm::vec3 pos{0.0f};
        float yaw = 0, look_scale = 0, scale = 0;
        bool look = false, stick = false;
    } fim;
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    r.depois = [&](int64_t n) {
        app::App* a = test::app_do_jogo();
        if (!a) return;
        if (!chegou) {
            if (!a->match.loaded || !a->player) {
                if (std::chrono::steady_clock::now() > limite) r.quadros = n;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                return;
            }
            chegou = n;
            // A free finger on the left 45 % of the screen takes a floating stick there; no
            // control stands at a fifth of the width and three fifths of the height.
            const int64_t t = n + espera;
            const double sx = 0.2 * 640, sy = 0.6 * 360;
            r.toques.emplace(t, host::ToqueRoteiro{0, 1, sx, sy});
            r.toques.emplace(t + 1, host::ToqueRoteiro{1, 1, sx, sy - 30});
            r.toques.emplace(t + dois_segundos, host::ToqueRoteiro{2, 1, sx, sy - 30});
            const double x = 0.5 * 640, y = 360.0 / 4;
            r.toques.emplace(t, host::ToqueRoteiro{0, 2, x, y});
            for (int i = 1; i <= 4; ++i)
                r.toques.emplace(t + i, host::ToqueRoteiro{1, 2, x + arrasto * i / 4, y});
            r.toques.emplace(t + 6, host::ToqueRoteiro{2, 2, x + arrasto, y});
            r.quadros = t + dois_segundos + 1;
            return;
        }
        const int64_t t = *chegou + espera;
        if (n == t - 1) {
            p0 = a->player->mover.pos;
            yaw0 = a->player->yaw;
            frente0 = glm::vec3(-std::sin(yaw0), 0, -std::cos(yaw0));
        } else if (n == t) {
            for (const auto& [id, toque] : a->input.touches) {
                fim.stick = fim.stick || (id == 1 && toque.kind == input::Kind::Stick);
                fim.look = fim.look || (id == 2 && toque.kind == input::Kind::Look);
            }
        } else if (n == t + dois_segundos) {
            fim.pos = a->player->mover.pos;
            fim.yaw = a->player->yaw;
            fim.look_scale = a->input.look_scale;
            fim.scale = a->input.scale;
        }
    };
    const host::Nucleo nucleo{qz_ios_start, qz_ios_frame, qz_ios_resize,      qz_ios_gyro,
                              qz_ios_pause, qz_ios_stop,  qz_ios_audio_reset, qz_ios_touch};
    const host::Resultado res = host::roda(nucleo, r);
    EXPECT_TRUE(jobs::espera(std::chrono::seconds(60)));
    ASSERT_TRUE(res.iniciou) << test::read_file(r.dados / "jogo.log");
    ASSERT_TRUE(chegou) << "the world never arrived: " << test::read_file(r.dados / "jogo.log");
    EXPECT_FALSE(res.fim_do_nucleo);
    EXPECT_EQ(res.quadros, *chegou + espera + dois_segundos + 1);
    EXPECT_TRUE(fim.stick) << "the first finger did not take the stick";
    EXPECT_TRUE(fim.look) << "the second finger did not drag the view";

    // Turned right by the drag: yaw falls by the pixels times the look scale over the interface
    // scale.
    ASSERT_GT(fim.look_scale, 0.f);
    EXPECT_NEAR(fim.yaw - yaw0, -arrasto * fim.look_scale / std::fmax(fim.scale, 0.5f), 1e-4f);
    // Ahead of the spawn point: well forward, hardly aside.
    const glm::vec3 d = fim.pos - p0;
    EXPECT_GT(glm::dot(d, frente0), 3.0f);
    EXPECT_LT(std::fabs(glm::dot(d, glm::vec3(-frente0.z, 0, frente0.x))),
              0.5f * glm::dot(d, frente0));
}
