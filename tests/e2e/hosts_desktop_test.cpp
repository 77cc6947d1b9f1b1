// The desktop host in a window on a virtual X display (Xvfb), driving the real core on the
// fixture map, with one screenshot read back from the window; and its sound through SDL's
// file-writing audio driver, which stands for the sound card.
#include <png.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/tmpdir.h"
#include "support/web.h"

namespace {

namespace fs = std::filesystem;

bool tem(const char* programa) {
    return std::system(fmt::format("command -v {} >/dev/null 2>&1", programa).c_str()) == 0;
}

bool tem_xvfb() {
    return tem("xvfb-run") && tem("Xvfb") && tem("xauth");
}

// A data folder with the fixture's domain list and a training match with two bots.
fs::path prepara(const qz::test::Web& web, const qz::test::TmpDir& tmp) {
    const fs::path dados = fs::path(tmp.path()) / "dados";
    fs::create_directories(dados / "cache");
    qz::test::write_file(dados / "lista.json",
                         R"({"v":1,"min":0,"apk":"","d":[")" + web.host() + R"("],"m":[]})");
    qz::test::write_file(dados / "partida.json", R"({"url":"https://)" + web.host() +
                                                     R"(/jogo?map=teste&bots=2","lang":"pt"})");
    return dados;
}

// The desktop host on a display server of its own, so nothing else on the machine is touched;
// `ambiente` goes before the command, the fixture switches (QZ_CA_FILE, QZ_CONNECT_TO) reach it
// through the environment. The display libraries that SDL loads and unloads at run time leave
// allocations the leak checker cannot attribute: it is off for the window program only (the
// shared host code is leak-checked in hosts_test and hosts_headless_test).
FILE* abre_desktop(const std::string& ambiente, const fs::path& dados, const std::string& args) {
    const std::string cmd = fmt::format(
        "{} ASAN_OPTIONS=\"${{ASAN_OPTIONS:+$ASAN_OPTIONS:}}detect_leaks=0\" xvfb-run -a "
        "-s '-screen 0 800x600x24' '{}' --data '{}' {} 2>&1",
        ambiente, QZ_DESKTOP, dados.string(), args);
    return popen(cmd.c_str(), "r");
}

// Reads the host's output until it ends; its exit status.
int termina(FILE* p, std::string& saiu) {
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p))
        saiu.append(buf, n);
    return pclose(p);
}

bool ok(int st) {
    return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

// About half a minute on an idle machine: a display server starts and the desktop host runs 400
// frames of a match on the software renderer under the sanitizers.
TEST(HostsDesktop, TakesAScreenshotThroughTheWindow) {
    if (!tem_xvfb()) GTEST_SKIP() << "Xvfb nao instalado: scripts/setup instala xvfb e xauth";
    qz::test::Web web;
    qz::test::TmpDir tmp;
    const fs::path dados = prepara(web, tmp), saida = fs::path(tmp.path()) / "fotos";
    FILE* p = abre_desktop(
        "", dados,
        fmt::format("--out '{}' --size 640x360 --frames 400 --shot 360", saida.string()));
    ASSERT_NE(p, nullptr);
    std::string saiu;
    const int st = termina(p, saiu);
    ASSERT_TRUE(ok(st)) << saiu;

    const fs::path foto = saida / "janela_00360.png";
    png_image im{};
    im.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&im, foto.c_str())) << saiu;
    im.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> px(PNG_IMAGE_SIZE(im));
    ASSERT_TRUE(png_image_finish_read(&im, nullptr, px.data(), 0, nullptr));
    EXPECT_EQ(im.width, 640u);
    EXPECT_EQ(im.height, 360u);
    EXPECT_NE(saiu.find("qz_desktop: foto "), std::string::npos) << saiu;

    // What the picture shows: the map drawn over the whole window (the frame clears to black
    // before the world arrives), opaque, with the fixture's patterned textures giving dozens of
    // colours where flat ones would give a handful.
    size_t pretos = 0, transparentes = 0;
    std::set<uint32_t> cores;
    for (size_t i = 0; i + 3 < px.size(); i += 4) {
        pretos += px[i] < 3 && px[i + 1] < 3 && px[i + 2] < 3;
        transparentes += px[i + 3] != 255;
        cores.insert(uint32_t(px[i]) << 16 | uint32_t(px[i + 1]) << 8 | px[i + 2]);
    }
    const size_t total = px.size() / 4;
    EXPECT_EQ(transparentes, 0u);
    EXPECT_LT(pretos, total / 20) << "mostly the clear colour; the core's log:\n"
                                  << qz::test::read_file(dados / "jogo.log");
    EXPECT_GT(cores.size(), 50u);
}

// The sound card is SDL's file-writing driver: the mixer's stream goes into a file at the pace
// of real sound, 48 000 frames of 4 bytes a second. About half a minute, as above.
TEST(HostsDesktop, PlaysItsSoundThroughTheSoundCard) {
    if (!tem_xvfb()) GTEST_SKIP() << "Xvfb nao instalado: scripts/setup instala xvfb e xauth";
    qz::test::Web web;
    qz::test::TmpDir tmp;
    const fs::path dados = prepara(web, tmp), placa = fs::path(tmp.path()) / "placa.raw";
    FILE* p =
        abre_desktop(fmt::format("SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='{}'", placa.string()),
                     dados, "--size 320x180 --frames 420");
    ASSERT_NE(p, nullptr);
    std::string saiu;
    int st = -1;
    std::thread leitor([&] { st = termina(p, saiu); });

    using relogio = std::chrono::steady_clock;
    auto tamanho = [&] {
        std::error_code ec;
        const auto n = fs::file_size(placa, ec);
        return ec ? 0.0 : double(n);
    };
    const auto limite = relogio::now() + std::chrono::seconds(120);
    while (tamanho() == 0 && relogio::now() < limite)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto t0 = relogio::now();
    const double n0 = tamanho();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double n1 = tamanho();
    const double dt = std::chrono::duration<double>(relogio::now() - t0).count();
    leitor.join();

    ASSERT_TRUE(ok(st)) << saiu;
    const std::string log = qz::test::read_file(dados / "jogo.log");
    EXPECT_NE(log.find("audio: saida aberta 48000 Hz (callbacks ate' agora "), std::string::npos)
        << log;
    EXPECT_EQ(log.find("audio: sem saida de som"), std::string::npos) << log;
    const double taxa = (n1 - n0) / dt;
    EXPECT_GT(taxa, 140000) << "bytes a second; " << n0 << " then " << n1;
    EXPECT_LT(taxa, 230000) << "bytes a second; " << n0 << " then " << n1;
    EXPECT_EQ(std::fmod(n1, 4.0), 0.0) << "whole 16-bit stereo frames";
}

// A sound card that cannot open (the driver's file in a folder that does not exist): two log
// lines say so, and the match plays on without sound.
TEST(HostsDesktop, PlaysOnWithoutASoundCard) {
    if (!tem_xvfb()) GTEST_SKIP() << "Xvfb nao instalado: scripts/setup instala xvfb e xauth";
    qz::test::Web web;
    qz::test::TmpDir tmp;
    const fs::path dados = prepara(web, tmp), saida = fs::path(tmp.path()) / "fotos";
    const fs::path placa = fs::path(tmp.path()) / "nao" / "existe" / "placa.raw";
    FILE* p = abre_desktop(
        fmt::format("SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='{}'", placa.string()), dados,
        fmt::format("--out '{}' --size 320x180 --frames 200 --shot 180", saida.string()));
    ASSERT_NE(p, nullptr);
    std::string saiu;
    ASSERT_TRUE(ok(termina(p, saiu))) << saiu;
    EXPECT_TRUE(fs::exists(saida / "janela_00180.png")) << saiu;
    const std::string log = qz::test::read_file(dados / "jogo.log");
    const size_t sem = log.find("\naudio: sem saida de som\n");
    ASSERT_NE(sem, std::string::npos) << log;
    const size_t antes = log.rfind('\n', sem - 1);
    ASSERT_NE(antes, std::string::npos) << log;
    const std::string motivo = log.substr(antes + 1, sem - antes - 1);
    EXPECT_TRUE(motivo.starts_with("audio: ") && motivo.size() > 7) << motivo;
    EXPECT_EQ(log.find("audio: saida aberta"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(placa));
}

} // namespace
