// End to end: the scripted HUD test under QZ_TESTE in a training match on the fixture map,
// through the headless host with the core in-process. "hud:kc,lento,tab": the score table in
// every match frame, slow-frame lines only past frame 30 (a late tick before frame 20 writes
// none, one before frame 100 does), and a session of made-up players whose kill of the local
// player starts the kill-cam replay from about frame 200, with no server listening anywhere.
// The switch is read once per process: CTest runs this test in a process of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>

#include "app/app.h"
#include "base/jobs.h"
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

TEST(TesteHudJogo, KillCamOfTheMadeUpSessionAndSlowFrames) {
    ASSERT_EQ(::setenv("QZ_TESTE", "hud:kc,lento,tab", 1), 0);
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
                         R"(/jogo?map=teste&bots=2","lang":"pt","dev":"teste"})");
    r.tamanho = {320, 180};
    r.quadros = 60 * 30; // a bound: the observer ends the script once the replay has played
    r.tempo_real = true;
    r.atrasos[20] = 0.1;
    r.atrasos[100] = 0.1;

    std::optional<int64_t> sessao, morto, replay;
    bool tabela_sempre = true, fase_jogando = true;
    // A bound on a run whose kill never comes: a loaded machine draws a few frames a second
    // here, and the kill alone waits 180 of them.
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(400);
    r.depois = [&](int64_t n) {
        app::App* a = test::app_do_jogo();
        if (!a) return;
        if (std::chrono::steady_clock::now() > limite) r.quadros = n;
        if (a->em_partida()) tabela_sempre = tabela_sempre && a->cmd.board;
        if (!a->online) return;
        if (!sessao) sessao = n;
        fase_jogando = fase_jogando && a->online->phase.kind == online::SessionPhase::Playing;
        if (!morto && a->online->dead) morto = n;
        if (!replay && a->replay.killcam_playing) {
            replay = n;
            r.quadros = n + 30;
        }
    };
    const host::Nucleo nucleo{qz_ios_start, qz_ios_frame, qz_ios_resize,      qz_ios_gyro,
                              qz_ios_pause, qz_ios_stop,  qz_ios_audio_reset, qz_ios_touch};
    const host::Resultado res = host::roda(nucleo, r);
    ::unsetenv("QZ_TESTE");
    EXPECT_TRUE(jobs::espera(std::chrono::seconds(60)));
    const std::string log = test::read_file(r.dados / "jogo.log");
    ASSERT_TRUE(res.iniciou) << log;
    EXPECT_FALSE(res.fim_do_nucleo) << log;

    // The made-up session at the test's frame 20 (the host may count its frames from 1), its
    // kill 180 frames later (or at the first later frame with the player, on a machine whose
    // map came late), the replay once the kill-cam's wait has passed; the refused
    // connection never took the session out of its match.
    ASSERT_TRUE(sessao) << log;
    EXPECT_GE(*sessao, 20);
    EXPECT_LE(*sessao, 21);
    ASSERT_TRUE(morto) << log;
    EXPECT_GE(*morto, *sessao + 180);
    ASSERT_TRUE(replay) << log;
    EXPECT_GT(*replay, *morto);
    EXPECT_LT(*replay, *morto + 60 * 3);
    EXPECT_TRUE(fase_jogando);
    EXPECT_EQ(log.find("hibrido:"), std::string::npos) << log;
    EXPECT_TRUE(tabela_sempre);

    // Slow frames: none numbered 30 or below, one around the late tick before frame 100.
    const std::regex linha(R"(quadro lento n (\d+): (\d+) ms)");
    bool perto_de_100 = false;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), linha);
         it != std::sregex_iterator(); ++it) {
        const int n = std::stoi((*it)[1]);
        EXPECT_GT(n, 30) << it->str();
        perto_de_100 = perto_de_100 || (n >= 98 && n <= 100 && std::stoi((*it)[2]) >= 90);
    }
    EXPECT_TRUE(perto_de_100) << log;
}
